// The real host: DOS and OS/2 file, search, memory and console semantics on
// top of POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "platform/dos_time.h"
#include "platform/host_posix.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "platform/slab_allocator.h"

namespace kelpie {

using host::ChildFileSizeLimit;
using host::ExecChild;
using host::FindInSearchPath;
using host::JoinPath;
using host::LastError;
using host::WaitForChild;

namespace {

// Each handle reads ahead this much, so that a run of small records costs
// one system call per window.
constexpr size_t kReadAheadBytes = 16 * 1024;
// A handle keeps up to this many windows; one filled for a read that jumps
// starts at a multiple of kWindowAlign.
constexpr size_t kWindows = 8;
constexpr int64_t kWindowAlign = 4096;

// The pool when the host will not say what memory it has available.
constexpr int64_t kFallbackPool = int64_t{64} * 1024 * 1024;

// How often Create starts over when the file it locked has been replaced
// under it by another run before it gives up as a sharing violation.
constexpr int kCreateAttempts = 64;

constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool OwnerMayWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

int64_t WriteTimeOf(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t ChangeTimeOf(const struct stat& st) {
  return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// Plain files are opened without blocking (a FIFO must never hold a run up);
// once the file is known to be plain its descriptor blocks as usual.
int MakeBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return LastError();
  return kOk;
}

// Takes the exclusive lock on fd, the file opened at path: kOk, or the
// error (kErrSharingViolation while another run holds the lock) with fd
// closed. The run that held the lock may have deleted or replaced the file
// before letting go; a lock on a file that no longer has the name would
// keep nobody out, so then fd is closed and *again set: look again.
int LockNamedFile(int fd, const char* path, const struct stat& opened, bool* again) {
  *again = false;
  int rc;
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    int error = errno == EWOULDBLOCK ? kErrSharingViolation : LastError();
    close(fd);
    return error;
  }
  struct stat named;
  if (lstat(path, &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    close(fd);
    *again = true;
  }
  return kOk;
}

// Writes every byte or fails: 101 when the host stops short without saying
// why, else the host's error.
int WriteAll(int fd, const void* bytes, size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t wrote = write(fd, next, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (wrote == 0) return kErrWriteShort;
    next += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return kOk;
}

// The MemAvailable line of /proc/meminfo, read and parsed by hand: a
// stream would cost a program that starts for one lookup a tenth of a
// millisecond in setting up its locale.
int64_t HostAvailableMemory() {
  const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kFallbackPool;
  char text[4096];  // MemAvailable is the third line
  size_t size = 0;
  for (ssize_t got; size < sizeof text && (got = read(fd, text + size, sizeof text - size)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    size += static_cast<size_t>(got);
  }
  close(fd);
  static constexpr char kKey[] = "MemAvailable:";
  for (size_t at = 0; at < size;) {
    const char* line = text + at;
    const char* end = static_cast<const char*>(std::memchr(line, '\n', size - at));
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : size - at;
    at += length + 1;
    if (length < sizeof kKey - 1 || std::memcmp(line, kKey, sizeof kKey - 1) != 0) continue;
    size_t i = sizeof kKey - 1;
    while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
    int64_t kilobytes = 0;
    int digits = 0;
    for (; i < length && line[i] >= '0' && line[i] <= '9' && digits < 18; ++i, ++digits) {
      kilobytes = kilobytes * 10 + (line[i] - '0');
    }
    if (digits > 0 && digits < 18) return kilobytes * 1024;
  }
  return kFallbackPool;
}

// A read-ahead window: bytes of the file from start, as a read found them.
struct Window {
  std::unique_ptr<char[]> bytes;  // made at the first small read that needs it
  int64_t start = 0;              // file offset of bytes[0]
  size_t size = 0;                // bytes valid in the window
  bool Holds(int64_t offset) const {
    return size > 0 && offset >= start && offset < start + static_cast<int64_t>(size);
  }
  int64_t End() const { return start + static_cast<int64_t>(size); }
};

struct OpenFile {
  int fd = -1;
  int64_t position = 0;  // the DOS file position
  // The windows, newest first. A reader that only goes on uses the first
  // alone; one that jumps about (a binary search, then another over part
  // of the same range) keeps the windows it probed last, and finds there
  // what the second search probes first.
  Window ahead[kWindows];
};

}  // namespace

class HostPlatform final : public Platform {
 public:
  HostPlatform(const HostOptions& options, int64_t pool_bytes)
      : profile_(options.profile), base_dir_(options.base_dir), pool_bytes_(pool_bytes) {
    if (options.env != nullptr) {
      own_env_ = true;
      env_ = *options.env;
    }
  }

  ~HostPlatform() override {
    for (auto& file : files_) {
      if (file) close(file->fd);
    }
  }

  int OpenExisting(const std::string& name, int mode, FileHandle* file) override;
  int OpenReadOnly(const std::string& name, FileHandle* file) override;
  int Create(const std::string& name, bool lock, FileHandle* file) override;
  int Read(FileHandle file, void* buffer, uint32_t size, uint32_t* got) override;
  int Write(FileHandle file, const void* buffer, uint32_t size) override;
  int Seek(FileHandle file, int64_t offset) override;
  int FileSize(FileHandle file, int64_t* size) override;
  int FileStampOf(FileHandle file, FileStamp* stamp) override;
  int Commit(FileHandle file) override;
  int Close(FileHandle file) override;
  int Delete(const std::string& name) override;
  int Rename(const std::string& from, const std::string& to) override;
  int SetFileTime(const std::string& name, int64_t write_time) override;
  int GetFileTime(const std::string& name, int64_t* write_time) override;
  int64_t Now() override;
  void Sleep(int milliseconds) override;
  int AppendLine(const std::string& path, const std::string& line) override;
  void FindFiles(const std::string& pattern, uint8_t mask, std::vector<FoundFile>* found) override;
  int LocateName(const std::string& name, NameLocation* where) override;
  bool GetEnv(const std::string& name, std::string* value) override;
  int MakePrivateDirectory(const std::string& dir, std::string* name) override;
  int RemoveDirectory(const std::string& name) override;
  int RunProgram(const std::vector<std::string>& argv, const std::string& work_dir,
                 uint64_t file_size_limit, int* exit_status) override;
  int Allocate(uint32_t size, void** block) override;
  void Release(void* block, uint32_t size) override;
  int32_t FreeMemory() override;
  int WriteConsole(const void* bytes, size_t size) override;
  bool OutputClosed() override { return output_closed_; }
  void WriteErrorLine(const std::string& line) override;
  const HostProfile& profile() const override { return profile_; }

 private:
  int Map(const std::string& name, names::Want want, names::Resolved* out) {
    return names::Resolve(
        name, base_dir_,
        [this](const std::string& variable, std::string* value) { return GetEnv(variable, value); },
        want, out);
  }
  int OpenPlain(const std::string& name, int access, bool writing, FileHandle* file);
  OpenFile* Find(FileHandle file) {
    if (file < 0 || static_cast<size_t>(file) >= files_.size()) return nullptr;
    return files_[static_cast<size_t>(file)].get();
  }
  FileHandle Adopt(int fd);

  HostProfile profile_;
  std::string base_dir_;
  bool own_env_ = false;
  std::map<std::string, std::string> env_;
  int64_t pool_bytes_;
  int64_t charged_ = 0;
  bool output_closed_ = false;  // a console write met EPIPE

  // Small blocks come from slabs (slab_allocator.h), larger ones from malloc.
  SlabAllocator small_;
  std::vector<std::unique_ptr<OpenFile>> files_;  // indexed by handle
};

FileHandle HostPlatform::Adopt(int fd) {
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i]) {
      files_[i] = std::move(file);
      return static_cast<FileHandle>(i);
    }
  }
  files_.push_back(std::move(file));
  return static_cast<FileHandle>(files_.size() - 1);
}

// --- Opening

int HostPlatform::OpenPlain(const std::string& name, int access, bool writing, FileHandle* file) {
  *file = kNoFile;
  names::Resolved where;
  int error = Map(name, names::Want::kExisting, &where);
  if (error != kOk) return error;
  // Looked at before opening, so that no FIFO or device is ever opened.
  struct stat st;
  if (stat(where.path.c_str(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
  // DOS read-only: the owner write bit alone decides, for root as well.
  if (writing && !OwnerMayWrite(st)) return kErrAccessDenied;

  int fd = open(where.path.c_str(), access | kOpenFlags);
  if (fd < 0) return LastError();
  // The name may have been replaced between the look and the open.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writing && !OwnerMayWrite(st))) {
    close(fd);
    return kErrAccessDenied;
  }
  error = MakeBlocking(fd);
  if (error != kOk) {
    close(fd);
    return error;
  }
  *file = Adopt(fd);
  return kOk;
}

int HostPlatform::OpenExisting(const std::string& name, int mode, FileHandle* file) {
  *file = kNoFile;
  if (mode < 0 || mode > 0xFF) return kErrInvalidParameter;
  // The low three bits are the access; the sharing bits mean nothing here,
  // where no other run shares the files.
  switch (mode & 7) {
    case 0:
      return OpenPlain(name, O_RDONLY, false, file);
    case 1:
      return OpenPlain(name, O_WRONLY, true, file);
    case 2:
      return OpenPlain(name, O_RDWR, true, file);
    default:
      return kErrInvalidParameter;
  }
}

int HostPlatform::OpenReadOnly(const std::string& name, FileHandle* file) {
  return OpenPlain(name, O_RDONLY, false, file);
}

int HostPlatform::Create(const std::string& name, bool lock, FileHandle* file) {
  *file = kNoFile;
  names::Resolved where;
  int error = Map(name, names::Want::kCreate, &where);
  if (error != kOk) return error;
  if (where.leaf.empty()) return kErrAccessDenied;  // names a directory
  const char* path = where.path.c_str();

  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    bool created = false;
    // Never O_TRUNC here: a file another run holds locked must be left whole.
    int fd = open(path, O_RDWR | O_NOFOLLOW | kOpenFlags);
    if (fd < 0) {
      int open_error = errno;
      struct stat st;
      if (open_error == ELOOP) {
        // A symbolic link at the name is replaced, never followed.
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return kErrPathNotFound;
        if (unlink(path) != 0 && errno != ENOENT) return LastError();
      } else if (open_error != ENOENT) {
        if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return kErrAccessDenied;
        return DosErrorFromErrno(open_error);
      }
      fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;  // another run made it first: look again
        return errno == ENOENT ? kErrPathNotFound : LastError();
      }
      created = true;
    }

    struct stat opened;
    if (fstat(fd, &opened) != 0) {
      error = LastError();
      close(fd);
      return error;
    }
    // A file this call made itself is writable whatever the umask left of
    // its mode bits; an existing one must not be DOS read-only.
    if (!S_ISREG(opened.st_mode) || (!created && !OwnerMayWrite(opened))) {
      close(fd);
      return kErrAccessDenied;
    }

    if (lock) {
      bool again = false;
      error = LockNamedFile(fd, path, opened, &again);
      if (error != kOk) return error;
      if (again) continue;
    }

    if (!created && ftruncate(fd, 0) != 0) {
      error = LastError();
      close(fd);
      return error;
    }
    error = MakeBlocking(fd);
    if (error != kOk) {
      close(fd);
      return error;
    }
    *file = Adopt(fd);
    return kOk;
  }
  return kErrSharingViolation;
}

// --- Reading and writing

int HostPlatform::Read(FileHandle handle, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kErrFileNotOpen;
  char* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  Window* ahead = file->ahead;
  Window* const last = ahead + kWindows;
  while (done < size) {
    Window* hit =
        std::find_if(ahead, last, [&](const Window& w) { return w.Holds(file->position); });
    if (hit != last) {
      std::rotate(ahead, hit, hit + 1);  // the window read from is the newest
      size_t offset = static_cast<size_t>(file->position - ahead[0].start);
      size_t take = std::min<size_t>(size - done, ahead[0].size - offset);
      std::memcpy(out + done, ahead[0].bytes.get() + offset, take);
      done += static_cast<uint32_t>(take);
      file->position += static_cast<int64_t>(take);
      continue;
    }
    uint32_t wanted = size - done;
    bool direct = wanted >= kReadAheadBytes;
    // A read that goes on where the newest window ends refills it from
    // there; one that jumps takes the oldest window and fills it from the
    // page boundary below, so that probes a few bytes apart share it.
    int64_t from = file->position;
    if (!direct && ahead[0].size > 0 && from != ahead[0].End()) {
      std::rotate(ahead, last - 1, last);
      from -= from % kWindowAlign;
    }
    if (!direct && !ahead[0].bytes)
      ahead[0].bytes.reset(new char[kReadAheadBytes]);  // not cleared: reads fill it
    char* into = direct ? out + done : ahead[0].bytes.get();
    size_t asked = direct ? wanted : kReadAheadBytes;
    ssize_t came;
    while ((came = pread(file->fd, into, asked, from)) < 0 && errno == EINTR) {
    }
    if (came < 0) {
      *got = done;
      return LastError();
    }
    if (came == 0) break;  // the end of the file
    if (direct) {
      done += static_cast<uint32_t>(came);
      file->position += came;
    } else {
      ahead[0].start = from;
      ahead[0].size = static_cast<size_t>(came);
      if (!ahead[0].Holds(file->position)) break;  // the file ends before the position
    }
  }
  *got = done;
  return kOk;
}

int HostPlatform::Write(FileHandle handle, const void* buffer, uint32_t size) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kErrFileNotOpen;
  const char* in = static_cast<const char*>(buffer);
  uint32_t done = 0;
  int error = kOk;
  while (done < size) {
    ssize_t wrote = pwrite(file->fd, in + done, size - done, file->position + done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      break;
    }
    if (wrote == 0) {
      error = kErrWriteShort;
      break;
    }
    done += static_cast<uint32_t>(wrote);
  }
  // What was written replaces what the read-ahead windows hold of it.
  for (Window& window : file->ahead) {
    if (done == 0 || window.size == 0) continue;
    int64_t from = std::max(file->position, window.start);
    int64_t to = std::min(file->position + done, window.End());
    if (from < to) {
      std::memcpy(window.bytes.get() + (from - window.start), in + (from - file->position),
                  static_cast<size_t>(to - from));
    }
  }
  file->position += done;
  if (done == size) return kOk;
  return error;
}

int HostPlatform::Seek(FileHandle handle, int64_t offset) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kErrFileNotOpen;
  if (offset < 0) return kErrInvalidParameter;
  // Reads go by the position, so a seek inside the window costs nothing.
  file->position = offset;
  return kOk;
}

int HostPlatform::FileSize(FileHandle handle, int64_t* size) {
  *size = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kErrFileNotOpen;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return LastError();
  *size = static_cast<int64_t>(st.st_size);
  return kOk;
}

int HostPlatform::FileStampOf(FileHandle handle, FileStamp* stamp) {
  *stamp = FileStamp();
  OpenFile* file = Find(handle);
  if (file == nullptr) return kErrFileNotOpen;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return LastError();
  stamp->device = static_cast<uint64_t>(st.st_dev);
  stamp->inode = static_cast<uint64_t>(st.st_ino);
  stamp->size = static_cast<int64_t>(st.st_size);
  stamp->write_time = WriteTimeOf(st);
  stamp->change_time = ChangeTimeOf(st);
  return kOk;
}

int HostPlatform::Commit(FileHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kErrFileNotOpen;
  // Writes go straight to the host, so only the host's cache is left to flush.
  // EINVAL: a file system that has nothing to flush.
  if (fdatasync(file->fd) != 0 && errno != EINVAL) return LastError();
  return kOk;
}

int HostPlatform::Close(FileHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kErrFileNotOpen;
  int fd = file->fd;
  files_[static_cast<size_t>(handle)].reset();
  // The descriptor is gone even when close reports an error.
  if (close(fd) != 0 && errno != EINTR) return LastError();
  return kOk;
}

// --- Names

int HostPlatform::Delete(const std::string& name) {
  names::Resolved where;
  int error = Map(name, names::Want::kExisting, &where);
  if (error != kOk) return error;
  struct stat st;
  if (lstat(where.path.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
  // DOS will not delete a read-only file.
  if (S_ISREG(st.st_mode) && !OwnerMayWrite(st)) return kErrAccessDenied;
  if (unlink(where.path.c_str()) != 0) return LastError();
  return kOk;
}

int HostPlatform::SetFileTime(const std::string& name, int64_t write_time) {
  names::Resolved where;
  int error = Map(name, names::Want::kExisting, &where);
  if (error != kOk) return error;
  struct timespec times[2];
  // Floor division, so a time before the epoch keeps 0 <= tv_nsec < 1e9.
  int64_t seconds = write_time / 1000000000;
  int64_t rest = write_time % 1000000000;
  if (rest < 0) {
    seconds -= 1;
    rest += 1000000000;
  }
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = static_cast<long>(rest);
  times[1] = times[0];
  if (utimensat(AT_FDCWD, where.path.c_str(), times, 0) != 0) return LastError();
  return kOk;
}

int HostPlatform::GetFileTime(const std::string& name, int64_t* write_time) {
  *write_time = 0;
  names::Resolved where;
  int error = Map(name, names::Want::kExisting, &where);
  if (error != kOk) return error;
  struct stat st;
  if (stat(where.path.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
  *write_time = WriteTimeOf(st);
  return kOk;
}

int64_t HostPlatform::Now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void HostPlatform::Sleep(int milliseconds) {
  struct timespec pause;
  pause.tv_sec = milliseconds / 1000;
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

int HostPlatform::AppendLine(const std::string& path, const std::string& line) {
  if (path.empty()) return kErrFileNotFound;
  const std::string host = path[0] == '/' || base_dir_.empty() ? path : base_dir_ + "/" + path;
  // Non-blocking, so that a pipe with no reader fails at once instead of
  // waiting; no controlling terminal is taken.
  const int fd =
      open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  // With O_CREAT a missing entry can only be a directory on the way.
  if (fd < 0) return errno == ENOENT ? kErrPathNotFound : LastError();
  struct stat st;
  int error = kOk;
  if (fstat(fd, &st) != 0) {
    error = LastError();
  } else if (!S_ISREG(st.st_mode)) {
    error = kErrAccessDenied;
  } else {
    // The whole line in one write: O_APPEND places it at the end as one
    // piece, whoever else appends at the same moment.
    const std::string text = line + "\n";
    ssize_t wrote;
    do {
      wrote = write(fd, text.data(), text.size());
    } while (wrote < 0 && errno == EINTR);
    if (wrote < 0) {
      error = LastError();
    } else if (static_cast<size_t>(wrote) != text.size()) {
      error = kErrWriteShort;
    }
  }
  if (close(fd) != 0 && error == kOk) error = LastError();
  return error;
}

int HostPlatform::Rename(const std::string& from, const std::string& to) {
  names::Resolved source;
  int error = Map(from, names::Want::kExisting, &source);
  if (error != kOk) return error;
  names::Resolved target;
  error = Map(to, names::Want::kCreate, &target);
  if (error != kOk) return error;
  if (source.leaf.empty() || target.leaf.empty()) return kErrAccessDenied;
  if (target.exists && target.path != source.path) {
    // The file replaced must be one DOS would let go of.
    struct stat st;
    if (lstat(target.path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
      if (S_ISREG(st.st_mode) && !OwnerMayWrite(st)) return kErrAccessDenied;
    }
  }
  // target.path carries the existing file's own name when there is one, so
  // the replacement keeps it.
  if (rename(source.path.c_str(), target.path.c_str()) != 0) return LastError();
  // Make the new name durable; a directory that cannot be synced changes
  // nothing about the rename having happened.
  int dir = open(target.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return kOk;
}

// --- Directory search

void HostPlatform::FindFiles(const std::string& pattern, uint8_t mask,
                             std::vector<FoundFile>* found) {
  found->clear();
  std::string dir_name, wanted;
  names::SplitPattern(pattern, &dir_name, &wanted);
  names::Resolved where;
  if (Map(dir_name, names::Want::kDirectory, &where) != kOk) return;
  // "NODE123." is NODE123 to a search in the OS/2 view as to an open; the
  // DOS view reads the same pattern as "no extension".
  if (!profile_.dos_names && wanted.size() > 1 && wanted.back() == '.') wanted.pop_back();

  DIR* folder = opendir(where.path.c_str());
  if (folder == nullptr) return;
  std::vector<std::pair<std::string, FoundFile>> matches;
  while (dirent* entry = readdir(folder)) {
    std::string host_name = entry->d_name;
    if (host_name == "." || host_name == "..") continue;
    if (profile_.dos_names) {
      if (!names::IsDosShaped(host_name) || !names::MatchDos(wanted, host_name)) continue;
    } else if (!names::MatchOs2(wanted, host_name)) {
      continue;
    }
    struct stat st;
    if (stat(JoinPath(where.path, host_name).c_str(), &st) != 0) continue;  // a dangling link
    uint8_t attributes = 0;
    if (S_ISDIR(st.st_mode)) {
      attributes |= kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      attributes |= kAttrArchive;
    } else {
      attributes |= kAttrSystem;
    }
    if (host_name[0] == '.') attributes |= kAttrHidden;
    if (!OwnerMayWrite(st)) attributes |= kAttrReadOnly;
    constexpr uint8_t kOnlyWhenAsked = kAttrHidden | kAttrSystem | kAttrDirectory;
    if ((attributes & kOnlyWhenAsked & ~mask) != 0) continue;
    FoundFile file;
    file.name = profile_.dos_names ? names::UpperAscii(host_name) : host_name;
    file.packed_time = PackDosTime(static_cast<int64_t>(st.st_mtime));
    file.write_time = WriteTimeOf(st);
    file.change_time = ChangeTimeOf(st);
    file.attributes = attributes;
    matches.emplace_back(std::move(host_name), std::move(file));
  }
  closedir(folder);

  std::sort(matches.begin(), matches.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // A DOS directory holds a name once: of host names that differ only in
  // case, the first in byte order stands for them, the one an open finds.
  std::set<std::string> seen;
  for (auto& match : matches) {
    if (profile_.dos_names && !seen.insert(match.second.name).second) continue;
    found->push_back(std::move(match.second));
  }
}

// --- Running a program

namespace {

// A directory as the program names it, ready for Resolve: "NL/" and "NL"
// are the same directory, "" and "." the current one.
std::string DirectoryName(const std::string& dir) {
  std::string name = dir;
  while (name.size() > 1 && names::IsSeparator(name.back()) &&
         !(name.size() == 3 && name[1] == ':')) {
    name.pop_back();
  }
  return name.empty() ? "." : name;
}

}  // namespace

int HostPlatform::MakePrivateDirectory(const std::string& dir, std::string* name) {
  name->clear();
  names::Resolved where;
  int error = Map(DirectoryName(dir), names::Want::kDirectory, &where);
  if (error != kOk) return error;
  // Eight characters, so that the DOS view sees the directory too.
  std::string path = JoinPath(where.path, "KDXXXXXX");
  if (mkdtemp(path.data()) == nullptr) return LastError();  // mode 0700
  std::string prefix = dir;
  if (!prefix.empty() && !names::IsSeparator(prefix.back()) &&
      !(prefix.size() == 2 && prefix[1] == ':')) {
    prefix += prefix.find('\\') != std::string::npos ? "\\" : "/";
  }
  *name = prefix + path.substr(path.size() - 8);
  return kOk;
}

int HostPlatform::RemoveDirectory(const std::string& name) {
  names::Resolved where;
  int error = Map(name, names::Want::kExisting, &where);
  if (error != kOk) return error;
  if (rmdir(where.path.c_str()) != 0) {
    return errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR ? kErrAccessDenied
                                                                     : LastError();
  }
  return kOk;
}

int HostPlatform::RunProgram(const std::vector<std::string>& argv, const std::string& work_dir,
                             uint64_t file_size_limit, int* exit_status) {
  *exit_status = 0;
  if (argv.empty() || argv[0].empty() || argv[0].find('/') != std::string::npos) {
    return kErrFileNotFound;
  }
  std::string search = "/usr/bin:/bin";
  GetEnv("PATH", &search);
  const std::string program = FindInSearchPath(search, argv[0]);
  if (program.empty()) return kErrFileNotFound;

  names::Resolved where;
  int error = Map(DirectoryName(work_dir), names::Want::kDirectory, &where);
  if (error != kOk) return error;

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  struct rlimit size_limit;
  error = ChildFileSizeLimit(file_size_limit, &size_limit);
  if (error != kOk) return error;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return LastError();
  pid_t pid = fork();
  if (pid < 0) {
    error = LastError();
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (pid == 0) ExecChild(program, args.data(), where.path, size_limit, report[1]);
  return WaitForChild(pid, report, exit_status);
}

// --- Environment

int HostPlatform::LocateName(const std::string& name, NameLocation* where) {
  where->host_path.clear();
  where->drive_setting.clear();
  std::string root;
  size_t start = 0;
  if (name.size() >= 2 && name[1] == ':' && names::UpperAscii(name[0]) >= 'A' &&
      names::UpperAscii(name[0]) <= 'Z') {
    std::string variable = "KELPIE_DRIVE_";
    variable += names::UpperAscii(name[0]);
    if (!GetEnv(variable, &root) || root.empty()) {
      where->drive_setting = variable;
      return kErrPathNotFound;
    }
    start = 2;
  } else if (!name.empty() && names::IsSeparator(name[0])) {
    root = "/";
  } else {
    root = base_dir_.empty() ? "." : base_dir_;
  }
  names::Resolved resolved;
  int error = Map(name, names::Want::kCreate, &resolved);
  // A message names the place in full: a relative path is put on the
  // process's current directory.
  std::string cwd;
  if (char* here = getcwd(nullptr, 0)) {
    cwd = here;
    free(here);
  }
  auto absolute = [&cwd](const std::string& path) {
    if (path.empty() || path[0] == '/' || cwd.empty()) return path;
    if (path == ".") return cwd;
    if (path.rfind("./", 0) == 0) return cwd + path.substr(1);
    return cwd + "/" + path;
  };
  if (error == kOk) {
    where->host_path = absolute(resolved.path);
    return kOk;
  }
  // A directory on the way is missing: the name as written, on its root.
  std::string path = root;
  std::string part;
  for (size_t i = start; i <= name.size(); ++i) {
    if (i == name.size() || names::IsSeparator(name[i])) {
      if (!part.empty() && part != ".") {
        if (path.empty() || path.back() != '/') path += '/';
        path += part;
      }
      part.clear();
    } else {
      part += name[i];
    }
  }
  where->host_path = absolute(path);
  return error;
}

bool HostPlatform::GetEnv(const std::string& name, std::string* value) {
  if (own_env_) {
    auto it = env_.find(name);
    if (it == env_.end()) return false;
    *value = it->second;
    return true;
  }
  const char* text = std::getenv(name.c_str());
  if (text == nullptr) return false;
  *value = text;
  return true;
}

// --- Memory

int HostPlatform::Allocate(uint32_t size, void** block) {
  *block = nullptr;
  uint64_t charge = PoolCharge(profile_, size);
  if (charge > static_cast<uint64_t>(FreeMemory())) return kErrNoMemory;
  void* memory = size <= SlabAllocator::kSmallMax ? small_.Take(size) : std::malloc(size);
  if (memory == nullptr) return kErrNoMemory;
  charged_ += static_cast<int64_t>(charge);
  *block = memory;
  return kOk;
}

void HostPlatform::Release(void* block, uint32_t size) {
  if (block == nullptr) return;
  charged_ -= static_cast<int64_t>(PoolCharge(profile_, size));
  if (charged_ < 0) charged_ = 0;
  if (size <= SlabAllocator::kSmallMax) {
    small_.Give(block, size);
  } else {
    std::free(block);
  }
}

int32_t HostPlatform::FreeMemory() { return PoolFree(pool_bytes_, charged_); }

// --- Console

int HostPlatform::WriteConsole(const void* bytes, size_t size) {
  errno = 0;
  const int error = WriteAll(STDOUT_FILENO, bytes, size);
  if (error != kOk && errno == EPIPE) output_closed_ = true;
  return error;
}

void HostPlatform::WriteErrorLine(const std::string& line) {
  std::string text = names::PrintableName(line) + "\n";
  WriteAll(STDERR_FILENO, text.data(), text.size());  // nowhere left to report a failure
}

int MakeHostPlatform(const HostOptions& options, std::unique_ptr<Platform>* platform) {
  platform->reset();
  int64_t pool = options.pool_bytes;
  if (pool < 0) {
    std::string setting;
    bool set = false;
    if (options.env != nullptr) {
      auto it = options.env->find("KELPIE_MEMORY");
      if (it != options.env->end()) {
        set = true;
        setting = it->second;
      }
    } else if (const char* text = std::getenv("KELPIE_MEMORY")) {
      set = true;
      setting = text;
    }
    if (set) {
      if (!ParseMemorySetting(setting, &pool)) return kErrInvalidParameter;
    } else if (options.profile.default_pool >= 0) {
      pool = options.profile.default_pool;
    } else {
      pool = HostAvailableMemory();
    }
  }
  *platform = std::make_unique<HostPlatform>(options, pool);
  return kOk;
}

}  // namespace kelpie
