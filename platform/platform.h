// The one door to the operating system. Everything the index compiler asks
// of the host (files, directory search, environment, the memory pool and the
// console) goes through a Platform, which gives DOS and OS/2 semantics on top
// of POSIX. HostPlatform is the real one. PlatformWrapper
// (platform_wrapper.h) forwards every call to another Platform; derived from
// it, FaultPlatform (fault_platform.h) fails chosen operations for tests and
// ReadOnlyPlatform (read_only_platform.h) refuses every change for
// kelpieview. Each program's HostProfile is in profiles.h, or, for a build
// of the compiler, made from its traits (run/build_profile.h).
//
// Names passed in are DOS names as the program holds them ("C:\NL\NODELIST.123",
// "NLINDEX.SL2"); they are mapped to host paths only inside the platform.
// Every call that can fail returns 0 or a DOS error number (below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelpie {

// DOS error numbers. An error stop exits with the number itself.
enum DosError : int {
  kOk = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrInvalidData = 13,
  kErrNotSameDevice = 17,
  kErrWriteProtect = 19,
  kErrGeneralFailure = 31,
  kErrSharingViolation = 32,
  kErrLockViolation = 33,
  kErrFileExists = 80,
  kErrInvalidParameter = 87,
  kErrInterrupted = 95,
  kErrBufferOverflow = 111,
  kErrDiskFull = 112,
  kErrInvalidName = 123,
  kErrReadShort = 100,   // a read that delivered fewer bytes than asked
  kErrWriteShort = 101,  // a write that wrote fewer bytes than asked
  kErrFileNotOpen = 103,
  kErrNoMemory = 203,  // an allocation the memory pool cannot satisfy
};

// A few words for an error number, for the error stop's report.
const char* DescribeError(int error);

// The host's errno mapped to the nearest DOS error number (one table).
int DosErrorFromErrno(int errno_value);

// Directory entry attributes, as a DOS search reports them.
enum Attribute : uint8_t {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrDirectory = 16,
  kAttrArchive = 32,
};
constexpr uint8_t kAttrAll =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive;

struct FoundFile {
  std::string name;      // bare file name; upper case in the DOS view
  uint32_t packed_time;  // DOS date in the upper 16 bits, time in the lower
  uint8_t attributes;
  // The last write as the host keeps it: nanoseconds since the epoch, UTC.
  // The packed time above is this cut to the DOS two-second slot.
  int64_t write_time = 0;
  // The last change of any kind, as FileStamp::change_time, from the same
  // search.
  int64_t change_time = 0;
};

// Where a DOS name lies on the host (Platform::LocateName).
struct NameLocation {
  std::string host_path;      // the host path the name maps to
  std::string drive_setting;  // for a drive with no mapping: the variable that would map it
};

// What tells one version of a file's bytes from another
// (Platform::FileStampOf): the file itself (device and inode), its length,
// its last write and its last change of any kind (which the host sets on
// every write and no program can set back), both at the host's full
// precision.
struct FileStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, write_time = 0, change_time = 0;
  bool operator==(const FileStamp&) const = default;
  auto operator<=>(const FileStamp&) const = default;
};

// Open mode 66: read and write access (2) with no sharing denied (0x40).
constexpr int kOpenModeReadWriteDenyNone = 66;

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// A program's host profile: what the host layer does differently for it
// (its name in messages, its log tag, its directory view, its pool). Each
// host program's is written once, in profiles.h; a build's comes from its
// traits (run/build_profile.h).
struct HostProfile {
  const char* program_name = "kelpie";  // first word of an error report
  const char* log_tag = "";             // the tag of its run log's lines; "" keeps none
  bool dos_names = true;                // 8.3 directory view, upper-cased names
  uint32_t allocation_rounding = 8;     // pool charge granularity
  int64_t default_pool = 655360;        // -1: what the host reports available
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Files. Handles are small integers; kNoFile is never a handle.

  // Opens an existing file in the given DOS open mode (the program uses 66,
  // read and write, deny none). Fails with 5 for a read-only file (owner
  // write bit clear, also for root), a directory or anything that is not a
  // plain file; 2 when the file is missing; 3 when a directory is missing.
  virtual int OpenExisting(const std::string& name, int mode, FileHandle* file) = 0;

  // Opens an existing file for reading only. Fails with 5 for anything that
  // is not a plain file.
  virtual int OpenReadOnly(const std::string& name, FileHandle* file) = 0;

  // Creates a file, or truncates the existing one of that name (case-
  // insensitive match), for reading and writing. A symbolic link at the name
  // is replaced by a new plain file, never followed. Creating over a read-only
  // file or a directory fails with 5.
  // With lock set, the file is held under an exclusive advisory lock until it
  // is closed; when another process holds it the call fails with 32 before
  // the file is truncated.
  virtual int Create(const std::string& name, bool lock, FileHandle* file) = 0;

  // Reads up to size bytes at the file position; *got tells how many came
  // (fewer only at the end of the file). 103 for a handle that is not open.
  virtual int Read(FileHandle file, void* buffer, uint32_t size, uint32_t* got) = 0;

  // Writes size bytes at the file position. A write that stores fewer bytes
  // (a full disk, a quota, a file size limit) fails with 101.
  virtual int Write(FileHandle file, const void* buffer, uint32_t size) = 0;

  // Sets the file position to a byte offset from the start.
  virtual int Seek(FileHandle file, int64_t offset) = 0;

  // The length of an open file in bytes, as the host has it now (a file
  // another process grows or cuts meanwhile says so at the next call). It
  // moves neither the file position nor what a read gives. 103 for a handle
  // that is not open.
  virtual int FileSize(FileHandle file, int64_t* size) = 0;

  // The stamp of an open file, as the host has it now: a file replaced,
  // grown, cut or written since has another. It reads and moves nothing.
  // 103 for a handle that is not open.
  virtual int FileStampOf(FileHandle file, FileStamp* stamp) = 0;

  // Flushes the file's data to the disk.
  virtual int Commit(FileHandle file) = 0;

  virtual int Close(FileHandle file) = 0;

  // Deletes a file; the file may be open (the program deletes its own new
  // files while it still holds them, and their locks, open).
  virtual int Delete(const std::string& name) = 0;

  // Renames in one atomic step; an existing file at the new name (matched
  // without regard to case) is replaced and keeps its own name. The file
  // may be open: its handle and its lock stay with it.
  virtual int Rename(const std::string& from, const std::string& to) = 0;

  // Sets a file's last-write time (nanoseconds since the epoch, UTC, as
  // GetFileTime gives it).
  virtual int SetFileTime(const std::string& name, int64_t write_time) = 0;

  // A file's last write at the host's full precision (nanoseconds since the
  // epoch, UTC), for telling whether a file changed after another. It opens
  // and changes nothing. 2 when the file is missing, 3 when a directory on
  // the way is missing, 5 for a directory.
  virtual int GetFileTime(const std::string& name, int64_t* write_time) = 0;

  // --- Clock. The host's time of day (nanoseconds since the epoch, UTC),
  // and a pause of the whole program.
  virtual int64_t Now() = 0;
  virtual void Sleep(int milliseconds) = 0;

  // A directory search: the last component of pattern may hold * and ?.
  // Plain and read-only files are always found; hidden files, system files
  // and directories only when mask holds their bit. Matches come in ascending
  // byte order of their host names. A missing directory is simply no match.
  virtual void FindFiles(const std::string& pattern, uint8_t mask,
                         std::vector<FoundFile>* found) = 0;

  // Where name lies on the host, for messages that tell the sysop where the
  // program looked; it opens and changes nothing. Returns 0 with host_path
  // the path a file operation on name would use (the last component as
  // written when no such entry exists). Returns 3 when name is on a drive
  // that has no mapping: drive_setting then names the variable that would
  // map it ("KELPIE_DRIVE_C") and host_path is "". Returns 3 when a
  // directory on the way is missing, or the error of a directory that cannot
  // be read: host_path is then name mapped component by component as written.
  virtual int LocateName(const std::string& name, NameLocation* where) = 0;

  // --- The run log (KELPIE_LOG).

  // Appends line and a line end ("\n") to the file at path in one write(2)
  // on a descriptor opened with O_APPEND, so that the lines of several
  // programs appending at once never mix: each lands whole, one after the
  // other. The file is made (mode 0644, less the umask) when missing. path
  // is a host path, used as written: no drive mapping and no matching
  // without regard to case; a relative one starts from the platform's base
  // directory. 5 for a path that is not a plain file (a directory, a pipe,
  // a device) or may not be written, 3 when a directory on the way is
  // missing, 101 when fewer bytes were stored than the line holds.
  virtual int AppendLine(const std::string& path, const std::string& line) = 0;

  // --- Running a program (kelpiediff unpacks ARC archives with one).

  // Makes a new directory that only this user may enter (mode 0700), with a
  // fresh name, inside the directory dir (a DOS name, "" for the current
  // directory); *name is the new directory's DOS name (dir's prefix and its
  // own). 3 when dir is missing, 5 when nothing may be created in it.
  virtual int MakePrivateDirectory(const std::string& dir, std::string* name) = 0;

  // Removes an empty directory; 5 when it is not empty or not a directory,
  // 2 when it is missing.
  virtual int RemoveDirectory(const std::string& name) = 0;

  // Runs a program and waits for it. No shell is involved: argv[0] is a
  // bare program name, looked for in the absolute directories of PATH (the
  // platform's environment; /usr/bin:/bin when PATH is not set), and the
  // arguments reach it as they are. It runs in the directory work_dir (a
  // DOS name), with standard input, output and error on /dev/null and an
  // environment of PATH=/usr/bin:/bin alone. No file it writes may grow past
  // file_size_limit bytes (RLIMIT_FSIZE, soft and hard alike, set in the
  // child before it runs the program, so that it holds for the programs
  // that one starts too): a write beyond it writes up to the limit, and the
  // next one ends the program with SIGXFSZ. UINT64_MAX sets no limit
  // of its own. 0 with *exit_status the program's exit code (128 + the
  // signal that ended it); 2 when no such program is installed; 3 when
  // work_dir is missing; the host's error when the program cannot be
  // started.
  virtual int RunProgram(const std::vector<std::string>& argv, const std::string& work_dir,
                         uint64_t file_size_limit, int* exit_status) = 0;

  // --- Environment. False when the variable is not set.
  virtual bool GetEnv(const std::string& name, std::string* value) = 0;

  // --- The memory pool. Allocations are charged against the pool (rounded
  // to the profile's granularity); 203 when the free memory is smaller.
  virtual int Allocate(uint32_t size, void** block) = 0;
  virtual void Release(void* block, uint32_t size) = 0;
  // The pool less what live allocations take, at most 2147483647.
  virtual int32_t FreeMemory() = 0;

  // --- Console. Standard output receives exactly the bytes given, at once.
  // A write to a pipe whose reader has gone fails with 31, as any failed
  // device write does; OutputClosed then tells it apart.
  virtual int WriteConsole(const void* bytes, size_t size) = 0;
  // Whether a console write has failed because standard output is a pipe
  // (or socket) whose reader has gone: nothing written from then on can
  // reach anyone. Cannot fail.
  virtual bool OutputClosed() = 0;
  // One line on standard error (the line end is added), as a message shows
  // text (names::PrintableName): a control byte or a C1 byte in it is
  // written as \xNN, so the line stays one line and drives no terminal.
  virtual void WriteErrorLine(const std::string& line) = 0;

  virtual const HostProfile& profile() const = 0;
};

// What an allocation of size bytes takes from the pool: size rounded up to
// a multiple of the profile's allocation_rounding (0 counts as 1). Cannot fail.
uint64_t PoolCharge(const HostProfile& profile, uint32_t size);

// The free memory of a pool of pool_bytes of which used_bytes are taken:
// 0 when nothing is left, at most 2147483647. Cannot fail.
int32_t PoolFree(int64_t pool_bytes, int64_t used_bytes);

// Reads KELPIE_MEMORY's form: decimal digits, optionally followed by K
// (1024) or M (1048576). False for anything else, or a value above 2^62.
bool ParseMemorySetting(const std::string& text, int64_t* bytes);

// The real host. base_dir is the host directory that relative names start
// from ("" for the process's current directory); env, when given, replaces
// the process environment (for tests).
struct HostOptions {
  HostProfile profile;
  std::string base_dir;
  const std::map<std::string, std::string>* env = nullptr;
  int64_t pool_bytes = -2;  // -2: from KELPIE_MEMORY or the profile's default
};

class HostPlatform;
// Makes the host platform, owned by the caller. Returns 0, or 87 when
// KELPIE_MEMORY is malformed (the caller reports it; *platform is null then).
int MakeHostPlatform(const HostOptions& options, std::unique_ptr<Platform>* platform);

// The start of every program: SIGPIPE ignored (a closed pipe on standard
// output shows as a failed console write), SIGXFSZ ignored (a write past
// the file size limit shows as a short write, 101, so the program takes its
// disk-full path and cleans up) and the host platform made. A
// malformed KELPIE_MEMORY is reported on standard error, one line naming the
// setting, and its error number (87) returned; nothing has been read or
// created then, and *platform is null.
int StartProgram(const HostProfile& profile, std::unique_ptr<Platform>* platform);

// The whole main of a program that takes its arguments as the shell passes
// them (kelpiediff, kelpieview): StartProgram, then program on the host
// platform with argv[1..argc-1]. Returns StartProgram's error (87) when it
// fails, else program's exit code.
using ProgramBody = int (*)(Platform& platform, const std::vector<std::string>& args);
int RunHostProgram(const HostProfile& profile, int argc, char** argv, ProgramBody program);

}  // namespace kelpie
