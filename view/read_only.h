// The guard that keeps kelpieview from changing anything on the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelpie::view {

// Forwards reads, searches and the environment to another platform. An open
// of an existing file becomes an open for reading only; creating, writing,
// committing, deleting, renaming and setting a file time fail with 5.
class ReadOnlyPlatform : public Platform {
 public:
  explicit ReadOnlyPlatform(Platform& inner) : inner_(inner) {}
  int OpenExisting(const std::string& name, int mode, FileHandle* file) override;
  int OpenReadOnly(const std::string& name, FileHandle* file) override;
  int Create(const std::string& name, bool lock, FileHandle* file) override;
  int Read(FileHandle file, void* buffer, uint32_t size, uint32_t* got) override;
  int Write(FileHandle file, const void* buffer, uint32_t size) override;
  int Seek(FileHandle file, int64_t offset) override;
  int Commit(FileHandle file) override;
  int Close(FileHandle file) override;
  int Delete(const std::string& name) override;
  int Rename(const std::string& from, const std::string& to) override;
  int SetFileTime(const std::string& name, int64_t seconds) override;
  void FindFiles(const std::string& pattern, uint8_t mask,
                 std::vector<FoundFile>* found) override;
  bool GetEnv(const std::string& name, std::string* value) override;
  int Allocate(uint32_t size, void** block) override;
  void Release(void* block, uint32_t size) override;
  int32_t FreeMemory() override;
  int WriteConsole(const void* bytes, size_t size) override;
  void WriteErrorLine(const std::string& line) override;
  const Flavor& flavor() const override { return inner_.flavor(); }

 private:
  Platform& inner_;
};

}  // namespace kelpie::view
