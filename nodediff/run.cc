// The program: --verify, and bringing a list up to date from its diffs.
#include <algorithm>
#include <string>
#include <vector>

#include "nodediff/apply.h"
#include "nodediff/command_line.h"
#include "nodediff/crc.h"
#include "nodediff/exit_codes.h"
#include "nodediff/lines.h"
#include "nodediff/names.h"
#include "nodediff/report.h"
#include "nodediff/run.h"
#include "platform/dos_time.h"
#include "platform/names.h"

namespace kelpie::nodediff {

namespace {

constexpr uint32_t kReadBuffer = 64 * 1024;
constexpr const char* kDiffBase = "NODEDIFF";

// Ends a run: the report has been made, cleanup follows.
struct Stop {
  int code;
};

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

struct Numbered {
  std::string name;  // as the program names it: directory prefix and file name
  std::string leaf;  // the file name as found
  int day = 0;
  uint32_t packed_time = 0;
  int ahead = 0;     // days ahead of the old list (diffs)
};

class Session {
 public:
  explicit Session(Platform& os) : os_(os) {}

  // Closes what is still open and deletes the temporary files. A failure
  // here is reported; the run's exit code stays the first failure's.
  void CleanUp() {
    for (auto& [file, name] : open_) {
      int error = os_.Close(file);
      if (error != kOk) Report(error, "closing", name);
    }
    open_.clear();
    for (const std::string& name : temps_) {
      int error = os_.Delete(name);
      if (error != kOk) Report(error, "deleting", name);
    }
    temps_.clear();
    if (lock_ != kNoFile) {
      if (!lock_deleted_) {
        int error = os_.Delete(lock_name_);
        if (error != kOk) Report(error, "deleting", lock_name_);
      }
      int error = os_.Close(lock_);
      lock_ = kNoFile;
      if (error != kOk) Report(error, "closing", lock_name_);
    }
  }

  // One run at a time brings a list up to date: the run holds its lock
  // file (the list's base name with the extension $$L) under an exclusive
  // lock from before it creates anything until its new list has its name
  // and its temporary files are gone. A run that finds the lock held stops
  // at once, having written nothing.
  void TakeLock(const std::string& name, const std::string& list) {
    FileHandle file = kNoFile;
    int error = os_.Create(name, true, &file);
    if (error == kErrSharingViolation) {
      Quit(kExitBusy, "another kelpiediff run is bringing " + list + " up to date (it holds " +
                          name + "); nothing done");
    }
    if (error != kOk) Fail(error, "creating", name);
    lock_ = file;
    lock_name_ = name;
    lock_deleted_ = false;
  }

  // The lock file goes while it is still locked, so that no other run can
  // lock it in between; a failed delete is tried once more by CleanUp.
  void ReleaseLock() {
    int error = os_.Delete(lock_name_);
    if (error != kOk) Fail(error, "deleting", lock_name_);
    lock_deleted_ = true;
    FileHandle file = lock_;
    lock_ = kNoFile;
    error = os_.Close(file);
    if (error != kOk) Fail(error, "closing", lock_name_);
  }

  void Say(const std::string& line) {
    std::string text = line + "\n";
    int error = os_.WriteConsole(text.data(), text.size());
    if (error != kOk) Fail(error, "writing to", "standard output");
  }

  // Every message to standard error: the diff and list text it quotes may
  // hold any byte, and the message stays one line of printable text.
  void Complain(const std::string& line) {
    os_.WriteErrorLine(std::string(os_.flavor().program_name) + ": " + names::PrintableName(line));
  }

  void Report(int error, const std::string& operation, const std::string& name) {
    Complain("error " + std::to_string(error) + " " + operation + " " + name + " (" +
             DescribeError(error) + ")");
  }

  [[noreturn]] void Fail(int error, const std::string& operation, const std::string& name) {
    Report(error, operation, name);
    throw Stop{error};
  }

  [[noreturn]] void Quit(int code, const std::string& line) {
    Complain(line);
    throw Stop{code};
  }

  FileHandle OpenForReading(const std::string& name) {
    FileHandle file = kNoFile;
    int error = os_.OpenReadOnly(name, &file);
    if (error != kOk) Fail(error, "opening", name);
    open_.emplace_back(file, name);
    return file;
  }

  FileHandle CreateTemporary(const std::string& name) {
    FileHandle file = kNoFile;
    int error = os_.Create(name, false, &file);
    if (error != kOk) Fail(error, "creating", name);
    Forget(name);
    temps_.push_back(name);
    open_.emplace_back(file, name);
    return file;
  }

  void CloseFile(FileHandle file) {
    auto it = std::find_if(open_.begin(), open_.end(),
                           [file](const auto& entry) { return entry.first == file; });
    std::string name = it->second;
    open_.erase(it);
    int error = os_.Close(file);
    if (error != kOk) Fail(error, "closing", name);
  }

  void Commit(FileHandle file, const std::string& name) {
    int error = os_.Commit(file);
    if (error != kOk) Fail(error, "committing", name);
  }

  void DeleteTemporary(const std::string& name) {
    int error = os_.Delete(name);
    if (error != kOk) Fail(error, "deleting", name);  // cleanup tries once more
    Forget(name);
  }

  void RenameTemporary(const std::string& from, const std::string& to) {
    int error = os_.Rename(from, to);
    if (error != kOk) Fail(error, "renaming " + from + " to", to);
    Forget(from);
  }

  std::string FirstLine(const std::string& name) {
    FileHandle file = OpenForReading(name);
    FileSource source(os_, file);
    LineReader reader(source, 4096);
    std::string line;
    bool got = false;
    int error = reader.Next(&line, &got);
    if (error != kOk) Fail(error, "reading", name);
    CloseFile(file);
    return line;
  }

  std::vector<Numbered> FindNumbered(const std::string& prefix, const std::string& base) {
    std::vector<FoundFile> found;
    os_.FindFiles(prefix + base + ".*", 0, &found);
    std::vector<Numbered> numbered;
    for (const FoundFile& file : found) {
      int day = DayOfName(file.name, base);
      if (day == 0) continue;
      numbered.push_back({prefix + file.name, file.name, day, file.packed_time, 0});
    }
    return numbered;
  }

  Platform& os() { return os_; }

 private:
  void Forget(const std::string& name) {
    temps_.erase(std::remove(temps_.begin(), temps_.end(), name), temps_.end());
  }

  Platform& os_;
  std::vector<std::pair<FileHandle, std::string>> open_;
  std::vector<std::string> temps_;
  FileHandle lock_ = kNoFile;
  std::string lock_name_;
  bool lock_deleted_ = false;
};

int Verify(Session& session, const std::vector<std::string>& files) {
  int code = kExitOk;
  std::vector<char> buffer(kReadBuffer);
  for (const std::string& name : files) {
    FileHandle file = session.OpenForReading(name);
    ListCrc crc;
    for (;;) {
      uint32_t got = 0;
      int error = session.os().Read(file, buffer.data(), kReadBuffer, &got);
      if (error != kOk) session.Fail(error, "reading", name);
      if (got == 0) break;
      crc.Feed(buffer.data(), got);
      if (crc.ended()) break;
    }
    session.CloseFile(file);
    uint16_t stated = 0;
    if (!ParseStatedCrc(crc.first_line(), &stated)) {
      session.Say(name + ": no CRC in its first line: does not verify");
      code = kExitCrcMismatch;
    } else if (stated != crc.crc()) {
      session.Say(name + ": CRC " + FormatCrc(stated) + " in its first line, " +
                  FormatCrc(crc.crc()) + " computed: does not verify");
      code = kExitCrcMismatch;
    } else {
      session.Say(name + ": CRC " + FormatCrc(stated) + " verifies");
    }
  }
  return code;
}

// The list a run works from: the numbered copy with the newest time stamp,
// as kelpie picks the one it compiles (the first in search order on a tie).
const Numbered* Newest(const std::vector<Numbered>& lists) {
  const Numbered* newest = nullptr;
  for (const Numbered& list : lists) {
    if (newest == nullptr || list.packed_time > newest->packed_time) newest = &list;
  }
  return newest;
}

// --report: the list before the first diff compared with the one after the
// last, as text or as one JSON object ("" without --report). It is printed
// last, after the update's own lines.
std::string Report(Session& session, const CommandLine& command, const std::string& old_name,
                   const std::string& new_name) {
  if (!command.report) return "";
  ListReport report;
  if (!old_name.empty()) {
    std::string failed;
    int error = CompareLists(session.os(), old_name, new_name, &report, &failed);
    if (error != kOk) session.Fail(error, "reading", failed);
  }
  std::string text = command.json ? ReportJson(report) : ReportText(report);
  text.pop_back();  // Say adds the last line end
  return text;
}

int Update(Session& session, const CommandLine& command) {
  std::string directory;
  std::string base;
  SplitListPath(command.list, &directory, &base);
  if (base.empty()) {
    session.Quit(kExitUsage, "no nodelist name in " + command.list + " (DIR/NODELIST)");
  }
  std::vector<Numbered> lists = session.FindNumbered(directory, base);
  const Numbered* old_list = Newest(lists);
  if (old_list == nullptr) {
    session.Fail(kErrFileNotFound, "finding", directory + base + ".nnn");
  }
  // The lock file and the temporaries keep the old list's spelling of the
  // name. Once locked, the lists are looked for again: a run that ended
  // meanwhile may have written a newer one.
  session.TakeLock(directory + old_list->leaf.substr(0, base.size()) + ".$$L", command.list);
  lists = session.FindNumbered(directory, base);
  old_list = Newest(lists);
  if (old_list == nullptr) {
    session.Fail(kErrFileNotFound, "finding", directory + base + ".nnn");
  }

  std::string diff_prefix = command.diffs.empty() ? directory : DirectoryPrefix(command.diffs);
  std::vector<Numbered> diffs;
  for (Numbered& diff : session.FindNumbered(diff_prefix, kDiffBase)) {
    diff.ahead = DaysForward(old_list->day, diff.day);
    if (diff.ahead >= 1 && diff.ahead <= kLookaheadDays) diffs.push_back(diff);
  }
  std::stable_sort(diffs.begin(), diffs.end(),
                   [](const Numbered& a, const Numbered& b) { return a.ahead < b.ahead; });

  // The new list keeps the old one's spelling of the name.
  const std::string stem = directory + old_list->leaf.substr(0, base.size());
  const std::string temporary[2] = {stem + ".$$1", stem + ".$$2"};

  std::string current = old_list->name;  // the file holding the current list
  std::string current_text = old_list->name;  // how messages name it
  std::string current_first = session.FirstLine(old_list->name);
  bool current_is_temporary = false;
  int position = 0;  // days ahead of the old list the current list is
  int new_day = old_list->day;
  const Numbered* last_diff = nullptr;
  std::vector<const Numbered*> unfit;
  int step = 0;

  for (const Numbered& diff : diffs) {
    if (diff.ahead <= position) continue;
    if (session.FirstLine(diff.name) != current_first) {
      unfit.push_back(&diff);
      continue;
    }
    session.Say("applying " + diff.name + " to " + current_text);
    const std::string& output = temporary[step % 2];
    FileHandle old_file = session.OpenForReading(current);
    FileHandle diff_file = session.OpenForReading(diff.name);
    FileHandle out_file = session.CreateTemporary(output);
    FileSource old_source(session.os(), old_file);
    FileSource diff_source(session.os(), diff_file);
    FileSink out_sink(session.os(), out_file);
    LineReader old_lines(old_source);
    LineReader diff_lines(diff_source);
    ListWriter writer(out_sink);
    ApplyResult result = ApplyDiff(old_lines, diff_lines, writer);

    const std::string at_line = diff.name + " line " + std::to_string(result.diff_line) + ": ";
    switch (result.status) {
      case kExitOk:
        break;
      case kExitDiffMismatch:
        session.Quit(result.status, diff.name + " does not fit " + current_text + ": " +
                                        result.detail + "; nothing written");
      case kExitPastEnd:
      case kExitBadDiff:
        session.Quit(result.status, at_line + result.detail + "; nothing written");
      case kExitCrcMismatch:
        session.Quit(result.status, "the list " + diff.name + " makes does not verify: " +
                                        result.detail + "; nothing written");
      default:
        switch (result.failed) {
          case ApplyResult::Source::kOldList:
            session.Fail(result.status, "reading", current);
          case ApplyResult::Source::kDiff:
            session.Fail(result.status, "reading", diff.name);
          default:
            session.Fail(result.status, "writing", output);
        }
    }
    session.Commit(out_file, output);
    session.CloseFile(out_file);
    session.CloseFile(diff_file);
    session.CloseFile(old_file);
    if (current_is_temporary) session.DeleteTemporary(current);

    int day = ParseDayNumber(result.first_line);
    new_day = day != 0 ? day : diff.day;
    session.Say("new list: day " + DayExtension(new_day) + ", " +
                std::to_string(result.new_lines) + " lines, CRC " +
                FormatCrc(result.computed_crc) + " verifies");
    current = output;
    current_text = "the new list of day " + DayExtension(new_day);
    current_first = result.first_line;
    current_is_temporary = true;
    position = diff.ahead;
    last_diff = &diff;
    ++step;
  }

  for (const Numbered* diff : unfit) {
    if (diff->ahead > position) {
      session.Quit(kExitDiffMismatch,
                   diff->name + " does not fit " + current_text +
                       ": its first line is not the list's first line; nothing written");
    }
  }
  if (last_diff == nullptr) {
    session.Say(old_list->name + " is up to date");
    if (command.report) session.Say(Report(session, command, "", ""));
    session.ReleaseLock();
    return kExitOk;
  }
  for (const Numbered* diff : unfit) {
    session.Say("passed over " + diff->name + ": its first line fits no list on the way");
  }

  const std::string new_name = stem + "." + DayExtension(new_day);
  session.RenameTemporary(current, new_name);
  session.Say("wrote " + new_name);
  // Made before --remove-old can take the old list away.
  const std::string report = Report(session, command, old_list->name, new_name);

  {
    // kelpie compiles the copy with the newest time stamp, so the new list
    // must not look older than the one it replaces.
    if (last_diff->packed_time > old_list->packed_time) {
      int error = session.os().SetFileTime(new_name, UnpackDosTime(last_diff->packed_time));
      if (error != kOk) session.Fail(error, "setting the date of", new_name);
    } else {
      session.Say(new_name + " keeps the time it was written at: " + last_diff->name +
                  " is no newer than " + old_list->name);
    }
  }

  if (command.remove_old && !SameIgnoringCase(old_list->leaf, new_name.substr(directory.size()))) {
    int error = session.os().Delete(old_list->name);
    if (error != kOk) session.Fail(error, "deleting", old_list->name);
    session.Say("removed " + old_list->name);
  }
  if (command.report) session.Say(report);
  session.ReleaseLock();
  return kExitOk;
}

}  // namespace

int RunKelpieDiff(Platform& os, const std::vector<std::string>& args) {
  Session session(os);
  CommandLine command;
  std::string message;
  int code = kExitOk;
  try {
    if (!ParseCommandLine(args, &command, &message)) {
      session.Complain(message);
      session.Complain("try 'kelpiediff --help'");
      return kExitUsage;
    }
    switch (command.mode) {
      case CommandLine::Mode::kHelp:
      {
        std::string usage = kUsage;
        usage.pop_back();  // Say adds the last line end
        session.Say(usage);
      }
        break;
      case CommandLine::Mode::kVersion:
        session.Say(std::string("kelpiediff ") + KELPIE_VERSION);
        break;
      case CommandLine::Mode::kVerify:
        code = Verify(session, command.files);
        break;
      case CommandLine::Mode::kUpdate:
        code = Update(session, command);
        break;
    }
  } catch (const Stop& stop) {
    code = stop.code;
  }
  session.CleanUp();
  return code;
}

}  // namespace kelpie::nodediff
