// The test platform: forwards every call to another Platform (it is a
// PlatformWrapper) and can fail the Nth operation of a kind on a named file,
// make a write come short, or run with a smaller memory pool. It also logs every operation, so a
// test can count the operations of a run and then fail each one in turn.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_wrapper.h"

namespace kelpie {

enum class FileOp {
  kOpen,  // OpenExisting and OpenReadOnly
  kCreate,
  kRead,
  kWrite,
  kSeek,
  kCommit,
  kClose,
  kDelete,
  kRename,  // counted against the name renamed from
  kSetTime,
  kConsole,    // WriteConsole; the name is "CON"
  kAllocate,   // the name is ""
  kMakeDir,    // MakePrivateDirectory, counted against the directory it is made in
  kRemoveDir,  // RemoveDirectory
  kRun,        // RunProgram; the name is the program's (argv[0])
  kAppend,     // AppendLine, counted against the log's path
  kSize,       // FileSize
};

const char* FileOpName(FileOp op);

struct LoggedOp {
  FileOp op;
  std::string name;    // the DOS name the file was opened or created with
  int nth;             // 1 for the first such op on that name, 2 for the next...
  int64_t amount = 0;  // bytes asked to read or write or allocate; a seek's offset
};

struct Fault {
  FileOp op = FileOp::kWrite;
  // Matched against the final component of the DOS name, without regard to
  // case ("NLINDEX.FOO" matches ".\nlindex.foo"); empty matches every name.
  std::string name;
  int nth = 1;  // which matching operation fails (1 = the first)
  int error = kErrAccessDenied;
  bool persist = false;      // also fail every later matching operation
  bool short_write = false;  // a write stores half its bytes, then 101
};

class FaultPlatform : public PlatformWrapper {
 public:
  // inner is not owned and must outlive the test platform.
  explicit FaultPlatform(Platform* inner) : PlatformWrapper(inner) {}

  void AddFault(const Fault& fault) { faults_.push_back(fault); }
  // Replaces the pool: allocations are charged against this many bytes.
  void SetPoolBytes(int64_t bytes);
  const std::vector<LoggedOp>& log() const { return log_; }
  // How many operations of the kind the log holds on name, matched as a
  // Fault's name is (final component, without regard to case); an empty
  // name counts them on every name.
  int CountOps(FileOp op, const std::string& name = "") const;
  int faults_fired() const { return fired_; }
  const std::string& console() const { return console_; }
  const std::string& errors() const { return errors_; }

  // Each call below is logged (its FileOp in the comment of FileOp) and
  // fails with the error of the first Fault that fires for it; otherwise it
  // reaches the inner platform and fails as that one does. The calls not
  // named here (FindFiles, GetEnv, FileStampOf, profile) are forwarded unlogged.
  int OpenExisting(const std::string& name, int mode, FileHandle* file) override;
  int OpenReadOnly(const std::string& name, FileHandle* file) override;
  int Create(const std::string& name, bool lock, FileHandle* file) override;
  int Read(FileHandle file, void* buffer, uint32_t size, uint32_t* got) override;
  // A short_write fault stores half the bytes, then fails with 101.
  int Write(FileHandle file, const void* buffer, uint32_t size) override;
  int Seek(FileHandle file, int64_t offset) override;
  int FileSize(FileHandle file, int64_t* size) override;
  int Commit(FileHandle file) override;
  // A close that fails still closes the inner file.
  int Close(FileHandle file) override;
  int Delete(const std::string& name) override;
  int Rename(const std::string& from, const std::string& to) override;
  int SetFileTime(const std::string& name, int64_t write_time) override;
  int AppendLine(const std::string& path, const std::string& line) override;
  int MakePrivateDirectory(const std::string& dir, std::string* name) override;
  int RemoveDirectory(const std::string& name) override;
  // A fault fires before the program starts.
  int RunProgram(const std::vector<std::string>& argv, const std::string& work_dir,
                 uint64_t file_size_limit, int* exit_status) override;
  // After SetPoolBytes, charged against the replaced pool (203 when it is
  // short); otherwise the inner platform's pool.
  int Allocate(uint32_t size, void** block) override;
  void Release(void* block, uint32_t size) override;
  int32_t FreeMemory() override;
  // Kept in console() rather than written; a short_write fault keeps half.
  int WriteConsole(const void* bytes, size_t size) override;
  // Its console is kept, never closed: false.
  bool OutputClosed() override { return false; }
  // Kept in errors(), one line each, escaped as the host writes it.
  void WriteErrorLine(const std::string& line) override;

 private:
  // Logs the op and returns the fault that fires for it, or nullptr.
  const Fault* Check(FileOp op, const std::string& name, int64_t amount = 0);

  std::vector<Fault> faults_;
  std::vector<LoggedOp> log_;
  std::map<std::string, int> counts_;  // "op|NAME" -> operations so far
  std::map<FileHandle, std::string> names_;
  int fired_ = 0;
  bool own_pool_ = false;
  int64_t pool_bytes_ = 0;
  int64_t used_bytes_ = 0;
  // Blocks taken from the replaced pool; any others came from inner_.
  std::unordered_set<void*> own_blocks_;
  std::string console_;
  std::string errors_;
};

}  // namespace kelpie
