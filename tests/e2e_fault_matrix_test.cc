// Every operation of a representative compile fails in turn, once each, and
// every allocation meets a pool just too small for it. Whatever fails, the
// exit code and message are the ones that failure has, and NLINDEX.SL2 is
// byte for byte the old index or the complete new one.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <set>
#include <string>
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
        text.Node("Host", std::to_string(net), "N,T," + FixtureName(made * 3) + ",1,2,3", zone, net, 0);
        ++made;
        for (int node = 1; node < 400 && made < count; ++node, ++made) {
          text.Node("", std::to_string(node), "B,T," + FixtureName(made * 3 + zone) + ",1,2,3,XA", zone, net,
                    static_cast<uint16_t>(node));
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
  RunResult Run(const std::vector<Fault>& faults, int64_t pool, std::vector<LoggedOp>* log = nullptr) {
    return bbs.RunInProcess({}, faults, pool, scene.env, log);
  }
  std::string Index() const { return bbs.Read("IDX/NLINDEX.SL2"); }
  bool Leftover(const std::string& name) const {
    return bbs.Exists(name) || bbs.Exists("IDX/" + name);
  }
};

std::string FinalName(const std::string& name) {
  size_t cut = name.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::toupper(c); });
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
  std::vector<LoggedOp> log;
  std::string new_index, without_first, without_second;
  {
    World clean(scene);
    RunResult r = clean.Run({}, Pool(), &log);
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    new_index = clean.Index();
    ASSERT_NE(new_index, scene.old_index);
  }
  {
    World w(scene, false, true);
    ASSERT_EQ(w.Run({}, Pool()).exit_code, 0);
    without_first = w.Index();
  }
  // A nodelist that is there but cannot be opened still had its newest copy
  // recorded; one that is missing keeps the extension it had.
  auto recorded = [](std::string index, int k) {
    index.replace(12 + 47 * (k - 1) + 41, 4, "\x03" "123");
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
    if ((op.op == FileOp::kRead || op.op == FileOp::kSeek) && file == "NLINDEX.FOO" && op.nth > 40 &&
        op.nth % 50 != 0) {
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
    EXPECT_EQ(r.err.rfind(std::string(Build::kProgramName) + ": error " + std::to_string(expected_code) + " ", 0), 0u)
        << r.err;
    EXPECT_TRUE(index == scene.old_index || index == new_index);
    if (index == new_index) {
      // Only what follows the swap can fail after it.
      EXPECT_TRUE(op.op == FileOp::kConsole || (file == "NLINDEX.FOO" && (op.op == FileOp::kClose || op.op == FileOp::kDelete)))
          << "the index was replaced although the run failed before the swap";
    }
  }
  std::cout << "[ faults   ] " << injected << " single-operation faults injected\n";
  EXPECT_GT(injected, 50);
}

TEST_F(FaultMatrix, EveryAllocationMeetsAPoolTooSmallForIt) {
  Scene scene(kNodes);
  std::vector<LoggedOp> log;
  std::string new_index;
  {
    World clean(scene);
    RunResult r = clean.Run({}, Pool(), &log);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    new_index = clean.Index();
  }
  // What each allocation found taken before it: every earlier charge, less
  // the WorkBuffer once the name pass has begun.
  const int64_t round = BuildFlavor().allocation_rounding;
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
    if (allocation > 5 && op.amount != Build::kChainBlockBytes && !released) {
      used -= Build::kWorkBufferBytes;
      released = true;
    }
    pools.push_back(used + charge(op.amount) - 1);
    used += charge(op.amount);
  }
  // kelpie takes its name-pass records one at a time: every hundredth stands
  // for the rest.
  std::vector<int64_t> chosen;
  for (size_t i = 0; i < pools.size(); ++i) {
    if (i < 8 || i % 100 == 0 || i + 1 == pools.size()) chosen.push_back(pools[i]);
  }
  int runs = 0;
  for (int64_t pool : chosen) {
    SCOPED_TRACE(pool);
    World w(scene);
    RunResult r = w.Run({}, pool);
    ++runs;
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
}

}  // namespace
}  // namespace kelpie::test
