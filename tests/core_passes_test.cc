// The ordering passes driven on their own: the two partition-exchange
// sorts, the node pass's loads and reads, and the NameKey order.
#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "builds/build.h"
#include "driver/command_line.h"
#include "gtest/gtest.h"
#include "index/writer.h"
#include "passes/node_pass.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

void SetNet(kelpie::Run& run, int n, uint16_t zone, uint16_t net, uint16_t count, int32_t first) {
  uint8_t* e = NetEntryAt(run.compile, n);
  PutU16(e, zone);
  PutU16(e + 2, net);
  PutU16(e + 4, count);
  PutI32(e + 6, first);
}

TEST(SortNets, EqualNetsAreExchangedAsThePartitionSays) {
  // Two entries with one key: the pivot is the first, both scans stop at
  // once, and the two are exchanged.
  RunHarness h;
  h.PrepareCompile({});
  kelpie::Run& run = h.run();
  SetNet(run, 1, 1, 5, 3, 0);
  SetNet(run, 2, 1, 5, 2, 3);
  SortNets(run.compile, 1, 2);
  EXPECT_EQ(h.Net(1), std::make_tuple(1, 5, 2, 3));
  EXPECT_EQ(h.Net(2), std::make_tuple(1, 5, 3, 0));
}

TEST(SortNets, OrdersByZoneThenNetUnsigned) {
  RunHarness h;
  h.PrepareCompile({});
  kelpie::Run& run = h.run();
  std::mt19937 random(7);
  const int n = 3000;
  std::vector<std::tuple<uint16_t, uint16_t>> keys;
  for (int i = 1; i <= n; ++i) {
    uint16_t zone = static_cast<uint16_t>(random() % 6 == 0 ? 40000 + random() % 3 : random() % 7);
    uint16_t net = static_cast<uint16_t>(random() % 65536);
    SetNet(run, i, zone, net, 1, i - 1);
    keys.emplace_back(zone, net);
  }
  SortNets(run.compile, 1, n);
  std::sort(keys.begin(), keys.end());
  for (int i = 1; i <= n; ++i) {
    auto [zone, net, count, first] = h.Net(i);
    ASSERT_EQ(std::make_tuple(zone, net), keys[i - 1]) << i;
    (void)count;
    (void)first;
  }
}

// Records whose node numbers are given, appended and flushed.
void AppendNodes(kelpie::Run& run, const std::vector<uint16_t>& nodes, uint16_t net) {
  const uint8_t name[] = {1, 'N'};
  for (uint16_t node : nodes)
    AppendWork(run, run.work, 1, 1, net, node, 0, run.compile.NodeTotal++, name);
  FlushWork(run, run.work);
}

TEST(SortNodes, UnsignedNodeNumbers) {
  RunHarness h;
  h.PrepareCompile({});
  kelpie::Run& run = h.run();
  const std::vector<uint16_t> nodes = {40000, 3, 65535, 0, 32768, 32767, 3};
  AppendNodes(run, nodes, 1);
  run.work.WorkPosition = -1;
  ReadWork(run, run.work, 0, static_cast<int32_t>(nodes.size()), run.work.WorkBuffer);
  SortNodes(run.work, 0, static_cast<int32_t>(nodes.size()) - 1);
  std::vector<uint16_t> got;
  for (size_t i = 0; i < nodes.size(); ++i)
    got.push_back(DecodeWorkRecord(run.work.WorkBuffer + 38 * i).node);
  EXPECT_EQ(got, (std::vector<uint16_t>{0, 3, 3, 32767, 32768, 40000, 65535}));
}

// The node pass passes over the sort for a net whose numbers strictly
// ascend: on such a net the exact sort must exchange nothing, and any net
// with an equal or falling neighbour must go through it. Random nets, many
// with duplicated numbers and records told apart by their RestOffset.
TEST(SortNodes, AscendingNetsAreLeftAsTheSortLeavesThem) {
  RunHarness h;
  h.PrepareCompile({});
  kelpie::Run& run = h.run();
  uint8_t* records = run.work.WorkBuffer;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  int ascending = 0, sorted_with_duplicates = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t count = 1 + static_cast<int32_t>(next() % 40);
    const uint32_t spread = 1 + next() % 80;
    const int shape = static_cast<int>(next() % 3);
    uint16_t node = static_cast<uint16_t>(next() % 5);
    const uint8_t name[] = {1, 'N'};
    for (int32_t k = 0; k < count; ++k) {
      // Ascending with steps of 0 or more, or at random.
      if (shape == 2)
        node = static_cast<uint16_t>(next() % spread);
      else if (k > 0)
        node = static_cast<uint16_t>(node + (shape == 0 ? 1 + next() % 3 : next() % 2));
      EncodeWorkRecord(records + k * 38, 1, 1, 1, node, 0, k, name);
    }
    std::vector<uint8_t> before(records, records + count * 38);
    const bool ascends = NodesAscend(run.work, 0, count - 1);
    bool strictly = true;
    for (int32_t k = 1; k < count; ++k) {
      if (!(DecodeWorkRecord(records + (k - 1) * 38).node <
            DecodeWorkRecord(records + k * 38).node))
        strictly = false;
    }
    ASSERT_EQ(ascends, strictly) << "trial " << trial;
    SortNodes(run.work, 0, count - 1);
    std::vector<uint8_t> after(records, records + count * 38);
    if (ascends) {
      ++ascending;
      ASSERT_EQ(after, before) << "the sort moved records of an ascending net, trial " << trial;
    } else if (shape == 1) {
      // Ascending with equal neighbours: the sort may exchange equal keys,
      // which is why such a net is never passed over.
      ++sorted_with_duplicates;
    }
  }
  EXPECT_GT(ascending, 500);
  EXPECT_GT(sorted_with_duplicates, 200);
}

// The node pass sorts a net by SortNetNodes, which makes SortNodes'
// exchanges on small keys: it must leave every net exactly as SortNodes
// does, equal node numbers included (their records differ in RestOffset),
// on both sides of the size where it hands over to SortNodes.
TEST(SortNetNodes, LeavesEveryNetAsSortNodesDoes) {
  RunHarness h;
  h.PrepareCompile({});
  kelpie::Run& run = h.run();
  uint8_t* records = run.work.WorkBuffer;
  std::mt19937 random(99);
  const int32_t sizes[] = {2,
                           3,
                           17,
                           40,
                           200,
                           kKeyedNodeSort - 1,
                           kKeyedNodeSort,
                           kKeyedNodeSort + 1,
                           std::min<int32_t>(Build::kWorkCapacity, 1500)};
  int with_duplicates = 0;
  for (int32_t count : sizes) {
    for (uint32_t spread : {3u, 50u, 65536u}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", numbers below " + std::to_string(spread));
      const uint8_t name[] = {1, 'N'};
      for (int32_t k = 0; k < count; ++k) {
        EncodeWorkRecord(records + k * 38, 1, 1, 1, static_cast<uint16_t>(random() % spread), 0, k,
                         name);
      }
      // The net is sorted at an offset in the WorkBuffer, as the pass
      // loads several nets at once.
      const std::vector<uint8_t> laid(records, records + count * 38);
      std::vector<uint8_t> buffer(static_cast<size_t>(Build::kWorkBufferBytes));
      std::copy(laid.begin(), laid.end(), buffer.begin() + 5 * 38);
      run.work.WorkBuffer = buffer.data();
      SortNetNodes(run.work, 5, 5 + count - 1);
      const std::vector<uint8_t> keyed(buffer.begin() + 5 * 38, buffer.begin() + (5 + count) * 38);
      std::copy(laid.begin(), laid.end(), buffer.begin() + 5 * 38);
      SortNodes(run.work, 5, 5 + count - 1);
      const std::vector<uint8_t> exact(buffer.begin() + 5 * 38, buffer.begin() + (5 + count) * 38);
      run.work.WorkBuffer = records;
      ASSERT_EQ(keyed, exact);
      if (spread < static_cast<uint32_t>(count)) ++with_duplicates;
    }
  }
  EXPECT_GT(with_duplicates, 10);
}

// The node pass reads nets that follow each other in the file with one
// request as long as they fit the WorkBuffer together.
TEST(NodePass, StretchesAndLoads) {
  const int32_t capacity = Build::kWorkCapacity;
  struct Case {
    const char* name;
    int32_t first, second;  // the two nets' sizes
    int reads, seeks;
  };
  const Case cases[] = {
      {"a single net of exactly the capacity", capacity, 0, 1, 1},
      {"two nets that fill one load", 1000, capacity - 1000, 1, 1},
      {"one record too many: two loads, no second seek", 1000, capacity - 999, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    h.PrepareCompile({});
    kelpie::Run& run = h.run();
    std::vector<uint16_t> first_net, second_net;
    for (int32_t i = 0; i < c.first; ++i) first_net.push_back(static_cast<uint16_t>(c.first - i));
    for (int32_t i = 0; i < c.second; ++i)
      second_net.push_back(static_cast<uint16_t>(i * 7 % 5000));
    AppendNodes(run, first_net, 10);
    if (c.second > 0) AppendNodes(run, second_net, 20);
    SetNet(run, 1, 1, 10, static_cast<uint16_t>(c.first), 0);
    run.compile.NetCount = 1;
    if (c.second > 0) {
      SetNet(run, 2, 1, 20, static_cast<uint16_t>(c.second), c.first);
      run.compile.NetCount = 2;
    }
    run.index.IndexDir = "";
    run.index.NodelistCount = 0;
    CreateNewIndex(run, run.index);
    const int reads_before = h.platform().CountOps(FileOp::kRead, "NLINDEX.FOO");
    run.work.WorkPosition = -1;
    NodePass(run, run.compile, run.work, run.index);
    FlushOutput(run, run.index);
    EXPECT_EQ(h.platform().CountOps(FileOp::kRead, "NLINDEX.FOO") - reads_before, c.reads);
    EXPECT_EQ(h.platform().CountOps(FileOp::kSeek, "NLINDEX.FOO"), c.seeks);
    // Every net sorted on its own, in net order.
    std::sort(first_net.begin(), first_net.end());
    std::sort(second_net.begin(), second_net.end());
    std::vector<std::pair<uint16_t, uint16_t>> want, got;
    for (uint16_t n : first_net) want.emplace_back(10, n);
    for (uint16_t n : second_net) want.emplace_back(20, n);
    FaultPlatform& p = h.platform();
    p.Close(run.index.new_index);
    run.index.new_index = kNoFile;
    const std::string bar = ReadFile(h.Path("NLINDEX.BAR"));
    ASSERT_EQ(bar.size(), 13 + 12 * want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const uint8_t* e = reinterpret_cast<const uint8_t*>(bar.data()) + 13 + 12 * i;
      got.emplace_back(GetU16(e + 3), GetU16(e + 5));
    }
    EXPECT_EQ(got, want);
  }
}

TEST(NameKey, Order) {
  struct Case {
    std::string a, b;
    uint16_t zone_a, zone_b;
    bool less;
  };
  const Case cases[] = {
      {"SMITH", "SMITH JOHN", 1, 1, true},
      {"SMITH JOHN", "SMITHERS", 1, 1, true},
      {"SMITHERS", "SMITH", 1, 1, false},
      {"ZED", "\x80NNE", 1, 1, true},
      {"", "A", 9, 1, true},
      {"SAME", "SAME", 2, 40000, true},
      {"SAME", "SAME", 40000, 2, false},
      {"SAME", "SAME", 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " < " + c.b);
    uint8_t a[38], b[38];
    uint8_t name_a[26] = {static_cast<uint8_t>(c.a.size())};
    uint8_t name_b[26] = {static_cast<uint8_t>(c.b.size())};
    std::copy(c.a.begin(), c.a.end(), name_a + 1);
    std::copy(c.b.begin(), c.b.end(), name_b + 1);
    EncodeWorkRecord(a, 1, c.zone_a, 5, 5, 0, 0, name_a);
    EncodeWorkRecord(b, 2, c.zone_b, 5, 5, 0, 0, name_b);
    EXPECT_EQ(NameKeyLess(a, b), c.less);
  }
}

}  // namespace
}  // namespace kelpie::test
