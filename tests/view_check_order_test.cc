// The orders kelpieview --check walks. By line: the radix sort against the
// sort by whole keys, on entries shaped as a sound index lays them out and
// on entries with many shared lines, several nodelists and any offsets. By
// name: the counted sort name of a rest against SortNameOfRest's string, the
// name a line's split gives against the one its rest gives, and the order of
// names' first eight bytes against NameKeyLess.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/name_key.h"
#include "format/work_record.h"
#include "gtest/gtest.h"
#include "nodelist/split_line.h"
#include "view/line_order.h"

namespace kelpie::test {
namespace {

namespace nr = work_record;

EntryBytes MakeEntry(uint8_t byte0, uint16_t zone, uint16_t net, uint16_t node, uint8_t length,
                     int32_t offset) {
  EntryBytes e{};
  e[nr::kNodelist] = byte0;
  PutU16(e.data() + nr::kZone, zone);
  PutU16(e.data() + nr::kNet, net);
  PutU16(e.data() + nr::kNode, node);
  e[nr::kRestLength] = length;
  PutI32(e.data() + nr::kRestOffset, offset);
  return e;
}

struct Shape {
  const char* what;
  int entries;
  int nodelists;  // 1..nodelists
  int offsets;    // offsets drawn from 0..offsets-1 times step; 0: any 32 bits
  int32_t step;
  int nodes;    // zone, net and node drawn from 0..nodes-1
  int lengths;  // RestLength drawn from 0..lengths-1
  bool pairs;   // a node section and a name section of the same lines
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

class LineOrderTest : public ::testing::TestWithParam<Shape> {};

TEST_P(LineOrderTest, RadixSortOrdersAsTheComparingSort) {
  const Shape& shape = GetParam();
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    auto draw = [&](int n) { return static_cast<uint32_t>(random() % static_cast<uint32_t>(n)); };
    std::vector<EntryBytes> entries;
    int64_t node_count = 0;
    if (shape.pairs) {
      // Each line once in the node section, then again, shuffled, in the
      // name section: as a compile writes them.
      std::vector<EntryBytes> names;
      for (int i = 0; i < shape.entries / 2; ++i) {
        const uint8_t k = static_cast<uint8_t>(1 + draw(shape.nodelists));
        const auto zone = static_cast<uint16_t>(draw(shape.nodes));
        const auto net = static_cast<uint16_t>(draw(shape.nodes));
        const auto node = static_cast<uint16_t>(draw(shape.nodes));
        const auto length = static_cast<uint8_t>(draw(shape.lengths));
        const int32_t offset = 40 * i + static_cast<int32_t>(draw(30));
        entries.push_back(MakeEntry(k, zone, net, node, length, offset));
        names.push_back(MakeEntry(static_cast<uint8_t>(256 - k), zone, net, node, length, offset));
      }
      std::shuffle(names.begin(), names.end(), random);
      node_count = static_cast<int64_t>(entries.size());
      entries.insert(entries.end(), names.begin(), names.end());
    } else {
      node_count = shape.entries == 0 ? 0 : static_cast<int64_t>(draw(shape.entries + 1));
      for (int i = 0; i < shape.entries; ++i) {
        const bool name_section = i >= node_count;
        const uint8_t k = static_cast<uint8_t>(1 + draw(shape.nodelists));
        const int32_t offset = shape.offsets == 0
                                   ? static_cast<int32_t>(random())
                                   : shape.step * static_cast<int32_t>(draw(shape.offsets));
        // Now and then a byte 0 that fits neither section.
        const uint8_t byte0 = draw(10) == 0 ? static_cast<uint8_t>(random())
                                            : static_cast<uint8_t>(name_section ? 256 - k : k);
        entries.push_back(MakeEntry(byte0, static_cast<uint16_t>(draw(shape.nodes)),
                                    static_cast<uint16_t>(draw(shape.nodes)),
                                    static_cast<uint16_t>(draw(shape.nodes)),
                                    static_cast<uint8_t>(draw(shape.lengths)), offset));
      }
    }
    std::vector<uint32_t> exact, fast;
    view::SortByLineByComparing(entries, node_count, exact);
    view::SortByLine(entries, node_count, fast);
    ASSERT_EQ(exact.size(), entries.size());
    ASSERT_EQ(fast, exact) << shape.what << ", seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LineOrderTest,
    ::testing::Values(Shape{"no entries", 0, 1, 10, 7, 3, 3, false},
                      Shape{"one entry", 1, 1, 10, 7, 3, 3, false},
                      Shape{"a sound pair of sections", 4000, 1, 0, 0, 1000, 200, true},
                      Shape{"sound sections of three nodelists", 3000, 3, 0, 0, 1000, 200, true},
                      Shape{"many entries on few lines", 2000, 2, 5, 7, 3, 2, false},
                      Shape{"one line for all", 500, 1, 1, 7, 2, 1, false},
                      Shape{"any offsets, negative ones too", 3000, 255, 0, 0, 65536, 256, false},
                      Shape{"offsets that differ only above bit 20", 1500, 1, 3, 1 << 20, 4, 1,
                            false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CheckNameOrderTest, CountedSortNameIsTheStringOne) {
  const std::string long_rest = "S,L," + std::string(240, 'x') + ",1,2";
  const std::vector<std::string> rests = {
      "",
      "Kelpie_BBS,Hobart,Jane_Q_Sysop,61-3-555-0100,9600,CM",
      "a,b,short",
      "a,b,a_name_longer_than_twenty_five_letters,1-2,300",
      "no commas at all",
      "one,comma",
      ",,,,",
      "a,b,	Tab"
      "Controlé,1",
      "a,b," + std::string(251, 'n'),
      long_rest.substr(0, 255),
  };
  for (const std::string& rest : rests) {
    const std::string name = view::SortNameOfRest(rest);
    uint8_t counted[1 + nr::kSysopNameMax];
    std::memset(counted, 0xAA, sizeof counted);
    view::SortNameOfRestCounted(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(),
                                counted);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(counted + 1), counted[0]), name) << rest;
    for (size_t k = 1 + name.size(); k < sizeof counted; ++k) EXPECT_EQ(counted[k], 0) << rest;
    view::Entry entry;
    entry.nodelist = 3;
    entry.zone = 2;
    entry.net = 250;
    entry.node = 7;
    entry.rest_length = static_cast<uint8_t>(rest.size());
    entry.rest_offset = 1234;
    uint8_t by_string[nr::kRecordSize], by_counted[nr::kRecordSize];
    view::MakeNameRecord(entry, name, by_string);
    view::MakeNameRecordCounted(entry, counted, by_counted);
    EXPECT_EQ(std::memcmp(by_string, by_counted, sizeof by_string), 0) << rest;
  }
}

// The check takes a name entry's sort name from the split of its line when
// the entry's rest is that line's rest: the two must agree on every line the
// split accepts, of any length and any commas.
TEST(CheckNameOrderTest, NameOfTheLineIsTheNameOfItsRest) {
  std::vector<std::string> lines = {
      "Host,240,Kelpie_BBS,Hobart,Jane_Q_Sysop,61-3-555-0100,9600,CM",
      ",1,a,b,name",
      ",1,a,b,name,",
      "Zone,2,a,b,,",
      "x,",
      "x,,",
      ",,,,",
      ",,,,,",
      "Pvt,5,,,a_name_longer_than_twenty_five_letters,1",
      std::string(200, 'k') + ",7,s,l,sysop_of_a_long_keyword,1",
      "Hub,1," + std::string(249, 'n'),
      ",," + std::string(253, ','),
  };
  std::mt19937 random(20261224);
  const char alphabet[] = ",,,,,_aZ9 \t\xe9;";
  for (int n = 0; n < 20000; ++n) {
    std::string line(random() % 256, ' ');
    for (char& c : line) c = alphabet[random() % (sizeof alphabet - 1)];
    lines.push_back(line);
  }
  int accepted = 0;
  for (const std::string& line : lines) {
    ASSERT_LE(line.size(), static_cast<size_t>(kLineMax));
    LineKeys keys;
    SplitLineKeys(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()),
                  keys);
    if (keys.rejected) continue;
    ++accepted;
    const std::string rest = line.substr(line.size() - keys.rest_length);
    uint8_t counted[1 + nr::kSysopNameMax];
    view::SortNameOfRestCounted(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(),
                                counted);
    ASSERT_EQ(std::memcmp(counted, keys.name, sizeof counted), 0) << line;
  }
  EXPECT_GT(accepted, 5000);
}

// Two names whose first eight bytes differ are ordered by those bytes as
// NameKeyLess orders their records, whatever follows.
TEST(CheckNameOrderTest, FirstEightBytesOrderAsTheNameKey) {
  std::mt19937 random(7);
  const char alphabet[] = "AB ";
  auto record = [&](uint8_t* r) {
    std::memset(r, 0, nr::kRecordSize);
    const int length = static_cast<int>(random() % 26);
    r[nr::kSysopName] = static_cast<uint8_t>(length);
    for (int k = 0; k < length; ++k) r[nr::kSysopName + 1 + k] = alphabet[random() % 3];
    PutU16(r + nr::kZone, static_cast<uint16_t>(random() % 3));
    PutU16(r + nr::kNode, static_cast<uint16_t>(random() % 3));
  };
  int decided = 0;
  for (int n = 0; n < 50000; ++n) {
    uint8_t a[nr::kRecordSize], b[nr::kRecordSize];
    record(a);
    record(b);
    const uint64_t x = BigEndian64(a + nr::kSysopName + 1);
    const uint64_t y = BigEndian64(b + nr::kSysopName + 1);
    if (x == y) continue;
    ++decided;
    ASSERT_EQ(x < y, NameKeyLess(a, b));
    ASSERT_EQ(y < x, NameKeyLess(b, a));
  }
  EXPECT_GT(decided, 10000);
}

}  // namespace
}  // namespace kelpie::test
