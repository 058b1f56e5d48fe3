/*
 * Gives the tests scratch directories, file and time helpers, and ways to run a program and judge
 * its exit code and output. The runners fork, send the child's stderr to a file in a temporary
 * directory, change to the working directory and call execve; the parent waits and reads the file
 * back. Output goes to a file as well, or to a pipe where a test needs the reader gone or the
 * writer blocked. A child that cannot start the program exits with 250 to 252, and death by a
 * signal is reported as 128 plus its number.
 */
#include "tests/test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelpie::test {

// mkdtemp overwrites the X's in place, so it gets a writable, null-terminated copy. The directory
// it makes is open to its owner alone, which ReachableCopy has to loosen. An empty TMPDIR counts
// as unset.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kelpie-test-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

// Errors are swallowed, since an exception leaving a destructor would end the test program. An
// entry gets its permissions before the iterator steps on, so a directory closed to its owner can
// still be entered.
TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write bits first, so read-only fixtures are removed too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // permissions follows links, so without this check a link could change the mode of a file
    // outside the directory.
    if (!it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, so the runners still return a result when the child
// failed before creating its capture files. Use FileExists to tell the two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

void SetMtime(const std::string& path, int64_t seconds) {
  struct timeval times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_usec = 0;
  times[1] = times[0];
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes failed on " + path);
}

// Takes times from 1970 on: 1500000000 splits into 1 s and 500000000 ns, while a negative
// remainder would be refused by utimensat. The access time is set to the same value.
void SetMtimeNs(const std::string& path, int64_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  times[0].tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  times[1] = times[0];
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("utimensat failed on " + path);
  }
}

int64_t MtimeNs(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("stat failed on " + path);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// What execve takes for a program run by a test: its arguments, and an
// environment of TZ=UTC and a plain PATH with env's settings over them.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> environment = {{"TZ", "UTC"}, {"PATH", "/usr/bin:/bin"}};
    for (const auto& [key, value] : env) environment[key] = value;
    for (const auto& [key, value] : environment) env_strings_.push_back(key + "=" + value);
    argv_strings_ = {program};
    argv_strings_.insert(argv_strings_.end(), args.begin(), args.end());
    // Pointers are taken once all strings are in place: a growing vector moves its strings, and a
    // short string's characters move with it.
    for (std::string& text : env_strings_) envp_.push_back(text.data());
    envp_.push_back(nullptr);
    for (std::string& text : argv_strings_) argv_.push_back(text.data());
    argv_.push_back(nullptr);
  }
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> env_strings_, argv_strings_;
  std::vector<char*> envp_, argv_;
};

}  // namespace

// chdir comes before execve, so a relative program path is looked up from dir, and PATH is not
// searched. A negative file_size_limit sets no limit.
ProgramResult RunProgramIn(const std::string& dir, const std::string& program,
                           const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, int64_t file_size_limit) {
  TempDir capture;
  const std::string out_path = capture / "out";
  const std::string err_path = capture / "err";
  ExecVectors exec(program, args, env);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves alone the exit handlers and stdio buffers copied from the parent; exit would
    // run and flush them a second time.
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(250);
    dup2(out, 1);
    dup2(err, 2);
    if (file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_DFL);  // the program must see to it itself
      struct rlimit limit;
      // The hard limit is lowered too, so that an unprivileged program cannot raise its own again.
      // The capture files count as well, as stdout and stderr are regular files here.
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(252);
    }
    execve(exec.argv()[0], exec.argv(), exec.envp());
    _exit(251);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProgramResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// Copies the program to where other users can read and run it, together with the suppression files
// that the sanitizer options name. env_ gets just the variables whose paths were changed.
ReachableCopy::ReachableCopy(const std::string& program) {
  namespace fs = std::filesystem;
  const fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
  fs::permissions(dir_.path(), open_to_all);
  program_ = dir_ / fs::path(program).filename().string();
  fs::copy_file(program, program_);
  fs::permissions(program_, open_to_all);
  int copies = 0;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    std::string options = value;
    bool changed = false;
    // Options are separated by blanks or colons; a file is named by
    // suppressions=PATH.
    for (size_t at = options.find("suppressions="); at != std::string::npos;
         at = options.find("suppressions=", at + 1)) {
      if (at > 0 && options[at - 1] != ' ' && options[at - 1] != ':') continue;
      const size_t from = at + std::strlen("suppressions=");
      // Without a separator find_first_of gives npos, cut to the length: in
      // x=1:suppressions=/s.txt the option starts at 4 and its path runs from 17 to 23.
      const size_t end = std::min(options.find_first_of(" :", from), options.size());
      const std::string copy = dir_ / ("suppressions-" + std::to_string(++copies));
      fs::copy_file(options.substr(from, end - from), copy);
      fs::permissions(copy, open_to_all);
      options.replace(from, end - from, copy);
      changed = true;
    }
    if (changed) env_[name] = options;
  }
}

ProgramResult RunProgramIntoClosedPipe(const std::string& dir, const std::string& program,
                                       const std::vector<std::string>& args, size_t keep,
                                       const std::map<std::string, std::string>& env) {
  TempDir capture;
  const std::string err_path = capture / "err";
  ExecVectors exec(program, args, env);

  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  // No reader at all: closed before the program exists, so that none of
  // its writes can land in the pipe first.
  if (keep == 0) {
    close(fds[0]);
    fds[0] = -1;
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child's own copy of the read end would keep the pipe from breaking when the parent
    // closes its end.
    if (fds[0] >= 0) close(fds[0]);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || chdir(dir.c_str()) != 0) _exit(250);
    dup2(fds[1], 1);
    dup2(err, 2);
    execve(exec.argv()[0], exec.argv(), exec.envp());
    _exit(251);
  }
  close(fds[1]);
  ProgramResult result;
  if (fds[0] >= 0) {
    char buffer[4096];
    while (result.out.size() < keep) {
      ssize_t got = read(fds[0], buffer, std::min(sizeof buffer, keep - result.out.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      result.out.append(buffer, static_cast<size_t>(got));
    }
    // From here the program's writes fail with EPIPE or raise SIGPIPE, which shows as exit code
    // 141. Output already taken into the pipe is dropped without the program noticing.
    close(fds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = ReadFile(err_path);
  return result;
}

// Fills a one-page pipe until room bytes are left, so the program blocks when its output no longer
// fits: with 4096-byte pages and room 100, the filler is 3996 bytes.
HeldProgram::HeldProgram(const std::string& dir, const std::string& program,
                         const std::vector<std::string>& args, size_t room) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  read_end_ = fds[0];
  const long page = sysconf(_SC_PAGESIZE);
  // F_SETPIPE_SZ returns the size really set. If that is not one page, or room would leave nothing
  // to fill, no program is started.
  if (fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(page)) != page ||
      room >= static_cast<size_t>(page)) {
    close(fds[1]);
    return;  // held() stays false
  }
  const std::string fill(static_cast<size_t>(page) - room, '.');
  if (write(fds[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) {
    close(fds[1]);
    throw std::runtime_error("filling the pipe");
  }
  fill_ = fill.size();
  err_path_ = capture_ / "err";
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char tz[] = "TZ=UTC";
  char* envp[] = {tz, nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || chdir(dir.c_str()) != 0) _exit(250);
    dup2(fds[1], 1);
    dup2(err, 2);
    close(fds[0]);
    execve(argv[0], argv.data(), envp);
    _exit(251);
  }
  close(fds[1]);
  held_ = pid_ > 0;
}

HeldProgram::~HeldProgram() {
  // Once waited for, the process id may belong to another process and must not be killed.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (read_end_ >= 0) close(read_end_);
}

bool HeldProgram::Running() {
  int status = 0;
  return waitpid(pid_, &status, WNOHANG) == 0;
}

// Drains the pipe first, which lets a blocked program go on; waiting before reading could leave
// both sides stuck. Reading ends when the program's last write end closes, and the filler is then
// cut off the front.
ProgramResult HeldProgram::Finish() {
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = read(read_end_, buffer, sizeof buffer)) > 0) out.append(buffer, got);
  int status = 0;
  waitpid(pid_, &status, 0);
  waited_ = true;
  ProgramResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = out.substr(std::min(fill_, out.size()));
  result.err = ReadFile(err_path_);
  return result;
}

// Closes the last read end while the program may be blocked in a write, so that the write fails.
// read_end_ becomes -1 so the destructor does not close the descriptor twice; out stays empty.
ProgramResult HeldProgram::CloseOutput() {
  close(read_end_);
  read_end_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  waited_ = true;
  ProgramResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = ReadFile(err_path_);
  return result;
}

// Turns an error code into an exception, so a test stops here instead of going on without a host.
std::unique_ptr<Platform> MakeTestHost(const std::string& base_dir,
                                       const std::map<std::string, std::string>* env,
                                       int64_t pool_bytes, const HostProfile& profile) {
  HostOptions options;
  options.profile = profile;
  options.base_dir = base_dir;
  options.env = env;
  options.pool_bytes = pool_bytes;
  std::unique_ptr<Platform> platform;
  int error = MakeHostPlatform(options, &platform);
  if (error != kOk) throw std::runtime_error("no host platform: error " + std::to_string(error));
  return platform;
}

}  // namespace kelpie::test
