// A scratch BBS directory for the tests of the real kelpiediff: nodelists
// and diffs under NL with their times, runs in it, and what is left.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/nodediff_test_lists.h"
#include "tests/test_util.h"

namespace kelpie::test {

// The Friday the lists of these tests are dated, and a week after it.
inline const int64_t kFriday = UtcSeconds(1996, 12, 27, 0, 10);
inline constexpr int64_t kWeek = 7 * 24 * 3600;

class DiffDir {
 public:
  DiffDir() { MakeDir(dir_ / "NL"); }
  void Write(const std::string& name, const std::string& bytes, int64_t mtime = kFriday) {
    WriteFile(dir_ / name, bytes);
    SetMtime(dir_ / name, mtime);
  }
  std::string Read(const std::string& name) const { return ReadFile(dir_ / name); }
  std::vector<std::string> Files(const std::string& sub = "NL") const {
    return ListDir(dir_ / sub);
  }
  // Every file under NL with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : Files()) files[name] = Read("NL/" + name);
    return files;
  }
  ProgramResult Run(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) const {
    return RunProgramIn(dir_.path(), KELPIEDIFF_PROGRAM, args, env);
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// The first line's date of the lists made up for a day.
inline std::string Dated(int day) { return "Friday, day " + std::to_string(day); }

// The line kelpiediff writes for a new list it has made and checked.
inline std::string NewListLine(int day, const ListText& list) {
  return "new list: day " + Day3(day) + ", " + std::to_string(list.lines.size()) + " lines, CRC " +
         list.lines[0].substr(list.lines[0].size() - 5) + " verifies\n";
}

}  // namespace kelpie::test
