// kelpieweb's tests' fixtures: the real server on a free loopback port,
// asked with cpp-httplib's client, and BBS directories for it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/index_bytes.h"
#include "tests/test_util.h"

namespace kelpie::test {

// kelpieweb --serve 127.0.0.1:0 in dir; the port it took is read from its
// first line on standard error.
class Server {
 public:
  // as_other_user: when the tests run as root, the server runs as nobody
  // (65534), to whom a directory's permissions then apply; it runs from a
  // copy that nobody can reach, wherever the build tree is.
  Server(const std::string& dir, const std::vector<std::string>& extra = {},
         const std::string& listen = "127.0.0.1:0", bool as_other_user = false) {
    const bool switch_user = as_other_user && getuid() == 0;
    if (switch_user) reachable_ = std::make_unique<ReachableCopy>(KELPIEWEB_PROGRAM);
    const std::string program =
        switch_user ? reachable_->program() : std::string(KELPIEWEB_PROGRAM);
    int err_pipe[2];
    if (pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      if (switch_user) {
        for (const auto& [name, value] : reachable_->Environment())
          setenv(name.c_str(), value.c_str(), 1);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
      }
      if (chdir(dir.c_str()) != 0) _exit(126);
      dup2(err_pipe[1], 2);
      close(err_pipe[0]);
      close(err_pipe[1]);
      std::vector<std::string> args = {program, "--serve", listen};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(err_pipe[1]);
    err_fd_ = err_pipe[0];
    // Up to the first line end, or the end of the stream.
    char c;
    while (read(err_fd_, &c, 1) == 1) {
      err_ += c;
      if (c == '\n') break;
    }
    std::smatch m;
    if (std::regex_search(err_, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)/"))) {
      port_ = std::stoi(m[1]);
    }
  }
  ~Server() {
    if (pid_ > 0 && !stopped_) Stop(SIGKILL);
    if (drain_.joinable()) drain_.join();
    if (err_fd_ >= 0) close(err_fd_);
  }
  // Reads standard error as it comes, from now until the server ends, for
  // a test whose server writes more than a pipe holds; Stop still gives it
  // whole in err().
  void Drain() {
    drain_ = std::thread([this] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(err_fd_, buffer, sizeof buffer)) > 0)
        drained_.append(buffer, static_cast<size_t>(n));
    });
  }
  int port() const { return port_; }
  // Sends the signal, waits for the end; the exit code (128 + signal when
  // the signal ended it), and the rest of standard error in err().
  int Stop(int signal_number = SIGTERM) {
    kill(pid_, signal_number);
    int status = 0;
    waitpid(pid_, &status, 0);
    stopped_ = true;
    if (drain_.joinable()) {
      drain_.join();
      err_ += drained_;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(err_fd_, buffer, sizeof buffer)) > 0)
      err_.append(buffer, static_cast<size_t>(n));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& err() const { return err_; }
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    // Paths are sent as the tests write them, already encoded as a browser would.
    client.set_url_encode(false);
    return client;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  int port_ = 0;
  bool stopped_ = false;
  std::string err_;
  std::unique_ptr<ReachableCopy> reachable_;  // kept until the server has ended
  std::thread drain_;
  std::string drained_;  // by drain_ alone until it is joined
};

struct Got {
  int status = 0;
  std::string body, type, csp, nosniff;
  // Every header the server sets on each answer to keep a page in its
  // place, "name: value" a line, in this order.
  std::string security;
  // What caches may do with it.
  std::string cache;
};
inline Got Get(const Server& server, const std::string& path) {
  httplib::Client client = server.Client();
  auto res = client.Get(path.c_str());
  Got got;
  if (!res) return got;
  got.status = res->status;
  got.body = res->body;
  got.type = res->get_header_value("Content-Type");
  got.csp = res->get_header_value("Content-Security-Policy");
  got.nosniff = res->get_header_value("X-Content-Type-Options");
  for (const char* name : {"Content-Security-Policy", "X-Content-Type-Options", "Referrer-Policy",
                           "X-Frame-Options"}) {
    got.security += std::string(name) + ": " + res->get_header_value(name) + "\n";
  }
  got.cache = res->get_header_value("Cache-Control");
  return got;
}

// A connection of our own to the server, for what a library client does
// not do: pipelined requests, heads sent slowly, methods with a body.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounded: a read that gets nothing for this long gives up.
    timeval most{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &most, sizeof most);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Reads until the server closes the connection; false when a read gave
  // up first (the server kept it open).
  bool ReadToEnd(std::string* got) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return true;
      if (n < 0) return false;
      got->append(buffer, static_cast<size_t>(n));
    }
  }
  // Reads one answer whole (its head, and its body by Content-Length; no
  // body for HEAD); false when the connection ends or a read gives up.
  bool ReadAnswer(bool head_only, std::string* got) {
    for (;;) {
      const size_t end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::smatch m;
        const std::string head = pending_.substr(0, end + 4);
        size_t length = 0;
        if (!head_only &&
            std::regex_search(head, m,
                              std::regex("\r\nContent-Length: ([0-9]+)\r\n", std::regex::icase))) {
          length = std::stoul(m[1]);
        }
        if (pending_.size() >= end + 4 + length) {
          *got = pending_.substr(0, end + 4 + length);
          pending_.erase(0, end + 4 + length);
          return true;
        }
      }
      char buffer[65536];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string pending_;
};

// An answer's status, a header's value ("" when missing), its body.
inline int StatusOf(const std::string& answer) {
  std::smatch m;
  return std::regex_search(answer, m, std::regex("^HTTP/1\\.1 ([0-9]{3}) ")) ? std::stoi(m[1]) : 0;
}
inline std::string HeaderOf(const std::string& answer, const std::string& name) {
  std::smatch m;
  const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
  return std::regex_search(head, m, std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase))
             ? std::string(m[1])
             : "";
}
inline std::string BodyOf(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

inline std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// The names, sizes and modification times of a directory's files.
inline std::string Snapshot(const std::string& dir) {
  std::string text;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    stat((dir + "/" + name).c_str(), &st);
    text += name + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtime) + "\n";
  }
  return text;
}

// A BBS with one nodelist, NODELIST.<day>, whose lines are given; compiled.
inline void CompileBbs(const std::string& dir, const std::string& day, const std::string& lines) {
  WriteFile(dir + "/NODELIST." + day, lines);
  WriteFile(dir + "/NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  const ProgramResult compiled = RunProgramIn(dir, KELPIE_DOS_PROGRAM, {"-F"});
  if (compiled.exit_code != 0) throw std::runtime_error("kelpie: " + compiled.out + compiled.err);
}

// A table's address cell: the address, linked to its node's page.
inline std::string NodeCell(const std::string& address, const std::string& base = "/") {
  return "<td><a href=\"" + base + "node/" + address + "\">" + address + "</a></td>";
}

}  // namespace kelpie::test
