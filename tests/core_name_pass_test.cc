// The sysop-name pass driven on its own with a chosen name budget: which
// letters form a group, how each group is read, and the failure of a
// letter that does not fit.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/command_line.h"
#include "gtest/gtest.h"
#include "index/writer.h"
#include "passes/name_pass.h"
#include "passes/node_pass.h"
#include "run/end.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

struct Letters {
  char letter;
  int count;
};

struct NamePassRun {
  int exit_code = 0;
  std::string console;         // what the pass wrote
  std::vector<int64_t> seeks;  // offsets NLINDEX.FOO was sought to, in order
  std::string name_section;    // what reached NLINDEX.BAR after its front
  std::string expected;        // the name section a correct pass writes
  bool reads_before_last_backspace = true;
};

// Lays the records out in the order given (ordinal order), then runs the
// name pass with exactly budget records' worth of free memory.
NamePassRun RunNamePass(const std::vector<Letters>& layout, int64_t budget) {
  RunHarness h;
  kelpie::Run& run = h.run();
  h.PrepareCompile({});
  std::vector<ExpectedNode> nodes;
  for (const Letters& l : layout) {
    for (int i = 0; i < l.count; ++i) {
      const int ordinal = run.compile.NodeTotal;
      // Names that sort against the compile order within each letter.
      const std::string name = std::string(1, l.letter) + std::to_string(100000 - ordinal * 7);
      uint8_t field[32] = {static_cast<uint8_t>(name.size())};
      std::copy(name.begin(), name.end(), field + 1);
      AppendLetter(run, run.chain, run.compile.NodeTotal, static_cast<uint8_t>(l.letter));
      AppendWork(run, run.work, 1, 1, 1, static_cast<uint16_t>(ordinal), 0, ordinal, field);
      ExpectedNode n;
      n.nodelist = 1;
      n.zone = n.net = 1;
      n.node = static_cast<uint16_t>(ordinal);
      n.rest_offset = ordinal;
      n.name = name;
      n.in_net = false;  // only the name section is written here
      nodes.push_back(n);
    }
  }
  FlushWork(run, run.work);
  CreateNewIndex(run, run.index);
  ReleaseReserved(run, run.memory.work_buffer);
  run.memory.work_buffer = nullptr;
  run.work.WorkPosition = -1;
  h.SetFreeMemory(budget * Build::kNameRecordCost + Build::kNameRecordCost - 1);
  const size_t log_start = h.platform().log().size();
  NamePassRun result;
  try {
    NamePass(run, run.names, {run.chain, run.work, run.index, run.compile.NodeTotal});
    if (run.index.OutputCount > 0) FlushOutput(run, run.index);
  } catch (const RunEnd& end) {
    result.exit_code = end.exit_code;
  }
  result.console = h.platform().console();
  const auto& log = h.platform().log();
  size_t last_backspace = log.size();
  for (size_t i = log_start; i < log.size(); ++i) {
    if (log[i].op == FileOp::kConsole) last_backspace = i;
  }
  for (size_t i = log_start; i < log.size(); ++i) {
    if (log[i].name != "NLINDEX.FOO") continue;
    if (log[i].op == FileOp::kSeek) result.seeks.push_back(log[i].amount);
    if (log[i].op == FileOp::kRead && i > last_backspace)
      result.reads_before_last_backspace = false;
  }
  if (run.index.new_index != kNoFile) {
    h.platform().Close(run.index.new_index);
    run.index.new_index = kNoFile;
    result.name_section = ReadFile(h.Path("NLINDEX.BAR")).substr(13);
  }
  result.expected = ExpectedSections(nodes);
  return result;
}

constexpr int64_t kRecord = 38;

std::string Progress(const std::string& letters) {
  std::string progress;
  for (char c : letters) progress += std::string(1, c) + "\b";
  return progress;
}

TEST(NamePassGroups, LettersJoinWhileTheNextOneFits) {
  struct Case {
    const char* name;
    std::vector<Letters> layout;
    int64_t budget;
    std::vector<int64_t> seeks;  // one per group: where its first member lies
    std::string letters;
  };
  const std::vector<Case> cases = {
      {"A 60 and B 40 fill the budget, C 10 comes alone",
       {{'C', 10}, {'A', 30}, {'B', 40}, {'A', 30}},
       100,
       {10 * kRecord, 0},
       "ABC"},
      {"A 60 and B 50 do not fit together", {{'B', 50}, {'A', 60}}, 100, {50 * kRecord, 0}, "AB"},
      {"everything fits: one group, one read", {{'Q', 5}, {'B', 7}, {'Z', 3}}, 1000, {0}, "BQZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamePassRun r = RunNamePass(c.layout, c.budget);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, Progress(c.letters));
    EXPECT_EQ(r.seeks, c.seeks);
    EXPECT_EQ(r.name_section, r.expected);
  }
}

TEST(NamePassGroups, AGroupThatFillsTheBudgetIsProcessedAtOnce) {
  // The group is read and sorted while its letter still stands on the
  // screen, before the backspace.
  NamePassRun r = RunNamePass({{'A', 100}}, 100);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.reads_before_last_backspace);
  EXPECT_EQ(r.name_section, r.expected);
  NamePassRun open = RunNamePass({{'A', 60}, {'B', 50}}, 100);
  EXPECT_FALSE(open.reads_before_last_backspace) << "a group below the budget waits for the end";
  EXPECT_EQ(open.name_section, open.expected);
}

TEST(NamePassGroups, ManyGroupsGiveTheOneOrder) {
  std::vector<Letters> layout;
  for (int round = 0; round < 3; ++round) {
    for (char c = 'A'; c <= 'Z'; ++c) layout.push_back({c, 5 + (c * 7 + round) % 13});
  }
  for (int64_t budget : {60, 97, 200, 1000}) {
    SCOPED_TRACE(budget);
    NamePassRun r = RunNamePass(layout, budget);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.name_section, r.expected);
  }
}

TEST(NamePassGroups, AGroupSpreadOverTheFileIsReadInOnePass) {
  // A's members lie at both ends of the file, with the other letters'
  // records between: the group is read from its first member to its last
  // with one seek, in reads of many records, passing over the others. Then
  // B is sought, and each later letter starts where the one before ended.
  std::vector<Letters> layout = {{'A', 60}};
  for (char c = 'B'; c <= 'K'; ++c) layout.push_back({c, 90});
  layout.push_back({'A', 40});
  const std::vector<int64_t> seeks = {0, 60 * kRecord};
  NamePassRun r = RunNamePass(layout, 100);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.console, Progress("ABCDEFGHIJK"));
  EXPECT_EQ(r.seeks, seeks);
  EXPECT_EQ(r.name_section, r.expected);
}

TEST(NamePassGroups, ALetterLargerThanTheBudgetFails) {
  struct Case {
    const char* name;
    std::vector<Letters> layout;
    int64_t budget;
    std::string progress;
    int64_t excess;  // records beyond the budget
  };
  const std::vector<Case> cases = {
      {"150 A against 100", {{'A', 150}}, 100, "A", 50},
      {"an excess of 2000 records", {{'B', 10}, {'C', 2100}}, 100, "B\bC", 2000},
      {"no budget at all", {{'D', 3}}, 0, "D", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamePassRun r = RunNamePass(c.layout, c.budget);
    EXPECT_EQ(r.exit_code, 1);
    const int64_t k = c.excess * Build::kNameRecordCost / 1024 + 1;
    EXPECT_EQ(r.console, c.progress + "\r\nInsufficient memory - I need at least " +
                             std::to_string(k) + "k more\a\r\n");
    EXPECT_TRUE(r.name_section.empty()) << "NLINDEX.BAR is closed by the failure";
  }
}

TEST(NamePassGroups, KFigures) {
  // kelpie counts 40 bytes a record, kelpieos2 38.
  NamePassRun small = RunNamePass({{'A', 150}}, 100);
  EXPECT_NE(small.console.find("at least 2k more"), std::string::npos);
  NamePassRun big = RunNamePass({{'A', 2100}}, 100);
  EXPECT_NE(
      big.console.find(Build::kNameRecordsInOneArea ? "at least 75k more" : "at least 79k more"),
      std::string::npos);
}

// A group of records for the sort, laid out as the pass loads it: back to
// back in the order of the work file, and (kelpie) reached through pointers
// that earlier groups have left in any order.
struct SortGroup {
  std::vector<uint8_t> area;
  NameState names;
};

struct GroupShape {
  const char* name;
  int32_t count;
  int letters;      // distinct name characters
  int max_length;   // names of 0..max_length characters
  int nets, nodes;  // zone 1..2, net and node drawn from this many values
};

void MakeGroup(SortGroup& g, const GroupShape& shape, uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t n = shape.count;
  g.area.assign(static_cast<size_t>(n) * work_record::kRecordSize, 0);
  for (int32_t k = 0; k < n; ++k) {
    uint8_t name[1 + work_record::kSysopNameMax] = {};
    name[0] = static_cast<uint8_t>(rng() % (shape.max_length + 1));
    for (int c = 1; c <= name[0]; ++c) name[c] = static_cast<uint8_t>('A' + rng() % shape.letters);
    EncodeWorkRecord(g.area.data() + k * work_record::kRecordSize,
                     static_cast<uint8_t>(1 + rng() % 3), static_cast<uint16_t>(1 + rng() % 2),
                     static_cast<uint16_t>(rng() % shape.nets),
                     static_cast<uint16_t>(rng() % shape.nodes), static_cast<uint8_t>(rng()),
                     static_cast<int32_t>(k), name);
  }
  g.names.pointer_room.assign(static_cast<size_t>(n) + 1, NameRef{});
  g.names.NamePointers = g.names.pointer_room.data();
  g.names.RecordArea = g.area.data();
  // kelpie's sort scratch, as the pass holds it: its rest beyond the
  // group's places keeps the sort's bytes.
  if (!Build::kNameRecordsInOneArea)
    g.names.sort_scratch.assign(static_cast<size_t>(kNameSortScratch), 0);
  std::vector<int32_t> place(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) place[k] = k;
  if (!Build::kNameRecordsInOneArea) std::shuffle(place.begin(), place.end(), rng);
  for (int32_t k = 0; k < n; ++k) {
    g.names.NamePointers[k + 1].record = g.area.data() + place[k] * work_record::kRecordSize;
  }
  SetNamePrefixes(g.names, n);
}

// kelpieos2's pointers carry the name's first eight bytes, which must go
// with their record; kelpie's carry nothing more.
template <typename Ref>
uint64_t HeadOf(const Ref& ref) {
  if constexpr (requires { ref.head; }) {
    return ref.head;
  } else {
    return 0;
  }
}

std::string SortedBytes(const NameState& names, int32_t n) {
  std::string out;
  for (int32_t k = 1; k <= n; ++k) {
    out.append(reinterpret_cast<const char*>(names.NamePointers[k].record),
               work_record::kRecordSize);
  }
  return out;
}

TEST(NameSortFastPath, GivesTheExactSortsOrderByteForByte) {
  // Equal keys come from short names of few letters and few nets and nodes;
  // the records that share a key differ in their nodelist and offset, so an
  // order of equal keys other than the exact sort's shows in the bytes.
  const std::vector<GroupShape> shapes = {
      {"two records", 2, 1, 1, 1, 2},
      {"distinct: long names", 3000, 26, 25, 400, 400},
      {"distinct: names share their first 24 bytes", 600, 2, 25, 3, 3},
      {"equal keys: one letter, one net", 500, 1, 2, 1, 3},
      {"equal keys: duplicated node numbers", 2000, 3, 4, 4, 4},
      {"empty names only", 300, 1, 0, 20, 20},
      {"a kelpie budget's worth", 16380, 26, 12, 900, 600},
      {"past the room the scratch keeps for the sort's bytes", 12000, 26, 12, 900, 600},
      // Past the name's start: a name of one letter agrees with its
      // neighbours up to its length, so the sort goes on to the name's
      // later bytes and then to the length, zone, net and node.
      {"distinct: names of one letter", 3000, 1, 25, 3000, 3000},
      {"distinct: empty names told apart by net and node", 2000, 1, 0, 3000, 3000},
      {"distinct: names of two letters, past their 16th byte", 4000, 2, 25, 3000, 3000},
  };
  int fast = 0, exact = 0;
  for (const GroupShape& shape : shapes) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
      SortGroup reference, tried;
      MakeGroup(reference, shape, seed);
      MakeGroup(tried, shape, seed);
      SortNames(reference.names, 1, shape.count);
      const bool stood = SortLetterGroup(tried.names, shape.count);
      ++(stood ? fast : exact);
      // The fast order stands exactly when no two keys are equal: a fast
      // sort that put distinct keys out of order would be caught by its own
      // check and cost the exact sort's time, so that is held here too.
      bool equal_pair = false;
      for (int32_t k = 2; k <= shape.count && !equal_pair; ++k) {
        equal_pair = !NameKeyLess(reference.names.NamePointers[k - 1].record,
                                  reference.names.NamePointers[k].record);
      }
      ASSERT_EQ(stood, !equal_pair);
      ASSERT_EQ(SortedBytes(tried.names, shape.count), SortedBytes(reference.names, shape.count));
      for (int32_t k = 1; k <= shape.count; ++k) {
        ASSERT_EQ(HeadOf(tried.names.NamePointers[k]), HeadOf(reference.names.NamePointers[k]));
      }
    }
  }
  EXPECT_GT(fast, 0) << "the fast sort never stood";
  EXPECT_GT(exact, 0) << "no group had equal keys";
}

}  // namespace
}  // namespace kelpie::test
