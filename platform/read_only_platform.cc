// The guard that keeps kelpieview from changing anything on the disk.
#include "platform/read_only_platform.h"

namespace kelpie {

// Refuses changes to the disk at two levels. ReadOnlyPlatform answers a changing call itself, so
// the inner platform never sees it, and turns each open of an existing file into a read-only one.
// OneFileWriterPlatform compares the name or handle first, forwards a match to the inner platform
// and hands the rest to the base's refusal. Its written_ links the calls: Create sets it, Write
// and Commit require it, Close clears it.
int ReadOnlyPlatform::OpenExisting(const std::string& name, int /*mode*/, FileHandle* file) {
  return inner()->OpenReadOnly(name, file);
}

int ReadOnlyPlatform::Create(const std::string& /*name*/, bool /*lock*/, FileHandle* file) {
  *file = kNoFile;
  return kErrAccessDenied;
}

int ReadOnlyPlatform::Write(FileHandle, const void*, uint32_t) { return kErrAccessDenied; }
int ReadOnlyPlatform::Commit(FileHandle) { return kErrAccessDenied; }
int ReadOnlyPlatform::Delete(const std::string&) { return kErrAccessDenied; }
int ReadOnlyPlatform::Rename(const std::string&, const std::string&) { return kErrAccessDenied; }
int ReadOnlyPlatform::SetFileTime(const std::string&, int64_t) { return kErrAccessDenied; }
int ReadOnlyPlatform::AppendLine(const std::string&, const std::string&) {
  return kErrAccessDenied;
}
int ReadOnlyPlatform::MakePrivateDirectory(const std::string&, std::string* name) {
  name->clear();
  return kErrAccessDenied;
}
int ReadOnlyPlatform::RemoveDirectory(const std::string&) { return kErrAccessDenied; }
// A program could change anything, so none is run.
int ReadOnlyPlatform::RunProgram(const std::vector<std::string>&, const std::string&, uint64_t,
                                 int* exit_status) {
  *exit_status = 0;
  return kErrAccessDenied;
}

int OneFileWriterPlatform::Create(const std::string& name, bool lock, FileHandle* file) {
  // One handle is tracked, so a second Create of the temporary is refused until the first is
  // closed.
  if (name != temporary_ || written_ != kNoFile) return ReadOnlyPlatform::Create(name, lock, file);
  int error = inner()->Create(name, lock, file);
  if (error == kOk) written_ = *file;
  return error;
}

int OneFileWriterPlatform::Write(FileHandle file, const void* buffer, uint32_t size) {
  // While nothing is open written_ is itself kNoFile, so without the first test a write to kNoFile
  // would match and be forwarded.
  if (file == kNoFile || file != written_) return ReadOnlyPlatform::Write(file, buffer, size);
  return inner()->Write(file, buffer, size);
}

int OneFileWriterPlatform::Commit(FileHandle file) {
  if (file == kNoFile || file != written_) return ReadOnlyPlatform::Commit(file);
  return inner()->Commit(file);
}

int OneFileWriterPlatform::Close(FileHandle file) {
  // A handle number can come back for another file once this one is closed.
  if (file != kNoFile && file == written_) written_ = kNoFile;
  // Handles opened for reading are closed here too. written_ is already cleared, so even if this
  // close fails, later writes to the handle are refused.
  return inner()->Close(file);
}

int OneFileWriterPlatform::Delete(const std::string& name) {
  if (name != temporary_) return ReadOnlyPlatform::Delete(name);
  return inner()->Delete(name);
}

int OneFileWriterPlatform::Rename(const std::string& from, const std::string& to) {
  // Both names must match in this direction; renaming the target to the temporary is refused.
  if (from != temporary_ || to != target_) return ReadOnlyPlatform::Rename(from, to);
  return inner()->Rename(from, to);
}

}  // namespace kelpie
