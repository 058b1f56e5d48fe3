// The new list's date, so that kelpie compiles it rather than another copy.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "nodediff/update.h"
#include "platform/dos_time.h"
#include "platform/names.h"

namespace kelpie::nodediff {

namespace {

constexpr int64_t kNanoseconds = 1000000000;

// The longest a run waits for the clock to leave another copy's two-second
// slot: a copy written a moment ago needs at most one slot.
constexpr int64_t kLongestWait = 4 * kNanoseconds;

int64_t FloorSeconds(int64_t time) {
  return time >= 0 ? time / kNanoseconds : -((-time + kNanoseconds - 1) / kNanoseconds);
}

// The first moment (nanoseconds) whose packed time is later than packed;
// -1 when there is none within two hours (the largest packed time).
int64_t StartOfSlotAfter(uint32_t packed) {
  const int64_t from = UnpackDosTime(packed);
  if (from < 0) return -1;
  for (int64_t second = from + 1; second <= from + 2 * 3600 + 2; ++second) {
    if (PackDosTime(second) > packed) return second * kNanoseconds;
  }
  return -1;
}

// Whether kelpie may compile a copy of the list under this name: it takes
// the newest of those with a digit third from the end.
bool KelpieMayCompile(const std::string& name) {
  return name.size() >= 3 && name[name.size() - 3] >= '0' && name[name.size() - 3] <= '9';
}

}  // namespace

void DateNewList(Session& session, const std::string& directory, const std::string& base,
                 const std::string& new_name, int64_t source_time) {
  Platform& os = session.os();
  const std::string new_leaf = new_name.substr(directory.size());
  std::vector<FoundFile> found;
  os.FindFiles(directory + base + ".*", 0, &found);
  const FoundFile* newest = nullptr;
  for (const FoundFile& file : found) {
    if (names::EqualsIgnoringCase(file.name, new_leaf) || !KelpieMayCompile(file.name)) continue;
    if (newest == nullptr || file.packed_time > newest->packed_time) newest = &file;
  }
  int64_t now = os.Now();
  int64_t when = std::min(source_time, now);
  if (newest != nullptr && PackDosTime(FloorSeconds(when)) <= newest->packed_time) {
    const int64_t after = StartOfSlotAfter(newest->packed_time);
    if (after >= 0 && after - now <= kLongestWait) {
      for (int pause = 0; now < after && pause < 8; ++pause) {
        os.Sleep(static_cast<int>((after - now + 999999) / 1000000));
        now = os.Now();
      }
    }
    if (after >= 0 && now >= after) {
      when = after;
    } else {
      when = now;
      const std::string other = directory + newest->name;
      session.Complain("warning: " + new_name + " is dated now, no later than " + other +
                       ", which is dated ahead of the clock; kelpie may compile " + other +
                       " instead");
    }
  }
  int error = os.SetFileTime(new_name, when);
  if (error != kOk) session.Fail(error, "setting the date of", new_name);
}

}  // namespace kelpie::nodediff
