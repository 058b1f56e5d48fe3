// Opening, creating, locking, reading and writing files on the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

// The test is killed rather than left hanging when an open blocks.
class BlockingGuard {
 public:
  BlockingGuard() { alarm(20); }
  ~BlockingGuard() { alarm(0); }
};

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform_ = MakeTestHost(dir_.path(), &env_, 0); }

  std::string Contents(FileHandle file, uint32_t size) {
    std::string bytes(size, '\0');
    uint32_t got = 0;
    EXPECT_EQ(kOk, platform_->Read(file, bytes.data(), size, &got));
    bytes.resize(got);
    return bytes;
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Platform> platform_;
};

struct OpenCase {
  const char* name;
  int read_write;  // OpenExisting in mode 66
  int read_only;   // OpenReadOnly
  int create;      // Create without a lock
};

TEST_F(FilesTest, WhatCanBeOpened) {
  WriteFile(dir_ / "plain.dat", "plain");
  WriteFile(dir_ / "ro.dat", "read-only");
  ASSERT_EQ(0, chmod((dir_ / "ro.dat").c_str(), 0444));
  MakeDir(dir_ / "dir.dat");
  ASSERT_EQ(0, mkfifo((dir_ / "fifo.dat").c_str(), 0666));
  ASSERT_EQ(0, symlink("plain.dat", (dir_ / "link.dat").c_str()));
  const OpenCase cases[] = {
      {"PLAIN.DAT", kOk, kOk, kOk},
      // DOS read-only, for root too: the owner write bit alone decides.
      {"RO.DAT", kErrAccessDenied, kOk, kErrAccessDenied},
      {"DIR.DAT", kErrAccessDenied, kErrAccessDenied, kErrAccessDenied},
      // A FIFO is refused at once, never waited on.
      {"FIFO.DAT", kErrAccessDenied, kErrAccessDenied, kErrAccessDenied},
      {"MISSING.DAT", kErrFileNotFound, kErrFileNotFound, kOk},
      {"NODIR\\PLAIN.DAT", kErrPathNotFound, kErrPathNotFound, kErrPathNotFound},
      {"PLAIN.DAT\\X", kErrPathNotFound, kErrPathNotFound, kErrPathNotFound},
      {".", kErrAccessDenied, kErrAccessDenied, kErrAccessDenied},
  };
  BlockingGuard guard;
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    FileHandle file = kNoFile;
    EXPECT_EQ(c.read_write, platform_->OpenExisting(c.name, kOpenModeReadWriteDenyNone, &file));
    if (file != kNoFile) {
      EXPECT_EQ(kOk, platform_->Close(file));
    }
    EXPECT_EQ(c.read_write == kOk, file != kNoFile);
    file = kNoFile;
    EXPECT_EQ(c.read_only, platform_->OpenReadOnly(c.name, &file));
    if (file != kNoFile) {
      EXPECT_EQ(kOk, platform_->Close(file));
    }
    EXPECT_EQ(c.read_only == kOk, file != kNoFile);
  }
  // Creating comes last: it truncates.
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string("create ") + c.name);
    FileHandle file = kNoFile;
    EXPECT_EQ(c.create, platform_->Create(c.name, false, &file));
    if (file != kNoFile) {
      EXPECT_EQ(kOk, platform_->Close(file));
    }
  }
  EXPECT_EQ("read-only", ReadFile(dir_ / "ro.dat"));
  EXPECT_EQ("", ReadFile(dir_ / "plain.dat"));
}

TEST_F(FilesTest, OpenedFileReadsAndWrites) {
  WriteFile(dir_ / "nlindex.sl2", "0123456789");
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, platform_->OpenExisting("NLINDEX.SL2", kOpenModeReadWriteDenyNone, &file));
  EXPECT_EQ("0123", Contents(file, 4));
  ASSERT_EQ(kOk, platform_->Write(file, "ab", 2));
  EXPECT_EQ("6789", Contents(file, 100));
  EXPECT_EQ("", Contents(file, 100));
  ASSERT_EQ(kOk, platform_->Commit(file));
  ASSERT_EQ(kOk, platform_->Close(file));
  EXPECT_EQ("0123ab6789", ReadFile(dir_ / "nlindex.sl2"));
}

struct LinkCase {
  const char* label;
  const char* points_to;
};

TEST_F(FilesTest, CreateReplacesALinkAndLeavesItsTarget) {
  const LinkCase cases[] = {
      {"to a file", "target.sl2"},
      {"to a read-only file", "readonly.sl2"},
      {"dangling", "nowhere.sl2"},
      {"to a directory", "sub"},
  };
  WriteFile(dir_ / "target.sl2", "keep");
  WriteFile(dir_ / "readonly.sl2", "keep");
  ASSERT_EQ(0, chmod((dir_ / "readonly.sl2").c_str(), 0444));
  MakeDir(dir_ / "sub");
  for (const LinkCase& c : cases) {
    for (bool lock : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (lock ? ", locked" : ""));
      unlink((dir_ / "NLINDEX.BAR").c_str());
      ASSERT_EQ(0, symlink(c.points_to, (dir_ / "NLINDEX.BAR").c_str()));
      FileHandle file = kNoFile;
      ASSERT_EQ(kOk, platform_->Create("NLINDEX.BAR", lock, &file));
      ASSERT_EQ(kOk, platform_->Write(file, "new", 3));
      ASSERT_EQ(kOk, platform_->Close(file));
      struct stat st;
      ASSERT_EQ(0, lstat((dir_ / "NLINDEX.BAR").c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ("new", ReadFile(dir_ / "NLINDEX.BAR"));
    }
  }
  EXPECT_EQ("keep", ReadFile(dir_ / "target.sl2"));
  EXPECT_EQ("keep", ReadFile(dir_ / "readonly.sl2"));
  EXPECT_FALSE(FileExists(dir_ / "nowhere.sl2"));
  EXPECT_TRUE(ListDir(dir_ / "sub").empty());
}

// A second process that holds the file under an exclusive lock until told
// to let go.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDWR);
      char status = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'L' : 'E';
      if (write(ready[1], &status, 1) != 1) _exit(2);
      char ignored;
      while (read(release[0], &ignored, 1) < 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char status = 0;
    locked_ = read(ready[0], &status, 1) == 1 && status == 'L';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  bool locked() const { return locked_; }
  void Release() {
    if (pid_ <= 0) return;
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

TEST_F(FilesTest, LockHeldByAnotherRunIsASharingViolation) {
  WriteFile(dir_ / "nlindex.$$$", "another run's work");
  LockHolder holder(dir_ / "nlindex.$$$");
  ASSERT_TRUE(holder.locked());
  FileHandle file = kNoFile;
  EXPECT_EQ(kErrSharingViolation, platform_->Create("NLINDEX.$$$", true, &file));
  EXPECT_EQ(kNoFile, file);
  // Not a byte lost: the check comes before the truncation.
  EXPECT_EQ("another run's work", ReadFile(dir_ / "nlindex.$$$"));

  holder.Release();
  ASSERT_EQ(kOk, platform_->Create("NLINDEX.$$$", true, &file));
  EXPECT_EQ("", ReadFile(dir_ / "nlindex.$$$"));
  // Held now by this run: a second one is kept out until it closes.
  FileHandle second = kNoFile;
  EXPECT_EQ(kErrSharingViolation, platform_->Create("nlindex.$$$", true, &second));
  EXPECT_EQ(kOk, platform_->Close(file));
  ASSERT_EQ(kOk, platform_->Create("nlindex.$$$", true, &second));
  EXPECT_EQ(kOk, platform_->Close(second));
  EXPECT_EQ((std::vector<std::string>{"nlindex.$$$"}), ListDir(dir_.path()));
}

TEST_F(FilesTest, LeftoverFileOfAnEndedRunDoesNotBlock) {
  WriteFile(dir_ / "NLINDEX.$$$", "left from a crash");
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, platform_->Create("NLINDEX.$$$", true, &file));
  EXPECT_EQ("", Contents(file, 100));
  EXPECT_EQ(kOk, platform_->Close(file));
  EXPECT_EQ("", ReadFile(dir_ / "NLINDEX.$$$"));
}

TEST_F(FilesTest, HandlesThatAreNotOpen) {
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, platform_->Create("A.DAT", false, &file));
  FileHandle closed = file;
  ASSERT_EQ(kOk, platform_->Close(closed));
  char byte = 0;
  uint32_t got = 7;
  for (FileHandle handle : {kNoFile, closed, closed + 1, 1000, -7}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(kErrFileNotOpen, platform_->Read(handle, &byte, 1, &got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(kErrFileNotOpen, platform_->Write(handle, &byte, 1));
    EXPECT_EQ(kErrFileNotOpen, platform_->Seek(handle, 0));
    EXPECT_EQ(kErrFileNotOpen, platform_->Commit(handle));
    EXPECT_EQ(kErrFileNotOpen, platform_->Close(handle));
  }
}

TEST_F(FilesTest, HandlesAreReusedAndIndependent) {
  WriteFile(dir_ / "one", "1111");
  WriteFile(dir_ / "two", "2222");
  FileHandle one = kNoFile, two = kNoFile;
  ASSERT_EQ(kOk, platform_->OpenReadOnly("ONE", &one));
  ASSERT_EQ(kOk, platform_->OpenReadOnly("TWO", &two));
  EXPECT_NE(one, two);
  EXPECT_EQ("11", Contents(one, 2));
  ASSERT_EQ(kOk, platform_->Close(one));
  FileHandle again = kNoFile;
  ASSERT_EQ(kOk, platform_->OpenReadOnly("TWO", &again));
  EXPECT_EQ("2222", Contents(again, 4));
  EXPECT_EQ("22", Contents(two, 2));
  EXPECT_EQ(kOk, platform_->Close(again));
  EXPECT_EQ(kOk, platform_->Close(two));
}

// Every read through the read-ahead window must give what a plain file
// would, whatever reads, seeks and writes came before.
TEST_F(FilesTest, ReadAheadAgreesWithTheFileUnderMixedOperations) {
  constexpr uint32_t kWindow = 64 * 1024;
  std::string model(3 * kWindow + 1234, '\0');
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>(i * 7 % 251);
  WriteFile(dir_ / "work.dat", model);
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, platform_->OpenExisting("WORK.DAT", kOpenModeReadWriteDenyNone, &file));

  std::mt19937 random(20240309);
  int64_t position = 0;
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    int kind = static_cast<int>(random() % 10);
    if (kind < 5) {
      // Mostly record-sized reads, now and then one larger than the window.
      uint32_t size = random() % 8 == 0 ? static_cast<uint32_t>(random() % (2 * kWindow))
                                        : 1 + static_cast<uint32_t>(random() % 100);
      std::string bytes(size, '\0');
      uint32_t got = 0;
      ASSERT_EQ(kOk, platform_->Read(file, bytes.data(), size, &got));
      size_t expect = position >= static_cast<int64_t>(model.size())
                          ? 0
                          : std::min<size_t>(size, model.size() - static_cast<size_t>(position));
      ASSERT_EQ(expect, got);
      bytes.resize(got);
      ASSERT_EQ(model.substr(std::min<size_t>(static_cast<size_t>(position), model.size()), got),
                bytes);
      position += got;
    } else if (kind < 8) {
      // Near the current position most of the time, so it lands in the window.
      int64_t target = random() % 2 == 0 ? position - 200 + static_cast<int64_t>(random() % 400)
                                         : static_cast<int64_t>(random() % (model.size() + 500));
      if (target < 0) target = 0;
      ASSERT_EQ(kOk, platform_->Seek(file, target));
      position = target;
    } else {
      uint32_t size = 1 + static_cast<uint32_t>(random() % 300);
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>('A' + random() % 26);
      ASSERT_EQ(kOk, platform_->Write(file, bytes.data(), size));
      if (model.size() < static_cast<size_t>(position) + size) {
        model.resize(static_cast<size_t>(position) + size, '\0');
      }
      model.replace(static_cast<size_t>(position), size, bytes);
      position += size;
    }
  }
  ASSERT_EQ(kOk, platform_->Close(file));
  EXPECT_EQ(model, ReadFile(dir_ / "work.dat"));
}

TEST_F(FilesTest, ReadAheadServesSmallReadsFromOneHostRead) {
  WriteFile(dir_ / "nodelist.123", std::string(1000, 'a'));
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, platform_->OpenReadOnly("NODELIST.123", &file));
  EXPECT_EQ(std::string(38, 'a'), Contents(file, 38));
  // Changed behind the handle's back: the next records still come from the
  // window the first read filled, with no trip to the host.
  WriteFile(dir_ / "nodelist.123", std::string(1000, 'b'));
  EXPECT_EQ(std::string(38, 'a'), Contents(file, 38));
  EXPECT_EQ(kOk, platform_->Close(file));
}

// A binary search, then a second one over part of the same range, as a
// lookup makes them: the second one's first probes land a few bytes from
// the first one's, in windows read several jumps before. They come from
// those windows, with no trip to the host (the file changed behind the
// handle's back shows it), and so do probes a few bytes before a window's
// first probe, the window starting at the page below it.
TEST_F(FilesTest, ReadAheadKeepsTheWindowsOfEarlierProbes) {
  constexpr int64_t kSize = 400000;
  WriteFile(dir_ / "nlindex.sl2", std::string(kSize, 'a'));
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, platform_->OpenReadOnly("NLINDEX.SL2", &file));
  const std::vector<int64_t> probes = {200004, 100008, 150000, 175008, 187500, 193752};
  for (int64_t at : probes) {
    ASSERT_EQ(kOk, platform_->Seek(file, at));
    EXPECT_EQ(std::string(12, 'a'), Contents(file, 12)) << at;
  }
  WriteFile(dir_ / "nlindex.sl2", std::string(kSize, 'b'));
  for (int64_t at : probes) {
    ASSERT_EQ(kOk, platform_->Seek(file, at - 12));
    EXPECT_EQ(std::string(12, 'a'), Contents(file, 12)) << at - 12;
  }
  // A place no probe came near is read from the host.
  ASSERT_EQ(kOk, platform_->Seek(file, 10));
  EXPECT_EQ(std::string(12, 'b'), Contents(file, 12));
  EXPECT_EQ(kOk, platform_->Close(file));
}

TEST_F(FilesTest, WriteStoppedByAFileSizeLimitIsShort) {
  // In a child, so the limit and the signal stay there.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
    FileHandle file = kNoFile;
    if (platform_->Create("BIG.DAT", false, &file) != kOk) _exit(98);
    std::string bytes(4096, 'x');
    int error = platform_->Write(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    platform_->Close(file);
    _exit(error);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(kErrWriteShort, WEXITSTATUS(status));
  EXPECT_EQ(1000u, ReadFile(dir_ / "BIG.DAT").size());
}

// A program run with a file-size limit writes no file past it, nor does any
// program it starts in turn: the write that would go past it ends the
// program with SIGXFSZ, the file cut at the limit. A program that cannot be
// started is the host's error.
TEST_F(FilesTest, ARunProgramWritesNoFileBeyondItsLimit) {
  MakeDir(dir_ / "WORK");
  struct rlimit before;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    uint64_t limit;
    int status;
    size_t size;
  };
  const std::vector<std::string> dd = {"dd", "if=/dev/zero", "of=OUT", "bs=1000", "count=100"};
  const Case cases[] = {
      {"no limit", dd, UINT64_MAX, 0, 100000},
      {"above what it writes", dd, 100000, 0, 100000},
      {"below it", dd, 1500, 128 + SIGXFSZ, 1500},
      {"a program of the program",
       {"sh", "-c", "dd if=/dev/zero of=OUT bs=1000 count=100; exit $?"},
       1500,
       128 + SIGXFSZ,
       1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    EXPECT_EQ(kOk, platform_->RunProgram(c.argv, "WORK", c.limit, &status));
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.size, ReadFile(dir_ / "WORK/OUT").size());
    unlink((dir_ / "WORK/OUT").c_str());
  }
  // The limit is the child's alone.
  struct rlimit after;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &after));
  EXPECT_EQ(before.rlim_cur, after.rlim_cur);
  EXPECT_EQ(before.rlim_max, after.rlim_max);

  // An executable file that is no program.
  MakeDir(dir_ / "BIN");
  WriteFile(dir_ / "BIN/NOPROG", std::string("\x7f"
                                             "ELF",
                                             4) +
                                     std::string(60, '\0'));
  ASSERT_EQ(0, chmod((dir_ / "BIN/NOPROG").c_str(), 0755));
  const std::map<std::string, std::string> env = {{"PATH", dir_ / "BIN"}};
  std::unique_ptr<Platform> platform = MakeTestHost(dir_.path(), &env, 0);
  int status = -1;
  EXPECT_EQ(kErrGeneralFailure, platform->RunProgram({"NOPROG"}, "WORK", UINT64_MAX, &status));
  EXPECT_EQ(kErrPathNotFound, platform->RunProgram({"NOPROG"}, "GONE", UINT64_MAX, &status));
  EXPECT_EQ(kErrFileNotFound, platform->RunProgram({"dd"}, "WORK", UINT64_MAX, &status));
}

// Standard output and standard error pointed at a pipe for the length of
// one call.
class Redirect {
 public:
  explicit Redirect(int fd) : fd_(fd) {
    if (pipe(pipe_) != 0) return;
    saved_ = dup(fd_);
    dup2(pipe_[1], fd_);
    close(pipe_[1]);
  }
  ~Redirect() { Restore(); }
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  std::string Drain() {
    Restore();
    std::string bytes;
    char chunk[512];
    ssize_t n;
    while ((n = read(pipe_[0], chunk, sizeof chunk)) > 0)
      bytes.append(chunk, static_cast<size_t>(n));
    close(pipe_[0]);
    return bytes;
  }
  int read_end() const { return pipe_[0]; }

 private:
  int fd_;
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

// Two writes within one two-second slot differ in the full-precision time
// that the search and GetFileTime report, though their packed times agree.
TEST_F(FilesTest, WriteTimesKeepTheHostsPrecision) {
  WriteFile(dir_ / "NODELIST.123", "a");
  WriteFile(dir_ / "NODELIST.130", "b");
  struct timespec first[2] = {{1700000000, 100}, {1700000000, 100}};
  struct timespec second[2] = {{1700000001, 900000000}, {1700000001, 900000000}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, std::string(dir_ / "NODELIST.123").c_str(), first, 0));
  ASSERT_EQ(0, utimensat(AT_FDCWD, std::string(dir_ / "NODELIST.130").c_str(), second, 0));

  int64_t time = 0;
  ASSERT_EQ(kOk, platform_->GetFileTime("nodelist.123", &time));
  EXPECT_EQ(1700000000LL * 1000000000 + 100, time);
  ASSERT_EQ(kOk, platform_->GetFileTime("NODELIST.130", &time));
  EXPECT_EQ(1700000001LL * 1000000000 + 900000000, time);

  std::vector<FoundFile> found;
  platform_->FindFiles("NODELIST.*", kAttrArchive, &found);
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ(found[0].packed_time, found[1].packed_time);
  EXPECT_EQ(1700000000LL * 1000000000 + 100, found[0].write_time);
  EXPECT_EQ(1700000001LL * 1000000000 + 900000000, found[1].write_time);

  EXPECT_EQ(kErrFileNotFound, platform_->GetFileTime("NODELIST.999", &time));
  EXPECT_EQ(kErrPathNotFound, platform_->GetFileTime("NOWHERE\\NODELIST.123", &time));
  ASSERT_EQ(0, mkdir(std::string(dir_ / "SUB").c_str(), 0755));
  EXPECT_EQ(kErrAccessDenied, platform_->GetFileTime("SUB", &time));

  // A time set is read back to the nanosecond, before the epoch too.
  ASSERT_EQ(kOk, platform_->SetFileTime("NODELIST.123", 1700000002LL * 1000000000 + 5));
  ASSERT_EQ(kOk, platform_->GetFileTime("NODELIST.123", &time));
  EXPECT_EQ(1700000002LL * 1000000000 + 5, time);
  ASSERT_EQ(kOk, platform_->SetFileTime("NODELIST.123", -1500000000));
  ASSERT_EQ(kOk, platform_->GetFileTime("NODELIST.123", &time));
  EXPECT_EQ(-1500000000, time);

  // The clock moves on across a pause.
  const int64_t before = platform_->Now();
  platform_->Sleep(20);
  EXPECT_GE(platform_->Now() - before, 20LL * 1000000);
}

TEST_F(FilesTest, ConsoleBytesGoOutUnchanged) {
  const std::string transcript = "Kelpie\r\n\a\b\b\b 42%";
  Redirect out(STDOUT_FILENO);
  int error = platform_->WriteConsole(transcript.data(), transcript.size());
  std::string seen = out.Drain();
  EXPECT_EQ(kOk, error);
  EXPECT_EQ(transcript, seen);

  Redirect err(STDERR_FILENO);
  platform_->WriteErrorLine("kelpie: error 5 opening NLINDEX.SL2 (access denied)");
  EXPECT_EQ("kelpie: error 5 opening NLINDEX.SL2 (access denied)\n", err.Drain());
}

TEST_F(FilesTest, ConsoleWriteToAClosedPipeFails) {
  void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
  int error;
  {
    Redirect out(STDOUT_FILENO);
    close(out.read_end());
    error = platform_->WriteConsole("lost", 4);
  }
  signal(SIGPIPE, previous);
  EXPECT_EQ(kErrGeneralFailure, error);
}

}  // namespace
}  // namespace kelpie::test
