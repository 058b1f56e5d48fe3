// kelpieview: looks nodes up in a compiled NLINDEX.SL2 the way the BBS does,
// shows its layout, and checks it against its nodelists. It never creates,
// changes or deletes a file: every file is opened for reading only, through
// a guard (ReadOnlyPlatform) that refuses anything else.
//
// Command line (arguments as the shell passes them; a sysop name may hold
// blanks):
//
//   kelpieview [--index PATH] [--json]                 the summary
//   kelpieview [--index PATH] [--json] ZONE:NET/NODE   one node (ZONE:NET: its host)
//   kelpieview [--index PATH] [--json] --sysop NAME    every node of a sysop (a prefix)
//   kelpieview [--index PATH] [--json] --check         the whole index verified
//   kelpieview --help
//
// Without --index the index is found as kelpie finds it: NLINDEX.SL2 in the
// current directory, else through RIVUV and the directory named in
// CONFIG.SL2. Nodelist paths of the table are taken as they stand (relative
// ones from the current directory), a dot and the recorded extension added.
//
// Exit codes:
//   0   done: the summary, a node found, or --check found the index sound
//   1   a lookup found no node
//   2   --check found the index not sound (the problems are on standard
//       output); also DOS's "file not found", the index itself included
//   13  the index header is damaged (a lookup or the summary cannot go on)
//   87  a malformed command line (usage on standard error)
//   other: a file could not be read: its DOS error number (3 path not
//       found, 5 access denied, 100 a file ended too early, ...)
// Errors are one line on standard error, "kelpieview: ...".
//
// Output (lines end in LF; text from the files is written as it stands):
//
// Summary:
//   Index NLINDEX.SL2, 19595 bytes
//   FirstEntryOffset 107: 2 nodelists
//   Nodelist 1: NODELIST.362, HighestZone 6, present
//   Nodelist 2: (cleared)
//   Nodelist 3: OTHNET.362, HighestZone 50, missing
//   Node section: 812 entries from byte 107
//   Name section: 812 entries from byte 9851
//   Sections told apart by the sign of byte 0       (or: by walking the entries)
//   Length: 107 + 12 x 1624 = 19595, ok
// where the length line may instead read
//   Length: 107 + 12 x 1623 + 7 = 19590, 7 bytes after the last whole entry
//   Length: 100, shorter than FirstEntryOffset 107
//
// A node (a lookup prints one block per node, blocks separated by an empty
// line; --sysop in name-section order). Underscores of the system name, the
// location and the sysop name are shown as blanks:
//   2:24/1
//     Nodelist  1 NODELIST.362, rest at byte 123, 35 bytes
//     System    Some BBS
//     Location  Town
//     Sysop     Ann Lee
//     Phone     1-2-5
//     Speed     9600
//     Flags     CM
// No node found: nothing on standard output, "kelpieview: no node 2:24/9 in
// NLINDEX.SL2" (or "no sysop NAME ...") on standard error, exit code 1.
//
// --check: one line per problem, then the verdict:
//   problem: node section #2 and #3: 2:24/3 comes before 2:24/1
//   NLINDEX.SL2 is not sound: 1 problem
// or, for a sound index, only
//   NLINDEX.SL2 is sound: 812 entries by number, 812 by name, 2 nodelists
// A problem line is "problem: WHERE: WHAT", WHERE being "header", "flag",
// "length", "sections", "table entry K", "node section #I (Z:N/F)" or
// "name section #I (Z:N/F)" (I counted from 1 within its section), or for
// an order problem "node section #I and #J" / "name section #I and #J".
// It checks: the header (FirstEntryOffset 13 + 47 x n, n <= 255), the
// IndexFlag, the length (whole entries, the file at least FirstEntryOffset
// long), the split (a node section, not longer than the name section), byte
// 0 of every entry (the section's sign, a table entry that is not cleared),
// that each such nodelist exists, that every entry's rest begins right after
// the number field of a line of it, as the compiler counts offsets, with the
// rest of that line as its length and a number that agrees with the entry
// (the node, or for node 0 the net or zone), the zone, net, node order of
// the node section (a net listed again starts over at its header line), the
// name order of the name section (names read from the nodelists), and that
// both sections hold the same nodes, but for the nodes compiled before the
// first net, which stand in the name section only.
//
// --json writes one object on one line instead:
//   summary: {"index":NAME,"length":N,"first_entry_offset":N,
//     "nodelists":[{"number":K,"path":P,"extension":E,"file":F,
//       "highest_zone":Z,"present":B}, ...]   (a cleared slot: {"number":K,"cleared":true})
//     "flag":N,"node_section":{"offset":N,"entries":N},"name_section":{...},
//     "split":"sign"|"walk",["split_found":false,]"stray_bytes":N,"length_ok":B}
//   lookup:  {"query":Q,"nodes":[NODE, ...]}   (an empty list: exit code 1)
//     NODE = {"address":"2:24/1","zone":2,"net":24,"node":1,"nodelist":1,
//       "file":F,"rest_offset":N,"rest_length":N,"system":S,"location":S,
//       "sysop":S,"phone":S,"speed":S,"flags":S}
//   check:   {"index":NAME,"sound":B,"problems":[TEXT, ...],
//     "node_entries":N,"name_entries":N,"nodelists":N}
// Strings are JSON strings; a byte above 127 is written as \u0080..\u00ff,
// the byte's own value (nodelists are not UTF-8).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/platform.h"

namespace kelpie::view {

constexpr int kExitOk = 0;
constexpr int kExitNoNode = 1;
constexpr int kExitNotSound = 2;
constexpr int kExitIndexNotFound = kErrFileNotFound;
constexpr int kExitDamaged = kErrInvalidData;
constexpr int kExitUsage = kErrInvalidParameter;

// ---- The command line

struct Address {
  uint16_t zone = 0, net = 0, node = 0;
};
// "ZONE:NET/NODE" or "ZONE:NET" (node 0), each number 0 to 65535.
bool ParseAddress(const std::string& text, Address* address);
std::string FormatAddress(uint16_t zone, uint16_t net, uint16_t node);

enum class Action { kSummary, kAddress, kSysop, kCheck, kHelp };

struct ViewCommand {
  Action action = Action::kSummary;
  std::string index_path;  // --index; empty: found as kelpie finds it
  bool json = false;
  Address address;
  std::string sysop;
};

// False with a message for a malformed command line.
bool ParseViewCommand(const std::vector<std::string>& args, ViewCommand* command,
                      std::string* message);
extern const char kUsage[];

// ---- Reading the index

// One IndexEntry, decoded. nodelist is the table number k: byte 0 as it
// stands in the node section, negated back in the name section.
struct Entry {
  uint8_t byte0 = 0;
  uint8_t nodelist = 0;
  uint16_t zone = 0, net = 0, node = 0;
  uint8_t rest_length = 0;
  int32_t rest_offset = 0;
};
using EntryBytes = std::array<uint8_t, 12>;
Entry DecodeEntry(const uint8_t* bytes, bool name_section);

// The length of an open file, found with 1-byte reads at chosen offsets
// (an exponential then a binary search): about 2 log2(length) reads.
int64_t FileLength(Run& run, FileHandle file, const std::string& name);

// What the front of the index and its length say.
struct Layout {
  std::string name;  // the DOS name the index was opened by
  int64_t length = 0;
  int32_t first_entry_offset = 0;
  int32_t nodelist_count = 0;
  uint8_t flag = 0;
  int64_t entry_count = 0;  // whole entries after FirstEntryOffset: A + B
  int64_t stray_bytes = 0;  // bytes after the last whole entry
  int64_t node_count = 0;   // A
  int64_t name_count = 0;   // B
  bool split_by_sign = true;
  bool split_found = true;  // false: walking found no split that fits
  bool usable = false;      // header and table read; entries can be read
  std::vector<std::string> problems;  // of the header, flag and length
};

// The open index: its layout, its table (in run.index), and entry reads.
class IndexView {
 public:
  explicit IndexView(Run& run) : run_(run) {}
  ~IndexView();
  IndexView(const IndexView&) = delete;
  IndexView& operator=(const IndexView&) = delete;

  // Opens the index read-only, measures it, reads the header and the table,
  // and tells the sections apart. A header or length that does not allow
  // reading entries leaves layout().usable false, with the problems listed.
  void Open(const std::string& name);
  const Layout& layout() const { return layout_; }
  Run& run() { return run_; }

  // Entry i, counted from 0 at FirstEntryOffset: one seek and one read.
  EntryBytes ReadEntryBytes(int64_t i);
  Entry ReadEntry(int64_t i) { return DecodeEntry(ReadEntryBytes(i).data(), i >= layout_.node_count); }
  // Entries first .. first + count - 1, read in big pieces.
  std::vector<EntryBytes> ReadEntries(int64_t first, int64_t count);
  std::vector<EntryBytes> ReadAllEntries() { return ReadEntries(0, layout_.entry_count); }

  // The table: the number of entries, and the file of entry k (path, a dot,
  // extension), "" for a cleared slot (empty path) or k outside the table.
  int32_t nodelist_count() const { return layout_.nodelist_count; }
  std::string NodelistFile(int k);
  // The rest of an entry's line: RestLength bytes at RestOffset of its
  // nodelist (opened once, kept open). A read that comes short is error 100.
  std::string ReadRest(const Entry& entry);

 private:
  void Split();
  int64_t SplitBySign();
  void SplitByWalking();

  Run& run_;
  Layout layout_;
  FileHandle file_ = kNoFile;
  std::map<int, FileHandle> nodelists_;
};

// The sysop name of a rest of line as the index orders it: the third field
// of the rest as the line splitter gives it (upper case, underscores as
// blanks), cut to 25 characters.
std::string SortNameOfRest(const std::string& rest);
// A name typed by the user, made comparable the same way (25 characters).
std::string SortNameOfQuery(const std::string& query);
// A NodeRecord of the entry with that name, for NameKeyLess.
void MakeNameRecord(const Entry& entry, const std::string& name, uint8_t* record);

// ---- The forms

// The fields of a rest of line: system, location, sysop (underscores as
// blanks), phone, speed and flags (everything after the speed's comma).
struct RestFields {
  std::string system, location, sysop, phone, speed, flags;
};
RestFields SplitRest(const std::string& rest);

// A node found: its entry's position (from 0 at FirstEntryOffset), the
// entry, and the rest of its line.
struct FoundNode {
  int64_t position = 0;
  Entry entry;
  std::string rest;
};
// The nodes of the node section at that address: the stretch of its net
// found by binary search (about 2 log2(A) single-entry reads), then read in
// one piece, and one nodelist read per node found.
std::vector<FoundNode> FindAddress(IndexView& index, const Address& address);
// The nodes of the name section whose sort name begins with the query's,
// by binary search, each probe reading its entry and its rest of line.
std::vector<FoundNode> FindSysop(IndexView& index, const std::string& query);

struct CheckResult {
  std::vector<std::string> problems;
};
// Verifies the whole index against its nodelists.
CheckResult CheckIndex(IndexView& index);

// The whole program; args without the program name.
int RunKelpieView(Platform& platform, const std::vector<std::string>& args);

}  // namespace kelpie::view
