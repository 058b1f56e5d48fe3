// The work store: records out and back by number, and the letter chain's
// growth block by block.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builds/build.h"
#include "format/bytes.h"
#include "gtest/gtest.h"
#include "nodelist/split_line.h"
#include "run/end.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

// A record is 38 bytes: nodelist at 0, zone at 1, net at 3, node at 5, rest length at 7, rest
// offset at 8 to 11, name length at 12, then 25 bytes of name.
TEST(WorkRecordLayout, FieldByFieldLittleEndian) {
  uint8_t record[38];
  // Thirty characters are more than the record holds, so the stored length must be 25 and the text
  // must stop at "Y".
  const uint8_t name[] = {30,  'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                          'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
                          'V', 'W', 'X', 'Y', 'Z', '1', '2', '3', '4'};
  // 0xFFFE and -2 set the top bits: the node has to come back as 65534, not negative, while the
  // offset must keep its sign.
  EncodeWorkRecord(record, 7, 0x0102, 0x0304, 0xFFFE, 200, -2, name);
  const uint8_t want_head[13] = {7,   0x02, 0x01, 0x04, 0x03, 0xFE, 0xFF,
                                 200, 0xFE, 0xFF, 0xFF, 0xFF, 25};
  EXPECT_EQ(std::string(record, record + 13), std::string(want_head, want_head + 13));
  EXPECT_EQ(std::string(record + 13, record + 38), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  NodeFields f = DecodeWorkRecord(record);
  EXPECT_EQ(f.node, 0xFFFE);
  EXPECT_EQ(f.rest_offset, -2);
  EXPECT_EQ(f.name_length, 25);
}

// The compile encodes a record straight from the split's name room; the
// record must be the one EncodeWorkRecord makes of the same name, for the
// names of split lines of every length and for any field values.
TEST(WorkRecordLayout, EncodingFromTheSplitsNameRoomIsTheReferenceEncoding) {
  // The fixed seed gives the same lines on each run, so a failing one can be met again.
  std::mt19937 random(38);
  // Four of the ten characters are commas, because a line needs five commas before its sysop name
  // is complete. The terminating zero is left out of the draw below.
  const char alphabet[] = ",,,,_aZ9 \xe9";
  int named = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string line =
        n == 0 ? ",1,s,l," + std::string(40, 'n') + ",x" : std::string(random() % 120, ' ');
    if (n > 0) {
      for (char& c : line) c = alphabet[random() % (sizeof alphabet - 1)];
    }
    LineKeys keys;
    std::memset(keys.name, 0x5A, sizeof keys.name);  // what an earlier line left
    SplitLineKeys(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()),
                  keys);
    named += keys.name[0] > 0 ? 1 : 0;
    const uint8_t nodelist = static_cast<uint8_t>(random());
    const uint16_t zone = static_cast<uint16_t>(random()), net = static_cast<uint16_t>(random()),
                   node = static_cast<uint16_t>(random());
    const uint8_t rest_length = static_cast<uint8_t>(random());
    const int32_t rest_offset = static_cast<int32_t>(random());
    uint8_t reference[38], from_room[38];
    // The two fills differ, so a byte that both encoders left unwritten would show up as a
    // mismatch.
    std::memset(reference, 0xA5, sizeof reference);
    std::memset(from_room, 0x3C, sizeof from_room);
    // Rejected lines are not skipped: whatever the split leaves in the name room is encoded both
    // ways.
    EncodeWorkRecord(reference, nodelist, zone, net, node, rest_length, rest_offset, keys.name);
    EncodeWorkRecordFromRoom(from_room, nodelist, zone, net, node, rest_length, rest_offset,
                             keys.name);
    ASSERT_EQ(std::string(reference, reference + 38), std::string(from_room, from_room + 38))
        << line;
  }
  // Guards against a comparison that passes on empty names alone.
  EXPECT_GT(named, 2000);
}

// AppendWorkRoom fills and flushes the WorkBuffer as AppendWork does.
TEST(WorkFile, AppendingANameRoomWritesTheRecordsAppendWorkWrites) {
  // Three records more than the buffer holds: the appends must write the full buffer themselves
  // and leave three for FlushWork.
  const int total = Build::kWorkCapacity + 3;
  std::vector<std::vector<uint8_t>> written;
  for (int way = 0; way < 2; ++way) {
    RunHarness h;
    kelpie::Run& run = h.run();
    h.PrepareCompile({});
    for (int i = 0; i < total; ++i) {
      uint8_t room[26] = {};
      // Lengths run from 0 to 25 and start over, and the letters shift with i: record 27 has
      // length 1 and the name "C". The rest of the room stays zero, as the split leaves it.
      room[0] = static_cast<uint8_t>(i % 26);
      for (int k = 1; k <= room[0]; ++k) room[k] = static_cast<uint8_t>('A' + (i + k) % 26);
      if (way == 0) {
        AppendWork(run, run.work, 2, 3, 4, static_cast<uint16_t>(i), 9, i * 7, room);
      } else {
        AppendWorkRoom(run, run.work, 2, 3, 4, static_cast<uint16_t>(i), 9, i * 7, room);
      }
    }
    EXPECT_EQ(h.platform().CountOps(FileOp::kWrite, "NLINDEX.FOO"), 1);
    FlushWork(run, run.work);
    const std::string bytes = ReadFile(h.Path("NLINDEX.FOO"));
    written.emplace_back(bytes.begin(), bytes.end());
  }
  // The size is checked first, since two equally short files would pass the comparison below.
  ASSERT_EQ(written[0].size(), static_cast<size_t>(total) * 38);
  EXPECT_EQ(written[0], written[1]);
}

TEST(WorkFile, ReadWorkSeeksOnlyWhenItMustAndFlushesWholeBuffers) {
  RunHarness h;
  kelpie::Run& run = h.run();
  h.PrepareCompile({});
  const uint8_t name[] = {1, 'Q'};
  const int total = Build::kWorkCapacity + 5;
  for (int i = 0; i < total; ++i) {
    AppendWork(run, run.work, 1, 1, 1, static_cast<uint16_t>(i), 0, i, name);
  }
  EXPECT_EQ(h.platform().CountOps(FileOp::kWrite, "NLINDEX.FOO"), 1) << "a full buffer at once";
  FlushWork(run, run.work);
  EXPECT_EQ(h.platform().CountOps(FileOp::kWrite, "NLINDEX.FOO"), 2);
  ASSERT_EQ(h.WorkRecords().size(), static_cast<size_t>(total));

  // No record has the number -1, so the first read has to seek even though it starts at record 0.
  run.work.WorkPosition = -1;
  uint8_t records[3 * 38];
  struct Step {
    int32_t position, count;
    int seeks_after;  // seeks of NLINDEX.FOO so far
  };
  // A read seeks only if it does not start where the last one ended. The first three run 0 to 2, 2
  // to 3 and 3 to 6 on one seek; going back to 0 costs a second, jumping from 1 to 5 a third, and
  // 6 follows on without one.
  const Step steps[] = {{0, 2, 1}, {2, 1, 1}, {3, 3, 1}, {0, 1, 2}, {5, 1, 3}, {6, 1, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.position);
    ReadWork(run, run.work, s.position, s.count, records);
    // Each record was appended with its own number as the node, so the node tells which record was
    // really read.
    EXPECT_EQ(DecodeWorkRecord(records).node, s.position);
    EXPECT_EQ(run.work.WorkPosition, s.position + s.count);
    EXPECT_EQ(h.platform().CountOps(FileOp::kSeek, "NLINDEX.FOO"), s.seeks_after);
  }
}

TEST(WorkFile, ReadPastTheEndIsAnErrorStop) {
  RunHarness h;
  kelpie::Run& run = h.run();
  h.PrepareCompile({});
  const uint8_t name[] = {0};
  // The file holds one record, so the read of two below finds only 38 of its 76 bytes.
  AppendWork(run, run.work, 1, 1, 1, 1, 0, 0, name);
  FlushWork(run, run.work);
  run.work.WorkPosition = -1;
  uint8_t records[2 * 38];
  try {
    ReadWork(run, run.work, 0, 2, records);
    FAIL() << "no error stop";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 100);
  }
  EXPECT_EQ(h.platform().errors(), std::string(Build::kProgramName) +
                                       ": error 100 reading NLINDEX.FOO (read past end of file)\n");
  EXPECT_TRUE(FileExists(h.Path("NLINDEX.FOO"))) << "an error stop cleans nothing up";
}

// Appends letters up to a total, as the compiler does.
void AppendLetters(kelpie::Run& run, int32_t total) {
  // The loop never sets NodeTotal; AppendLetter advances it, in step with i. As 251 is prime, the
  // pattern falls out of step with the blocks unless their size is a multiple of 251, so a letter
  // from the wrong block is noticed.
  for (int32_t i = run.compile.NodeTotal; i < total; ++i) {
    AppendLetter(run, run.chain, run.compile.NodeTotal, static_cast<uint8_t>(i % 251));
  }
}

TEST(LetterChain, GrowsWhenABlockIsFull) {
  const int32_t per_block = kLettersPerBlock;
  struct Case {
    int32_t total;
    size_t blocks;
  };
  // The next block is added by the letter that fills the current one, not by the one after it:
  // exactly per_block letters already give two blocks, the second still empty.
  const Case cases[] = {{per_block - 1, 1}, {per_block, 2}, {per_block + 1, 2}, {2 * per_block, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    RunHarness h;
    h.PrepareCompile({});
    kelpie::Run& run = h.run();
    AppendLetters(run, c.total);
    EXPECT_EQ(run.chain.blocks.size(), c.blocks);
    EXPECT_EQ(run.compile.NodeTotal, c.total);
    EXPECT_EQ(h.platform().console(), "") << "no memory message";
    // A walk over every ordinal, following each full block's link to the
    // next, reads the letters back.
    const uint8_t* block = run.chain.blocks[0];
    for (int32_t o = 0; o < c.total; ++o) {
      ASSERT_EQ(block[o % kLettersPerBlock], o % 251) << o;
      if ((o + 1) % kLettersPerBlock == 0) {
        // The link stands right after the block's letters and holds an index into blocks, not a
        // pointer: block 0 links to 1.
        const int32_t next = GetI32(block + kLettersPerBlock);
        ASSERT_EQ(next, (o + 1) / kLettersPerBlock) << o;
        block = run.chain.blocks[static_cast<size_t>(next)];
      }
    }
    uint64_t sum = 0;
    for (uint32_t count : run.chain.LetterCounts) sum += count;
    EXPECT_EQ(sum, static_cast<uint64_t>(c.total));
  }
}

TEST(LetterChain, ShortMemoryForTheNextBlockEndsWithOne) {
  struct Case {
    int64_t free_bytes;
    bool short_of_memory;
    std::string message;
  };
  // Exactly one block's worth of free memory is enough. One byte less asks for 1k, and 2048 bytes
  // less for 3k, not 2k.
  const Case cases[] = {
      {kChainBlockBytes, false, ""},
      {kChainBlockBytes - 1, true, "\r\nInsufficient memory - I need at least 1k more\a\r\n"},
      {kChainBlockBytes - 2048, true, "\r\nInsufficient memory - I need at least 3k more\a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_bytes);
    RunHarness h;
    h.PrepareCompile({});
    kelpie::Run& run = h.run();
    // Stops one letter short of a full block, so that the single append below needs a new one.
    // Memory is lowered only after this, to leave the setup unaffected.
    AppendLetters(run, kLettersPerBlock - 1);
    h.SetFreeMemory(c.free_bytes);
    int exit_code = 0;
    try {
      AppendLetter(run, run.chain, run.compile.NodeTotal, 'Z');
    } catch (const RunEnd& end) {
      exit_code = end.exit_code;
    }
    EXPECT_EQ(exit_code, c.short_of_memory ? 1 : 0);
    EXPECT_EQ(h.platform().console(), c.message);
    EXPECT_EQ(FileExists(h.Path("NLINDEX.FOO")), !c.short_of_memory) << "AbortRun discards it";
  }
}

TEST(MemoryShort, ShortfallFigures) {
  struct Case {
    int32_t shortfall;
    int k;
  };
  // The figure is the shortfall divided by 1024, rounded down, plus one: 1023 gives 1 and 1024
  // gives 2. A shortfall of 0 is not short and prints nothing.
  const Case cases[] = {{0, 0}, {1, 1}, {1023, 1}, {1024, 2}, {2047, 2}, {2048, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortfall);
    RunHarness h;
    h.SetFreeMemory(100000);
    const bool is_short = MemoryShort(h.run(), 100000 + c.shortfall);
    EXPECT_EQ(is_short, c.k > 0);
    EXPECT_EQ(h.platform().console(), c.k == 0 ? ""
                                               : "\r\nInsufficient memory - I need at least " +
                                                     std::to_string(c.k) + "k more\a\r\n");
  }
}

}  // namespace
}  // namespace kelpie::test
