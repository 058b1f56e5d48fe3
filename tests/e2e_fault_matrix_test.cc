// Every operation of a representative compile fails in turn, once each, and
// every allocation meets a pool just too small for it. Whatever fails, the
// exit code and message are the ones that failure has, and NLINDEX.SL2 is
// byte for byte the old index or the complete new one.
//
// Every case's whole outcome (exit code, console bytes, error lines, every
// file left in the BBS directory) is also held against the outcome recorded
// in tests/golden/, so that a change meant to alter nothing is shown to
// alter nothing. KELPIE_RECORD_GOLDEN=1 writes the records anew.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "builds/build.h"
#include "gtest/gtest.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

const int64_t kNewer = UtcSeconds(2026, 11, 2, 12, 0, 0);
const std::string kWriteError = "\r\nError 101 writing file (not enough disk space?)\a\r\n";

// Two nodelists, the index found through RIVUV and CONFIG.SL2, the run in a
// work directory of its own.
struct Scene {
  NodelistText first{1}, second{2};
  std::string old_index;
  std::map<std::string, std::string> env;

  explicit Scene(int nodes) {
    // Enough nodes for several flushes of every buffer and, with the pool
    // below, several letter groups in the name pass.
    auto fill = [](NodelistText& text, int count, uint16_t zone) {
      text.Other(";A list");
      text.Node("Zone", std::to_string(zone), "Z,T," + FixtureName(zone) + ",1,2,3", zone, zone, 0);
      uint16_t net = 100;
      for (int made = 1; made < count; ++net) {
        text.Node("Host", std::to_string(net), "N,T," + FixtureName(made * 3) + ",1,2,3", zone, net,
                  0);
        ++made;
        for (int node = 1; node < 400 && made < count; ++node, ++made) {
          text.Node("", std::to_string(node), "B,T," + FixtureName(made * 3 + zone) + ",1,2,3,XA",
                    zone, net, static_cast<uint16_t>(node));
        }
      }
    };
    fill(first, nodes / 2, 1);
    fill(second, nodes - nodes / 2, 2);
    old_index = IndexBytes({{"C:\\NL\\WORLD", "001"}, {"C:\\NL\\OTHER", "001"}});
  }

  void LayOut(const Bbs& bbs, bool with_first = true, bool with_second = true) {
    Bbs& b = const_cast<Bbs&>(bbs);
    b.Write("HOME/CONFIG.SL2", ConfigBytes("C:\\IDX\\"));
    b.Write("IDX/NLINDEX.SL2", old_index);
    if (with_first) b.Write("NL/WORLD.123", first.text(), kNewer);
    if (with_second) b.Write("NL/OTHER.123", second.text(), kNewer);
    MakeDir(b.Path("WORK"));
    env = {{"RIVUV", "C:\\HOME"}, {"KELPIE_DRIVE_C", bbs.dir()}};
  }
};

// One BBS laid out for one run of the program in this process.
struct World {
  Bbs bbs;
  Scene& scene;
  explicit World(Scene& s, bool with_first = true, bool with_second = true) : scene(s) {
    scene.LayOut(bbs, with_first, with_second);
  }
  RunResult Run(const std::vector<Fault>& faults, int64_t pool,
                std::vector<LoggedOp>* log = nullptr) {
    return bbs.RunInProcess({}, faults, pool, scene.env, log);
  }
  std::string Index() const { return bbs.Read("IDX/NLINDEX.SL2"); }
  bool Leftover(const std::string& name) const {
    return bbs.Exists(name) || bbs.Exists("IDX/" + name);
  }
};

// Stands for the run's own scratch directory in every record.
const char* const kDirToken = "<BBS>";

// The outcomes of one test's cases, in the order they ran, each a list of
// lines under its case's description; read from and written to a file of
// the source tree.
class GoldenRecords {
 public:
  explicit GoldenRecords(const std::string& test)
      : path_(std::string(KELPIE_GOLDEN_DIR) + "/fault_matrix_" + Build::kProgramName + "_" + test +
              ".txt") {}

  void Add(const std::string& description, std::vector<std::string> lines) {
    cases_.emplace_back(description, std::move(lines));
  }
  size_t size() const { return cases_.size(); }

  // Compares the cases run with the recorded ones, or records them when
  // asked to with KELPIE_RECORD_GOLDEN=1. A missing record fails: a record
  // that wrote itself would compare a run with itself. Call once, after
  // every case.
  void Finish(bool run_failed) {
    const char* record = std::getenv("KELPIE_RECORD_GOLDEN");
    const bool asked = record != nullptr && std::string(record) == "1";
    if (asked) {
      if (run_failed) {
        ADD_FAILURE() << "not recording " << path_ << ": the run itself failed";
        return;
      }
      Write();
      std::cout << "[ golden   ] recorded " << cases_.size() << " cases in " << path_ << "\n";
      return;
    }
    if (!std::filesystem::exists(path_)) {
      ADD_FAILURE() << "no record " << path_ << " to compare the " << cases_.size()
                    << " cases with; KELPIE_RECORD_GOLDEN=1 records it";
      return;
    }
    if (run_failed) return;  // a run cut short has no complete outcome to compare
    Compare(Read());
  }

 private:
  using Case = std::pair<std::string, std::vector<std::string>>;

  void Write() const {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << "# The fault matrix's outcomes for " << Build::kProgramName
        << ", one record per case:\n"
           "# the fault, then exit code, console (length, FNV-1a 64, last bytes), error lines and\n"
           "# every file left (path, length, FNV-1a 64). Written by e2e_fault_matrix_test.cc with\n"
           "# KELPIE_RECORD_GOLDEN=1; \""
        << kDirToken << "\" stands for the run's directory.\n";
    for (const Case& c : cases_) {
      out << "\ncase " << c.first << "\n";
      for (const std::string& line : c.second) out << "  " << line << "\n";
    }
    if (!out) ADD_FAILURE() << "cannot write " << path_;
  }

  std::vector<Case> Read() const {
    std::vector<Case> cases;
    std::istringstream in(ReadFile(path_));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("case ", 0) == 0) {
        cases.emplace_back(line.substr(5), std::vector<std::string>());
      } else if (line.rfind("  ", 0) == 0 && !cases.empty()) {
        cases.back().second.push_back(line.substr(2));
      }
    }
    return cases;
  }

  void Compare(const std::vector<Case>& recorded) const {
    std::map<std::string, const std::vector<std::string>*> by_description;
    for (const Case& c : recorded) by_description[c.first] = &c.second;
    std::set<std::string> seen;
    int differing = 0;
    for (const Case& c : cases_) {
      seen.insert(c.first);
      auto it = by_description.find(c.first);
      if (it == by_description.end()) {
        ADD_FAILURE() << "case " << c.first << ": not in " << path_;
        ++differing;
        continue;
      }
      const std::vector<std::string>& was = *it->second;
      if (was == c.second) continue;
      ++differing;
      std::ostringstream report;
      report << "case " << c.first << " differs from " << path_ << " (- recorded, + now):\n";
      for (const std::string& line : was) {
        if (std::find(c.second.begin(), c.second.end(), line) == c.second.end())
          report << "  - " << line << "\n";
      }
      for (const std::string& line : c.second) {
        if (std::find(was.begin(), was.end(), line) == was.end()) report << "  + " << line << "\n";
      }
      ADD_FAILURE() << report.str();
    }
    for (const Case& c : recorded) {
      if (!seen.count(c.first)) {
        ADD_FAILURE() << "case " << c.first << ": recorded in " << path_ << " but not run";
        ++differing;
      }
    }
    // Same cases, same outcomes: then they must also have come in the same order.
    if (differing == 0 && recorded.size() == cases_.size()) {
      for (size_t i = 0; i < cases_.size(); ++i) {
        if (recorded[i].first != cases_[i].first) {
          ADD_FAILURE() << "case " << i + 1 << " is " << cases_[i].first << ", recorded as "
                        << recorded[i].first;
          break;
        }
      }
    }
    std::cout << "[ golden   ] " << cases_.size() << " cases compared with " << path_ << ", "
              << differing << " differ\n";
  }

 private:
  std::string path_;
  std::vector<Case> cases_;
};

uint64_t Fnv1a64(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Bytes on one line, in quotes: printable ASCII as it is, the rest escaped.
std::string Escaped(const std::string& bytes) {
  std::string shown = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '\\':
        shown += "\\\\";
        break;
      case '"':
        shown += "\\\"";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\a':
        shown += "\\a";
        break;
      case '\b':
        shown += "\\b";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char escaped[5];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
          shown += escaped;
        } else {
          shown += static_cast<char>(c);
        }
    }
  }
  return shown + "\"";
}

std::string WithoutDir(std::string text, const std::string& dir) {
  for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
    text.replace(at, dir.size(), kDirToken);
    at += std::string(kDirToken).size();
  }
  return text;
}

// Everything a run gave and left: exit code, console, error lines, and every
// file and directory under the BBS directory with its length and hash.
std::vector<std::string> Outcome(const Bbs& bbs, const RunResult& r) {
  const std::string out = WithoutDir(r.out, bbs.dir());
  const size_t tail = std::min<size_t>(out.size(), 160);
  std::vector<std::string> lines = {
      "exit " + std::to_string(r.exit_code),
      "stdout " + std::to_string(out.size()) + " " + Hex64(Fnv1a64(out)) + " ends " +
          Escaped(out.substr(out.size() - tail)),
      "stderr " + Escaped(WithoutDir(r.err, bbs.dir())),
  };
  std::map<std::string, std::string> files;  // by path, so in a fixed order
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(bbs.dir())) {
    const std::string relative = fs::relative(entry.path(), bbs.dir()).generic_string();
    if (entry.is_symlink()) {
      files[relative] = "link " + relative;
    } else if (entry.is_directory()) {
      files[relative] = "dir " + relative + "/";
    } else {
      const std::string bytes = ReadFile(entry.path().string());
      files[relative] =
          "file " + relative + " " + std::to_string(bytes.size()) + " " + Hex64(Fnv1a64(bytes));
    }
  }
  for (const auto& [path, line] : files) lines.push_back(line);
  return lines;
}

// The operations a run made: how many of each kind on each file, then all
// of them, in order and with their amounts, as a count and a hash.
std::vector<std::string> OpsLines(const std::vector<LoggedOp>& log, const std::string& dir) {
  std::map<std::string, int> counts;
  std::string all;
  for (const LoggedOp& op : log) {
    const std::string name = WithoutDir(op.name, dir);
    counts[std::string(FileOpName(op.op)) + " " + name]++;
    // A set time's amount is the time set, which comes from the clock: the
    // records hold no time.
    const int64_t amount = op.op == FileOp::kSetTime ? 0 : op.amount;
    all += std::string(FileOpName(op.op)) + " " + name + " #" + std::to_string(op.nth) + " " +
           std::to_string(amount) + "\n";
  }
  std::vector<std::string> lines;
  for (const auto& [what, count] : counts)
    lines.push_back("ops " + what + " x" + std::to_string(count));
  lines.push_back("ops in order " + std::to_string(log.size()) + " " + Hex64(Fnv1a64(all)));
  return lines;
}

std::string FinalName(const std::string& name) {
  size_t cut = name.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  std::transform(last.begin(), last.end(), last.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return last;
}

class FaultMatrix : public ::testing::Test {
 protected:
  static constexpr int kNodes = std::max(5600, 3 * Build::kWorkCapacity);
  // The working memory, the table and a little: the name pass then has
  // about the WorkBuffer's memory, several letter groups.
  static int64_t Pool() { return Build::kWorkingMemory + 2 * 48 + 4096; }
};

TEST_F(FaultMatrix, EveryOperationFailsOnce) {
  Scene scene(kNodes);
  GoldenRecords golden("operations");
  std::vector<LoggedOp> log;
  std::string new_index, without_first, without_second;
  {
    World clean(scene);
    RunResult r = clean.Run({}, Pool(), &log);
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    new_index = clean.Index();
    ASSERT_NE(new_index, scene.old_index);
    std::vector<std::string> outcome = Outcome(clean.bbs, r);
    for (const std::string& line : OpsLines(log, clean.bbs.dir())) outcome.push_back(line);
    golden.Add("no fault", outcome);
  }
  {
    World w(scene, false, true);
    ASSERT_EQ(w.Run({}, Pool()).exit_code, 0);
    without_first = w.Index();
  }
  // A nodelist that is there but cannot be opened still had its newest copy
  // recorded; one that is missing keeps the extension it had.
  auto recorded = [](std::string index, int k) {
    index.replace(12 + 47 * (k - 1) + 41, 4,
                  "\x03"
                  "123");
    return index;
  };
  without_first = recorded(without_first, 1);
  {
    World w(scene, true, false);
    ASSERT_EQ(w.Run({}, Pool()).exit_code, 0);
    without_second = recorded(w.Index(), 2);
  }

  // The operations of the run, as the test platform saw them.
  std::map<std::string, int> counted;
  int writes_to_new_index = 0;
  for (const LoggedOp& op : log) {
    counted[std::string(FileOpName(op.op)) + " " + FinalName(op.name)]++;
    if (op.op == FileOp::kWrite && FinalName(op.name) == "NLINDEX.BAR") ++writes_to_new_index;
  }
  ASSERT_GE(counted["write NLINDEX.FOO"], 3) << "several flushes of the WorkBuffer";
  ASSERT_GE(writes_to_new_index, 3 + 3) << "several flushes of the OutputBuffer";

  int injected = 0;
  for (const LoggedOp& op : log) {
    if (op.op == FileOp::kAllocate) continue;  // the pool sweep below
    const std::string file = FinalName(op.name);
    // The name pass reads the work file a record or a run of records at a
    // time, thousands of reads: past the first forty, every fiftieth read
    // and seek stands for the rest.
    if ((op.op == FileOp::kRead || op.op == FileOp::kSeek) && file == "NLINDEX.FOO" &&
        op.nth > 40 && op.nth % 50 != 0) {
      continue;
    }
    SCOPED_TRACE(std::string(FileOpName(op.op)) + " " + op.name + " #" + std::to_string(op.nth));
    Fault fault;
    fault.op = op.op;
    fault.name = op.op == FileOp::kConsole ? "CON" : op.name;
    fault.nth = op.nth;
    fault.error = 31;
    fault.short_write = op.op == FileOp::kWrite;
    World w(scene);
    RunResult r = w.Run({fault}, Pool());
    ++injected;
    golden.Add(std::string(FileOpName(op.op)) + " " + WithoutDir(fault.name, w.bbs.dir()) + " #" +
                   std::to_string(op.nth) + " error " + std::to_string(fault.error) +
                   (fault.short_write ? " short write" : ""),
               Outcome(w.bbs, r));
    const std::string index = w.Index();
    ASSERT_FALSE(index.empty()) << "never without an index";
    if (HasFailure()) break;

    if (op.op == FileOp::kOpen && (file == "WORLD.123" || file == "OTHER.123")) {
      // A nodelist that cannot be opened is reported and passed over.
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_NE(r.out.find(" not found\a\r\n"), std::string::npos);
      EXPECT_TRUE(index == (file == "WORLD.123" ? without_first : without_second));
      EXPECT_FALSE(w.Leftover("NLINDEX.FOO"));
      continue;
    }
    if (op.op == FileOp::kWrite && file == "NLINDEX.FOO") {
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.out.substr(r.out.size() - kWriteError.size()), kWriteError);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(index == scene.old_index);
      EXPECT_FALSE(w.Leftover("NLINDEX.FOO"));
      EXPECT_FALSE(w.Leftover("NLINDEX.BAR"));
      continue;
    }
    if (op.op == FileOp::kWrite && file == "NLINDEX.BAR" && op.nth > 3) {
      // A flush of the OutputBuffer: the new file goes, the old index stays.
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.out.substr(r.out.size() - kWriteError.size()), kWriteError);
      EXPECT_TRUE(index == scene.old_index);
      EXPECT_FALSE(w.Leftover("NLINDEX.FOO"));
      EXPECT_FALSE(w.Leftover("NLINDEX.BAR"));
      continue;
    }
    // Everything else is an error stop: the failure's own number, one line
    // on standard error, and the files as they were at that moment.
    const int expected_code = op.op == FileOp::kWrite ? 101 : 31;
    EXPECT_EQ(r.exit_code, expected_code);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(
        r.err.rfind(
            std::string(Build::kProgramName) + ": error " + std::to_string(expected_code) + " ", 0),
        0u)
        << r.err;
    EXPECT_TRUE(index == scene.old_index || index == new_index);
    if (index == new_index) {
      // Only what follows the swap can fail after it: NLINDEX.BAR is closed
      // only once it has become the index, so that its lock holds until then.
      EXPECT_TRUE(op.op == FileOp::kConsole || (file == "NLINDEX.BAR" && op.op == FileOp::kClose) ||
                  (file == "NLINDEX.FOO" && (op.op == FileOp::kClose || op.op == FileOp::kDelete)))
          << "the index was replaced although the run failed before the swap";
    }
    if (file == "NLINDEX.BAR" && op.op == FileOp::kClose) {
      EXPECT_TRUE(index == new_index) << "NLINDEX.BAR was closed before the swap";
    }
  }
  std::cout << "[ faults   ] " << injected << " single-operation faults injected\n";
  EXPECT_GT(injected, 50);
  golden.Finish(HasFailure());
}

// kelpieos2 with a pool that holds every record beside the WorkBuffer
// reads the work file back once, into the name pass's area, and neither
// pass reads it again; kelpie always reads it pass by pass. The index is
// the one the tight pool of the matrix gives, and a failed read of the work
// file ends the run as the tight pool's first failed read does.
TEST_F(FaultMatrix, WhereThePoolHoldsEveryRecordTheWorkFileIsReadOnce) {
  Scene scene(kNodes);
  const int64_t roomy = Pool() + 4 * 1024 * 1024;
  auto work_file_reads = [](const std::vector<LoggedOp>& log) {
    return std::count_if(log.begin(), log.end(), [](const LoggedOp& op) {
      return op.op == FileOp::kRead && FinalName(op.name) == "NLINDEX.FOO";
    });
  };
  // One World at a time: each lays the scene out in a directory of its own.
  auto run = [&scene](int64_t pool, const std::vector<Fault>& faults, std::vector<LoggedOp>* log) {
    World w(scene);
    const RunResult r = w.Run(faults, pool, log);
    return std::make_pair(r, Outcome(w.bbs, r));
  };
  std::vector<LoggedOp> tight_log, roomy_log;
  const auto [tight_run, tight] = run(Pool(), {}, &tight_log);
  const auto [roomy_run, roomy_outcome] = run(roomy, {}, &roomy_log);
  ASSERT_EQ(tight_run.exit_code, 0) << tight_run.err;
  ASSERT_EQ(roomy_run.exit_code, 0) << roomy_run.err;
  // The same transcript, messages and files, the new index among them.
  EXPECT_EQ(roomy_outcome, tight);
  ASSERT_GT(work_file_reads(tight_log), 1);
  if (Build::kNameRecordsInOneArea) {
    EXPECT_EQ(work_file_reads(roomy_log), 1);
  } else {
    EXPECT_GT(work_file_reads(roomy_log), 1);
  }

  Fault fault;
  fault.op = FileOp::kRead;
  fault.name = "NLINDEX.FOO";
  fault.error = 31;
  const auto [failed_tight, failed_tight_outcome] = run(Pool(), {fault}, nullptr);
  const auto [failed_roomy, failed_roomy_outcome] = run(roomy, {fault}, nullptr);
  EXPECT_EQ(failed_tight.exit_code, 31);
  EXPECT_EQ(failed_roomy_outcome, failed_tight_outcome);
}

TEST_F(FaultMatrix, EveryAllocationMeetsAPoolTooSmallForIt) {
  Scene scene(kNodes);
  GoldenRecords golden("pools");
  std::vector<LoggedOp> log;
  std::string new_index;
  {
    World clean(scene);
    RunResult r = clean.Run({}, Pool(), &log);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    new_index = clean.Index();
    std::vector<std::string> outcome = Outcome(clean.bbs, r);
    for (const std::string& line : OpsLines(log, clean.bbs.dir())) outcome.push_back(line);
    golden.Add("no fault, pool " + std::to_string(Pool()), outcome);
  }
  // What each allocation found taken before it: every earlier charge, less
  // the WorkBuffer once the name pass has begun.
  const int64_t round = BuildProfile().allocation_rounding;
  auto charge = [round](int64_t size) { return (size + round - 1) / round * round; };
  std::vector<int64_t> pools;
  int64_t used = 0;
  int allocation = 0;
  bool released = false;
  for (const LoggedOp& op : log) {
    if (op.op != FileOp::kAllocate) continue;
    ++allocation;
    // Allocations 1 to 5 are the table and the four blocks; chain blocks
    // come while compiling; the rest belong to the name pass.
    if (allocation > 5 && op.amount != kChainBlockBytes && !released) {
      used -= Build::kWorkBufferBytes;
      released = true;
    }
    pools.push_back(used + charge(op.amount) - 1);
    used += charge(op.amount);
  }
  // kelpie takes its name-pass records one at a time: every hundredth stands
  // for the rest.
  std::vector<size_t> chosen;
  for (size_t i = 0; i < pools.size(); ++i) {
    if (i < 8 || i % 100 == 0 || i + 1 == pools.size()) chosen.push_back(i);
  }
  int runs = 0;
  for (size_t i : chosen) {
    const int64_t pool = pools[i];
    SCOPED_TRACE(pool);
    World w(scene);
    RunResult r = w.Run({}, pool);
    ++runs;
    golden.Add("allocation " + std::to_string(i + 1) + " short: pool " + std::to_string(pool),
               Outcome(w.bbs, r));
    const std::string index = w.Index();
    // Short memory is found by the memory checks (exit 1 with its message),
    // or by the allocation itself (203); or the name pass fits its budget
    // to what is left and the run succeeds.
    if (r.exit_code == 0) {
      EXPECT_TRUE(index == new_index);
    } else if (r.exit_code == 1) {
      EXPECT_NE(r.out.find("Insufficient memory - I need at least "), std::string::npos);
      EXPECT_TRUE(index == scene.old_index);
      EXPECT_FALSE(w.Leftover("NLINDEX.FOO"));
      EXPECT_FALSE(w.Leftover("NLINDEX.BAR"));
    } else {
      EXPECT_EQ(r.exit_code, 203) << r.out << r.err;
      EXPECT_TRUE(index == scene.old_index);
    }
  }
  std::cout << "[ faults   ] " << runs << " pool sizes tried\n";
  golden.Finish(HasFailure());
}

}  // namespace
}  // namespace kelpie::test
