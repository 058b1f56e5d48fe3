// The program: --verify, and bringing a list up to date from its diffs.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nodediff/apply.h"
#include "nodediff/command_line.h"
#include "files/crc.h"
#include "nodediff/exit_codes.h"
#include "files/lines.h"
#include "lists/names.h"
#include "nodediff/outcome_log.h"
#include "lists/report.h"
#include "files/packed.h"
#include "nodediff/run.h"
#include "platform/dos_time.h"
#include "platform/names.h"
#include "platform/settings.h"

namespace kelpie::nodediff {

namespace {

constexpr uint32_t kReadBuffer = 64 * 1024;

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
    throw Status{error, "error " + std::to_string(error) + " " + operation + " " + name + " (" +
                            DescribeError(error) + ")"};
  }

  [[noreturn]] void Quit(int code, const std::string& line) {
    Complain(line);
    throw Status{code, line};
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
    uint64_t archive_size = 0;
    const ArcMember member = ArcMemberToUnpack(file, in, member_base, &archive_size);
    std::string dir;
    int error =
        os_.MakePrivateDirectory(file.name.substr(0, file.name.size() - file.leaf.size()), &dir);
    if (error != kOk) Fail(error, "making a directory beside", file.name);
    private_dirs_.push_back(dir);
    CopyArchiveInto(file, in, dir);
    CloseFile(in);

    // Only the member is unpacked (nomarch keeping the case of its name),
    // and no file the program writes may grow past one byte more than the
    // header states: a member that holds more than it says is cut there
    // and refused below, so nothing larger ever lands on the disk.
    int status = 0;
    const std::string program = RunUnpacker(file, dir, member, &status);
    const std::string unpacked = FindUnpacked(dir, member.name);
    CheckUnpacked(file, member, unpacked, program, status);
    arc_members_[file.name] = unpacked;
    arc_names_[file.name] = member.name;
    arc_sizes_[file.name] = archive_size;
    return unpacked;
  }

  // The member of an ARC archive to unpack, named BASE.nnn or BASE.Xnn, and
  // the size its header states; an archive that holds none, more than one,
  // or any member that may not be unpacked, is refused.
  ArcMember ArcMemberToUnpack(const Numbered& file, FileHandle in, const std::string& member_base,
                              uint64_t* archive_size) {
    std::vector<ArcMember> members;
    std::string problem;
    int error = ScanArc(os_, in, &members, archive_size, &problem);
    if (error != kOk && error != PackedFile::kRefused) Fail(error, "reading", file.name);
    ArcMember member;
    if (error == kOk) {
      problem = ChooseArcMember(members, member_base, &member);
      if (!problem.empty()) error = PackedFile::kRefused;
    }
    if (error != kOk) {
      Quit(kExitRefusedArchive, file.name + " is refused: " + problem + "; nothing written");
    }
    return member;
  }

  // The archive is copied into dir, so that the program is given a name of
  // ours and reads nothing but the copy.
  void CopyArchiveInto(const Numbered& file, FileHandle in, const std::string& dir) {
    const std::string copy = InDirectory(dir, "PACKED.ARC");
    FileHandle out = kNoFile;
    int error = os_.Create(copy, false, &out);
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
  }

  // Runs arc, or nomarch when there is no arc, on the copy in dir, the size
  // of what it writes limited; returns the program's name and its exit
  // status. When neither is installed, the run stops.
  std::string RunUnpacker(const Numbered& file, const std::string& dir, const ArcMember& member,
                          int* status) {
    const std::vector<std::vector<std::string>> programs = {
        {"arc", "x", "PACKED.ARC", member.name}, {"nomarch", "-U", "PACKED.ARC", member.name}};
    const uint64_t limit = member.size + 1;
    for (const std::vector<std::string>& argv : programs) {
      int error = os_.RunProgram(argv, dir, limit, status);
      if (error == kErrFileNotFound) continue;
      if (error != kOk) Fail(error, "running " + argv[0] + " on", file.name);
      return argv[0];
    }
    NoUnpacker(file.name);
  }

  // The file the member was unpacked to, in any case of its name ("" when
  // there is none).
  std::string FindUnpacked(const std::string& dir, const std::string& member) {
    std::vector<FoundFile> found;
    os_.FindFiles(InDirectory(dir, "*"), kAttrAll, &found);
    std::string unpacked;
    for (const FoundFile& entry : found) {
      if (names::EqualsIgnoringCase(entry.name, member) && (entry.attributes & kAttrDirectory) == 0 &&
          (entry.attributes & kAttrSystem) == 0) {
        unpacked = InDirectory(dir, entry.name);
      }
    }
    return unpacked;
  }

  // What the program wrote must be what the header stated, and the program
  // must have ended well.
  void CheckUnpacked(const Numbered& file, const ArcMember& member, const std::string& unpacked,
                     const std::string& program, int status) {
    const uint64_t declared = member.size;
    if (!unpacked.empty()) {
      const uint64_t wrote = SizeOf(unpacked);
      if (wrote > declared) {
        Quit(kExitRefusedArchive, file.name + " is refused: its member " + member.name +
                                      " holds more than the " + std::to_string(declared) +
                                      " bytes its header states; nothing written");
      }
      if (wrote < declared && status == 0) {
        Quit(kExitRefusedArchive, file.name + " is refused: its member " + member.name +
                                      " holds " + std::to_string(wrote) + " bytes, not the " +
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
      Quit(kExitRefusedArchive, file.name + " is refused: its member " + member.name +
                                    " was not unpacked; nothing written");
    }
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

// What the steps of an update share. The first finds the list named, takes
// its lock and finds every copy of it; the next takes a newer full list, the
// next the diffs that follow, each making the new current list; the last
// checks what was made and either gives the new list its name and date or
// says the old one is up to date. The pointers point into the vectors here,
// which are filled once and left alone after.
struct UpdateState {
  UpdateState(const CommandLine& command_line, const HistoryRecorder& history_recorder)
      : command(command_line), recorder(history_recorder) {}
  UpdateState(const UpdateState&) = delete;
  UpdateState& operator=(const UpdateState&) = delete;

  const CommandLine& command;
  const HistoryRecorder& recorder;
  std::string new_name;    // the new list, once it has its name
  std::string directory;   // the list's directory and base name, as named
  std::string base;
  bool same_base = false;  // the diffs have the list's base name
  char list_skip = 0;      // BASE.Xnn with this letter is a diff, not a list
  bool strict_exit = false;
  std::string stem;        // the directory and the old list's spelling of the name
  std::string temporary[2];
  std::string unpacked_diff;
  std::vector<Place> places;
  std::vector<Numbered> lists;       // plain BASE.nnn in the list's directory
  std::vector<Numbered> full_lists;  // full lists that may replace the current one
  const Numbered* old_list = nullptr;  // the list the run starts from, if any

  std::string current;        // the file holding the current list
  std::string current_text;   // how messages name it
  std::string current_first;  // its first line
  bool current_is_temporary = false;
  int start_day = 0;   // the day of the list the run starts from
  int position = 0;    // days ahead of the starting list the current list is
  int new_day = 0;
  int64_t new_time = 0;  // the last write of the newest file the new list came from
  bool changed = false;
  int step = 0;          // the lists made so far: the next goes to temporary[step % 2]

  // A file under a list's or diff's name that cannot be used is passed over
  // with a warning; when nothing else is applied, the run ends with 12.
  std::vector<std::string> unusable;
  const Numbered* newest_full = nullptr;
  uint64_t old_nodes = 0;  // the old list's node entries, once counted
  std::vector<Numbered> diffs;
  const Numbered* last_diff = nullptr;
  std::vector<const Numbered*> unfit;
};

// The old list's spelling of the base name, which the lock file, the
// temporaries and the new list keep.
std::string OldSpelling(Session& session, const std::string& directory, const std::string& base) {
  std::vector<Numbered> found = session.FindNumbered(directory, base);
  std::vector<Numbered> named;
  for (const Numbered& list : found) {
    if (list.letter == 0) named.push_back(list);
  }
  if (const Numbered* newest = Newest(named)) return newest->leaf.substr(0, base.size());
  if (found.empty()) session.Fail(kErrFileNotFound, "finding", directory + base + ".nnn");
  return found.front().leaf.substr(0, base.size());
}

// The list named, its lock, and every copy of it here and in the --diffs
// directories. Once locked, the lists are looked for again: a run that
// ended meanwhile may have written a newer one.
void FindListsAndLock(Session& session, UpdateState& state) {
  const CommandLine& command = state.command;
  SplitListPath(command.list, &state.directory, &state.base);
  const std::string& directory = state.directory;
  const std::string& base = state.base;
  if (base.empty()) {
    session.Quit(kExitUsage, "no nodelist name in " + command.list + " (DIR/NODELIST)");
  }
  state.same_base = names::EqualsIgnoringCase(command.diff_name.base, base);
  state.list_skip = state.same_base ? command.diff_name.letter : 0;
  state.strict_exit = StrictExitCodesAsked(session.os());

  const std::string spelling = OldSpelling(session, directory, base);
  session.TakeLock(directory + spelling + ".$$L", command.list);
  state.places = SearchPlaces(session.os(), directory, base, command.diffs);
  SortLists(session, session.FindNumbered(directory, base), state.list_skip, &state.lists,
            &state.full_lists);
  // Elsewhere every copy is a full list that may replace the current one.
  for (size_t i = 1; i < state.places.size(); ++i) {
    for (Numbered list : session.FindNumbered(state.places[i].prefix, base)) {
      if (list.letter != 0 && list.letter == state.list_skip) continue;
      list.packing = session.Probe(list.name);
      state.full_lists.push_back(list);
    }
  }
  state.old_list = Newest(state.lists);
  if (state.old_list == nullptr && state.full_lists.empty()) {
    session.Fail(kErrFileNotFound, "finding", directory + base + ".nnn");
  }

  state.stem = directory + spelling;
  state.temporary[0] = state.stem + ".$$1";
  state.temporary[1] = state.stem + ".$$2";
  state.unpacked_diff = state.stem + ".$$3";
  if (const Numbered* old_list = state.old_list) {
    state.current = old_list->name;
    state.current_text = old_list->name;
    state.current_first = session.FirstLine(old_list->name);
    state.start_day = ParseDayNumber(state.current_first);
    if (state.start_day == 0) state.start_day = old_list->day;
  }
  state.new_day = state.start_day;
}

// Whether a list or diff can be used; one that cannot is warned of and
// noted.
bool Usable(Session& session, UpdateState& state, const Numbered& file,
            const std::string& member_base) {
  std::string problem = session.Unusable(file, member_base);
  if (problem.empty()) return true;
  session.Warn(file.name + ": " + problem);
  state.unusable.push_back(file.name);
  return false;
}

// The new current list, made in output: the list of day new_day, its first
// line first_line, from a file last written at source_time.
void MakeCurrent(UpdateState& state, const std::string& output, const std::string& first_line,
                 int64_t source_time) {
  state.current = output;
  state.current_text = "the new list of day " + DayExtension(state.new_day);
  state.current_first = first_line;
  state.current_is_temporary = true;
  state.new_time = source_time;
  state.changed = true;
  ++state.step;
}

// The newest usable full list that is newer than the current one, if any.
const Numbered* NewestFullList(Session& session, UpdateState& state) {
  const Numbered* newest_full = nullptr;
  std::string newest_full_first;
  for (const Numbered& list : state.full_lists) {
    if (!Usable(session, state, list, state.base)) continue;
    std::string first = session.FirstLineOf(list, state.base);
    const std::string& against = newest_full != nullptr ? newest_full_first : state.current_first;
    if ((newest_full == nullptr && state.old_list == nullptr) || NewerList(first, against)) {
      newest_full = &list;
      newest_full_first = first;
    }
  }
  return newest_full;
}

// A full list newer than the current one replaces it, as if a diff had
// made it: the newest such list is unpacked, verified and counted.
void TakeFullList(Session& session, UpdateState& state) {
  state.newest_full = NewestFullList(session, state);
  const Numbered* full = state.newest_full;
  if (full == nullptr) return;
  const std::string& output = state.temporary[state.step % 2];
  session.Say("unpacking " + full->name);
  ListCrc crc;
  NodeCounter nodes;
  session.Unpack(*full, state.base, output, &crc, &nodes);
  uint16_t stated = 0;
  if (!ParseStatedCrc(crc.first_line(), &stated) || stated != crc.crc()) {
    session.Quit(kExitCrcMismatch, "the list " + full->name + " holds does not verify: " +
                                       "computed CRC " + FormatCrc(crc.crc()) +
                                       "; nothing written");
  }
  if (const Numbered* old_list = state.old_list) {
    state.old_nodes = session.CountNodes(old_list->name);
    if (nodes.nodes() * 2 < state.old_nodes && !state.command.force) {
      session.Quit(kExitShortList,
                   "the list " + full->name + " holds " + std::to_string(nodes.nodes()) +
                       " nodes, less than half the " + std::to_string(state.old_nodes) + " of " +
                       old_list->name + " (a truncated download?); --force takes it; "
                       "nothing written");
    }
  }
  int day = ParseDayNumber(crc.first_line());
  if (day == 0) day = full->day;
  if (state.old_list == nullptr) state.start_day = day;
  state.position = DaysForward(state.start_day, day);
  state.new_day = day;
  session.Say("new list: day " + DayExtension(state.new_day) + ", " +
              std::to_string(nodes.nodes()) + " nodes, CRC " + FormatCrc(crc.crc()) +
              " verifies");
  MakeCurrent(state, output, crc.first_line(), full->write_time);
}

// The diffs of the days ahead, in every place searched, in order of their
// days; a BASE.Xnn diff's day is placed after the day of the list it names.
void FindDiffs(Session& session, UpdateState& state) {
  const DiffName& diff_name = state.command.diff_name;
  std::vector<Numbered> found_diffs;
  for (const Place& place : state.places) {
    for (Numbered& diff : session.FindNumbered(place.prefix, diff_name.base)) {
      found_diffs.push_back(diff);
    }
  }
  for (Numbered& diff : found_diffs) {
    if (diff_name.letter != 0 ? diff.letter != diff_name.letter : false) continue;
    if (state.same_base && diff_name.letter == 0) continue;
    diff.packing = session.Probe(diff.name);
    if (diff.letter != 0) {
      if (!Usable(session, state, diff, diff_name.base)) continue;
      int applies_to = ParseDayNumber(session.FirstLineOf(diff, diff_name.base));
      if (applies_to == 0) {
        session.Warn(diff.name + ": its first line has no day number");
        state.unusable.push_back(diff.name);
        continue;
      }
      diff.day = DayEndingIn(applies_to, diff.last_two);
    }
    diff.ahead = DaysForward(state.start_day, diff.day);
    if (diff.ahead >= 1 && diff.ahead <= kLookaheadDays) {
      if (diff.letter == 0 && !Usable(session, state, diff, diff_name.base)) continue;
      state.diffs.push_back(diff);
    }
  }
  std::stable_sort(state.diffs.begin(), state.diffs.end(),
                   [](const Numbered& a, const Numbered& b) { return a.ahead < b.ahead; });
}

// Ends the run on a diff that could not be applied, with what went wrong.
[[noreturn]] void StopApplying(Session& session, const UpdateState& state, const Numbered& diff,
                               const ApplyResult& result, const std::string& diff_file_name,
                               const std::string& output) {
  const std::string at_line = diff.name + " line " + std::to_string(result.diff_line) + ": ";
  switch (result.status) {
    case kExitDiffMismatch:
      session.Quit(result.status, diff.name + " does not fit " + state.current_text + ": " +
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
          session.Fail(result.status, "reading", state.current);
        case ApplyResult::Source::kDiff:
          session.Fail(result.status, "reading", diff_file_name);
        default:
          session.Fail(result.status, "writing", output);
      }
  }
}

// One diff applied to the current list, unpacked first when packed; the
// list it makes is the current one.
void ApplyOneDiff(Session& session, UpdateState& state, const Numbered& diff) {
  const std::string& diff_base = state.command.diff_name.base;
  std::string diff_file_name = diff.name;
  if (diff.packing != Packing::kPlain) {
    ListCrc ignored;
    NodeCounter also_ignored;
    session.Unpack(diff, diff_base, state.unpacked_diff, &ignored, &also_ignored);
    diff_file_name = state.unpacked_diff;
  }
  session.Say("applying " + diff.name + " to " + state.current_text);
  const std::string& output = state.temporary[state.step % 2];
  FileHandle old_file = session.OpenForReading(state.current);
  FileHandle diff_file = session.OpenForReading(diff_file_name);
  FileHandle out_file = session.CreateTemporary(output);
  FileSource old_source(session.os(), old_file);
  FileSource diff_source(session.os(), diff_file);
  FileSink out_sink(session.os(), out_file);
  LineReader old_lines(old_source);
  LineReader diff_lines(diff_source);
  ListWriter writer(out_sink);
  ApplyResult result = ApplyDiff(old_lines, diff_lines, writer);
  if (result.status != kExitOk) {
    StopApplying(session, state, diff, result, diff_file_name, output);
  }
  session.Commit(out_file, output);
  session.CloseFile(out_file);
  session.CloseFile(diff_file);
  session.CloseFile(old_file);
  if (state.current_is_temporary) session.DeleteTemporary(state.current);
  if (diff_file_name != diff.name) session.DeleteTemporary(diff_file_name);

  int day = ParseDayNumber(result.first_line);
  state.new_day = day != 0 ? day : diff.day;
  session.Say("new list: day " + DayExtension(state.new_day) + ", " +
              std::to_string(result.new_lines) + " lines, CRC " +
              FormatCrc(result.computed_crc) + " verifies");
  state.position = diff.ahead;
  state.last_diff = &diff;
  MakeCurrent(state, output, result.first_line, diff.write_time);
}

// Each diff ahead of the current list is applied in turn; one whose first
// line is not the current list's is put aside.
void ApplyDiffs(Session& session, UpdateState& state) {
  for (const Numbered& diff : state.diffs) {
    if (diff.ahead <= state.position) continue;
    if (session.FirstLineOf(diff, state.command.diff_name.base) != state.current_first) {
      state.unfit.push_back(&diff);
      continue;
    }
    ApplyOneDiff(session, state, diff);
  }
}

// What was made is checked before it is written: a diff put aside that lies
// ahead of the new list, a list that lost most of its nodes, or nothing
// made while some file could not be used, ends the run.
void CheckNewList(Session& session, UpdateState& state) {
  for (const Numbered* diff : state.unfit) {
    if (diff->ahead > state.position) {
      session.Quit(kExitDiffMismatch,
                   diff->name + " does not fit " + state.current_text + ": " +
                       WhatDoesNotFit(state.current_first, state.new_day, state.command.diff_name,
                                      *diff) +
                       "; nothing written");
    }
  }
  // A diff that empties the list, or most of it, is taken for a mistake
  // as a truncated full list is.
  const Numbered* old_list = state.old_list;
  if (state.last_diff != nullptr && old_list != nullptr) {
    if (state.newest_full == nullptr) state.old_nodes = session.CountNodes(old_list->name);
    const uint64_t new_nodes = session.CountNodes(state.current);
    if (new_nodes * 2 < state.old_nodes && !state.command.force) {
      session.Quit(kExitShortList,
                   "the list " + state.last_diff->name + " makes holds " +
                       std::to_string(new_nodes) + " nodes, less than half the " +
                       std::to_string(state.old_nodes) + " of " + old_list->name +
                       " (a damaged or mistaken diff?); --force takes it; nothing written");
    }
  }
  if (!state.changed && !state.unusable.empty()) {
    session.Quit(kExitRefusedArchive,
                 (old_list != nullptr ? old_list->name : state.command.list) +
                     " is not brought up to date: " +
                     (state.unusable.size() == 1 ? state.unusable.front()
                                                 : std::to_string(state.unusable.size()) +
                                                       " files") +
                     " could not be used; nothing written");
  }
}

// Offers list to the history (--history): with only_newer, recorded only
// when it is later than every list held. A failure ends the run with 40.
void Record(Session& session, UpdateState& state, const std::string& list, bool only_newer,
            const std::string& state_of_list) {
  std::string said;
  const Status recorded =
      state.recorder(session.os(), state.command.history, list, only_newer, &said);
  if (!recorded.ok()) {
    session.Quit(kExitHistoryFailed, recorded.message + "; " + list + " is " + state_of_list +
                                         ", not recorded in the history");
  }
  if (!said.empty()) session.Say(said);
}

// Nothing newer was found: the old list is up to date.
int SayUpToDate(Session& session, UpdateState& state) {
  const CommandLine& command = state.command;
  session.DropUnpacked();
  std::string searched;
  if (!command.diffs.empty()) {
    for (const Place& place : state.places) {
      searched += (searched.empty() ? " (searched " : ", ") + place.shown;
    }
    searched += ")";
  }
  session.Say(state.old_list->name + " is up to date" + searched);
  if (command.report) session.Say(Report(session, command, "", ""));
  // Up to date, yet perhaps never recorded: the run that made it may have
  // been killed before its record.
  if (!command.history.empty()) Record(session, state, state.old_list->name, true, "up to date");
  session.ReleaseLock();
  return state.strict_exit ? kExitNothingNew : kExitOk;
}

// The new list takes its name and its date, the old one goes with
// --remove-old, and the lock is let go.
void WriteNewList(Session& session, UpdateState& state) {
  const CommandLine& command = state.command;
  const Numbered* old_list = state.old_list;
  for (const Numbered* diff : state.unfit) {
    session.Say("passed over " + diff->name + ": its first line fits no list on the way");
  }
  state.new_name = state.stem + "." + DayExtension(state.new_day);
  const std::string& new_name = state.new_name;
  session.DropUnpacked();
  // With --history, the list the run started from first, while it is still
  // there, when it is later than the history's latest (a run killed after
  // its new list took its name and before the record left it so); a
  // history that cannot take it is told of by the new list's record.
  if (!command.history.empty() && old_list != nullptr) {
    std::string said;
    if (state.recorder(session.os(), command.history, old_list->name, true, &said).ok() &&
        !said.empty()) {
      session.Say(said);
    }
  }
  session.RenameTemporary(state.current, new_name);
  session.Say("wrote " + new_name);
  // Made before --remove-old can take the old list away.
  const std::string report =
      Report(session, command, old_list != nullptr ? old_list->name : "", new_name);

  if (command.remove_old && old_list != nullptr &&
      !names::EqualsIgnoringCase(old_list->leaf, new_name.substr(state.directory.size()))) {
    int error = session.os().Delete(old_list->name);
    if (error != kOk) session.Fail(error, "deleting", old_list->name);
    session.Say("removed " + old_list->name);
  }
  DateNewList(session, state.directory, state.base, new_name, state.new_time);
  if (command.report) session.Say(report);
  session.ReleaseLock();
}

// With --history, the new list in place is recorded in the history
// database; a failure leaves the list written and ends the run with its
// own code.
int RecordHistory(Session& session, UpdateState& state) {
  if (state.command.history.empty()) return kExitOk;
  Record(session, state, state.new_name, false, "written");
  return kExitOk;
}

int Update(Session& session, const CommandLine& command, const HistoryRecorder& recorder) {
  UpdateState state(command, recorder);
  FindListsAndLock(session, state);
  TakeFullList(session, state);
  FindDiffs(session, state);
  ApplyDiffs(session, state);
  CheckNewList(session, state);
  if (!state.changed) return SayUpToDate(session, state);
  WriteNewList(session, state);
  return RecordHistory(session, state);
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

int RunKelpieDiff(Platform& os, const std::vector<std::string>& args,
                  const HistoryRecorder& recorder) {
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
        if (!command.history.empty() && !recorder) {
          session.Quit(kExitUsage, "--history is not built into this program");
        }
        code = Update(session, command, recorder);
        break;
    }
  } catch (const Status& stop) {
    // The run ends here, its report made; the run log tells its words.
    code = stop.code;
    session.record.stop_words = stop.message;
  }
  session.CleanUp();
  LogOutcome(session, command, code);
  return code;
}

}  // namespace kelpie::nodediff
