// The guard that keeps kelpieview from changing anything on the disk.
#include "view/read_only.h"

namespace kelpie::view {

// The mode argument is dropped, so a caller that asks for write access still gets a handle and the
// result of a read-only open. The refusal comes later, when it calls Write or Commit.
int ReadOnlyPlatform::OpenExisting(const std::string& name, int /*mode*/, FileHandle* file) {
  // Whatever mode the caller asks for (the index search opens CONFIG.SL2 in
  // open mode 66), the file is opened for reading only.
  return inner_.OpenReadOnly(name, file);
}

int ReadOnlyPlatform::OpenReadOnly(const std::string& name, FileHandle* file) {
  return inner_.OpenReadOnly(name, file);
}

// Refused before inner_ is reached, so no file is made or truncated. The handle is set to kNoFile
// so that cleanup code comparing against that value does not close a handle that was never opened.
int ReadOnlyPlatform::Create(const std::string& /*name*/, bool /*lock*/, FileHandle* file) {
  *file = kNoFile;
  return kErrAccessDenied;
}

int ReadOnlyPlatform::Read(FileHandle file, void* buffer, uint32_t size, uint32_t* got) {
  return inner_.Read(file, buffer, size, got);
}

int ReadOnlyPlatform::Write(FileHandle, const void*, uint32_t) { return kErrAccessDenied; }
int ReadOnlyPlatform::Seek(FileHandle file, int64_t offset) { return inner_.Seek(file, offset); }
int ReadOnlyPlatform::Commit(FileHandle) { return kErrAccessDenied; }
// Handles come from inner_, so they must be closed there too.
int ReadOnlyPlatform::Close(FileHandle file) { return inner_.Close(file); }
int ReadOnlyPlatform::Delete(const std::string&) { return kErrAccessDenied; }
// Neither name is touched, so an existing target stays as it was.
int ReadOnlyPlatform::Rename(const std::string&, const std::string&) { return kErrAccessDenied; }
int ReadOnlyPlatform::SetFileTime(const std::string&, int64_t) { return kErrAccessDenied; }

void ReadOnlyPlatform::FindFiles(const std::string& pattern, uint8_t mask,
                                 std::vector<FoundFile>* found) {
  inner_.FindFiles(pattern, mask, found);
}

bool ReadOnlyPlatform::GetEnv(const std::string& name, std::string* value) {
  return inner_.GetEnv(name, value);
}

int ReadOnlyPlatform::Allocate(uint32_t size, void** block) { return inner_.Allocate(size, block); }
void ReadOnlyPlatform::Release(void* block, uint32_t size) { inner_.Release(block, size); }
int32_t ReadOnlyPlatform::FreeMemory() { return inner_.FreeMemory(); }

// Console output does not go through Write, so results can still be shown while file writes are
// refused.
int ReadOnlyPlatform::WriteConsole(const void* bytes, size_t size) {
  return inner_.WriteConsole(bytes, size);
}

void ReadOnlyPlatform::WriteErrorLine(const std::string& line) { inner_.WriteErrorLine(line); }

}  // namespace kelpie::view
