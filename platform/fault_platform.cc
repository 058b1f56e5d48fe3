/*
 * Each file, program, allocation and console operation first goes through Check, which numbers it,
 * logs it and picks the fault, if there is one, that makes it fail; without a fault the call goes
 * on to the inner platform. Calls that carry only a handle get their name from names_, which a
 * successful open or create fills and Close empties. SetPoolBytes switches Allocate, Release and
 * FreeMemory to a pool accounted for here, while blocks handed out earlier still go back to the
 * inner platform. Console and error output stays in strings.
 */
#include "platform/fault_platform.h"

#include <cstdlib>

#include "platform/names.h"

namespace kelpie {

// The words are also part of the counting key in Check, so two kinds must not share one: they
// would then share a count and shift the nth of each other's faults.
const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
      return "open";
    case FileOp::kCreate:
      return "create";
    case FileOp::kRead:
      return "read";
    case FileOp::kWrite:
      return "write";
    case FileOp::kSeek:
      return "seek";
    case FileOp::kCommit:
      return "commit";
    case FileOp::kClose:
      return "close";
    case FileOp::kDelete:
      return "delete";
    case FileOp::kSetTime:
      return "set time";
    case FileOp::kRename:
      return "rename";
    case FileOp::kConsole:
      return "console";
    case FileOp::kAllocate:
      return "allocate";
    case FileOp::kMakeDir:
      return "make directory";
    case FileOp::kRemoveDir:
      return "remove directory";
    case FileOp::kRun:
      return "run";
    case FileOp::kAppend:
      return "append";
    case FileOp::kSize:
      return "size";
  }
  // Reached only by a value that is none of the enumerators, since each of them returns above.
  return "unknown";
}

namespace {

// Names are told apart as a DOS directory tells them: by the final
// component, without regard to case.
std::string FaultKey(const std::string& name) {
  return names::UpperAscii(names::FinalComponent(name));
}

// The name a handle was opened or created with; "" for one that is not open.
std::string NameOf(const std::map<FileHandle, std::string>& names, FileHandle file) {
  auto it = names.find(file);
  return it == names.end() ? std::string() : it->second;
}

}  // namespace

const Fault* FaultPlatform::Check(FileOp op, const std::string& name, int64_t amount) {
  std::string key = FaultKey(name);
  // Counted before the faults are looked at, so an operation that is made to fail uses up its
  // number too. With nth 1 and no persist, the first open fails as number 1 and a retry, number 2,
  // goes through.
  int nth = ++counts_[std::string(FileOpName(op)) + "|" + key];
  log_.push_back(LoggedOp{op, name, nth, amount});
  for (const Fault& fault : faults_) {
    if (fault.op != op) continue;
    if (!fault.name.empty() && FaultKey(fault.name) != key) continue;
    // With nth 2, only operation 2 fails; with persist as well, 2, 3, 4 and so on do. When several
    // faults match, the one added first wins.
    if (nth == fault.nth || (fault.persist && nth > fault.nth)) {
      ++fired_;
      // Points into faults_, so it holds only until AddFault next changes the vector; the callers
      // use it at once.
      return &fault;
    }
  }
  return nullptr;
}

// Reads the log rather than counts_, so that an empty name can add up all names. Operations that a
// fault failed are included.
int FaultPlatform::CountOps(FileOp op, const std::string& name) const {
  const std::string key = FaultKey(name);
  int count = 0;
  for (const LoggedOp& logged : log_) {
    count += logged.op == op && (name.empty() || FaultKey(logged.name) == key);
  }
  return count;
}

// May be called again to change the limit: what is already charged in used_bytes_ stays charged.
void FaultPlatform::SetPoolBytes(int64_t bytes) {
  own_pool_ = true;
  pool_bytes_ = bytes;
}

int FaultPlatform::OpenExisting(const std::string& name, int mode, FileHandle* file) {
  *file = kNoFile;
  if (const Fault* fault = Check(FileOp::kOpen, name)) return fault->error;
  int error = inner()->OpenExisting(name, mode, file);
  // Later calls bring only the handle, so its name is kept here for Check; a failed open leaves no
  // entry.
  if (error == kOk) names_[*file] = name;
  return error;
}

int FaultPlatform::OpenReadOnly(const std::string& name, FileHandle* file) {
  *file = kNoFile;
  if (const Fault* fault = Check(FileOp::kOpen, name)) return fault->error;
  int error = inner()->OpenReadOnly(name, file);
  if (error == kOk) names_[*file] = name;
  return error;
}

int FaultPlatform::Create(const std::string& name, bool lock, FileHandle* file) {
  *file = kNoFile;
  if (const Fault* fault = Check(FileOp::kCreate, name)) return fault->error;
  int error = inner()->Create(name, lock, file);
  if (error == kOk) names_[*file] = name;
  return error;
}

int FaultPlatform::Read(FileHandle file, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  // The log gets the bytes asked for, even when fewer arrive.
  if (const Fault* fault = Check(FileOp::kRead, NameOf(names_, file), size)) return fault->error;
  return inner()->Read(file, buffer, size, got);
}

int FaultPlatform::Write(FileHandle file, const void* buffer, uint32_t size) {
  if (const Fault* fault = Check(FileOp::kWrite, NameOf(names_, file), size)) {
    if (!fault->short_write) return fault->error;
    // The disk fills halfway through: half the bytes reach the file.
    int error = inner()->Write(file, buffer, size / 2);
    // An error from the inner write takes precedence; fault->error is not used for a short write.
    // A write of 5 bytes stores 2, and one of 1 byte stores none.
    return error != kOk ? error : kErrWriteShort;
  }
  return inner()->Write(file, buffer, size);
}

int FaultPlatform::Seek(FileHandle file, int64_t offset) {
  if (const Fault* fault = Check(FileOp::kSeek, NameOf(names_, file), offset)) return fault->error;
  return inner()->Seek(file, offset);
}

int FaultPlatform::FileSize(FileHandle file, int64_t* size) {
  *size = 0;
  if (const Fault* fault = Check(FileOp::kSize, NameOf(names_, file))) return fault->error;
  return inner()->FileSize(file, size);
}

int FaultPlatform::Commit(FileHandle file) {
  if (const Fault* fault = Check(FileOp::kCommit, NameOf(names_, file))) return fault->error;
  return inner()->Commit(file);
}

int FaultPlatform::Close(FileHandle file) {
  auto it = names_.find(file);
  std::string name = it == names_.end() ? std::string() : it->second;
  // Forgotten before either way of closing, because the inner platform may hand the same handle
  // number out again for another file. The name was copied first so that Check can still count the
  // close under it.
  if (it != names_.end()) names_.erase(it);
  if (const Fault* fault = Check(FileOp::kClose, name)) {
    // A close that fails still lets go of the handle, as the host's does:
    // otherwise a failed run would keep its files, and their locks, open.
    inner()->Close(file);
    return fault->error;
  }
  return inner()->Close(file);
}

int FaultPlatform::Delete(const std::string& name) {
  if (const Fault* fault = Check(FileOp::kDelete, name)) return fault->error;
  return inner()->Delete(name);
}

int FaultPlatform::SetFileTime(const std::string& name, int64_t write_time) {
  if (const Fault* fault = Check(FileOp::kSetTime, name, write_time)) return fault->error;
  return inner()->SetFileTime(name, write_time);
}

int FaultPlatform::AppendLine(const std::string& path, const std::string& line) {
  // The extra 1 stands for the newline that ends the line: 10 characters are logged as 11.
  if (const Fault* fault = Check(FileOp::kAppend, path, static_cast<int64_t>(line.size()) + 1)) {
    return fault->error;
  }
  return inner()->AppendLine(path, line);
}

int FaultPlatform::MakePrivateDirectory(const std::string& dir, std::string* name) {
  name->clear();
  if (const Fault* fault = Check(FileOp::kMakeDir, dir)) return fault->error;
  return inner()->MakePrivateDirectory(dir, name);
}

int FaultPlatform::RemoveDirectory(const std::string& name) {
  if (const Fault* fault = Check(FileOp::kRemoveDir, name)) return fault->error;
  return inner()->RemoveDirectory(name);
}

int FaultPlatform::RunProgram(const std::vector<std::string>& argv, const std::string& work_dir,
                              uint64_t file_size_limit, int* exit_status) {
  *exit_status = 0;
  // An empty argv has no first element to read, so it is counted under the empty name.
  if (const Fault* fault = Check(FileOp::kRun, argv.empty() ? "" : argv[0])) return fault->error;
  return inner()->RunProgram(argv, work_dir, file_size_limit, exit_status);
}

// names_ is left as it is, so a handle opened under the old name goes on being counted under that
// name.
int FaultPlatform::Rename(const std::string& from, const std::string& to) {
  if (const Fault* fault = Check(FileOp::kRename, from)) return fault->error;
  return inner()->Rename(from, to);
}

int FaultPlatform::Allocate(uint32_t size, void** block) {
  *block = nullptr;
  if (const Fault* fault = Check(FileOp::kAllocate, "", size)) return fault->error;
  if (!own_pool_) return inner()->Allocate(size, block);
  // The pool is charged what PoolCharge makes of the size under the inner profile, which need not
  // be the size itself.
  uint64_t charge = PoolCharge(profile(), size);
  if (charge > static_cast<uint64_t>(FreeMemory())) return kErrNoMemory;
  // malloc(0) may return null, which would look like a lack of memory, so an empty block takes one
  // byte.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) return kErrNoMemory;
  used_bytes_ += static_cast<int64_t>(charge);
  own_blocks_.insert(memory);
  *block = memory;
  return kOk;
}

// The size must be the one given to Allocate, since the charge is worked out from it again rather
// than stored. Releases are neither logged nor made to fail.
void FaultPlatform::Release(void* block, uint32_t size) {
  if (block == nullptr) return;
  auto it = own_blocks_.find(block);
  if (it == own_blocks_.end()) {
    inner()->Release(block, size);
    return;
  }
  // Removed before the memory is freed: a stale entry could claim an inner block that later gets
  // the same address.
  own_blocks_.erase(it);
  used_bytes_ -= static_cast<int64_t>(PoolCharge(profile(), size));
  if (used_bytes_ < 0) used_bytes_ = 0;
  std::free(block);
}

int32_t FaultPlatform::FreeMemory() {
  if (!own_pool_) return inner()->FreeMemory();
  return PoolFree(pool_bytes_, used_bytes_);
}

int FaultPlatform::WriteConsole(const void* bytes, size_t size) {
  const char* text = static_cast<const char*>(bytes);
  if (const Fault* fault = Check(FileOp::kConsole, "CON")) {
    if (!fault->short_write) return fault->error;
    // Half is rounded down, so 7 bytes keep 3; as with a short file write, the result is
    // kErrWriteShort whatever error the fault holds.
    console_.append(text, size / 2);
    return kErrWriteShort;
  }
  console_.append(text, size);
  return kOk;
}

void FaultPlatform::WriteErrorLine(const std::string& line) {
  // The newline is added after the escaping, so it remains a real line end. This call bypasses
  // Check and cannot be made to fail.
  errors_ += names::PrintableName(line);
  errors_ += '\n';
}

}  // namespace kelpie
