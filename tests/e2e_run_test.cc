// The real program in a BBS directory: the runs that end before compiling,
// with their exact transcripts, exit codes and files.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "builds/build.h"
#include "gtest/gtest.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

// Writes an index, and where needed lists and a CONFIG.SL2, into a BBS directory, runs the program
// there and compares what it printed and left behind. Expected output is put together from
// Banner() and the text that should follow it, so an extra or missing byte shows. An index with an
// empty table serves as a probe: forced, it ends in "No nodes found!", which tells an index that
// was found from one that was not. Tests that expect no change take the file list or the index
// bytes before the run, or state them outright.
const int64_t kMonday = UtcSeconds(2026, 11, 2, 12, 0, 0);
const int64_t kTuesday = UtcSeconds(2026, 11, 3, 12, 0, 0);

// Ends with a BEL before the line end and is expected on standard output with exit code 0, not as
// an error report.
const std::string kNotFound = "NLINDEX.SL2 not found; please set up nodelists in CONFIG.\a\r\n";

// A BBS whose one nodelist was compiled from NODELIST.123, still the newest.
// The list is put in place first: the index is written after its last change.
void LayOutCurrentBbs(Bbs& bbs) {
  bbs.Write("NL/NODELIST.123", ";A list\r\n", kMonday);
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123", 2}}));
}

TEST(UpToDateRun, FourLinesAndNothingTouched) {
  Bbs bbs;
  LayOutCurrentBbs(bbs);
  const std::string before = bbs.Read("NLINDEX.SL2");
  RunResult r = bbs.Run({});
  EXPECT_EQ(r.out, Banner() + UpToDateLine());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), before);
  // Files() shows NL but not the list inside it, so this comparison covers the top level of the
  // directory.
  EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
}

TEST(UpToDateRun, NewerNumberedCopyForcesCompile) {
  Bbs bbs;
  LayOutCurrentBbs(bbs);
  // Copy 123 stays beside it, so the run has to prefer 130 and notice that the table still names
  // 123.
  bbs.Write("NL/NODELIST.130", ";A newer list\r\n", kTuesday);
  RunResult r = bbs.Run({}, {{"KELPIE_MEMORY", "1000"}});
  // The changed nodelist decides on a compile; the tiny pool then stops it
  // at the memory test, before anything is created.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Insufficient memory"), std::string::npos);
  EXPECT_FALSE(bbs.Exists("NLINDEX.FOO"));
}

struct EndCase {
  const char* name;
  std::vector<std::string> args;
  // All of standard output after the banner, not just a part of it.
  std::string expected_after_banner;
};

// One leading dash or slash is taken off before the number is read: "-3" excludes zone 3, while
// "--1" leaves -1. With 16 bits 65537 becomes 65537 - 65536 = 1 and -1 becomes 65535; with 32 bits
// both stay as they are. "$1F" is 16 + 15 = 31. Repeated zones are kept, and the eleventh is
// dropped. No entry passes -F, so the runs end at the up-to-date line.
TEST(ExcludedZones, EchoedAfterTheBanner) {
  const std::vector<EndCase> cases = {
      {"none", {}, UpToDateLine()},
      {"plain, dashed, slashed and signed",
       {"5", "-3", "/7", "+9"},
       "Excluding zones: 5 3 7 9\r\n\r\n" + UpToDateLine()},
      {"hexadecimal and zero", {"$1F", "0"}, "Excluding zones: 31 0\r\n\r\n" + UpToDateLine()},
      {"twice stands twice", {"2", "2"}, "Excluding zones: 2 2\r\n\r\n" + UpToDateLine()},
      {"not numbers are passed over",
       {"5a", "5.0", "-", "/", "--F", "4"},
       "Excluding zones: 4\r\n\r\n" + UpToDateLine()},
      {"words re-split at blanks", {"6 7"}, "Excluding zones: 6 7\r\n\r\n" + UpToDateLine()},
      {"ten at most",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
       "Excluding zones: 1 2 3 4 5 6 7 8 9 10\r\n\r\n" + UpToDateLine()},
      {"kelpie keeps 16 bits, kelpieos2 32",
       {"65537", "--1"},
       (sizeof(Build::ExcludedZone) == 4) ? "Excluding zones: 65537 -1\r\n\r\n" + UpToDateLine()
                                          : "Excluding zones: 1 65535\r\n\r\n" + UpToDateLine()},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    LayOutCurrentBbs(bbs);
    RunResult r = bbs.Run(c.args);
    EXPECT_EQ(r.out, Banner() + c.expected_after_banner);
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(IndexLocation, NotFoundEndsWithZero) {
  const std::vector<EndCase> cases = {
      {"nothing at all", {}, kNotFound},
      {"after the excluded zones", {"3"}, "Excluding zones: 3\r\n\r\n" + kNotFound},
      {"forced makes no difference", {"-F"}, kNotFound},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    RunResult r = bbs.Run(c.args);
    EXPECT_EQ(r.out, Banner() + c.expected_after_banner);
    EXPECT_EQ(r.exit_code, 0);
    // Exit code 0 alone would not show that the run created nothing.
    EXPECT_TRUE(bbs.Files().empty());
  }
}

// Where the index is found, given RIVUV and CONFIG.SL2.
TEST(IndexLocation, ThroughRivuvAndConfig) {
  struct Case {
    const char* name;
    std::string rivuv;       // "" leaves it unset
    std::string config_dir;  // where CONFIG.SL2 lies, relative ("" none)
    // Put in front of NLINDEX.SL2 just as it stands: "IDX\" gives IDX\NLINDEX.SL2, but "IDX" gives
    // IDXNLINDEX.SL2, which does not exist.
    std::string record;      // the directory CONFIG.SL2 names
    std::string index_dir;   // where NLINDEX.SL2 lies, relative
    // "@" stands for the BBS directory, which is known only once the case runs.
    std::map<std::string, std::string> env;
    bool found;
  };
  const std::vector<Case> cases = {
      {"RIVUV without trailing backslash", "HOME", "HOME", "IDX\\", "IDX", {}, true},
      {"RIVUV with trailing backslash", "HOME\\", "HOME", "IDX\\", "IDX", {}, true},
      {"RIVUV with forward slashes", "HOME/", "HOME", "IDX/", "IDX", {}, true},
      {"no RIVUV, CONFIG.SL2 here", "", ".", "IDX\\", "IDX", {}, true},
      {"record without trailing backslash runs into the name",
       "HOME",
       "HOME",
       "IDX",
       "IDX",
       {},
       false},
      {"empty record means here, not found here", "HOME", "HOME", "", "IDX", {}, false},
      {"drive letters through KELPIE_DRIVE_X",
       "C:\\HOME",
       "HOME",
       "D:\\IDX\\",
       "IDX",
       {{"KELPIE_DRIVE_C", "@"}, {"KELPIE_DRIVE_D", "@"}},
       true},
      {"a drive with no mapping does not exist", "Q:\\HOME", "HOME", "IDX\\", "IDX", {}, false},
      {"names without regard to case", "home", "HOME", "idx\\", "IDX", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    // The empty table lets a run that finds the index end without any nodelist.
    bbs.Write(c.index_dir + "/NLINDEX.SL2", IndexBytes({}));
    // A config_dir of "." puts the file in the current directory, where it is looked for when
    // RIVUV is not set.
    if (!c.config_dir.empty()) bbs.Write(c.config_dir + "/CONFIG.SL2", ConfigBytes(c.record));
    std::map<std::string, std::string> env;
    for (const auto& [key, value] : c.env) env[key] = value == "@" ? bbs.dir() : value;
    if (!c.rivuv.empty()) env["RIVUV"] = c.rivuv;
    RunResult r = bbs.Run({"-F"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Both outcomes exit with 0, so the transcript is what tells them apart.
    EXPECT_EQ(r.out, Banner() + (c.found ? "No nodes found!\a\r\n" : kNotFound));
  }
}

TEST(IndexLocation, IndexHereWinsOverRivuv) {
  Bbs bbs;
  bbs.Write("NLINDEX.SL2", IndexBytes({}));
  // Names a directory that does not exist. Had the run followed RIVUV although an index lies here,
  // it would have ended with the not-found message.
  bbs.Write("HOME/CONFIG.SL2", ConfigBytes("NOWHERE\\"));
  RunResult r = bbs.Run({}, {{"RIVUV", "HOME"}});
  EXPECT_EQ(r.out, Banner() + UpToDateLine());
}

// Damaged or unreadable files end as error stops and change nothing.
TEST(ErrorStops, BadIndexAndConfigFiles) {
  struct Case {
    const char* name;
    std::string index;   // NLINDEX.SL2's bytes, "" for none
    std::string config;  // CONFIG.SL2 in HOME, "" for none
    bool index_read_only;
    int exit_code;
    std::string report;
  };
  const std::string prog = Build::kProgramName;
  std::string short_table = IndexBytes({{"NODELIST", "1"}, {"NODELIST2", "2"}});
  // Keeps the 12 bytes of the header, the first entry of 47 bytes and 20 bytes of the second, 79
  // in all. The header still announces two entries, so reading the second runs past the end.
  short_table.resize(12 + 47 + 20);
  const std::vector<Case> cases = {
      {"header shorter than 12 bytes", "SL2\x01\x0d", "", false, 100,
       prog + ": error 100 reading NLINDEX.SL2 (read past end of file)\n"},
      {"table shorter than the header says", short_table, "", false, 100,
       prog + ": error 100 reading NLINDEX.SL2 (read past end of file)\n"},
      {"FirstEntryOffset below 13", std::string("SL2\x01\x0c\0\0\0\0\0\0\0", 12), "", false, 13,
       prog + ": error 13 reading NLINDEX.SL2 (invalid data)\n"},
      {"more than 255 entries", IndexBytes(std::vector<TableSpec>(256, {"NODELIST", "1"})), "",
       false, 13, prog + ": error 13 reading NLINDEX.SL2 (invalid data)\n"},
      {"read-only index", IndexBytes({}), "", true, 5,
       prog + ": error 5 opening NLINDEX.SL2 (access denied)\n"},
      {"CONFIG.SL2 too short for its record", "", std::string(200, 'x'), false, 100,
       prog + ": error 100 reading HOME\\CONFIG.SL2 (read past end of file)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    if (!c.index.empty()) bbs.Write("NLINDEX.SL2", c.index);
    if (!c.config.empty()) bbs.Write("HOME/CONFIG.SL2", c.config);
    // Done after the file is written, since the mode would hinder the writing as well. The
    // expected report says "opening": the run stops there and not at a later write.
    if (c.index_read_only) chmod(bbs.Path("NLINDEX.SL2").c_str(), 0444);
    const std::vector<std::string> before = bbs.Files();
    // RIVUV is set for all cases but matters only where no index lies in the current directory,
    // which is how the short CONFIG.SL2 comes to be read.
    RunResult r = bbs.Run({"-F"}, {{"RIVUV", "HOME"}});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.out, Banner());
    EXPECT_EQ(bbs.Files(), before);
    // The CONFIG.SL2 case lays out no index, so there is nothing to compare.
    if (!c.index.empty()) {
      EXPECT_EQ(bbs.Read("NLINDEX.SL2"), c.index);
    }
  }
}

// Even a run with nothing to compile needs an index it may write to: the stop comes before the
// up-to-date line is printed.
TEST(ErrorStops, ReadOnlyIndexStopsAlsoWhenNothingChanged) {
  Bbs bbs;
  LayOutCurrentBbs(bbs);
  chmod(bbs.Path("NLINDEX.SL2").c_str(), 0444);
  RunResult r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, Banner());
}

// A directory of that name counts as an index that cannot be opened, so the run reports error 5
// instead of going on to look for CONFIG.SL2.
TEST(ErrorStops, DirectoryNamedLikeTheIndex) {
  Bbs bbs;
  MakeDir(bbs.Path("NLINDEX.SL2"));
  RunResult r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err,
            std::string(Build::kProgramName) + ": error 5 opening NLINDEX.SL2 (access denied)\n");
}

TEST(Settings, MalformedMemorySettingEndsBeforeAnything) {
  // A value that is set but empty counts as malformed too. "1 K" has a blank before its unit, "K"
  // has no digits, and the last value is larger than 64 bits can hold.
  for (const char* value : {"", "12Q", "-5", "1 K", "K", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    Bbs bbs;
    LayOutCurrentBbs(bbs);
    RunResult r = bbs.Run({"-F"}, {{"KELPIE_MEMORY", value}});
    EXPECT_EQ(r.exit_code, 87);
    // Not even the banner is printed, so the setting is checked before any other output.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("KELPIE_MEMORY"), std::string::npos);
    // The first newline must be the last character. An empty text would pass here, as npos equals
    // size() - 1 when the size is 0, but the check before this one rules that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
  }
}

// The memory test before compiling: the figure is the four blocks, and the
// nodelist table has already been taken from the pool.
TEST(MemoryTest, ShortPoolEndsWithOneBeforeAnyFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string between;  // what stands between the banner and the message
  };
  const std::vector<Case> cases = {
      {"no zone excluded", {"-F"}, ""},
      {"zones excluded", {"-F", "4"}, "Excluding zones: 4\r\n\r\n"},
  };
  const int64_t pool = 200000;
  // One entry of 47 bytes, charged in the pool's rounding.
  const int64_t table = (47 + Build::kAllocationRounding - 1) / Build::kAllocationRounding *
                        Build::kAllocationRounding;
  // The shortfall is measured against what the table has left in the pool, then divided and raised
  // by one: 1 byte short gives 1k, 1024 bytes short gives 2k. The table's share is rounded up to
  // whole units; if the unit were 8, 47 bytes would take (47 + 7) / 8 * 8 = 48.
  const int64_t k = (Build::kWorkingMemory - (pool - table)) / 1024 + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    LayOutCurrentBbs(bbs);
    RunResult r = bbs.Run(c.args, {{"KELPIE_MEMORY", std::to_string(pool)}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, Banner() + c.between + "\r\nInsufficient memory - I need at least " +
                         std::to_string(k) + "k more\a\r\n");
    // The message must come before the first new file, so the directory holds just what was laid
    // out.
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
  }
}

TEST(MemoryTest, PoolOfExactlyTheWorkingMemoryIsEnough) {
  Bbs bbs;
  // With an empty table nothing is taken from the pool before the test, so the limit can be hit to
  // the byte.
  bbs.Write("NLINDEX.SL2", IndexBytes({}));
  RunResult r = bbs.Run({"-F"}, {{"KELPIE_MEMORY", std::to_string(Build::kWorkingMemory)}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Banner() + "No nodes found!\a\r\n");
  RunResult one_less =
      bbs.Run({"-F"}, {{"KELPIE_MEMORY", std::to_string(Build::kWorkingMemory - 1)}});
  // The same BBS can be used again because the first run found no nodes and kept the index. One
  // byte short gives 1 / 1024 + 1 = 1k.
  EXPECT_EQ(one_less.exit_code, 1);
  EXPECT_EQ(one_less.out, Banner() + "\r\nInsufficient memory - I need at least 1k more\a\r\n");
}

TEST(EmptyTable, ForcedRunFindsNoNodes) {
  Bbs bbs;
  const std::string index = IndexBytes({});
  bbs.Write("NLINDEX.SL2", index);
  RunResult forced = bbs.Run({"-F"});
  EXPECT_EQ(forced.out, Banner() + "No nodes found!\a\r\n");
  EXPECT_EQ(forced.exit_code, 0);
  EXPECT_EQ(bbs.Files(), std::vector<std::string>{"NLINDEX.SL2"});
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), index);
  // Runs on the index the forced run left behind: without -F an empty table has nothing that could
  // have changed, so it counts as up to date.
  RunResult plain = bbs.Run({});
  EXPECT_EQ(plain.out, Banner() + UpToDateLine());
}

}  // namespace
}  // namespace kelpie::test

namespace kelpie::test {
namespace {

// A damaged CONFIG.SL2 can name a directory with control characters; the
// report still takes one line.
TEST(ErrorStops, ReportOfANameWithControlCharactersIsOneLine) {
  Bbs bbs;
  bbs.Write("CONFIG.SL2", ConfigBytes("ID\nX\\"));
  // The record holds a real newline, so the directory's name does too. Making NLINDEX.SL2 a
  // directory forces error 5, and with it a report that has to show this path; there the newline
  // appears as the four characters \x0A.
  MakeDir(bbs.Path("ID\nX/NLINDEX.SL2"));
  RunResult r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err, std::string(Build::kProgramName) +
                       ": error 5 opening ID\\x0AX\\NLINDEX.SL2 (access denied)\n");
}

}  // namespace
}  // namespace kelpie::test
