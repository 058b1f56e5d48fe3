/*
 * Builds nodelist text together with the records a compile should find in it, and turns those
 * records into the index bytes and console transcript to compare with. The same compiler can be
 * run as a separate program, inside the test process with faults and a bounded pool, or piece by
 * piece through a harness that owns the run's state. The expectations are worked out here on their
 * own, so a change to sort order, entry layout or transcript in the program has to be matched in
 * these helpers.
 */
#include "tests/bbs_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "builds/build.h"
#include "driver/command_line.h"
#include "driver/run.h"

namespace kelpie::test {

namespace {

// Every test of this binary sees file times in UTC.
const bool kUtc = [] {
  // Runs during static initialization, before main; tzset makes the C library take up the new
  // value.
  setenv("TZ", "UTC", 1);
  tzset();
  return true;
}();

}  // namespace

// Gives the name as it is sorted: "Sys,Town,Ann_Lee,555" yields "ANN LEE". With fewer than two
// commas there is no third field and the name is empty. Only ASCII letters are folded; other bytes
// stay as they are.
std::string SortName(const std::string& rest) {
  // rest is system,location,sysop,...: the sysop is its third field.
  size_t start = 0;
  for (int field = 0; field < 2; ++field) {
    size_t comma = rest.find(',', start);
    if (comma == std::string::npos) return "";
    start = comma + 1;
  }
  size_t end = rest.find(',', start);
  std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '_') c = ' ';
  }
  // A work record has room for 25 characters, so names that differ only after that compare equal.
  if (name.size() > 25) name.resize(25);
  return name;
}

// Adds a line that expects no node, yet moves the offsets of the nodes added after it.
NodelistText& NodelistText::Other(const std::string& line) {
  text_ += line + line_end_;
  return *this;
}

// Unlike Other, adds no line end, so a test can write broken or unfinished lines.
NodelistText& NodelistText::Raw(const std::string& bytes) {
  text_ += bytes;
  return *this;
}

// Zone, net and node are the caller's word for what the compiler should conclude; they are not
// read from the line.
NodelistText& NodelistText::Node(const std::string& keyword, const std::string& number,
                                 const std::string& rest, uint16_t zone, uint16_t net,
                                 uint16_t node, bool in_net) {
  ExpectedNode expected;
  expected.nodelist = number_;
  expected.zone = zone;
  expected.net = net;
  expected.node = node;
  // Taken before the line is appended, while text_.size() is still the line's start. For "Pvt" and
  // "12" at the start of the text it is 0 + 3 + 1 + 2 + 1 = 7, the first byte after the second
  // comma.
  expected.rest_offset =
      static_cast<int32_t>(text_.size() + keyword.size() + 1 + number.size() + 1);
  expected.rest_length = static_cast<uint8_t>(rest.size());
  expected.name = SortName(rest);
  expected.in_net = in_net;
  nodes_.push_back(expected);
  text_ += keyword + "," + number + "," + rest + line_end_;
  return *this;
}

// Twelve bytes, little-endian. The name section stores the nodelist number negated in a byte:
// nodelist 1 becomes 255, 2 becomes 254.
std::string EntryBytes(const ExpectedNode& node, bool name_section) {
  std::string bytes;
  bytes.push_back(static_cast<char>(name_section ? (256 - node.nodelist) & 0xFF : node.nodelist));
  PutLe(&bytes, node.zone, 2);
  PutLe(&bytes, node.net, 2);
  PutLe(&bytes, node.node, 2);
  bytes.push_back(static_cast<char>(node.rest_length));
  PutLe(&bytes, static_cast<uint32_t>(node.rest_offset), 4);
  return bytes;
}

// The number section holds only nodes with in_net set, the name section every node. Both sorts are
// stable, so nodes with equal keys keep the order they were given in.
std::string ExpectedSections(const std::vector<ExpectedNode>& nodes) {
  std::vector<ExpectedNode> by_number;
  for (const ExpectedNode& n : nodes) {
    if (n.in_net) by_number.push_back(n);
  }
  std::stable_sort(by_number.begin(), by_number.end(), [](const auto& a, const auto& b) {
    return std::tie(a.zone, a.net, a.node) < std::tie(b.zone, b.net, b.node);
  });
  std::vector<ExpectedNode> by_name(nodes);
  std::stable_sort(by_name.begin(), by_name.end(), [](const auto& a, const auto& b) {
    // std::string compares bytes as unsigned, so names starting above 127 come after the ASCII
    // ones, the same order NameProgress walks.
    return std::tie(a.name, a.zone, a.net, a.node) < std::tie(b.name, b.zone, b.net, b.node);
  });
  std::string bytes;
  for (const ExpectedNode& n : by_number) bytes += EntryBytes(n, false);
  for (const ExpectedNode& n : by_name) bytes += EntryBytes(n, true);
  return bytes;
}

std::string Banner() {
  return std::string(Build::kTitle) +
         " - nodelist index compiler, by the Kelpie Index developers\r\n"
         "Free for every sysop to use and share. No warranty of any kind.\r\n"
         "\r\n";
}

std::string UpToDateLine() {
  return "Nodelist index is up to date. Use -F to force recompilation.\r\n";
}

// Each zone erases the five columns before it and is right-aligned in them: zone 2 is five
// backspaces, then four blanks and "2". The line is left without a line end.
std::string ReadingLine(const std::string& name, const std::vector<int64_t>& zones) {
  std::string line = "Reading " + name + "... Zone      ";
  for (int64_t zone : zones) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%5lld", static_cast<long long>(zone));
    line += std::string("\b\b\b\b\b") + shown;
  }
  return line;
}

// One letter and a backspace for each distinct first byte, in ascending order however many nodes
// share it; an empty name counts as byte 0.
std::string NameProgress(const std::vector<ExpectedNode>& nodes) {
  bool seen[256] = {};
  for (const ExpectedNode& n : nodes)
    seen[n.name.empty() ? 0 : static_cast<uint8_t>(n.name[0])] = true;
  std::string progress;
  for (int letter = 0; letter < 256; ++letter) {
    if (seen[letter]) {
      progress.push_back(static_cast<char>(letter));
      progress.push_back('\b');
    }
  }
  return progress;
}

// The node total includes nodes outside the number section; the net count comes from the caller,
// as it is not derived from the nodes.
std::string SortingAndTotals(const std::vector<ExpectedNode>& nodes, int nets) {
  char totals[96];
  std::snprintf(totals, sizeof totals, "%5zu nodes processed\r\n%5d nets processed\r\n",
                nodes.size(), nets);
  return "Sorting by node number...\r\nSorting by sysop name... " + NameProgress(nodes) +
         "\r\n\r\n" + totals;
}

// Gives the same name for the same i: 1 gives "Hal_Sysop_37", 26 gives "Bob_Sysop_962". At 17
// characters or fewer, no name is cut by SortName. A negative i would index outside kGiven.
std::string FixtureName(int i) {
  static const char* const kGiven[] = {
      "Ann", "Bob", "Cid", "Dee", "Eve", "Fay", "Gus", "Hal", "Ivy", "Jon", "Kim", "Lou", "Mae",
      "Ned", "Ona", "Pat", "Quy", "Ray", "Sue", "Tom", "Uma", "Val", "Wes", "Xan", "Yul", "Zoe"};
  // Spread over the letters, but not in compile order, so sorting shows.
  int g = (i * 7 + i / 26) % 26;
  return std::string(kGiven[g]) + "_Sysop_" + std::to_string(i * 37 % 1000003);
}

Bbs::Bbs() = default;

// An mtime of 0 means the file keeps the time it got when written.
void Bbs::Write(const std::string& relative, const std::string& bytes, int64_t mtime) {
  std::string path = Path(relative);
  size_t slash = path.rfind('/');
  MakeDir(path.substr(0, slash));
  WriteFile(path, bytes);
  if (mtime != 0) SetMtime(path, mtime);
}

// Starts the built program as its own process, with cwd taken relative to the fixture's directory.
RunResult Bbs::Run(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& cwd,
                   int64_t file_size_limit) const {
  return RunProgramIn(Path(cwd), KELPIE_PROGRAM, args, env, file_size_limit);
}

// Calls RunCompiler in this process, which is what lets a test inject faults, bound the pool and
// log operations.
RunResult Bbs::RunInProcess(const std::vector<std::string>& args, const std::vector<Fault>& faults,
                            int64_t pool_bytes, const std::map<std::string, std::string>& env,
                            std::vector<LoggedOp>* log) const {
  return RunInProcessIn(dir(), BuildProfile(), RunCompiler, args, faults, pool_bytes, env, log);
}

// Each layer refers to the one before it, the run to the fault platform and that to the host, so
// they are built in this order and the pool is sized before the run exists.
RunHarness::RunHarness(int64_t pool_bytes) {
  host_ = MakeTestHost(root_.path(), &env_, -2, BuildProfile());
  faults_ = std::make_unique<FaultPlatform>(host_.get());
  faults_->SetPoolBytes(pool_bytes);
  run_ = std::make_unique<Run>(*faults_);
}

RunHarness::~RunHarness() {
  if (run_->work.file != kNoFile) faults_->Close(run_->work.file);
  if (run_->index.new_index != kNoFile) faults_->Close(run_->index.new_index);
  if (run_->compile.nodelist_file != kNoFile) faults_->Close(run_->compile.nodelist_file);
  // Destroying the run gives back its reservations, so it must go while the platform it refers to
  // is still alive.
  run_.reset();
}

void RunHarness::PrepareCompile(const std::vector<TableSpec>& table) {
  for (const TableSpec& entry : table) {
    std::string bytes = TableEntryBytes(entry);
    table_.insert(table_.end(), bytes.begin(), bytes.end());
  }
  Run& run = *run_;
  run.index.NodelistCount = static_cast<int32_t>(table.size());
  // Taken only after the last insert, since a growing vector may move its bytes and leave the run
  // with a stale pointer.
  run.index.NodelistTable = table_.data();
  if (!ReserveWorkingMemory(run)) throw std::runtime_error("pool too small");
  // Needs the block that ReserveWorkingMemory has just set aside.
  StartLetterChain(run.chain, run.memory.first_chain_block);
  CreateWorkFile(run, run.work);
}

void RunHarness::WriteNodelist(const std::string& name, const std::string& text) {
  WriteFile(Path(name), text);
}

// Reads the file on disk, so records still in the WorkBuffer do not show until FlushWork. A tail
// shorter than one record is ignored.
std::vector<NodeFields> RunHarness::WorkRecords() const {
  const std::string bytes = ReadFile(Path("NLINDEX.FOO"));
  std::vector<NodeFields> records;
  for (size_t at = 0; at + 38 <= bytes.size(); at += 38) {
    records.push_back(DecodeWorkRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  }
  return records;
}

std::tuple<uint16_t, uint16_t, uint16_t, int32_t> RunHarness::Net(int n) {
  const uint8_t* entry = NetEntryAt(run_->compile, n);
  return {GetU16(entry), GetU16(entry + 2), GetU16(entry + 4), GetI32(entry + 6)};
}

// Leaves exactly free_bytes free whatever is reserved: with 200000 bytes in use, 65519 makes the
// pool 265519, one byte too few for another letter block. The large probe size is there only to
// measure what is in use.
void RunHarness::SetFreeMemory(int64_t free_bytes) {
  // The pool keeps its charges; only its size moves.
  const int64_t probe = int64_t{1} << 30;
  faults_->SetPoolBytes(probe);
  const int64_t in_use = probe - faults_->FreeMemory();
  faults_->SetPoolBytes(in_use + free_bytes);
}

}  // namespace kelpie::test
