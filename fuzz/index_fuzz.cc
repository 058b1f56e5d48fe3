// Fuzzes the reading of NLINDEX.SL2's header and table and of CONFIG.SL2's
// record: the whole program runs in-process (RunCompiler) on the test
// platform, which keeps the console to itself, over the real host layer in
// one scratch directory made once per process.
//
// Each input is run four times, each time in a directory laid out afresh:
//   A  the input is NLINDEX.SL2 in the current directory;
//   B  the input is CONFIG.SL2 in the directory RIVUV names (BBS), and a
//      good index waits in IDX for a record that names that directory;
// each with no arguments and with -F. Two small nodelists (NODELIST.001,
// REGION.017) are there for a table that names them.
//
// Any exit code is fine; what must hold after every run:
// - no crash, no sanitizer report, no leak;
// - the directory holds the same files as before: no work file, no
//   NLINDEX.BAR, nothing else left; every file but the index is unchanged;
// - the index is unchanged, or the run ended with 0 and it is a new index
//   that belongs to the old one: the same 12 header bytes; n entries, n
//   taken from the old header's FirstEntryOffset as (offset - 13) / 47;
//   length 13 + 47n + 12k; the flag 1 at 12 + 47n; each entry with a path
//   of 4 characters or fewer cleared to zeros, every other one keeping its
//   41 path bytes and holding its old extension or a new one of at most
//   3 characters; the node section
//   (byte 0 the nodelist number, in order of zone then net) followed by
//   the name section (byte 0 the number negated), at least one entry each,
//   every node entry also in the name section, every nodelist number one of
//   the table's kept entries, every rest within the largest file there;
// - standard error is empty, and the exit code one of the orderly ends
//   (0, 1, 3, 4, 5), or it holds exactly one line, the error stop's
//   "<program>: error <exit code> ...".
// Inputs whose record or table names a path from the root or through ".."
// are not run where they could reach files outside the scratch directory.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/run.h"
#include "format/bytes.h"
#include "format/config_layout.h"
#include "format/index_layout.h"
#include "fuzz/fuzz_util.h"
#include "platform/fault_platform.h"
#include "platform/platform.h"

namespace {

using kelpie::Build;
namespace layout = kelpie::index_layout;
namespace config_layout = kelpie::config_layout;
using kelpie::fuzz::Require;

constexpr int64_t kPool = int64_t{4} << 20;

// ---- Fixed files

const std::string kNodelist =
    ";A Example nodelist\r\n"
    "Zone,2,Europe_Zone,Somewhere,Jane_Roe,1-2-3,9600,CM\r\n"
    "Host,24,Some_Net,Town,John_Doe,1-2-4,9600,CM\r\n"
    ",1,Some_BBS,Town,Ann_Lee,1-2-5,9600,CM\r\n"
    "Pvt,2,Private,Town,Bob_Ray,-Unpublished-,300,\r\n";

const std::string kRegion =
    "Zone,1,North_Zone,Place,Zed_Zephyr,1-1-1,9600,CM\n"
    "Region,10,Region_Ten,Place,Amy_Ames,1-1-2,9600,CM\n"
    "Hub,100,Hub_BBS,Place,Ken_Kay,1-1-3,9600,CM\n"
    ",101,Leaf_BBS,Place,al_alder,1-1-4,9600,CM\n";

void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string Entry(const std::string& path, const std::string& extension) {
  std::string entry(layout::kTableEntrySize, '\0');
  entry[layout::kPathField] = static_cast<char>(path.size());
  entry.replace(layout::kPathField + 1, path.size(), path);
  entry[layout::kExtensionField] = static_cast<char>(extension.size());
  entry.replace(layout::kExtensionField + 1, extension.size(), extension);
  return entry;
}

// The good index that waits in IDX: both nodelists, as last compiled.
std::string GoodIndex() {
  std::string bytes = "SL2\x01";
  PutLe(&bytes, 13 + 47 * 2, 4);
  PutLe(&bytes, 0x07005AA5u, 4);
  bytes += Entry("NODELIST", "001") + Entry("REGION", "017");
  return bytes + "\x01";
}

// ---- Keeping to the scratch directory

// A DOS name that starts at a root or climbs could leave the directory.
bool StaysInside(const std::string& name) {
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
  return name.find("..") == std::string::npos;
}

bool TableStaysInside(const std::string& index) {
  if (index.size() < static_cast<size_t>(layout::kHeaderSize)) return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(index.data());
  kelpie::IndexHeaderFields header;
  if (!kelpie::DecodeIndexHeader(bytes, &header)) return true;
  const int32_t n = header.table_entries;
  for (int32_t k = 0; k < n && k < layout::kMaxTableEntries; ++k) {
    const size_t at = layout::kHeaderSize + static_cast<size_t>(k) * layout::kTableEntrySize;
    if (at + layout::kTableEntrySize > index.size()) break;
    if (!StaysInside(kelpie::EntryPath(bytes + at))) return false;
  }
  return true;
}

std::string ConfigIndexDir(const std::string& config) {
  if (config.size() < static_cast<size_t>(config_layout::kIndexDirRecord + 1)) return "";
  const uint8_t length = static_cast<uint8_t>(config[config_layout::kIndexDirRecord]);
  return config.substr(config_layout::kIndexDirRecord + 1,
                       std::min<int>(length, config_layout::kIndexDirMax));
}

// ---- The checks

using IndexEntry = std::array<uint8_t, layout::kIndexEntrySize>;

// largest_file: the size of the largest file a table entry could name.
void CheckNewIndex(const std::string& old_bytes, const std::string& new_bytes,
                   size_t largest_file) {
  const auto* old_index = reinterpret_cast<const uint8_t*>(old_bytes.data());
  const auto* new_index = reinterpret_cast<const uint8_t*>(new_bytes.data());
  Require(old_bytes.size() >= static_cast<size_t>(layout::kHeaderSize),
          "the old index had a header");
  kelpie::IndexHeaderFields header;
  Require(kelpie::DecodeIndexHeader(old_index, &header), "the old header gave a table");
  const int32_t n = header.table_entries;
  Require(n >= 1 && n <= layout::kMaxTableEntries, "a new index comes from a table of 1 to 255");
  const size_t entries_at =
      static_cast<size_t>(layout::kFirstEntryMinimum + layout::kTableEntrySize * n);
  Require(old_bytes.size() >= entries_at - 1, "the old index held its table");
  Require(new_bytes.size() >= entries_at && (new_bytes.size() - entries_at) % 12 == 0,
          "the new index is 13 + 47n + 12k bytes long");
  Require(std::memcmp(old_index, new_index, layout::kHeaderSize) == 0,
          "the new index has the old header");
  Require(new_index[entries_at - 1] == layout::kIndexFlag, "the flag follows the table");

  std::vector<bool> kept(static_cast<size_t>(n) + 1, false);
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* was = old_index + layout::kHeaderSize + k * layout::kTableEntrySize;
    const uint8_t* now = new_index + layout::kHeaderSize + k * layout::kTableEntrySize;
    if (was[layout::kPathField] <= 4) {
      for (int b = 0; b < layout::kTableEntrySize; ++b) {
        Require(now[b] == 0, "a short path is cleared");
      }
    } else {
      Require(std::memcmp(was, now, layout::kExtensionField) == 0, "a path is kept");
      Require(std::memcmp(was + layout::kExtensionField, now + layout::kExtensionField,
                          layout::kExtensionMax + 1) == 0 ||
                  now[layout::kExtensionField] <= layout::kExtensionMax,
              "the old extension, or one found of at most 3");
      kept[static_cast<size_t>(k) + 1] = true;
    }
  }

  const size_t count = (new_bytes.size() - entries_at) / 12;
  std::vector<IndexEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(entries[i].data(), new_index + entries_at + 12 * i, 12);
  }
  // With more than 127 nodelists the two sections' first bytes overlap,
  // and the split between them cannot be seen.
  if (n > 127) return;
  size_t split = 0;
  while (split < count && entries[split][0] <= 127) ++split;
  Require(split >= 1 && split < count, "a node section and a name section");
  std::vector<IndexEntry> by_number(entries.begin(), entries.begin() + static_cast<long>(split));
  std::vector<IndexEntry> by_name(entries.begin() + static_cast<long>(split), entries.end());
  Require(by_name.size() >= by_number.size(), "every node has a name entry");
  for (size_t i = 0; i < by_number.size(); ++i) {
    const IndexEntry& e = by_number[i];
    Require(e[0] >= 1 && e[0] <= n && kept[e[0]], "a node entry names a kept table entry");
    if (i > 0) {
      const IndexEntry& p = by_number[i - 1];
      const uint32_t key =
          static_cast<uint32_t>(kelpie::GetU16(&e[1])) << 16 | kelpie::GetU16(&e[3]);
      const uint32_t before =
          static_cast<uint32_t>(kelpie::GetU16(&p[1])) << 16 | kelpie::GetU16(&p[3]);
      Require(before <= key, "the node section is in zone and net order");
    }
  }
  for (IndexEntry& e : by_name) {
    e[0] = static_cast<uint8_t>(256 - e[0]);
    Require(e[0] >= 1 && e[0] <= n && kept[e[0]], "a name entry names a kept table entry");
    const int32_t offset = kelpie::GetI32(&e[8]);
    Require(offset >= 1 && static_cast<size_t>(offset) + e[7] <= largest_file,
            "a rest lies within a nodelist");
  }
  std::sort(by_number.begin(), by_number.end());
  std::sort(by_name.begin(), by_name.end());
  Require(std::includes(by_name.begin(), by_name.end(), by_number.begin(), by_number.end()),
          "every node entry is also in the name section");
}

void CheckRun(int exit_code, const std::string& err,
              const std::map<std::string, std::string>& before,
              const std::map<std::string, std::string>& after, const std::string& index_name,
              size_t largest_file) {
  // Warnings may come first; an error stop's report is the last line and
  // the only one of its kind.
  const std::string program(Build::kProgramName);
  const std::string warning = program + ": warning: ";
  Require(err.empty() || err.back() == '\n', "standard error holds whole lines");
  std::vector<std::string> lines;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    lines.push_back(err.substr(start, end - start));
    start = end + 1;
  }
  const bool reported = !lines.empty() && lines.back().compare(0, warning.size(), warning) != 0;
  for (size_t i = 0; i + (reported ? 1 : 0) < lines.size(); ++i) {
    Require(lines[i].compare(0, warning.size(), warning) == 0,
            "every line before the last is a warning");
  }
  if (!reported) {
    Require(exit_code == 0 || exit_code == 1 || exit_code == 3 || exit_code == 4 || exit_code == 5,
            "a silent end is an orderly one");
  } else {
    const std::string head = program + ": error " + std::to_string(exit_code) + " ";
    Require(lines.back().compare(0, head.size(), head) == 0, "the error line gives the exit code");
  }
  Require(before.size() == after.size(), "no file is left or lost");
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    Require(it != after.end(), "no file is left or lost");
    if (it->second == bytes) continue;
    Require(name == index_name, "only the index changes");
    Require(exit_code == 0 && !reported, "a new index only from a run that ends well");
    CheckNewIndex(bytes, it->second, largest_file);
  }
}

void RunOnce(const std::string& index_bytes, const std::string* config,
             const std::vector<std::string>& words) {
  const std::string& dir = kelpie::fuzz::Scratch();
  std::map<std::string, std::string> before = {{"NODELIST.001", kNodelist},
                                               {"REGION.017", kRegion}};
  std::string index_name = "NLINDEX.SL2";
  if (config != nullptr) {
    before["BBS/"] = "";
    before["BBS/CONFIG.SL2"] = *config;
    before["IDX/"] = "";
    index_name = "IDX/NLINDEX.SL2";
  }
  before[index_name] = index_bytes;
  kelpie::fuzz::LayOut(dir, before);

  std::map<std::string, std::string> env = {{"RIVUV", "BBS"}};
  kelpie::HostOptions options;
  options.profile = kelpie::BuildProfile();
  options.base_dir = dir;
  options.env = &env;
  std::unique_ptr<kelpie::Platform> host;
  Require(kelpie::MakeHostPlatform(options, &host) == 0, "the host platform starts");
  std::string err;
  int exit_code;
  {
    kelpie::FaultPlatform platform(host.get());
    platform.SetPoolBytes(kPool);
    exit_code = kelpie::RunCompiler(platform, words);
    err = platform.errors();
  }
  host.reset();  // closes whatever the run left open

  std::map<std::string, std::string> after;
  kelpie::fuzz::Snapshot(dir, &after);
  // A table entry whose newest copy is not found keeps its extension, and
  // so can name any file here as a nodelist: the index itself too.
  size_t largest = 0;
  for (const auto& [name, bytes] : before) largest = std::max(largest, bytes.size());
  CheckRun(exit_code, err, before, after, index_name, largest);
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::vector<std::string>> word_sets = {{}, {"-F"}};
  const bool table_inside = TableStaysInside(input);
  const bool dir_inside = StaysInside(ConfigIndexDir(input));
  if (!table_inside && !dir_inside) return -1;
  for (const auto& words : word_sets) {
    if (table_inside) RunOnce(input, nullptr, words);
    if (dir_inside) RunOnce(GoodIndex(), &input, words);
  }
  return 0;
}
