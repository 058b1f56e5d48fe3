// kelpieview --check on indexes compiled by the real kelpie and kelpieos2,
// sound ones and deliberately damaged ones, and the walk that tells the
// sections apart when byte 0 cannot.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "tests/view_fixture.h"
#include "view/check.h"

namespace kelpie::test {
namespace {

// The tests here patch raw bytes, so this fixes the layout for the fixture's table of three slots:
// a 12-byte header, three slots of 47 bytes from byte 12, then one flag byte at 153, which puts
// the first 12-byte entry at 154. Tests that compile a table of another size must work out their
// own start (60 for one slot), since the helpers built on this constant would land on the wrong
// bytes.
constexpr int kFirstEntry = 13 + 47 * 3;

// Numbers in the index are stored low byte first. Each char goes through uint8_t first, because
// where char is signed a byte above 127 would spread its sign over the high byte. Bytes F4 01 give
// 0xF4 | 0x01 << 8, which is 500.
uint16_t U16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}

// Position (from 0 at FirstEntryOffset) of the first entry of a section
// with that address; -1 when there is none.
int Find(const std::string& index, int from, int to, uint16_t zone, uint16_t net, uint16_t node) {
  // The range is half open. With a entries in the node section, 0 to a searches by number and a to
  // total searches by name, and in both cases the result counts from the first entry of the file,
  // not of the section.
  for (int i = from; i < to; ++i) {
    const size_t at = kFirstEntry + 12 * static_cast<size_t>(i);
    // Byte 0 is not compared, so an address that two nodelists share gives the earlier of its
    // entries. Zone, net and node are the two-byte fields at 1, 3 and 5 of an entry.
    if (U16(index, at + 1) == zone && U16(index, at + 3) == net && U16(index, at + 5) == node) {
      return i;
    }
  }
  return -1;
}

// Both positions must be real ones. A -1 from Find would wrap to byte 142, which is inside the
// table. The exchange keeps the length of the index, so positions found before it stay usable
// afterwards.
void SwapEntries(std::string* index, int i, int j) {
  const size_t a = kFirstEntry + 12 * static_cast<size_t>(i);
  const size_t b = kFirstEntry + 12 * static_cast<size_t>(j);
  // The first entry is copied out before it is overwritten; without the copy both places would end
  // up holding entry j.
  std::string x = index->substr(a, 12);
  index->replace(a, 12, index->substr(b, 12));
  index->replace(b, 12, x);
}

// The rest offset is the last four bytes of an entry, low byte first, so the loop starts at the
// highest byte and shifts down. For 88 13 00 00 the value runs 0, 0, 0x13, 0x1388, which is 5000.
int32_t RestOffsetAt(const std::string& index, int i) {
  const size_t at = kFirstEntry + 12 * static_cast<size_t>(i) + 8;
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k)
    v = v << 8 | static_cast<uint8_t>(index[at + static_cast<size_t>(k)]);
  return static_cast<int32_t>(v);
}

// The inverse of RestOffsetAt: 5000 is 0x1388 and is stored as 88 13 00 00. The shift is done on
// the unsigned value, so a negative offset would also be written as its plain 32 bits.
void SetRestOffset(std::string* index, int i, int32_t offset) {
  const size_t at = kFirstEntry + 12 * static_cast<size_t>(i) + 8;
  for (int k = 0; k < 4; ++k) {
    (*index)[at + static_cast<size_t>(k)] =
        static_cast<char>((static_cast<uint32_t>(offset) >> (8 * k)) & 0xFF);
  }
}

// Keyed by file name, so comparing two snapshots shows a file that was added or removed as well as
// one whose bytes changed. Dates and modes are not part of it.
std::map<std::string, std::string> Snapshot(const ViewBbs& bbs) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(bbs.dir())) files[name] = bbs.Read(name);
  return files;
}

TEST(ViewCheck, PassesOnEveryIndexTheCompilersWriteFromTheFixture) {
  for (const Compiler& compiler : kCompilers) {
    Fixture fixture;
    ViewBbs bbs;
    fixture.WriteTo(bbs);
    ASSERT_EQ(bbs.Compile(compiler.program).exit_code, 0) << compiler.name;
    ProgramResult r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 0) << compiler.name << "\n" << r.out << r.err;
    // The whole output is compared, so an extra note or problem fails the test too. The name
    // section has two entries more than the node section because the fixture has two nodes that
    // stand before any net, and those are indexed by name only.
    EXPECT_EQ(r.out, Fixture::CheckNotes() +
                         "NLINDEX.SL2 is sound: 22 entries by number, 24 by name, 3 nodelists\n")
        << compiler.name;
    r = bbs.View({"--check", "--json"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "{\"index\":\"NLINDEX.SL2\",\"sound\":true,\"problems\":[],\"problem_count\":0," +
                  Fixture::CheckNotesJson() +
                  ",\"node_entries\":22,\"name_entries\":24,\"nodelists\":3}\n");
  }
}

// The real FidoNet lists, both in one BBS, compiled by both programs:
// --check passes, and sampled nodes are found by address and by name at
// the offsets of their lines, counted here from the text.
TEST(ViewCheck, PassesOnTheRealNodelistsAndFindsTheirNodes) {
  // KELPIE_REAL_NODELISTS is a string the build has to define. The two names below are spelled in
  // different case and must match the files exactly where file names are case sensitive.
  const std::string dir = std::string(KELPIE_REAL_NODELISTS) + "/";
  const std::string world = ReadFile(dir + "nodelist.362");
  const std::string other = ReadFile(dir + "NODELIST.122");
  // ReadFile gives an empty string for a missing file, so one missing list is enough to end the
  // test here. The macro returns from the test function and nothing below runs.
  if (world.empty() || other.empty()) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(KELPIE_REAL_NODELISTS);
  for (const Compiler& compiler : kCompilers) {
    ViewBbs bbs;
    // Both lists have the base name NODELIST, and a table entry with extension 000 stands for the
    // newest list of its base name. In one directory both entries would look for the same file, so
    // each list gets a directory of its own.
    MakeDir(bbs.Path("a"));
    MakeDir(bbs.Path("b"));
    bbs.Write("a/NODELIST.362", world);
    bbs.Write("b/NODELIST.122", other);
    bbs.Write("NLINDEX.SL2", IndexBytes({{"a/NODELIST", "000"}, {"b/NODELIST", "000"}}));
    ProgramResult compiled = bbs.Compile(compiler.program);
    ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
    ProgramResult r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 0) << compiler.name << "\n" << r.out.substr(0, 2000) << r.err;
    EXPECT_NE(r.out.find("NLINDEX.SL2 is sound: "), std::string::npos) << r.out.substr(0, 2000);

    // Every 499th node line of each list, its place worked out from the text.
    int sampled = 0;
    for (int nodelist : {1, 2}) {
      const std::string& text = nodelist == 1 ? world : other;
      const std::string file = nodelist == 1 ? "a/NODELIST.362" : "b/NODELIST.122";
      // The current zone and net carry over from line to line, since an ordinary node line gives
      // just its node number. They start again for each list, and so does the count that picks the
      // samples.
      uint32_t zone = 0, net = 0;
      int count = 0;
      // The text ends at its length or at a 0x1A byte, the DOS end-of-file mark, whichever comes
      // first. Lines end in CR LF, so the next one starts two bytes after the CR. When the last
      // line has no CR, start moves past the length and the loop stops.
      for (size_t start = 0; start < text.size() && text[start] != '\x1a';) {
        size_t end = text.find('\r', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t line_start = start;
        start = end + 2;
        if (line.empty() || line[0] == ';') continue;
        // The first two commas bound the number field, and the rest of the line starts after the
        // second. std::stoul throws on a field without a number, so this reading relies on the
        // real lists having plain numbers there.
        size_t c1 = line.find(',');
        size_t c2 = line.find(',', c1 + 1);
        std::string keyword = SortNameOf(line.substr(0, c1));
        uint32_t number = static_cast<uint32_t>(std::stoul(line.substr(c1 + 1, c2 - c1 - 1)));
        uint32_t node = number;
        // A zone line also opens a net of the same number: "Zone,2" sets zone and net to 2 and is
        // itself node 2:2/0. Lines that follow it before a host or region are therefore nodes of
        // 2:2.
        if (keyword == "ZONE") {
          zone = net = number;
          node = 0;
        } else if (keyword == "HOST" || keyword == "REGION") {
          // A host or region line changes the net and is itself node 0 of it, while the zone
          // stays. A hub line matches none of these keywords and is treated as an ordinary node of
          // the current net.
          net = number;
          node = 0;
        } else if (keyword == "PVT" || keyword == "HOLD" || keyword == "DOWN") {
          // These lines are not looked up, so they are dropped before the count below and do not
          // shift which lines become samples.
          continue;
        }
        if (count++ % 499 != 0) continue;
        ++sampled;
        // If a line "Host,240,..." starts at byte 100, its second comma is at 8 in the line and
        // its rest at 109. The comma that closes the string is needed: without it, offset 109
        // would also match inside 1090.
        const std::string offset = "\"rest_offset\":" + std::to_string(line_start + c2 + 1) + ",";
        const std::string where = "\"file\":\"" + file + "\"," + offset;
        const std::string address =
            std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
        ProgramResult by_address = bbs.ViewInProcess({"--json", address});
        EXPECT_EQ(by_address.exit_code, 0) << address;
        EXPECT_NE(by_address.out.find(where), std::string::npos) << address << by_address.out;
        // The name is taken from the line itself, as the viewer should show it, and then used for
        // the lookup. Several nodes may share a sysop, so the test looks for this line's file and
        // offset somewhere in the answer rather than comparing the whole of it.
        const std::string sysop = ShownNodeOf(line.substr(c2 + 1)).sysop;
        ProgramResult by_name = bbs.ViewInProcess({"--json", "--sysop", sysop});
        EXPECT_EQ(by_name.exit_code, 0) << sysop;
        EXPECT_NE(by_name.out.find(where), std::string::npos) << sysop;
      }
    }
    // Keeps the test from passing on nothing. If the loop above stopped early or skipped too much,
    // no lookup would fail, but there would be too few samples. More than 60 need roughly 30,000
    // eligible lines.
    EXPECT_GT(sampled, 60);
  }
}

// One way to damage a sound index. The function gets the index in memory, where a is the number of
// node entries and total that of all entries, so the name section is a to total. The caller writes
// the index back afterwards. The returned text leaves out the "problem: " prefix, because the JSON
// output lists it without one.
struct Damage {
  const char* name;
  // Changes the compiled index (and may change the directory); returns the
  // problem --check must report.
  std::function<std::string(std::string& index, ViewBbs& bbs, int a, int total)> apply;
};

// Two tests share this table: one runs the program on each damage, the other repeats the check
// with different limits on names held. Both compile the standard fixture with the OS/2 program,
// and the addresses, lengths and slot numbers here depend on that fixture. Change a node in it and
// these must follow.
const Damage kDamages[] = {
    {"swapped pair in the node section",
     [](std::string& index, ViewBbs&, int a, int) {
       int p = Find(index, 0, a, 2, 240, 1);
       // Confirms that the two entries are neighbours, so the exchange puts one pair out of order.
       // The report counts from 1 and names the entries as they now stand: with p at 4 it reads
       // "#5 and #6", with 2:240/5 first.
       EXPECT_EQ(Find(index, 0, a, 2, 240, 5), p + 1);
       SwapEntries(&index, p, p + 1);
       return "node section #" + std::to_string(p + 1) + " and #" + std::to_string(p + 2) +
              ": 2:240/5 comes before 2:240/1";
     }},
    {"swapped pair in the name section",
     [](std::string& index, ViewBbs&, int a, int total) {
       int p = Find(index, a, total, 2, 240, 6);  // SMITH JOHN, then SMITHERS
       EXPECT_EQ(Find(index, a, total, 2, 240, 7), p + 1);
       SwapEntries(&index, p, p + 1);
       // Places in the name section are reported from 1 within that section, so a comes off the
       // file-wide position. With 22 node entries, position 30 is reported as #9.
       return "name section #" + std::to_string(p - a + 1) + " and #" + std::to_string(p - a + 2) +
              ": SMITHERS 2:240/7 comes before SMITH JOHN 2:240/6";
     }},
    {"swapped pair of one name in the name section",
     [](std::string& index, ViewBbs&, int a, int total) {
       // With equal names the order falls to zone, net and node, so 2:240/5 belongs before
       // 2:241/1. This covers the tie-break, which the pair of different names above cannot reach.
       int p = Find(index, a, total, 2, 240, 5);  // SMITH twice: the nodes decide
       EXPECT_EQ(Find(index, a, total, 2, 241, 1), p + 1);
       SwapEntries(&index, p, p + 1);
       return "name section #" + std::to_string(p - a + 1) + " and #" + std::to_string(p - a + 2) +
              ": SMITH 2:241/1 comes before SMITH 2:240/5";
     }},
    {"wrong offset",
     [](std::string& index, ViewBbs&, int a, int) {
       int p = Find(index, 0, a, 2, 240, 5);
       // One byte further on, the rest starts inside the system name instead of right after the
       // comma that closes the number field. The offset still lies within the file, so a check of
       // bounds alone would accept it.
       int32_t offset = RestOffsetAt(index, p) + 1;
       SetRestOffset(&index, p, offset);
       return "node section #" + std::to_string(p + 1) + " (2:240/5): rest at byte " +
              std::to_string(offset) +
              " does not begin right after the number field of a line of NODELIST.123";
     }},
    {"offset beyond the nodelist",
     [](std::string& index, ViewBbs& bbs, int a, int total) {
       int p = Find(index, a, total, 2, 241, 2);
       // Just the offset changes. The 35 bytes in the message are the entry's own rest length, and
       // the file size is read from the directory so that the text follows the fixture.
       SetRestOffset(&index, p, 5000);
       return "name section #" + std::to_string(p - a + 1) +
              " (2:241/2): rest at byte 5000, 35 bytes, lies outside OTHER.045 (" +
              std::to_string(bbs.Read("OTHER.045").size()) + " bytes)";
     }},
    {"rest length short of the line end",
     [](std::string& index, ViewBbs&, int a, int total) {
       int p = Find(index, a, total, 2, 240, 7);
       // Byte 7 of an entry is the length of the rest. Taking one from it leaves the start right
       // and the end one byte short of the line end: 44 instead of 45.
       const size_t at = kFirstEntry + 12 * static_cast<size_t>(p) + 7;
       index[at] = static_cast<char>(index[at] - 1);
       return "name section #" + std::to_string(p - a + 1) + " (2:240/7): rest at byte " +
              std::to_string(RestOffsetAt(index, p)) +
              " is 44 bytes, but the rest of its line is 45";
     }},
    {"number that disagrees with the line",
     [](std::string& index, ViewBbs&, int a, int total) {
       // 2:241/2 made 2:241/3 in both sections: still in order everywhere.
       for (int p = 0; p < total; ++p) {
         const size_t at = kFirstEntry + 12 * static_cast<size_t>(p);
         // Writes the low byte of the node number; the high byte is already 0. Changing both
         // sections alike keeps each node entry paired with its name entry, so the disagreement
         // with the text of the nodelist is what remains to be found.
         if (U16(index, at + 3) == 241 && U16(index, at + 5) == 2) index[at + 5] = 3;
       }
       return "node section #" + std::to_string(Find(index, 0, a, 2, 241, 3) + 1) +
              " (2:241/3): the number field of its line is 2";
     }},
    {"truncated by part of an entry",
     [](std::string& index, ViewBbs&, int, int total) {
       // Cutting 5 bytes leaves 7 of the last 12-byte entry. The fixture has 22 + 24 = 46 entries,
       // so the file drops from 706 to 701 bytes, and 154 + 12 x 45 = 694 leaves the 7 that are
       // reported.
       index.resize(index.size() - 5);
       return "length: 7 bytes after the last whole entry (154 + 12 x " +
              std::to_string(total - 1) + " = " + std::to_string(154 + 12 * (total - 1)) + " of " +
              std::to_string(index.size()) + " bytes)";
     }},
    {"truncated by a whole entry",
     [](std::string& index, ViewBbs&, int a, int) {
       // The last name is the one that begins with a byte above 127.
       index.resize(index.size() - 12);
       // The length is still a whole number of entries here, so the cut shows up through the
       // pairing: a node entry is left without its partner in the name section.
       return "node section #" + std::to_string(Find(index, 0, a, 2, 240, 11) + 1) +
              " (2:240/11): not in the name section";
     }},
    {"missing nodelist",
     [](std::string&, ViewBbs& bbs, int, int) {
       EXPECT_EQ(std::remove(bbs.Path("OTHER.045").c_str()), 0);
       return std::string("table entry 3: OTHER.045 does not exist, and 10 entries refer to it");
     }},
    {"entry of a cleared table slot",
     [](std::string& index, ViewBbs&, int a, int) {
       // Slot 3 covers bytes 106 to 152, and the flag at 153 keeps its value. The slot is emptied,
       // not removed, so the entries stay where they are but now refer to a nodelist the table no
       // longer names.
       index.replace(12 + 47 * 2, 47, std::string(47, '\0'));
       return "node section #" + std::to_string(Find(index, 0, a, 2, 241, 1) + 1) +
              " (2:241/1): nodelist 3 is a cleared slot of the table";
     }},
    {"byte 0 of the other section",
     [](std::string& index, ViewBbs&, int, int) {
       // Both nodelists list 2:2/0, which so holds the first two places.
       index[kFirstEntry + 12] = static_cast<char>(200);
       return std::string(
           "node section #2 (2:2/0): byte 0 is 200, not a node-section value (1 to 127)");
     }},
    {"flag",
     [](std::string& index, ViewBbs&, int, int) {
       // The flag is the last byte before the first entry, at 153.
       index[kFirstEntry - 1] = 0;
       return std::string("flag: IndexFlag is 0, not 1");
     }},
    {"header",
     [](std::string& index, ViewBbs&, int, int) {
       // Bytes 4 and 5 hold the offset of the first entry. The least it can be is 13, a header of
       // 12 bytes and the flag with no table slots at all.
       index[4] = 5;
       index[5] = 0;
       return std::string("header: FirstEntryOffset 5 is below 13");
     }},
    {"header cut short",
     [](std::string& index, ViewBbs&, int, int) {
       index.resize(7);
       return std::string("header: the file is 7 bytes, shorter than its 12-byte header");
     }},
};

TEST(ViewCheck, ReportsEachDamageAndChangesNothing) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    Fixture fixture;
    ViewBbs bbs;
    fixture.WriteTo(bbs);
    ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
    std::string index = bbs.Read("NLINDEX.SL2");
    // Each node has an entry by name, and those in a net have one by number as well, so the sum is
    // the count of all entries: 24 + 22 = 46.
    const int total = static_cast<int>(fixture.nodes.size()) + fixture.InNet();
    const std::string problem = damage.apply(index, bbs, fixture.InNet(), total);
    bbs.Write("NLINDEX.SL2", index);
    // Taken after the damage is written and after any change the damage made to the directory. The
    // comparison at the end of the loop then covers what the two viewer runs did and nothing else.
    const auto before = Snapshot(bbs);

    ProgramResult r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.out.find("problem: " + problem + "\n"), std::string::npos) << r.out;
    const size_t problems = CountOf(r.out, "problem: ");
    // Picks out the last line. The search starts one character before the final newline and so
    // finds the newline that ends the line before. If there is just one line, rfind gives npos,
    // and adding 1 wraps to 0, the start of the text.
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
              "NLINDEX.SL2 is not sound: " + std::to_string(problems) +
                  (problems == 1 ? " problem\n" : " problems\n"))
        << r.out;
    EXPECT_EQ(CountOf(r.out, "\n"), problems + CountOf(r.out, "note: ") + 1)
        << "one line per problem and note, and the verdict";

    r = bbs.View({"--check", "--json"});
    EXPECT_EQ(r.exit_code, 2);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(r.out.rfind("{\"index\":\"NLINDEX.SL2\",\"sound\":false,\"problems\":[", 0), 0u);
    EXPECT_NE(r.out.find("\"" + problem + "\""), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(bbs), before) << "kelpieview changed a file";
  }
}

// The swapped pair and a whole missing name entry, and also the exact list,
// on an index of kelpie: every problem the damage causes and no other.
TEST(ViewCheck, ReportsExactlyTheProblemsOfADamage) {
  Fixture fixture;
  ViewBbs bbs;
  fixture.WriteTo(bbs);
  ASSERT_EQ(bbs.Compile(KELPIE_DOS_PROGRAM).exit_code, 0);
  std::string index = bbs.Read("NLINDEX.SL2");
  const int a = fixture.InNet();
  const int p = Find(index, 0, a, 2, 240, 5);
  const int32_t offset = RestOffsetAt(index, p);
  SetRestOffset(&index, p, offset + 3);
  bbs.Write("NLINDEX.SL2", index);
  // The name section runs to the end of the file, so its end comes from the length. The changed
  // entry is in the node section, and the name entry of 2:240/5 still has its old offset.
  const int q = Find(index, a, static_cast<int>(index.size() - kFirstEntry) / 12, 2, 240, 5);
  ProgramResult r = bbs.View({"--check"});
  EXPECT_EQ(r.exit_code, 2);
  const std::string where = "node section #" + std::to_string(p + 1) + " (2:240/5): ";
  // One wrong offset gives three problems: the entry does not fit its line, and because paired
  // entries must agree on the offset as well, the node entry and the name entry each lose their
  // partner. A name entry without a partner would be in order for a node that stands before the
  // first net, which is why the last message says this one does not.
  EXPECT_EQ(r.out, "problem: " + where + "rest at byte " + std::to_string(offset + 3) +
                       " does not begin right after the number field of a line of NODELIST.123\n"
                       "problem: " +
                       where +
                       "not in the name section\n"
                       "problem: name section #" +
                       std::to_string(q - a + 1) +
                       " (2:240/5): not in the node section, and compiled after the first net "
                       "began\n" +
                       Fixture::CheckNotes() + "NLINDEX.SL2 is not sound: 3 problems\n");
}

// The lookups and the summary on a damaged index: they say what stops
// them, or show the damage, and leave the rest to --check.
TEST(ViewCheck, LookupsOnADamagedIndexSayWhatIsWrong) {
  Fixture fixture;
  ViewBbs bbs;
  fixture.WriteTo(bbs);
  ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
  const std::string good = bbs.Read("NLINDEX.SL2");
  const int total = static_cast<int>(fixture.nodes.size()) + fixture.InNet();

  // Each step below starts from the sound index again, so the damages do not add up.
  std::string index = good;
  index.replace(12 + 47 * 2, 47, std::string(47, '\0'));
  bbs.Write("NLINDEX.SL2", index);
  ProgramResult r = bbs.View({"2:241/1"});
  EXPECT_EQ(r.exit_code, 13);
  EXPECT_EQ(r.err,
            "kelpieview: NLINDEX.SL2 is damaged: the entry of 2:241/1 names nodelist 3, "
            "which the table does not hold (see --check)\n");
  EXPECT_EQ(bbs.View({"2:240/1"}).exit_code, 0) << "the other nodelist's nodes are still found";

  index = good;
  index[4] = 5;
  index[5] = 0;
  bbs.Write("NLINDEX.SL2", index);
  r = bbs.View({});
  EXPECT_EQ(r.exit_code, 13);
  EXPECT_EQ(r.err, "kelpieview: NLINDEX.SL2 is damaged: header: FirstEntryOffset 5 is below 13\n");

  // An incomplete last entry does not stop the summary or a lookup. Both exit with 0, and the
  // summary shows the leftover bytes: 154 + 12 x 45 + 7 = 701.
  index = good;
  index.resize(index.size() - 5);
  bbs.Write("NLINDEX.SL2", index);
  r = bbs.View({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Length: 154 + 12 x " + std::to_string(total - 1) + " + 7 = " +
                       std::to_string(index.size()) + ", 7 bytes after the last whole entry\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(bbs.View({"2:240/1"}).exit_code, 0);

  // The sound index goes back first, so the missing nodelist is the sole cause of the error. This
  // step comes last because the file it removes is not restored.
  bbs.Write("NLINDEX.SL2", good);
  ASSERT_EQ(std::remove(bbs.Path("OTHER.045").c_str()), 0);
  r = bbs.View({"--sysop", "zed"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "kelpieview: error 2 opening OTHER.045 (file not found)\n");
}

// A table with nodelists 128 and 129: byte 0 is 128 in both sections for
// the one, and 129 against 127 for the other, so the sections are told
// apart by walking. The first two nodelists begin with nodes before any
// header, five in all, which the name section holds and the node section
// does not.
TEST(ViewCheck, WalksTheEntriesWhenANodelistNumberIsAbove127) {
  // The final false marks a node outside any net. These three and the fixture's two are the five
  // by which the name section is longer than the node section.
  NodelistBuilder early(1);
  early.Node("", "1", "Early_One,Here,Ada_Early,1-0-1,300,", 0, 0, 1, false)
      .Node("", "2", "Early_Two,Here,Zack_Early,1-0-2,300,", 0, 0, 2, false)
      .Node("", "1", "Early_Three,Here,Mia_Early,1-0-3,300,", 0, 0, 1, false);
  NodelistBuilder more(129);
  more.Node("Host", "500", "Net_500,Port,Polly_Port,1-5-1,9600,CM", 2, 500, 0)
      .Node("", "1", "Five_One,Port,Ann_Lee,1-5-2,9600,", 2, 500, 1);
  for (const Compiler& compiler : kCompilers) {
    SCOPED_TRACE(compiler.name);
    Fixture fixture;
    ViewBbs bbs;
    bbs.Write("EARLYLST.001", early.text());
    bbs.Write("NODELIST.123", fixture.first.text());
    bbs.Write("OTHER.045", fixture.third.text());
    bbs.Write("MORELIST.777", more.text());
    // The slots not filled in stay empty but still take 47 bytes each, so the entries start at 13
    // + 47 x 130 = 6123. Slot i holds nodelist i + 1, which makes slots 127 and 128 nodelists 128
    // and 129.
    std::vector<TableSpec> table(130);
    table[0] = {"EARLYLST", "000"};
    table[1] = {"NODELIST", "000"};
    table[127] = {"OTHER", "000"};
    table[128] = {"MORELIST", "000"};
    bbs.Write("NLINDEX.SL2", IndexBytes(table));
    ASSERT_EQ(bbs.Compile(compiler.program).exit_code, 0);

    // The fixture's builders numbered their lists 1 and 3, but this table has them as 2 and 128.
    // The nodes are copied and renumbered so that the expected JSON names the nodelist each one
    // has here.
    std::vector<FixtureNode> nodes = early.nodes();
    for (FixtureNode n : fixture.first.nodes()) {
      n.nodelist = 2;
      nodes.push_back(n);
    }
    for (FixtureNode n : fixture.third.nodes()) {
      n.nodelist = 128;
      nodes.push_back(n);
    }
    for (const FixtureNode& n : more.nodes()) nodes.push_back(n);
    auto file_of = [](int k) {
      return k == 1     ? std::string("EARLYLST.001")
             : k == 2   ? "NODELIST.123"
             : k == 128 ? "OTHER.045"
                        : "MORELIST.777";
    };
    const int b = static_cast<int>(nodes.size());
    const int a = b - 5;

    ProgramResult r = bbs.View({});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Node section: " + std::to_string(a) +
                         " entries from byte 6123\n"
                         "Name section: " +
                         std::to_string(b) + " entries from byte " + std::to_string(6123 + 12 * a) +
                         "\nSections told apart by walking the entries\n"),
              std::string::npos)
        << r.out;
    r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, Fixture::CheckNotes() + "NLINDEX.SL2 is sound: " + std::to_string(a) +
                         " entries by number, " + std::to_string(b) + " by name, 130 nodelists\n");
    for (const FixtureNode& n : nodes) {
      const std::string json = NodeJson(n, file_of(n.nodelist));
      if (n.in_net) {
        EXPECT_NE(bbs.View({"--json", n.Address()}).out.find(json), std::string::npos)
            << n.Address();
      }
      EXPECT_NE(bbs.View({"--json", "--sysop", ShownNodeOf(n.rest).sysop}).out.find(json),
                std::string::npos)
          << n.Address();
    }

    // A first entry whose node stands nowhere else: no front part fits.
    std::string index = bbs.Read("NLINDEX.SL2");
    // Writes rest offset 9999999 (0x98967F, low byte first) into the first entry. The explicit
    // length of 4 is needed because the last byte is zero, where a plain C string would end. Any
    // front part must contain the first entry, and no entry behind it matches now, so no split can
    // work.
    index.replace(6123 + 8, 4, std::string("\x7f\x96\x98\x00", 4));
    bbs.Write("NLINDEX.SL2", index);
    r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("problem: sections: no front part of the " + std::to_string(a + b) +
                         " entries has all its nodes in the part behind it\n"),
              std::string::npos)
        << r.out;
  }
}

// The sign of byte 0 tells the sections apart while no nodelist numbered
// 128 or more is in use: from 128 on, a node entry's byte 0 is 128 or more
// as well, and the entries are walked. At 127, 128 and 129 table entries,
// the last of them in use or cleared, every node is found both ways.
TEST(ViewCheck, TellsTheSectionsApartAtTheEdgeOfTheSign) {
  struct Case {
    int entries;    // in the table
    int last_used;  // the number of the second nodelist
    bool by_sign;
  };
  // A name entry stores 256 minus the nodelist number. For 127 the two sections hold 127 and 129,
  // on either side of 128; for 128 both hold 128; for 129 they hold 129 and 127. The second case
  // has 128 slots but uses just 127, which shows that the numbers in use decide and not the size
  // of the table.
  const Case cases[] = {
      {127, 127, true}, {128, 127, true}, {128, 128, false}, {129, 128, false}, {129, 129, false},
  };
  for (const Compiler& compiler : kCompilers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(compiler.name) + ", " + std::to_string(c.entries) +
                   " entries, the last in use " + std::to_string(c.last_used));
      NodelistBuilder first(1);
      first.Node("Zone", "2", "Zone_Two,Town,Jane_Roe,1-2-1,9600,CM", 2, 2, 0)
          .Node("", "1", "First_One,Town,Ann_Lee,1-2-2,9600,", 2, 2, 1);
      NodelistBuilder last(c.last_used);
      last.Node("Zone", "3", "Zone_Three,City,Max_Moe,1-3-1,9600,CM", 3, 3, 0)
          .Node("Host", "30", "Net_30,City,Sue_Kay,1-3-2,9600,", 3, 30, 0)
          .Node("", "7", "Last_Seven,City,Zed_Zulu,1-3-3,9600,", 3, 30, 7);
      ViewBbs bbs;
      bbs.Write("NODELIST.123", first.text());
      bbs.Write("LASTLIST.045", last.text());
      std::vector<TableSpec> table(static_cast<size_t>(c.entries));
      table[0] = {"NODELIST", "000"};
      table[static_cast<size_t>(c.last_used - 1)] = {"LASTLIST", "000"};
      bbs.Write("NLINDEX.SL2", IndexBytes(table));
      ASSERT_EQ(bbs.Compile(compiler.program).exit_code, 0);

      std::vector<FixtureNode> nodes = first.nodes();
      nodes.insert(nodes.end(), last.nodes().begin(), last.nodes().end());
      const int n = static_cast<int>(nodes.size());
      // The start moves with the table: 5982 for 127 slots, 6029 for 128 and 6076 for 129. All
      // five nodes are in a net, so both sections have five entries and the name section starts 60
      // bytes further on.
      const int from = 13 + 47 * c.entries;
      ProgramResult r = bbs.View({});
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_NE(r.out.find("Node section: " + std::to_string(n) + " entries from byte " +
                           std::to_string(from) + "\nName section: " + std::to_string(n) +
                           " entries from byte " + std::to_string(from + 12 * n) + "\n" +
                           (c.by_sign ? "Sections told apart by the sign of byte 0\n"
                                      : "Sections told apart by walking the entries\n")),
                std::string::npos)
          << r.out;
      r = bbs.View({"--check"});
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_EQ(r.out, "NLINDEX.SL2 is sound: " + std::to_string(n) + " entries by number, " +
                           std::to_string(n) + " by name, " + std::to_string(c.entries) +
                           " nodelists\n");
      for (const FixtureNode& node : nodes) {
        const std::string json =
            NodeJson(node, node.nodelist == 1 ? "NODELIST.123" : "LASTLIST.045");
        EXPECT_NE(bbs.View({"--json", node.Address()}).out.find(json), std::string::npos)
            << node.Address();
        EXPECT_NE(bbs.View({"--json", "--sysop", ShownNodeOf(node.rest).sysop}).out.find(json),
                  std::string::npos)
            << node.Address();
      }
    }
  }
}

}  // namespace
}  // namespace kelpie::test

namespace kelpie::test {
namespace {

// Entries behind the removed one move down by one place, so when two are removed the later has to
// go first. The byte position assumes a table of three slots.
void RemoveEntry(std::string* index, int i) {
  index->erase(kFirstEntry + 12 * static_cast<size_t>(i), 12);
}

// Damage that a check walking only the lines entries point at cannot see:
// a line left out of both sections, a nodelist the compile could not open,
// and a net's header moved behind its own first node. Each in both builds.
TEST(ViewCheck, FindsTheLinesNoEntryPointsAtAndAHeaderOutOfItsPlace) {
  struct Case {
    const char* name;
    // Prepares the BBS before the compile (may be null).
    std::function<void(ViewBbs&)> before;
    // Damages the index (and the directory) after it; returns the problem.
    std::function<std::string(std::string& index, ViewBbs& bbs, int a, int total)> after;
  };
  const Case cases[] = {
      {"a node removed from both sections", nullptr,
       [](std::string& index, ViewBbs&, int a, int total) {
         const int q = Find(index, a, total, 2, 240, 5);
         const int p = Find(index, 0, a, 2, 240, 5);
         EXPECT_GE(p, 0);
         EXPECT_GE(q, 0);
         // The name entry lies behind the node entry, so removing it first leaves p valid. With
         // both gone the sections still agree with each other, and only reading the nodelist
         // itself shows the loss.
         RemoveEntry(&index, q);
         RemoveEntry(&index, p);
         // ",5," stands in front of the rest of its line.
         return "NODELIST.123, byte " + std::to_string(Fixture().first.nodes()[7].rest_offset - 3) +
                " (2:240/5): the line is in neither section";
       }},
      {"a nodelist the compile could not open",
       [](ViewBbs& bbs) {
         // The table names OTHER.045 itself, not the newest OTHER.nnn.
         bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}, {"AB", ""}, {"OTHER", "045"}}));
         // A directory under the nodelist's name exists but cannot be read as a file, so the
         // compile gets nothing from it. ASSERT_EQ returns from this function only, not from the
         // test.
         ASSERT_EQ(std::rename(bbs.Path("OTHER.045").c_str(), bbs.Path("KEEP.TXT").c_str()), 0);
         MakeDir(bbs.Path("OTHER.045"));
       },
       [](std::string&, ViewBbs& bbs, int, int) {
         // Puts the real list back before the check, which then finds a nodelist that is there but
         // whose slot still has HighestZone 0, the trace of its not having been read.
         EXPECT_EQ(rmdir(bbs.Path("OTHER.045").c_str()), 0);
         EXPECT_EQ(std::rename(bbs.Path("KEEP.TXT").c_str(), bbs.Path("OTHER.045").c_str()), 0);
         return std::string(
             "table entry 3: OTHER.045 was not read when the index was compiled: its "
             "HighestZone is 0, but its ZONE lines go up to 2");
       }},
      {"a net's header behind its first node", nullptr,
       [](std::string& index, ViewBbs&, int a, int) {
         const int p = Find(index, 0, a, 2, 241, 0);
         EXPECT_EQ(Find(index, 0, a, 2, 241, 1), p + 1);
         SwapEntries(&index, p, p + 1);
         return "node section #" + std::to_string(p + 1) + " and #" + std::to_string(p + 2) +
                ": 2:241/1 comes before 2:241/0";
       }},
  };
  for (const Compiler& compiler : kCompilers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(compiler.name) + ": " + c.name);
      Fixture fixture;
      // The first case takes the offset of its line from node 7 of the fixture, so this stops the
      // test if a change to the fixture moves another node into that place.
      ASSERT_EQ(fixture.first.nodes()[7].Address(), "2:240/5");
      ViewBbs bbs;
      fixture.WriteTo(bbs);
      if (c.before) c.before(bbs);
      ASSERT_EQ(bbs.Compile(compiler.program).exit_code, 0);
      std::string index = bbs.Read("NLINDEX.SL2");
      const int total = static_cast<int>((index.size() - kFirstEntry) / 12);
      // The fixture's own counts do not fit the case where one nodelist was left unread, so the
      // sections are counted from the bytes. Nodelist numbers up to 127 are stored as they are in
      // node entries, and the first byte of 128 or more starts the name section.
      int a = 0;
      while (a < total &&
             static_cast<uint8_t>(index[kFirstEntry + 12 * static_cast<size_t>(a)]) < 128)
        ++a;
      const std::string problem = c.after(index, bbs, a, total);
      bbs.Write("NLINDEX.SL2", index);
      ProgramResult r = bbs.View({"--check"});
      EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
      EXPECT_EQ(r.out, "problem: " + problem + "\n" + Fixture::CheckNotes() +
                           "NLINDEX.SL2 is not sound: 1 problem\n");
      r = bbs.View({"--check", "--json"});
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_NE(r.out.find("\"problems\":[\"" + problem + "\"],\"problem_count\":1,"),
                std::string::npos)
          << r.out;
    }
  }
}

// A zone left out on the command line is not in the index, which does not
// record it: a note, and the index is sound. A node missing in a zone that
// is there is still a problem.
TEST(ViewCheck, AZoneLeftOutWhenCompilingIsANoteNotAProblem) {
  for (const Compiler& compiler : kCompilers) {
    SCOPED_TRACE(compiler.name);
    Fixture fixture;
    ViewBbs bbs;
    fixture.WriteTo(bbs);
    ASSERT_EQ(RunIn(bbs.dir(), compiler.program, {"-F", "2"}, {{"ASAN_OPTIONS", "detect_leaks=0"}})
                  .exit_code,
              0);
    ProgramResult r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string note =
        "NODELIST.123: zone 2 (14 lines) is not in the index; it was left out when compiling";
    // Takes everything before the verdict, the first place where NLINDEX occurs. The comparison
    // therefore also shows that these two notes are the only output before it.
    EXPECT_EQ(r.out.substr(0, r.out.find("NLINDEX")),
              "note: " + note +
                  "\nnote: OTHER.045: zone 2 (4 lines) is not in the index; it was "
                  "left out when compiling\n");
    EXPECT_NE(r.out.find("NLINDEX.SL2 is sound: "), std::string::npos) << r.out;
    r = bbs.View({"--check", "--json"});
    EXPECT_NE(r.out.find("\"problem_count\":0,\"notes\":[\"" + note +
                         "\",\"OTHER.045: zone 2 (4 lines) is not in the index; it was left out "
                         "when compiling\"],\"note_count\":2,"),
              std::string::npos)
        << r.out;

    std::string index = bbs.Read("NLINDEX.SL2");
    const int total = static_cast<int>((index.size() - kFirstEntry) / 12);
    int a = 0;
    while (a < total &&
           static_cast<uint8_t>(index[kFirstEntry + 12 * static_cast<size_t>(a)]) < 128)
      ++a;
    // The name entry goes first, so the node section and its count a still hold for the second
    // removal. Zone 3 is otherwise in the index, so the missing node cannot be put down to a zone
    // left out.
    RemoveEntry(&index, Find(index, a, total, 3, 30, 1));
    RemoveEntry(&index, Find(index, 0, a, 3, 30, 1));
    bbs.Write("NLINDEX.SL2", index);
    r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("(3:30/1): the line is in neither section\n"), std::string::npos) << r.out;
  }
}

// A badly damaged index: the problems are listed up to a hundred, and
// counted in full.
// An indexed line whose number field is not a plain number up to 65535 is
// indexed as the compile makes it: a note, worded as the compile's warning,
// and the index is sound. Lines not indexed (PVT) have none; past a
// hundred, the notes are counted.
TEST(ViewCheck, ANumberThatIsNoNumberIsANoteAsTheCompileWarnsOfIt) {
  // Line numbers in the messages count from 1 and include the comment line, so the host line is 3.
  // Every line except the comment and the Pvt one is indexed, which makes the six entries per
  // section expected below.
  const std::string list =
      ";A odd numbers\r\nZone,2,Z,T,Zed,1,2,3\r\nHost,abc,N,T,Hal,1,2,3\r\n,-1,S,T,Ann,1,2,3\r\n"
      ",99999999999,S,T,Bob,1,2,3\r\nPvt,xyz,S,T,Pia,1,2,3\r\nHub,,S,T,Cid,1,2,3\r\n"
      ",7,S,T,Dee,1,2,3\r\n";
  // The oversized number keeps its low 16 bits: 99999999999 is 0x174876E7FF, and 0xE7FF is 59391.
  // The other three are indexed as 0.
  const std::vector<std::string> told = {
      "NODELIST.123 line 3: net number \"abc\" is not a number (indexed as 0)",
      "NODELIST.123 line 4: node number \"-1\" is not a number (indexed as 0)",
      "NODELIST.123 line 5: node number \"99999999999\" is past 65535 (indexed as 59391)",
      "NODELIST.123 line 7: node number is empty (indexed as 0)"};
  for (const Compiler& compiler : kCompilers) {
    SCOPED_TRACE(compiler.name);
    ViewBbs bbs;
    bbs.Write("NODELIST.123", list);
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
    ProgramResult compiled = bbs.Compile(compiler.program);
    ASSERT_EQ(compiled.exit_code, 0);
    std::string warnings, notes, json = "\"notes\":[";
    // Builds the compile's warnings, the notes of the check and the JSON list from the same lines,
    // so a change of wording in one program but not the other fails here. Only quotes are escaped,
    // as these lines hold no backslashes or control characters.
    for (const std::string& line : told) {
      warnings += std::string(compiler.name) + ": warning: " + line + "\n";
      notes += "note: " + line + "\n";
      std::string quoted;
      for (char c : line) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
      json += (json.back() == '[' ? "\"" : ",\"") + quoted + "\"";
    }
    EXPECT_EQ(compiled.err, warnings);
    ProgramResult r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, notes + "NLINDEX.SL2 is sound: 6 entries by number, 6 by name, 1 nodelist\n");
    r = bbs.View({"--check", "--json"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("\"sound\":true,\"problems\":[],\"problem_count\":0," + json +
                         "],\"note_count\":4,"),
              std::string::npos)
        << r.out;
  }
  ViewBbs many;
  std::string text = "Zone,2,Z,T,Zed,1,2,3\r\n";
  for (int i = 0; i < 150; ++i) text += ",x,S,T,N" + std::to_string(i) + ",1\r\n";
  many.Write("NODELIST.123", text);
  many.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  ASSERT_EQ(many.Compile(KELPIE_DOS_PROGRAM).exit_code, 0);
  ProgramResult r = many.View({"--check"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(CountOf(r.out, "note: NODELIST.123 line "), 100u);
  EXPECT_NE(
      r.out.find("note: NODELIST.123 line 101: node number \"x\" is not a number (indexed as 0)\n"
                 "... and 50 more notes\nNLINDEX.SL2 is sound: "),
      std::string::npos)
      << r.out;
  r = many.View({"--check", "--json"});
  EXPECT_NE(r.out.find("\"note_count\":150,"), std::string::npos);
}

TEST(ViewCheck, ListsAHundredProblemsAndCountsTheRest) {
  NodelistBuilder list(1);
  list.Node("Zone", "1", "Zone_One,Place,Zed_Zone,1-1-1,9600,", 1, 1, 0);
  for (int n = 1; n <= 150; ++n) {
    list.Node("", std::to_string(n),
              "Bbs_" + std::to_string(n) + ",Town,Sysop_" + std::to_string(n) + ",1-1-1,9600,", 1,
              1, static_cast<uint16_t>(n));
  }
  for (const Compiler& compiler : kCompilers) {
    SCOPED_TRACE(compiler.name);
    ViewBbs bbs;
    bbs.Write("NODELIST.001", list.text());
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
    ASSERT_EQ(bbs.Compile(compiler.program).exit_code, 0);
    std::string index = bbs.Read("NLINDEX.SL2");
    // One table slot here, so the entries start at 60 and the file-wide constant of 154 does not
    // apply. The zone and its 150 nodes make 151 entries per section, 302 in all.
    constexpr size_t kFirst = 13 + 47;
    const size_t total = (index.size() - kFirst) / 12;
    ASSERT_EQ(total, 302u);
    // Every node-section entry one byte off its rest: one problem for the
    // entry, one for its unpaired node in each section.
    for (size_t i = 0; i < 151; ++i)
      index[kFirst + 12 * i + 8] = static_cast<char>(index[kFirst + 12 * i + 8] + 1);
    bbs.Write("NLINDEX.SL2", index);
    ProgramResult r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(CountOf(r.out, "problem: "), 100u);
    EXPECT_NE(r.out.find("\n... and 352 more problems\nNLINDEX.SL2 is not sound: 452 problems\n"),
              std::string::npos)
        << r.out.substr(r.out.size() - 300);
    // Problems of the node section are listed first and there are more than a hundred of them, so
    // they fill the list in JSON as well, while problem_count still gives the full number.
    r = bbs.View({"--check", "--json"});
    EXPECT_EQ(CountOf(r.out, "\"node section #"), 100u);
    EXPECT_NE(r.out.find("],\"problem_count\":452,"), std::string::npos);
  }
}

// Control characters of a nodelist's fields reach the text output escaped,
// and the JSON output as it always escaped them.
TEST(ViewCheck, TextOutputShowsControlCharactersEscaped) {
  NodelistBuilder list(1);
  // The literals are split because a hex escape takes in all hex digits that follow it: the B of
  // "BBS" written directly after \x07 would become part of the escape.
  list.Node("Zone", "1", "Zone_One,Place,Zed_Zone,1-1-1,9600,", 1, 1, 0)
      .Node("", "7",
            "Evil\x1b[2J\x07"
            "BBS,Town,Mal\x1b[2J\x07ory,1-1-1,9600,\x1b"
            "X",
            1, 1, 7);
  for (const Compiler& compiler : kCompilers) {
    SCOPED_TRACE(compiler.name);
    ViewBbs bbs;
    bbs.Write("NODELIST.001", list.text());
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
    ASSERT_EQ(bbs.Compile(compiler.program).exit_code, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"1:1/7"}, std::vector<std::string>{"--sysop", "Mal"}}) {
      ProgramResult r = bbs.View(args);
      EXPECT_EQ(r.exit_code, 0);
      // Neither raw byte may get through. The escaped forms are then matched with their line start
      // and end, so each field must appear whole and with nothing cut off at the control
      // character.
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
      EXPECT_EQ(r.out.find('\x07'), std::string::npos);
      EXPECT_NE(r.out.find("\n  System    Evil\\x1B[2J\\x07BBS\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\n  Sysop     Mal\\x1B[2J\\x07ory\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\n  Flags     \\x1BX\n"), std::string::npos) << r.out;
    }
    ProgramResult r = bbs.View({"--json", "1:1/7"});
    EXPECT_NE(r.out.find("\"sysop\":\"Mal\\u001b[2J\\u0007ory\""), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kelpie::test

namespace kelpie::test {
namespace {

// The real 2014 list: its first two node entries swapped, the net's header
// comes after its own first node, which no listing of the net allows.
TEST(ViewCheck, FindsTheFirstTwoNodesOfTheRealListSwapped) {
  const std::string list = ReadFile(std::string(KELPIE_REAL_NODELISTS) + "/NODELIST.122");
  if (list.empty()) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(KELPIE_REAL_NODELISTS);
  for (const Compiler& compiler : kCompilers) {
    SCOPED_TRACE(compiler.name);
    ViewBbs bbs;
    bbs.Write("NODELIST.122", list);
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "122"}}));
    ASSERT_EQ(bbs.Compile(compiler.program).exit_code, 0);
    // The index must be sound before the exchange, so that the one problem expected below comes
    // from the exchange.
    ASSERT_EQ(bbs.View({"--check"}).exit_code, 0);
    std::string index = bbs.Read("NLINDEX.SL2");
    constexpr size_t kFirst = 13 + 47;
    // Reads the index as it is when called, so both addresses are taken before the entries change
    // places.
    auto address = [&](size_t i) {
      const size_t at = kFirst + 12 * i;
      return std::to_string(U16(index, at + 1)) + ":" + std::to_string(U16(index, at + 3)) + "/" +
             std::to_string(U16(index, at + 5));
    };
    const std::string first = address(0), second = address(1);
    // The test needs a header, node 0, followed by a node of the same net. Comparing the text
    // before the slash checks that zone and net agree.
    ASSERT_EQ(first.substr(first.size() - 2), "/0");
    ASSERT_EQ(first.substr(0, first.find('/')), second.substr(0, second.find('/')));
    // Exchanged by hand because SwapEntries counts from byte 154, while the entries of this
    // one-slot table start at 60.
    const std::string a = index.substr(kFirst, 12);
    index.replace(kFirst, 12, index.substr(kFirst + 12, 12));
    index.replace(kFirst + 12, 12, a);
    bbs.Write("NLINDEX.SL2", index);
    ProgramResult r = bbs.View({"--check"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "problem: node section #1 and #2: " + second + " comes before " + first +
                         "\nNLINDEX.SL2 is not sound: 1 problem\n");
  }
}

}  // namespace
}  // namespace kelpie::test

namespace kelpie::test {
namespace {

// The check run inside the test, holding at most names_at_once whole names
// at a time (0: as many as it chooses), its findings as one text.
std::string CheckedInProcess(const ViewBbs& bbs, size_t names_at_once) {
  std::map<std::string, std::string> env;
  // The viewer's own profile is used with an empty environment, so settings in the shell that runs
  // the tests do not affect the result. The host is declared before the run and the index, which
  // are built on it in turn, and so it is destroyed after them.
  std::unique_ptr<Platform> host = MakeTestHost(bbs.dir(), &env, -2, KelpieViewProfile());
  view::ViewRun run(*host);
  view::IndexView index(run);
  index.Open("NLINDEX.SL2");
  const view::CheckResult result = view::CheckIndex(index, names_at_once);
  std::string text;
  for (const std::string& problem : result.problems) text += "problem: " + problem + "\n";
  text += "problems: " + std::to_string(result.problem_count) + "\n";
  for (const std::string& note : result.notes) text += "note: " + note + "\n";
  return text + "notes: " + std::to_string(result.note_count) + "\n";
}

// Where neighbouring names share their first bytes the check reads the
// whole names back, a bounded number at a time: every damage is found the
// same whatever that number.
TEST(ViewCheck, FindsTheSameWhateverTheNamesHeldAtOnce) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    Fixture fixture;
    ViewBbs bbs;
    fixture.WriteTo(bbs);
    ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
    std::string index = bbs.Read("NLINDEX.SL2");
    const int total = static_cast<int>(fixture.nodes.size()) + fixture.InNet();
    const std::string problem = damage.apply(index, bbs, fixture.InNet(), total);
    bbs.Write("NLINDEX.SL2", index);
    // A limit of 0 gives the reference text. It must contain the expected problem, and the runs
    // with small limits must then match it as a whole: the problems, the notes, their order and
    // both counts.
    const std::string found = CheckedInProcess(bbs, 0);
    EXPECT_NE(found.find("problem: " + problem + "\n"), std::string::npos) << found;
    for (size_t at_once : {2, 3, 5}) EXPECT_EQ(CheckedInProcess(bbs, at_once), found) << at_once;
  }
}

// A nodelist whose sysop names mostly agree in their first eight bytes or
// more: names that differ only after them, past the 25 characters kept, in
// case only, or by being one another's start, and names that stand many
// times, so that the nodes decide. The name section is then shuffled in
// part; the check must report exactly the neighbours out of order, as they
// are worked out here from the names the lines were written with.
TEST(ViewCheck, FindsEachNamePairOutOfOrderWhereTheFirstBytesAgree) {
  const std::vector<std::string> names = {"Alexander_Abramov",
                                          "Alexander_Abramova",
                                          "Alexander_Abramov_Jr",
                                          "Alexander",
                                          "Alexande",
                                          "Alexander_B",
                                          "ALEXANDER_abramov",
                                          "Alexandr",
                                          "Alexandra_Zorin",
                                          "Alexander_Abramov_the_Greatest_of_All",
                                          "Alexander_Abramov_the_Greatest_of_Them",
                                          "Zed",
                                          ""};
  NodelistBuilder list(1);
  std::map<std::string, std::string> name_of;  // address -> sort name
  list.Node("Zone", "1", "Zone_One,Place,Zed,1-1-1,9600,", 1, 1, 0);
  name_of["1:1/0"] = "ZED";
  int n = 0;
  for (uint16_t net : {100, 200, 300}) {
    list.Node("Host", std::to_string(net), "Net,Town,Alexander,1-1-1,9600,", 1, net, 0);
    name_of[view::FormatAddress(1, net, 0)] = "ALEXANDER";
    for (uint16_t node = 1; node <= 40; ++node, ++n) {
      // 7 and 13 have no common factor, so any 13 nodes in a row use each name once, in the order
      // 0, 7, 1, 8 and so on. Each name thus stands about nine times, spread over the nets.
      const std::string& name = names[static_cast<size_t>(n * 7 % 13)];
      list.Node("", std::to_string(node), "Bbs,Town," + name + ",1-1-1,9600,", 1, net, node);
      name_of[view::FormatAddress(1, net, node)] = SortNameOf(name);
    }
  }
  for (const Compiler& compiler : kCompilers) {
    SCOPED_TRACE(compiler.name);
    ViewBbs bbs;
    bbs.Write("NODELIST.001", list.text());
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
    ASSERT_EQ(bbs.Compile(compiler.program).exit_code, 0);
    const std::string sound = bbs.Read("NLINDEX.SL2");
    constexpr size_t kFirst = 13 + 47;
    // One zone, three hosts and 3 x 40 nodes are 124 addresses. All are in a net, so the index has
    // 248 entries and the name section starts at position 124.
    const int a = static_cast<int>(name_of.size());
    const int total = static_cast<int>((sound.size() - kFirst) / 12);
    ASSERT_EQ(total, 2 * a);
    // A few swaps, many, and the whole section reversed.
    for (int swaps : {0, 1, 2, 5, 30, -1}) {
      SCOPED_TRACE(swaps);
      std::string index = sound;
      // The seed depends on the number of swaps alone, so a failure repeats on the next run; for
      // -1 it is 99.
      std::mt19937 random(static_cast<uint32_t>(swaps + 100));
      auto swap = [&](int i, int j) {
        const std::string x = index.substr(kFirst + 12 * static_cast<size_t>(i), 12);
        index.replace(kFirst + 12 * static_cast<size_t>(i), 12,
                      index.substr(kFirst + 12 * static_cast<size_t>(j), 12));
        index.replace(kFirst + 12 * static_cast<size_t>(j), 12, x);
      };
      if (swaps < 0) {
        for (int i = a, j = total - 1; i < j; ++i, --j) swap(i, j);
      }
      for (int s = 0; s < swaps; ++s) {  // two different places
        const int i = static_cast<int>(random() % static_cast<uint32_t>(a));
        // Adding 1 to a - 1 to i, modulo a, reaches any place except i itself. With a at 124 and i
        // at 123, the smallest draw gives 0 and the largest 122.
        const int j = (i + 1 + static_cast<int>(random() % static_cast<uint32_t>(a - 1))) % a;
        swap(a + i, a + j);
      }
      bbs.Write("NLINDEX.SL2", index);
      std::string expected;
      int64_t count = 0;
      // The order expected of the name section: name by unsigned bytes, a shorter name before a
      // longer one it begins, then zone, net and node. The names come from the map filled while
      // the list was written, not from the rest offsets in the index.
      auto key = [&](int i) {
        const size_t at = kFirst + 12 * static_cast<size_t>(i);
        const uint16_t zone = U16(index, at + 1), net = U16(index, at + 3),
                       node = U16(index, at + 5);
        const std::string& name = name_of.at(view::FormatAddress(zone, net, node));
        return std::make_tuple(std::vector<uint8_t>(name.begin(), name.end()), zone, net, node);
      };
      auto named = [&](int i) {
        const auto [name, zone, net, node] = key(i);
        return (name.empty() ? std::string("(no name)") : std::string(name.begin(), name.end())) +
               " " + view::FormatAddress(zone, net, node);
      };
      // Compares each entry with the one before it, as the check reports neighbours and not every
      // entry out of place. Position i - 1 in the file is place i - a of the section counted from
      // 1. Past a hundred, the pairs are counted but not listed.
      for (int i = a + 1; i < total; ++i) {
        if (!(key(i) < key(i - 1))) continue;
        if (++count > 100) continue;
        expected += "problem: name section #" + std::to_string(i - a) + " and #" +
                    std::to_string(i - a + 1) + ": " + named(i - 1) + " comes before " + named(i) +
                    "\n";
      }
      expected += "problems: " + std::to_string(count) + "\nnotes: 0\n";
      // Guards the expectation itself: the untouched index must give no pair, and each shuffled
      // one at least one, so that no round passes without damage to find.
      EXPECT_EQ(count > 0, swaps != 0);
      for (size_t at_once : {0, 2, 3, 7}) {
        EXPECT_EQ(CheckedInProcess(bbs, at_once), expected) << at_once;
      }
    }
  }
}

}  // namespace
}  // namespace kelpie::test
