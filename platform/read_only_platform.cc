// The guard that keeps kelpieview from changing anything on the disk.
#include "platform/read_only_platform.h"

namespace kelpie {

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
int ReadOnlyPlatform::MakePrivateDirectory(const std::string&, std::string* name) {
  name->clear();
  return kErrAccessDenied;
}
int ReadOnlyPlatform::RemoveDirectory(const std::string&) { return kErrAccessDenied; }
// A program could change anything, so none is run.
int ReadOnlyPlatform::RunProgram(const std::vector<std::string>&, const std::string&,
                                 int* exit_status) {
  *exit_status = 0;
  return kErrAccessDenied;
}

}  // namespace kelpie
