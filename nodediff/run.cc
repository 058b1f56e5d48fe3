// The program: --verify, and bringing a list up to date from its diffs.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nodediff/apply.h"
#include "nodediff/command_line.h"
#include "nodediff/crc.h"
#include "nodediff/exit_codes.h"
#include "nodediff/lines.h"
#include "nodediff/names.h"
#include "nodediff/outcome_log.h"
#include "nodediff/report.h"
#include "nodediff/packed.h"
#include "nodediff/run.h"
#include "platform/dos_time.h"
#include "platform/names.h"
#include "platform/settings.h"

namespace kelpie::nodediff {

namespace {

constexpr uint32_t kReadBuffer = 64 * 1024;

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
  int64_t write_time = 0;  // the last write, nanoseconds since the epoch
  int ahead = 0;     // days ahead of the old list (diffs)
  Packing packing = Packing::kPlain;
  char letter = 0;   // BASE.Xnn: the letter; 0 for BASE.nnn
  int last_two = 0;
};

// A node entry: a line that is neither a comment nor empty.
class NodeCounter {
 public:
  void Feed(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      char c = bytes[i];
      if (c == kCtrlZ) ended_ = true;
      if (ended_) return;
      if (at_start_ && c != '\r' && c != '\n') {
        if (c != ';') ++nodes_;
        at_start_ = false;
      }
      if (c == '\n') at_start_ = true;
    }
  }
  uint64_t nodes() const { return nodes_; }

 private:
  bool at_start_ = true;
  bool ended_ = false;
  uint64_t nodes_ = 0;
};

// The year a first line names (four digits from 1980 to 2999), 0 when none.
int ParseYear(const std::string& line) {
  for (size_t i = 0; i + 4 <= line.size(); ++i) {
    bool digits = true;
    for (size_t k = 0; k < 4; ++k) digits = digits && line[i + k] >= '0' && line[i + k] <= '9';
    bool alone = (i == 0 || line[i - 1] < '0' || line[i - 1] > '9') &&
                 (i + 4 == line.size() || line[i + 4] < '0' || line[i + 4] > '9');
    if (digits && alone) {
      int year = std::stoi(line.substr(i, 4));
      if (year >= 1980 && year <= 2999) return year;
    }
  }
  return 0;
}

// Whether the list whose first line is first is newer than the one whose
// first line is than: by year and day when both name a year, else by the
// day within the half year ahead.
bool NewerList(const std::string& first, const std::string& than) {
  int day = ParseDayNumber(first);
  int than_day = ParseDayNumber(than);
  if (day == 0 || than_day == 0) return false;
  int year = ParseYear(first);
  int than_year = ParseYear(than);
  if (year != 0 && than_year != 0) {
    return year * 1000 + day > than_year * 1000 + than_day;
  }
  int ahead = DaysForward(than_day, day);
  return ahead >= 1 && ahead <= kLookaheadDays;
}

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
    for (const std::string& dir : private_dirs_) RemovePrivate(dir, false);
    private_dirs_.clear();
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

  // Standard output. A reader that has gone (kelpiediff ... | head) wants
  // no more: nothing more is written and the run goes on to its own end
  // and exit code, with no word on standard error.
  void Say(const std::string& line) {
    if (line.size() < 4096 && line.find('\n') == std::string::npos) record.said.push_back(line);
    if (os_.OutputClosed()) return;
    std::string text = line + "\n";
    int error = os_.WriteConsole(text.data(), text.size());
    if (error != kOk && !os_.OutputClosed()) Fail(error, "writing to", "standard output");
  }

  // Every message to standard error: the diff and list text it quotes may
  // hold any byte, and the message stays one line of printable text.
  void Complain(const std::string& line) {
    record.last_complaint = line;
    os_.WriteErrorLine(std::string(os_.profile().program_name) + ": " + names::PrintableName(line));
  }

  void Warn(const std::string& line) { Complain("warning: " + line); }

  void Report(int error, const std::string& operation, const std::string& name) {
    Complain("error " + std::to_string(error) + " " + operation + " " + name + " (" +
             DescribeError(error) + ")");
  }

  [[noreturn]] void Fail(int error, const std::string& operation, const std::string& name) {
    Report(error, operation, name);
    if (record.stop_words.empty()) {
      record.stop_words = "error " + std::to_string(error) + " " + operation + " " + name + " (" +
                          DescribeError(error) + ")";
    }
    throw Stop{error};
  }

  [[noreturn]] void Quit(int code, const std::string& line) {
    Complain(line);
    if (record.stop_words.empty()) record.stop_words = line;
    throw Stop{code};
  }

  // What the run told, for its line in the run log.
  RunRecord record;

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
      NumberedName parts;
      if (!MatchNumberedName(file.name, base, &parts)) continue;
      Numbered entry{prefix + file.name, file.name, parts.day, file.packed_time, file.write_time};
      entry.letter = parts.letter;
      entry.last_two = parts.last_two;
      numbered.push_back(entry);
    }
    return numbered;
  }

  // Empties and removes a directory an ARC archive was unpacked in; a
  // failure stops the run when stop is set, else it is only reported.
  bool RemovePrivate(const std::string& dir, bool stop) {
    std::vector<FoundFile> found;
    os_.FindFiles(InDirectory(dir, "*"), kAttrAll, &found);
    for (const FoundFile& file : found) {
      const std::string name = InDirectory(dir, file.name);
      int error = (file.attributes & kAttrDirectory) != 0 ? os_.RemoveDirectory(name)
                                                          : os_.Delete(name);
      if (error != kOk) {
        if (stop) Fail(error, "deleting", name);
        Report(error, "deleting", name);
        return false;
      }
    }
    int error = os_.RemoveDirectory(dir);
    if (error != kOk) {
      if (stop) Fail(error, "removing the directory", dir);
      Report(error, "removing the directory", dir);
      return false;
    }
    return true;
  }

  // The ARC archives' directories go before the new list takes its name.
  void DropUnpacked() {
    while (!private_dirs_.empty()) {
      RemovePrivate(private_dirs_.back(), true);
      private_dirs_.pop_back();
    }
    arc_members_.clear();
  }

  static std::string InDirectory(const std::string& dir, const std::string& name) {
    return dir + (dir.find('\\') != std::string::npos ? "\\" : "/") + name;
  }

  // An ARC archive is unpacked by the arc program, or nomarch, in a
  // directory of its own beside the list; its headers are checked first, so
  // that nothing with a directory part or beyond the size cap is unpacked.
  // Returns the name of the member's file, which stays until CleanUp.
  std::string UnpackArc(const Numbered& file, const std::string& member_base) {
    auto known = arc_members_.find(file.name);
    if (known != arc_members_.end()) return known->second;
    FileHandle in = OpenForReading(file.name);
    std::vector<ArcMember> members;
    uint64_t archive_size = 0;
    std::string problem;
    int error = ScanArc(os_, in, &members, &archive_size, &problem);
    if (error != kOk && error != PackedFile::kRefused) Fail(error, "reading", file.name);
    std::string member;
    uint64_t declared = 0;  // the member's size, as its header states it
    for (const ArcMember& entry : members) {
      if (error != kOk) break;
      problem = MemberProblem(entry.name, entry.size);
      if (!problem.empty()) {
        error = PackedFile::kRefused;
      } else if (IsNumberedName(entry.name, member_base)) {
        if (!member.empty()) {
          problem = "it holds both " + member + " and " + entry.name;
          error = PackedFile::kRefused;
        }
        member = entry.name;
        declared = entry.size;
      }
    }
    if (error == kOk && member.empty()) {
      problem = "it holds no member named " + member_base + ".nnn";
      error = PackedFile::kRefused;
    }
    if (error != kOk) {
      Quit(kExitRefusedArchive, file.name + " is refused: " + problem + "; nothing written");
    }

    std::string dir;
    error = os_.MakePrivateDirectory(file.name.substr(0, file.name.size() - file.leaf.size()), &dir);
    if (error != kOk) Fail(error, "making a directory beside", file.name);
    private_dirs_.push_back(dir);
    // The archive is copied in, so that the program is given a name of
    // ours and reads nothing but the copy.
    const std::string copy = InDirectory(dir, "PACKED.ARC");
    FileHandle out = kNoFile;
    error = os_.Create(copy, false, &out);
    if (error != kOk) Fail(error, "creating", copy);
    open_.emplace_back(out, copy);
    error = os_.Seek(in, 0);
    if (error != kOk) Fail(error, "reading", file.name);
    std::vector<char> buffer(kReadBuffer);
    for (;;) {
      uint32_t got = 0;
      error = os_.Read(in, buffer.data(), kReadBuffer, &got);
      if (error != kOk) Fail(error, "reading", file.name);
      if (got == 0) break;
      error = os_.Write(out, buffer.data(), got);
      if (error != kOk) Fail(error, "writing", copy);
    }
    CloseFile(out);
    CloseFile(in);

    // Only the member is unpacked (nomarch keeping the case of its name),
    // and no file the program writes may grow past one byte more than the
    // header states: a member that holds more than it says is cut there
    // and refused below, so nothing larger ever lands on the disk.
    const std::vector<std::vector<std::string>> programs = {
        {"arc", "x", "PACKED.ARC", member}, {"nomarch", "-U", "PACKED.ARC", member}};
    const uint64_t limit = declared + 1;
    bool ran = false;
    int status = 0;
    std::string program;
    for (const std::vector<std::string>& argv : programs) {
      error = os_.RunProgram(argv, dir, limit, &status);
      if (error == kErrFileNotFound) continue;
      if (error != kOk) Fail(error, "running " + argv[0] + " on", file.name);
      program = argv[0];
      ran = true;
      break;
    }
    if (!ran) NoUnpacker(file.name);
    std::vector<FoundFile> found;
    os_.FindFiles(InDirectory(dir, "*"), kAttrAll, &found);
    std::string unpacked;
    for (const FoundFile& entry : found) {
      if (names::EqualsIgnoringCase(entry.name, member) && (entry.attributes & kAttrDirectory) == 0 &&
          (entry.attributes & kAttrSystem) == 0) {
        unpacked = InDirectory(dir, entry.name);
      }
    }
    // What the program wrote must be what the header stated.
    if (!unpacked.empty()) {
      const uint64_t wrote = SizeOf(unpacked);
      if (wrote > declared) {
        Quit(kExitRefusedArchive, file.name + " is refused: its member " + member +
                                      " holds more than the " + std::to_string(declared) +
                                      " bytes its header states; nothing written");
      }
      if (wrote < declared && status == 0) {
        Quit(kExitRefusedArchive, file.name + " is refused: its member " + member + " holds " +
                                      std::to_string(wrote) + " bytes, not the " +
                                      std::to_string(declared) +
                                      " its header states; nothing written");
      }
    }
    if (status != 0) {
      Quit(kExitRefusedArchive, file.name + " is refused: " + program +
                                    " could not unpack it (exit " + std::to_string(status) +
                                    "); nothing written");
    }
    if (unpacked.empty()) {
      Quit(kExitRefusedArchive, file.name + " is refused: its member " + member +
                                    " was not unpacked; nothing written");
    }
    arc_members_[file.name] = unpacked;
    arc_names_[file.name] = member;
    arc_sizes_[file.name] = archive_size;
    return unpacked;
  }

  // What the first bytes of a file say it is.
  Packing Probe(const std::string& name) {
    FileHandle file = OpenForReading(name);
    FileSource source(os_, file);
    std::vector<unsigned char> bytes(kProbeBytes);
    uint32_t got = 0;
    int error = ReadFirst(source, &bytes, &got);
    if (error != kOk) Fail(error, "reading", name);
    CloseFile(file);
    return PackingOf(bytes.data(), got);
  }

  // The first bytes of a source, as many as *bytes holds unless it ends
  // first.
  static int ReadFirst(ByteSource& source, std::vector<unsigned char>* bytes, uint32_t* got) {
    *got = 0;
    while (*got < bytes->size()) {
      uint32_t more = 0;
      int error = source.Read(bytes->data() + *got, static_cast<uint32_t>(bytes->size() - *got),
                              &more);
      if (error != kOk) return error;
      if (more == 0) break;
      *got += more;
    }
    return kOk;
  }

  // Why the list or diff a file holds cannot be used ("" when it may be): an
  // empty file or member, or a member that is itself an archive. An archive
  // that is refused outright stops the run, as FirstLineOf does.
  std::string Unusable(const Numbered& file, const std::string& member_base) {
    std::vector<unsigned char> bytes(kProbeBytes);
    uint32_t got = 0;
    std::string what = "the file";
    if (file.packing == Packing::kArchive) {
      FileHandle handle = OpenForReading(file.name);
      {
        PackedFile packed(os_, handle, member_base);
        int error = packed.Check();
        if (error == kOk) error = packed.OpenMember();
        if (error == kOk) error = ReadFirst(packed, &bytes, &got);
        if (error != kOk) Refused(file.name, packed, error);
        what = "its member " + packed.member();
      }
      CloseFile(handle);
    } else {
      const std::string name =
          file.packing == Packing::kArc ? UnpackArc(file, member_base) : file.name;
      if (file.packing == Packing::kArc) what = "its member " + arc_names_[file.name];
      FileHandle handle = OpenForReading(name);
      FileSource source(os_, handle);
      int error = ReadFirst(source, &bytes, &got);
      if (error != kOk) Fail(error, "reading", name);
      CloseFile(handle);
    }
    return ContentProblem(bytes.data(), got, what);
  }

  [[noreturn]] void Refused(const std::string& name, PackedFile& packed, int error) {
    if (error != PackedFile::kRefused) Fail(error, "reading", name);
    Quit(kExitRefusedArchive, name + " is refused: " + packed.problem() + "; nothing written");
  }

  [[noreturn]] void NoUnpacker(const std::string& name) {
    Quit(kExitNoUnpacker, name + " is an ARC archive, which kelpiediff cannot unpack itself; "
                          "install the package arc or nomarch");
  }

  // The first line of the nodelist or nodediff a file holds, packed or not.
  std::string FirstLineOf(const Numbered& file, const std::string& member_base) {
    if (file.packing == Packing::kPlain) return FirstLine(file.name);
    if (file.packing == Packing::kArc) return FirstLine(UnpackArc(file, member_base));
    FileHandle handle = OpenForReading(file.name);
    std::string line;
    {
      PackedFile packed(os_, handle, member_base);
      int error = packed.Check();
      if (error == kOk) error = packed.OpenMember();
      if (error != kOk) Refused(file.name, packed, error);
      LineReader reader(packed, 4096);
      bool got = false;
      error = reader.Next(&line, &got);
      if (error != kOk) Refused(file.name, packed, error);
    }
    CloseFile(handle);
    return line;
  }

  // Copies what a file holds, unpacked, to a new temporary file, keeping
  // its CRC and counting its node entries on the way.
  void Unpack(const Numbered& file, const std::string& member_base, const std::string& output,
              ListCrc* crc, NodeCounter* nodes) {
    const std::string source =
        file.packing == Packing::kArc ? UnpackArc(file, member_base) : file.name;
    const uint64_t arc_size = file.packing == Packing::kArc ? arc_sizes_[file.name] : 0;
    uint64_t copied = 0;
    FileHandle in = OpenForReading(source);
    FileHandle out = CreateTemporary(output);
    std::vector<char> buffer(kReadBuffer);
    {
      std::unique_ptr<PackedFile> packed;
      if (file.packing == Packing::kArchive) {
        packed = std::make_unique<PackedFile>(os_, in, member_base);
        int error = packed->Check();
        if (error == kOk) error = packed->OpenMember();
        if (error != kOk) Refused(file.name, *packed, error);
      }
      for (;;) {
        uint32_t got = 0;
        int error = packed ? packed->Read(buffer.data(), kReadBuffer, &got)
                           : os_.Read(in, buffer.data(), kReadBuffer, &got);
        if (error != kOk) {
          if (packed) Refused(file.name, *packed, error);
          Fail(error, "reading", source);
        }
        if (got == 0) break;
        copied += got;
        if (arc_size != 0 && (copied > kMemberCap ||
                              (copied > kRatioFloor && copied > kRatioCap * arc_size))) {
          Quit(kExitRefusedArchive, file.name + " is refused: its member unpacks to more than " +
                                        std::to_string(kRatioCap) +
                                        " times the archive's size; nothing written");
        }
        crc->Feed(buffer.data(), got);
        nodes->Feed(buffer.data(), got);
        error = os_.Write(out, buffer.data(), got);
        if (error != kOk) Fail(error, "writing", output);
      }
    }
    Commit(out, output);
    CloseFile(out);
    CloseFile(in);
  }

  // The bytes a file holds, read through.
  uint64_t SizeOf(const std::string& name) {
    FileHandle file = OpenForReading(name);
    std::vector<char> buffer(kReadBuffer);
    uint64_t size = 0;
    for (;;) {
      uint32_t got = 0;
      int error = os_.Read(file, buffer.data(), kReadBuffer, &got);
      if (error != kOk) Fail(error, "reading", name);
      if (got == 0) break;
      size += got;
    }
    CloseFile(file);
    return size;
  }

  // The node entries of a plain list.
  uint64_t CountNodes(const std::string& name) {
    FileHandle file = OpenForReading(name);
    std::vector<char> buffer(kReadBuffer);
    NodeCounter nodes;
    for (;;) {
      uint32_t got = 0;
      int error = os_.Read(file, buffer.data(), kReadBuffer, &got);
      if (error != kOk) Fail(error, "reading", name);
      if (got == 0) break;
      nodes.Feed(buffer.data(), got);
    }
    CloseFile(file);
    return nodes.nodes();
  }

  Platform& os() { return os_; }

 private:
  void Forget(const std::string& name) {
    temps_.erase(std::remove(temps_.begin(), temps_.end(), name), temps_.end());
  }

  Platform& os_;
  std::vector<std::pair<FileHandle, std::string>> open_;
  std::vector<std::string> private_dirs_;
  std::map<std::string, std::string> arc_members_;
  std::map<std::string, uint64_t> arc_sizes_;
  std::map<std::string, std::string> arc_names_;  // the member unpacked from each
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
  report.form = command.json ? ReportForm::kJson : ReportForm::kText;
  if (!old_name.empty()) {
    std::string failed;
    int error = CompareLists(session.os(), old_name, new_name, &report, &failed);
    if (error != kOk) session.Fail(error, "reading", failed);
  }
  std::string text = FinishReport(&report);
  text.pop_back();  // Say adds the last line end
  return text;
}

// The list a run starts from is a plain BASE.nnn (the newest, as kelpie
// picks it); a packed list, or one named BASE.Xnn, is a full list that
// may replace it.
void SortLists(Session& session, const std::vector<Numbered>& found, char diff_letter,
               std::vector<Numbered>* plain, std::vector<Numbered>* full) {
  plain->clear();
  full->clear();
  for (Numbered list : found) {
    if (list.letter != 0 && list.letter == diff_letter) continue;  // tqwnet.d33 is the diff
    list.packing = session.Probe(list.name);
    if (list.letter == 0 && list.packing == Packing::kPlain) {
      plain->push_back(list);
    } else {
      full->push_back(list);
    }
  }
}

// Where a run looks for full lists and diffs: the list's own directory,
// then each --diffs directory. A directory named twice, in whatever
// spelling, is searched once.
struct Place {
  std::string prefix;  // a file in it is prefix + its name
  std::string shown;   // how the up-to-date line names it
};

std::vector<Place> SearchPlaces(Platform& os, const std::string& directory,
                                const std::string& base, const std::vector<std::string>& diffs) {
  std::vector<Place> places;
  std::vector<std::string> seen;
  auto add = [&](const std::string& prefix, const std::string& shown) {
    NameLocation where;
    os.LocateName(prefix + base, &where);
    std::string key = "?" + prefix;  // a drive without its setting
    if (!where.host_path.empty()) key = where.host_path.substr(0, where.host_path.rfind('/') + 1);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    places.push_back({prefix, shown});
  };
  std::string shown = directory;
  const bool drive_root = shown.size() == 3 && shown[1] == ':';
  if (shown.empty()) {
    shown = ".";
  } else if (shown.size() > 1 && !drive_root && names::IsSeparator(shown.back())) {
    shown.pop_back();
  }
  add(directory, shown);
  for (const std::string& dir : diffs) add(DirectoryPrefix(dir), dir);
  return places;
}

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

// kelpie compiles the copy of a list with the newest packed time (the first
// the search returns, on a tie), so the new list must be later, in packed
// time, than every other copy in its directory, and yet dated no later than
// the moment it is written. It is dated by the newest file it came from;
// when that is not late enough (a list and its diff unpacked in one go share
// a slot), by the start of the slot after the newest other copy's, waiting
// for the clock to get there rather than dating the list ahead of it.
void DateNewList(Session& session, const std::string& directory, const std::string& base,
                 const std::string& new_name, int64_t source_time) {
  Platform& os = session.os();
  const std::string new_leaf = new_name.substr(directory.size());
  std::vector<FoundFile> found;
  os.FindFiles(directory + base + ".*", 0, &found);
  const FoundFile* newest = nullptr;
  for (const FoundFile& file : found) {
    if (SameIgnoringCase(file.name, new_leaf) || !KelpieMayCompile(file.name)) continue;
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

// What a diff that does not fit the current list shows is missing: the
// diff a week after the list, and the day it was due, from the list's
// first line. A diff of that very day fits another list.
std::string WhatDoesNotFit(const std::string& first_line, int day, const DiffName& diff_name,
                           const Numbered& diff) {
  CalendarDate date;
  const bool dated = ParseListDate(first_line, &date);
  const int next_day = DayAWeekLater(day, dated ? date.year : ParseYear(first_line));
  if (diff.day == next_day) return "its first line is not the list's first line";
  std::string name = diff.leaf.substr(0, diff_name.base.size()) + ".";
  if (diff_name.letter != 0) {
    name += diff.leaf[diff_name.base.size() + 1];
    name += DayExtension(next_day % 100).substr(1);
  } else {
    name += DayExtension(next_day);
  }
  const std::string due = dated ? FormatDate(AddDays(date, 7))
                                : "a week after day " + DayExtension(day);
  return "the next diff is " + name + " (due " + due + "), which is missing";
}

int Update(Session& session, const CommandLine& command) {
  std::string directory;
  std::string base;
  SplitListPath(command.list, &directory, &base);
  if (base.empty()) {
    session.Quit(kExitUsage, "no nodelist name in " + command.list + " (DIR/NODELIST)");
  }
  const DiffName& diff_name = command.diff_name;
  const bool same_base = names::EqualsIgnoringCase(diff_name.base, base);
  const char list_skip = same_base ? diff_name.letter : 0;
  const bool strict_exit = StrictExitCodesAsked(session.os());

  // The lock file and the temporaries keep the old list's spelling of the
  // name. Once locked, the lists are looked for again: a run that ended
  // meanwhile may have written a newer one.
  std::string spelling = base;
  {
    std::vector<Numbered> found = session.FindNumbered(directory, base);
    std::vector<Numbered> named;
    for (const Numbered& list : found) {
      if (list.letter == 0) named.push_back(list);
    }
    if (const Numbered* newest = Newest(named)) {
      spelling = newest->leaf.substr(0, base.size());
    } else if (found.empty()) {
      session.Fail(kErrFileNotFound, "finding", directory + base + ".nnn");
    } else {
      spelling = found.front().leaf.substr(0, base.size());
    }
  }
  session.TakeLock(directory + spelling + ".$$L", command.list);
  const std::vector<Place> places = SearchPlaces(session.os(), directory, base, command.diffs);
  std::vector<Numbered> lists;
  std::vector<Numbered> full_lists;
  SortLists(session, session.FindNumbered(directory, base), list_skip, &lists, &full_lists);
  // Elsewhere every copy is a full list that may replace the current one.
  for (size_t i = 1; i < places.size(); ++i) {
    for (Numbered list : session.FindNumbered(places[i].prefix, base)) {
      if (list.letter != 0 && list.letter == list_skip) continue;
      list.packing = session.Probe(list.name);
      full_lists.push_back(list);
    }
  }
  const Numbered* old_list = Newest(lists);
  if (old_list == nullptr && full_lists.empty()) {
    session.Fail(kErrFileNotFound, "finding", directory + base + ".nnn");
  }

  // The new list keeps the old one's spelling of the name.
  const std::string stem = directory + spelling;
  const std::string temporary[2] = {stem + ".$$1", stem + ".$$2"};
  const std::string unpacked_diff = stem + ".$$3";

  std::string current;        // the file holding the current list
  std::string current_text;   // how messages name it
  std::string current_first;  // its first line
  bool current_is_temporary = false;
  int start_day = 0;          // the day of the list the run starts from
  if (old_list != nullptr) {
    current = old_list->name;
    current_text = old_list->name;
    current_first = session.FirstLine(old_list->name);
    start_day = ParseDayNumber(current_first);
    if (start_day == 0) start_day = old_list->day;
  }
  int position = 0;  // days ahead of the starting list the current list is
  int new_day = start_day;
  int64_t new_time = 0;  // the last write of the newest file the new list came from
  bool changed = false;
  int step = 0;

  // A file under a list's or diff's name that cannot be used is passed over
  // with a warning; when nothing else is applied, the run ends with 12.
  std::vector<std::string> unusable;
  auto usable = [&](const Numbered& file, const std::string& member_base) {
    std::string problem = session.Unusable(file, member_base);
    if (problem.empty()) return true;
    session.Warn(file.name + ": " + problem);
    unusable.push_back(file.name);
    return false;
  };

  // A full list newer than the current one replaces it, as if a diff had
  // made it: the newest such list is unpacked, verified and counted.
  const Numbered* newest_full = nullptr;
  std::string newest_full_first;
  uint64_t old_nodes = 0;  // the old list's node entries, once counted
  for (const Numbered& list : full_lists) {
    if (!usable(list, base)) continue;
    std::string first = session.FirstLineOf(list, base);
    const std::string& against = newest_full != nullptr ? newest_full_first : current_first;
    if ((newest_full == nullptr && old_list == nullptr) || NewerList(first, against)) {
      newest_full = &list;
      newest_full_first = first;
    }
  }
  if (newest_full != nullptr) {
    const std::string& output = temporary[step % 2];
    session.Say("unpacking " + newest_full->name);
    ListCrc crc;
    NodeCounter nodes;
    session.Unpack(*newest_full, base, output, &crc, &nodes);
    uint16_t stated = 0;
    if (!ParseStatedCrc(crc.first_line(), &stated) || stated != crc.crc()) {
      session.Quit(kExitCrcMismatch, "the list " + newest_full->name + " holds does not verify: " +
                                         "computed CRC " + FormatCrc(crc.crc()) +
                                         "; nothing written");
    }
    if (old_list != nullptr) {
      old_nodes = session.CountNodes(old_list->name);
      if (nodes.nodes() * 2 < old_nodes && !command.force) {
        session.Quit(kExitShortList,
                     "the list " + newest_full->name + " holds " + std::to_string(nodes.nodes()) +
                         " nodes, less than half the " + std::to_string(old_nodes) + " of " +
                         old_list->name + " (a truncated download?); --force takes it; "
                         "nothing written");
      }
    }
    int day = ParseDayNumber(crc.first_line());
    if (day == 0) day = newest_full->day;
    if (old_list == nullptr) start_day = day;
    position = DaysForward(start_day, day);
    new_day = day;
    session.Say("new list: day " + DayExtension(new_day) + ", " +
                std::to_string(nodes.nodes()) + " nodes, CRC " + FormatCrc(crc.crc()) +
                " verifies");
    current = output;
    current_text = "the new list of day " + DayExtension(new_day);
    current_first = crc.first_line();
    current_is_temporary = true;
    new_time = newest_full->write_time;
    changed = true;
    ++step;
  }

  std::vector<Numbered> diffs;
  std::vector<Numbered> found_diffs;
  for (const Place& place : places) {
    for (Numbered& diff : session.FindNumbered(place.prefix, diff_name.base)) {
      found_diffs.push_back(diff);
    }
  }
  for (Numbered& diff : found_diffs) {
    if (diff_name.letter != 0 ? diff.letter != diff_name.letter : false) continue;
    if (same_base && diff_name.letter == 0) continue;
    diff.packing = session.Probe(diff.name);
    if (diff.letter != 0) {
      // A two-digit day is placed after the day of the list the diff names.
      if (!usable(diff, diff_name.base)) continue;
      int applies_to = ParseDayNumber(session.FirstLineOf(diff, diff_name.base));
      if (applies_to == 0) {
        session.Warn(diff.name + ": its first line has no day number");
        unusable.push_back(diff.name);
        continue;
      }
      diff.day = DayEndingIn(applies_to, diff.last_two);
    }
    diff.ahead = DaysForward(start_day, diff.day);
    if (diff.ahead >= 1 && diff.ahead <= kLookaheadDays) {
      if (diff.letter == 0 && !usable(diff, diff_name.base)) continue;
      diffs.push_back(diff);
    }
  }
  std::stable_sort(diffs.begin(), diffs.end(),
                   [](const Numbered& a, const Numbered& b) { return a.ahead < b.ahead; });

  const Numbered* last_diff = nullptr;
  std::vector<const Numbered*> unfit;

  for (const Numbered& diff : diffs) {
    if (diff.ahead <= position) continue;
    if (session.FirstLineOf(diff, diff_name.base) != current_first) {
      unfit.push_back(&diff);
      continue;
    }
    std::string diff_file_name = diff.name;
    if (diff.packing != Packing::kPlain) {
      ListCrc ignored;
      NodeCounter also_ignored;
      session.Unpack(diff, diff_name.base, unpacked_diff, &ignored, &also_ignored);
      diff_file_name = unpacked_diff;
    }
    session.Say("applying " + diff.name + " to " + current_text);
    const std::string& output = temporary[step % 2];
    FileHandle old_file = session.OpenForReading(current);
    FileHandle diff_file = session.OpenForReading(diff_file_name);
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
            session.Fail(result.status, "reading", diff_file_name);
          default:
            session.Fail(result.status, "writing", output);
        }
    }
    session.Commit(out_file, output);
    session.CloseFile(out_file);
    session.CloseFile(diff_file);
    session.CloseFile(old_file);
    if (current_is_temporary) session.DeleteTemporary(current);
    if (diff_file_name != diff.name) session.DeleteTemporary(diff_file_name);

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
    new_time = diff.write_time;
    changed = true;
    ++step;
  }

  for (const Numbered* diff : unfit) {
    if (diff->ahead > position) {
      session.Quit(kExitDiffMismatch, diff->name + " does not fit " + current_text + ": " +
                                          WhatDoesNotFit(current_first, new_day, diff_name, *diff) +
                                          "; nothing written");
    }
  }
  // A diff that empties the list, or most of it, is taken for a mistake
  // as a truncated full list is.
  if (last_diff != nullptr && old_list != nullptr) {
    if (newest_full == nullptr) old_nodes = session.CountNodes(old_list->name);
    const uint64_t new_nodes = session.CountNodes(current);
    if (new_nodes * 2 < old_nodes && !command.force) {
      session.Quit(kExitShortList,
                   "the list " + last_diff->name + " makes holds " + std::to_string(new_nodes) +
                       " nodes, less than half the " + std::to_string(old_nodes) + " of " +
                       old_list->name + " (a damaged or mistaken diff?); --force takes it; "
                       "nothing written");
    }
  }
  if (!changed && !unusable.empty()) {
    session.Quit(kExitRefusedArchive,
                 (old_list != nullptr ? old_list->name : command.list) +
                     " is not brought up to date: " +
                     (unusable.size() == 1 ? unusable.front()
                                           : std::to_string(unusable.size()) + " files") +
                     " could not be used; nothing written");
  }
  if (!changed) {
    session.DropUnpacked();
    std::string searched;
    if (!command.diffs.empty()) {
      for (const Place& place : places) {
        searched += (searched.empty() ? " (searched " : ", ") + place.shown;
      }
      searched += ")";
    }
    session.Say(old_list->name + " is up to date" + searched);
    if (command.report) session.Say(Report(session, command, "", ""));
    session.ReleaseLock();
    return strict_exit ? kExitNothingNew : kExitOk;
  }
  for (const Numbered* diff : unfit) {
    session.Say("passed over " + diff->name + ": its first line fits no list on the way");
  }

  const std::string new_name = stem + "." + DayExtension(new_day);
  session.DropUnpacked();
  session.RenameTemporary(current, new_name);
  session.Say("wrote " + new_name);
  // Made before --remove-old can take the old list away.
  const std::string report =
      Report(session, command, old_list != nullptr ? old_list->name : "", new_name);

  if (command.remove_old && old_list != nullptr &&
      !SameIgnoringCase(old_list->leaf, new_name.substr(directory.size()))) {
    int error = session.os().Delete(old_list->name);
    if (error != kOk) session.Fail(error, "deleting", old_list->name);
    session.Say("removed " + old_list->name);
  }
  DateNewList(session, directory, base, new_name, new_time);
  if (command.report) session.Say(report);
  session.ReleaseLock();
  return kExitOk;
}

// The run's line in the log (--log FILE or KELPIE_LOG); help and version
// leave none.
void LogOutcome(Session& session, const CommandLine& command, int code) {
  if (command.mode == CommandLine::Mode::kHelp || command.mode == CommandLine::Mode::kVersion) return;
  const std::string path = RunLogPath(session.os(), command.log);
  if (path.empty()) return;
  LogMark mark = LogMark::kDone;
  const std::string text = DiffOutcomeText(command, code, session.record, &mark);
  AppendRunLog(session.os(), path, mark, session.os().profile().log_tag, text);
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
      session.record.stop_words = message;
      LogOutcome(session, command, kExitUsage);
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
  LogOutcome(session, command, code);
  return code;
}

}  // namespace kelpie::nodediff
