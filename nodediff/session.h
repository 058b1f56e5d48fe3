// A kelpiediff run: what it tells and the failure that stops it, the files
// it holds open, its temporaries and its lock, all let go by CleanUp; and
// what the files of lists and diffs hold, packed or not.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/crc.h"
#include "files/lines.h"
#include "files/packed.h"
#include "nodediff/outcome_log.h"
#include "platform/platform.h"
#include "platform/status.h"

namespace kelpie::nodediff {

constexpr uint32_t kReadBuffer = 64 * 1024;

struct Numbered {
  std::string name;  // as the program names it: directory prefix and file name
  std::string leaf;  // the file name as found
  int day = 0;
  uint32_t packed_time = 0;
  int64_t write_time = 0;  // the last write, nanoseconds since the epoch
  int ahead = 0;           // days ahead of the old list (diffs)
  Packing packing = Packing::kPlain;
  char letter = 0;  // BASE.Xnn: the letter; 0 for BASE.nnn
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

class Session {
 public:
  explicit Session(Platform& os) : os_(os) {}

  // Closes what is still open and deletes the temporary files. A failure
  // here is reported; the run's exit code stays the first failure's.
  void CleanUp();

  // One run at a time brings a list up to date: the run holds its lock
  // file (the list's base name with the extension $$L) under an exclusive
  // lock from before it creates anything until its new list has its name
  // and its temporary files are gone. A run that finds the lock held stops
  // at once, having written nothing.
  void TakeLock(const std::string& name, const std::string& list);

  // The lock file goes while it is still locked, so that no other run can
  // lock it in between; a failed delete is tried once more by CleanUp.
  void ReleaseLock();

  // Standard output. A reader that has gone (kelpiediff ... | head) wants
  // no more: nothing more is written and the run goes on to its own end
  // and exit code, with no word on standard error.
  void PrintLine(const std::string& line);

  // Every message to standard error: the diff and list text it quotes may
  // hold any byte, and the message stays one line of printable text.
  void Complain(const std::string& line);

  void Warn(const std::string& line) { Complain("warning: " + line); }

  void Report(int error, const std::string& operation, const std::string& name);

  [[noreturn]] void Fail(int error, const std::string& operation, const std::string& name);

  [[noreturn]] void StopRun(int code, const std::string& line);

  // What the run told, for its line in the run log.
  RunRecord record;

  FileHandle OpenForReading(const std::string& name);

  FileHandle CreateTemporary(const std::string& name);

  void CloseFile(FileHandle file);

  void Commit(FileHandle file, const std::string& name);

  void DeleteTemporary(const std::string& name);

  void RenameTemporary(const std::string& from, const std::string& to);

  // Empties and removes a directory an ARC archive was unpacked in; a
  // failure stops the run when stop is set, else it is only reported.
  bool RemovePrivate(const std::string& dir, bool stop);

  // The ARC archives' directories go before the new list takes its name.
  void DropUnpacked();

  static std::string InDirectory(const std::string& dir, const std::string& name);

  // What the file of a list or diff holds, packed or not.

  std::string FirstLine(const std::string& name);

  std::vector<Numbered> FindNumbered(const std::string& prefix, const std::string& base);

  // What the first bytes of a file say it is.
  Packing Probe(const std::string& name);

  // The first bytes of a source, as many as *bytes holds unless it ends
  // first.
  static int ReadFirst(ByteSource& source, std::vector<unsigned char>* bytes, uint32_t* got);

  // Why the list or diff a file holds cannot be used ("" when it may be): an
  // empty file or member, or a member that is itself an archive. An archive
  // that is refused outright stops the run, as FirstLineOf does.
  std::string Unusable(const Numbered& file, const std::string& member_base);

  [[noreturn]] void Refused(const std::string& name, PackedFile& packed, int error);

  // The first line of the nodelist or nodediff a file holds, packed or not.
  std::string FirstLineOf(const Numbered& file, const std::string& member_base);

  // Copies what a file holds, unpacked, to a new temporary file, keeping
  // its CRC and counting its node entries on the way.
  void Unpack(const Numbered& file, const std::string& member_base, const std::string& output,
              ListCrc* crc, NodeCounter* nodes);

  // The bytes a file holds, read through.
  uint64_t SizeOf(const std::string& name);

  // The node entries of a plain list.
  uint64_t CountNodes(const std::string& name);

  // An ARC archive is unpacked by the arc program, or nomarch, in a
  // directory of its own beside the list; its headers are checked first, so
  // that nothing with a directory part or beyond the size cap is unpacked.
  // Returns the name of the member's file, which stays until CleanUp.
  std::string UnpackArc(const Numbered& file, const std::string& member_base);

  // The member of an ARC archive to unpack, named BASE.nnn or BASE.Xnn, and
  // the size its header states; an archive that holds none, more than one,
  // or any member that may not be unpacked, is refused.
  ArcMember ArcMemberToUnpack(const Numbered& file, FileHandle in, const std::string& member_base,
                              uint64_t* archive_size);

  // The archive is copied into dir, so that the program is given a name of
  // ours and reads nothing but the copy.
  void CopyArchiveInto(const Numbered& file, FileHandle in, const std::string& dir);

  // Runs arc, or nomarch when there is no arc, on the copy in dir, the size
  // of what it writes limited; returns the program's name and its exit
  // status. When neither is installed, the run stops.
  std::string RunUnpacker(const Numbered& file, const std::string& dir, const ArcMember& member,
                          int* status);

  // The file the member was unpacked to, in any case of its name ("" when
  // there is none).
  std::string FindUnpacked(const std::string& dir, const std::string& member);

  // What the program wrote must be what the header stated, and the program
  // must have ended well.
  void CheckUnpacked(const Numbered& file, const ArcMember& member, const std::string& unpacked,
                     const std::string& program, int status);

  [[noreturn]] void NoUnpacker(const std::string& name);

  Platform& os() { return os_; }

 private:
  void Forget(const std::string& name);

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

}  // namespace kelpie::nodediff
