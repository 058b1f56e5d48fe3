// The walk of a list's lines held to the compile's own ways: the division
// into lines that the report and the history read with (whole lines, in
// pieces) against the compile's buffered reader, and the fields the field
// cutter gives against the compile's one-pass split, on random texts.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nodelist/line_reader.h"
#include "nodelist/line_walk.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

struct Seen {
  int64_t start;
  std::string bytes;  // at most kLineMax
  bool operator==(const Seen& o) const { return start == o.start && bytes == o.bytes; }
};

// A walked line as the comparison shows it.
std::string Walked(const LineWalk& walk) {
  return std::to_string(static_cast<int>(walk.kind)) + " " + std::to_string(walk.zone) + ":" +
         std::to_string(walk.net) + "/" + std::to_string(walk.node) + " rest at " +
         std::to_string(walk.rest_offset);
}

uint32_t Next(uint32_t& seed) { return (seed = seed * 1103515245u + 12345u) >> 8; }

// Random list text: node lines of few fields and headers among them, lines
// past 255 bytes, and every line end (CR LF, CR, LF, LF CR), a Ctrl-Z now
// and then.
std::string RandomText(uint32_t& seed, size_t size, bool ctrl_z) {
  static const char* const kEnds[] = {"\r\n", "\r", "\n", "\n\r", "\r\n"};
  static const char* const kKeywords[] = {"",    "Zone",  "Host", "Region", "Hub",
                                          "Pvt", "Point", ";S",   "Down"};
  std::string text;
  while (text.size() < size) {
    std::string line = kKeywords[Next(seed) % 9];
    const int fields = static_cast<int>(Next(seed) % 9);
    for (int f = 0; f < fields; ++f) {
      line += ',';
      const size_t length = Next(seed) % 12;
      for (size_t i = 0; i < length; ++i)
        line += static_cast<char>(f == 0 ? '0' + Next(seed) % 10 : 'a' + Next(seed) % 26);
    }
    if (Next(seed) % 20 == 0) line += std::string(200 + Next(seed) % 400, 'x');
    text += line;
    if (ctrl_z && Next(seed) % 500 == 0) return text + "\x1a" + "after,1,the,end";
    text += kEnds[Next(seed) % 5];
  }
  return text;
}

// The lines the compile's reader gives, non-empty ones only (an empty line
// is no node to either way), with the walk of each.
void CompileReader(RunHarness& h, const std::string& path, std::vector<Seen>* lines,
                   std::vector<std::string>* walked) {
  kelpie::Run& run = h.run();
  FileHandle file = kNoFile;
  ASSERT_EQ(run.os.OpenReadOnly(path, &file), 0);
  std::vector<uint8_t> buffer(kTextBufferBytes);
  TextReader reader;
  reader.buffer = buffer.data();
  uint8_t spare[kLineMax + 1];
  LineWalk walk;
  int64_t offset = 0;
  do {
    const uint8_t* line = nullptr;
    uint32_t length = 0;
    const int64_t start = offset;
    offset += NextLine(run, reader, file, path, spare, &line, &length);
    if (length > 0) lines->push_back({start, std::string(line, line + length)});
    if (walk.Step(line, length, start)) walked->push_back(Walked(walk));
  } while (!AtEndOfText(run, reader, file, path));
  run.os.Close(file);
}

// TextLines fed the text in random pieces, each line cut at kLineMax as
// the compile's reader cuts it, against that reader on the same file: the
// same lines at the same offsets, walked to the same addresses.
TEST(TextLines, SameLinesAsTheCompilesReaderOnRandomTexts) {
  RunHarness h;
  uint32_t seed = 31;
  int long_lines = 0;
  for (int trial = 0; trial < 16; ++trial) {
    const std::string text =
        RandomText(seed, 2 * kTextBufferBytes + Next(seed) % kTextBufferBytes, trial % 4 == 0);
    const std::string name = "W" + std::to_string(trial) + ".001";
    h.WriteNodelist(name, text);
    std::vector<Seen> expected;
    std::vector<std::string> expected_walk;
    CompileReader(h, h.Path(name), &expected, &expected_walk);

    std::vector<Seen> got;
    std::vector<std::string> got_walk;
    LineWalk walk;
    TextLines lines;
    auto each = [&](const std::string& line, uint64_t start) {
      const std::string kept = line.substr(0, kLineMax);
      long_lines += line.size() > kept.size();
      if (!kept.empty()) got.push_back({static_cast<int64_t>(start), kept});
      if (walk.Step(reinterpret_cast<const uint8_t*>(kept.data()),
                    static_cast<uint32_t>(kept.size()), static_cast<int64_t>(start))) {
        got_walk.push_back(Walked(walk));
      }
    };
    for (size_t at = 0; at < text.size();) {
      const size_t piece = std::min<size_t>(text.size() - at, 1 + Next(seed) % 700);
      if (!lines.Feed(text.data() + at, piece, each)) break;
      at += piece;
    }
    lines.Finish(each);
    ASSERT_EQ(got.size(), expected.size()) << "trial " << trial;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].start, expected[i].start) << "trial " << trial << ", line " << i;
      ASSERT_EQ(got[i].bytes, expected[i].bytes) << "trial " << trial << ", line " << i;
    }
    EXPECT_EQ(got_walk, expected_walk) << "trial " << trial;
    if (trial % 4 != 0) {
      EXPECT_GT(expected_walk.size(), 200u) << "trial " << trial;
    }
  }
  EXPECT_GT(long_lines, 50);
}

// The field cutter against the split, on every line the split takes: the
// keyword and number fields where the split found them, the rest after the
// number's comma as long, and the sysop field the split's name.
TEST(CutLineFields, TheFieldsTheSplitFindsOnRandomLines) {
  uint32_t seed = 5;
  int accepted = 0, with_flags = 0;
  for (int trial = 0; trial < 100000; ++trial) {
    std::string line = RandomText(seed, 1, false);
    line = line.substr(0, line.find_first_of("\r\n"));
    if (line.size() > static_cast<size_t>(kLineMax)) line.resize(kLineMax);
    LineKeys keys;
    SplitLineKeys(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()),
                  keys);
    const LineFieldCut cut = CutLineFields(line);
    ASSERT_GE(cut.count, 1u);
    ASSERT_LE(cut.count, kLineFieldCount);
    std::string whole(cut.field[0]);
    for (size_t f = 1; f < cut.count; ++f) whole += "," + std::string(cut.field[f]);
    ASSERT_EQ(whole, line) << "the fields are the line";
    if (keys.rejected) continue;
    ++accepted;
    with_flags += cut.count == kLineFieldCount;
    ASSERT_EQ(cut.field[0].size() + 1, keys.number_start) << line;
    ASSERT_EQ(cut.field[1], line.substr(keys.number_start, keys.number_length)) << line;
    const size_t rest =
        cut.count > 2 ? line.size() - cut.field[0].size() - cut.field[1].size() - 2 : 0;
    ASSERT_EQ(rest, keys.rest_length) << line;
    std::string name(cut.field[4].substr(0, kKeptNameMax));
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c == '_') c = ' ';
    }
    ASSERT_EQ(name, std::string(reinterpret_cast<const char*>(keys.name + 1), keys.name[0]))
        << line;
  }
  EXPECT_GT(accepted, 20000);
  EXPECT_GT(with_flags, 1000);
}

}  // namespace
}  // namespace kelpie::test
