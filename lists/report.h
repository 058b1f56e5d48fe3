// What an update changed: the nodes of the old list and of the new one, each
// read once in file order and kept as a few bytes (address, a hash of the
// line, where the line starts), the two key lists sorted by address and
// merged. Only the lines of nodes added, removed or changed are read again,
// and each is written into the report at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodelist/line_walk.h"
#include "platform/platform.h"

namespace kelpie::nodediff {

// FNV-1a, 64 bits, of the bytes: the report tells lines of one address
// apart by it (a change goes unseen only when two different lines have the
// same length and the same hash), and the history a list's bytes.
uint64_t HashOf(const std::string& bytes);

// One node line of a list: 32 bytes. A node that stands twice in a list
// (one address in two places) is matched to the other list's lines of that
// address in file order, first with first and second with second; a line
// left over is added or removed.
struct NodeKey {
  uint16_t zone = 0, net = 0, node = 0;
  uint32_t length = 0;  // the line's length without its line end
  uint64_t hash = 0;    // of the line's bytes
  uint64_t offset = 0;  // where the line starts in its file
};

// The node lines of a list in file order, divided, split and given their
// addresses by the compile's walk of a list (nodelist/line_walk.h): a line
// the index holds, and a PVT, HOLD or DOWN line, which it leaves out, is a
// node; comments, empty lines and lines the split refuses are none. Lines
// before the first ZONE count in zone 0. Sorted by address, each address's
// lines in file order. Returns 0 or the read's DOS error.
int CollectNodeKeys(Platform& os, FileHandle file, std::vector<NodeKey>* keys);

// Steps walk over a whole line of a list (its first kLineMax bytes are
// split), start its offset: false for a line that is no node.
bool StepNodeLine(LineWalk& walk, const std::string& line, uint64_t start);

// The fields of a node line as a change names them: the first seven
// comma-separated ones, then the flags (everything after the seventh
// comma) as one, as CutLineFields cuts them; a short line gives empty
// fields.
constexpr size_t kFieldCount = 8;
extern const char* const kFieldNames[kFieldCount];
std::vector<std::string> LineFields(const std::string& line);

enum class ReportForm { kText, kJson };

// The nodes are written in the report's form as they are found, so that
// the report keeps nothing of a node beyond what it prints.
struct ListReport {
  ReportForm form = ReportForm::kText;
  int64_t added = 0, removed = 0, changed = 0;
  std::string nodes;  // a line per node (text), or the members of "nodes" (JSON)
};

// Compares the list in old_name with the one in new_name, in report->form.
// A changed node gives, for each field of its line that differs, the
// field's name (keyword, number, system, location, sysop, phone, speed,
// flags: everything after the speed), its old value and its new one.
// Returns 0 or a DOS error, with *failed the name of the file it failed on.
int CompareLists(Platform& os, const std::string& old_name, const std::string& new_name,
                 ListReport* report, std::string* failed);

// The whole report, its nodes taken over: text lines (the last with its
// LF), or one JSON object and a LF.
std::string FinishReport(ListReport* report);

}  // namespace kelpie::nodediff
