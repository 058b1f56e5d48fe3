// A Platform that forwards every call to another one, as LevelDB's
// EnvWrapper does. A platform that changes a few calls (the test platform,
// kelpieview's read-only guard) derives from it and overrides only those;
// every other call reaches the inner platform as it was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelpie {

class PlatformWrapper : public Platform {
 public:
  // inner is not owned and must outlive the wrapper.
  explicit PlatformWrapper(Platform* inner) : inner_(inner) {}

  // The platform every call is forwarded to.
  Platform* inner() const { return inner_; }

  // Each call is the inner platform's: it succeeds and fails exactly as
  // Platform (platform.h) describes for the inner one.
  int OpenExisting(const std::string& name, int mode, FileHandle* file) override {
    return inner_->OpenExisting(name, mode, file);
  }
  int OpenReadOnly(const std::string& name, FileHandle* file) override {
    return inner_->OpenReadOnly(name, file);
  }
  int Create(const std::string& name, bool lock, FileHandle* file) override {
    return inner_->Create(name, lock, file);
  }
  int Read(FileHandle file, void* buffer, uint32_t size, uint32_t* got) override {
    return inner_->Read(file, buffer, size, got);
  }
  int Write(FileHandle file, const void* buffer, uint32_t size) override {
    return inner_->Write(file, buffer, size);
  }
  int Seek(FileHandle file, int64_t offset) override { return inner_->Seek(file, offset); }
  int FileSize(FileHandle file, int64_t* size) override { return inner_->FileSize(file, size); }
  int FileStampOf(FileHandle file, FileStamp* stamp) override {
    return inner_->FileStampOf(file, stamp);
  }
  int Commit(FileHandle file) override { return inner_->Commit(file); }
  int Close(FileHandle file) override { return inner_->Close(file); }
  int Delete(const std::string& name) override { return inner_->Delete(name); }
  int Rename(const std::string& from, const std::string& to) override {
    return inner_->Rename(from, to);
  }
  int SetFileTime(const std::string& name, int64_t write_time) override {
    return inner_->SetFileTime(name, write_time);
  }
  int GetFileTime(const std::string& name, int64_t* write_time) override {
    return inner_->GetFileTime(name, write_time);
  }
  int64_t Now() override { return inner_->Now(); }
  void Sleep(int milliseconds) override { inner_->Sleep(milliseconds); }
  void FindFiles(const std::string& pattern, uint8_t mask, std::vector<FoundFile>* found) override {
    inner_->FindFiles(pattern, mask, found);
  }
  int LocateName(const std::string& name, NameLocation* where) override {
    return inner_->LocateName(name, where);
  }
  int AppendLine(const std::string& path, const std::string& line) override {
    return inner_->AppendLine(path, line);
  }
  int MakePrivateDirectory(const std::string& dir, std::string* name) override {
    return inner_->MakePrivateDirectory(dir, name);
  }
  int RemoveDirectory(const std::string& name) override { return inner_->RemoveDirectory(name); }
  int RunProgram(const std::vector<std::string>& argv, const std::string& work_dir,
                 uint64_t file_size_limit, int* exit_status) override {
    return inner_->RunProgram(argv, work_dir, file_size_limit, exit_status);
  }
  bool GetEnv(const std::string& name, std::string* value) override {
    return inner_->GetEnv(name, value);
  }
  int Allocate(uint32_t size, void** block) override { return inner_->Allocate(size, block); }
  void Release(void* block, uint32_t size) override { inner_->Release(block, size); }
  int32_t FreeMemory() override { return inner_->FreeMemory(); }
  int WriteConsole(const void* bytes, size_t size) override {
    return inner_->WriteConsole(bytes, size);
  }
  bool OutputClosed() override { return inner_->OutputClosed(); }
  void WriteErrorLine(const std::string& line) override { inner_->WriteErrorLine(line); }
  const HostProfile& profile() const override { return inner_->profile(); }

 private:
  Platform* inner_;
};

}  // namespace kelpie
