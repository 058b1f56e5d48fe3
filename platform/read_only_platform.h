// kelpieview's guard: a platform that keeps a program from changing anything
// on the disk.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/platform_wrapper.h"

namespace kelpie {

// Forwards reads, searches, the environment, the memory pool and the console
// to another platform (PlatformWrapper). An open of an existing file becomes
// an open for reading only; every call that would change a file (a log's
// append too), make or remove a directory or run a program fails with 5.
class ReadOnlyPlatform : public PlatformWrapper {
 public:
  // inner is not owned and must outlive the guard.
  explicit ReadOnlyPlatform(Platform& inner) : PlatformWrapper(&inner) {}

  // Whatever the mode asked for (the index search opens CONFIG.SL2 in open
  // mode 66), the file is opened for reading only, so a read-only file opens
  // too; fails as the inner platform's OpenReadOnly does.
  int OpenExisting(const std::string& name, int mode, FileHandle* file) override;

  // Fail with 5 (access denied) and change nothing; Create sets *file to
  // kNoFile.
  int Create(const std::string& name, bool lock, FileHandle* file) override;
  int Write(FileHandle file, const void* buffer, uint32_t size) override;
  int Commit(FileHandle file) override;
  int Delete(const std::string& name) override;
  int Rename(const std::string& from, const std::string& to) override;
  int SetFileTime(const std::string& name, int64_t write_time) override;
  int AppendLine(const std::string& path, const std::string& line) override;
  int MakePrivateDirectory(const std::string& dir, std::string* name) override;
  int RemoveDirectory(const std::string& name) override;
  int RunProgram(const std::vector<std::string>& argv, const std::string& work_dir,
                 uint64_t file_size_limit, int* exit_status) override;
};

// The guard for a program that writes one file atomically and changes
// nothing else: as ReadOnlyPlatform, except that it may create its temporary
// file, write and commit the handle that create gave, delete the temporary,
// and rename the temporary to the target. Names are matched as the program
// passes them (exactly); every other change still fails with 5.
class OneFileWriterPlatform : public ReadOnlyPlatform {
 public:
  // inner is not owned and must outlive the guard.
  OneFileWriterPlatform(Platform& inner, std::string temporary, std::string target)
      : ReadOnlyPlatform(inner), temporary_(std::move(temporary)), target_(std::move(target)) {}

  int Create(const std::string& name, bool lock, FileHandle* file) override;
  int Write(FileHandle file, const void* buffer, uint32_t size) override;
  int Commit(FileHandle file) override;
  int Close(FileHandle file) override;
  int Delete(const std::string& name) override;
  int Rename(const std::string& from, const std::string& to) override;

 private:
  std::string temporary_;
  std::string target_;
  FileHandle written_ = kNoFile;  // the temporary's handle while it is open
};

}  // namespace kelpie
