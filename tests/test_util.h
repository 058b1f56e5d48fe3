// Small helpers shared by the tests: scratch directories and whole files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelpie::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // "" when missing
bool FileExists(const std::string& path);
void MakeDir(const std::string& path);
// Sets the modification time (seconds since the epoch, UTC).
void SetMtime(const std::string& path, int64_t seconds);
// Seconds since the epoch of a UTC date and time.
int64_t UtcSeconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);

}  // namespace kelpie::test
