// kelpieconf run as a sysop runs it: in a fresh directory, with the real
// kelpie and kelpieview beside it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "conf/program.h"
#include "gtest/gtest.h"
#include "platform/options.h"
#include "tests/index_bytes.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

// Runs the programs in temporary directories and judges them by exit codes, printed text and the
// files left behind. The usual path is that kelpieconf init writes an empty index, add and remove
// edit the nodelist table at its front, a compile by kelpie or kelpieos2 fills the same file with
// nodes, and kelpieview checks or searches it. Steps share state through the directory's files and
// the environment passed to a run, so the order of calls inside a test matters. Each test makes
// its own directories, so the tests do not depend on one another. Several tests write index or
// CONFIG.SL2 bytes themselves instead of starting with init.
const char kTwoNets[] =
    ";A Example nodelist\r\n"
    "Zone,2,Europe_Zone,Somewhere,Jane_Roe,1-2-3,9600,CM\r\n"
    "Host,24,Some_Net,Town,John_Doe,1-2-4,9600,CM\r\n"
    ",1,Some_BBS,Town,Ann_Lee,1-2-5,9600,CM\r\n"
    "Pvt,2,Private,Town,Bob_Ray,-Unpublished-,300,\r\n";
// Shares no zone with kTwoNets, so one lookup tells whose nodes an index still holds: 3:30/7 can
// come only from this list and 2:24/1 only from the other. Its three lines give three nodes, which
// fill six index entries, and the message expected from remove counts on that.
const char kOtherZone[] =
    "Zone,3,Other_Zone,Elsewhere,Max_Moe,1-3-3,9600,CM\r\n"
    "Host,30,Far_Net,City,Sue_Kay,1-3-4,9600,CM\r\n"
    ",7,Far_BBS,City,Tom_Lim,1-3-5,9600,CM\r\n";

// Maps the name typed on a command line to the program built for it. A name that is not listed
// gives an empty string, so a program newly used in the README commands or in a case table needs a
// line here first.
std::string ProgramOf(const std::string& name) {
  if (name == "kelpieconf") return KELPIECONF_PROGRAM;
  if (name == "kelpie") return KELPIE_DOS_PROGRAM;
  if (name == "kelpieview") return KELPIEVIEW_PROGRAM;
  if (name == "kelpiediff") return KELPIEDIFF_PROGRAM;
  if (name == "kelpieweb") return KELPIEWEB_PROGRAM;
  return "";
}

// A command line of the README: words split at blanks, single quotes taken off.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    // The size test keeps a lone quote as it is: its first and last character are the same one,
    // and without the test it would be cut to an empty word.
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
      word = word.substr(1, word.size() - 2);
    words.push_back(word);
  }
  return words;
}

TEST(ConfReadme, StartingFromNothingRunsAsWritten) {
  // The text needs a named variable that outlives the search, because std::smatch holds iterators
  // into the string and match[1] is read later.
  const std::string readme = ReadFile(std::string(KELPIE_SOURCE_DIR) + "/README.md");
  std::smatch match;
  // The two HTML comments in the README mark the block under test. Renaming them, or putting a
  // backtick inside the block, makes the search fail and the test stop here.
  ASSERT_TRUE(
      std::regex_search(readme, match,
                        std::regex("<!-- starting-from-nothing -->\\n```sh\\n([^`]*)```\\n<!-- "
                                   "/starting-from-nothing -->")));
  std::vector<std::vector<std::string>> commands;
  std::istringstream lines(match[1].str());
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) commands.push_back(Words(line));
  }
  // Fixes the number of commands before results[2] to results[4] are read by position below. A
  // command added to the README block needs this count, the expected names and those positions
  // changed together.
  ASSERT_EQ(commands.size(), 5u);
  const std::vector<std::string> expected = {"kelpieconf", "kelpieconf", "kelpie", "kelpieview",
                                             "kelpieview"};
  TempDir dir;
  MakeDir(dir / "NL");
  WriteFile(dir / "NL/NODELIST.123", kTwoNets);
  std::vector<ProgramResult> results;
  for (size_t i = 0; i < commands.size(); ++i) {
    ASSERT_EQ(commands[i][0], expected[i]);
    std::vector<std::string> args(commands[i].begin() + 1, commands[i].end());
    // The commands run in the README's order in one directory, since each builds on what the ones
    // before it left there. Only the first word is mapped to a program; the rest go to it as
    // arguments.
    results.push_back(RunProgramIn(dir.path(), ProgramOf(commands[i][0]), args));
    EXPECT_EQ(results.back().exit_code, 0) << commands[i][0] << ": " << results.back().err;
  }
  EXPECT_NE(results[2].out.find("Reading NL\\NODELIST.123"), std::string::npos) << results[2].out;
  // The list has four entry lines, yet three nodes is the count expected. ConfTimes appends one
  // more line to the same list and expects four.
  EXPECT_NE(results[2].out.find("3 nodes processed"), std::string::npos) << results[2].out;
  EXPECT_NE(results[3].out.find("is sound"), std::string::npos) << results[3].out;
  // The nodelist writes the name as Ann_Lee; the lookup has to show it with a blank in place of
  // the underscore.
  EXPECT_NE(results[4].out.find("Ann Lee"), std::string::npos) << results[4].out;
  // An exact listing also proves that no work or lock file stays behind after the whole sequence.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
}

TEST(ConfInit, WritesAnEmptyTableAndKeepsAnExistingIndex) {
  TempDir dir;
  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // An empty index is 13 bytes: a 12-byte header and one closing 0x01. Bytes 4 to 7 hold, low byte
  // first, the offset where the sections start, here 0x0d = 13, which is the end of the file. The
  // length is passed explicitly because the text holds zero bytes and would otherwise end at the
  // first one.
  EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), std::string("\0\0\0\0\x0d\0\0\0\0\0\0\0\x01", 13));
  WriteFile(dir / "NLINDEX.SL2", "theirs");
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"});
  // A second init must refuse with its own exit code, 10, and not overwrite, even though the file
  // now holds bytes that are no index at all.
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), "theirs");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NLINDEX.SL2"}));
}

TEST(ConfAdd, RefusesWhatATableEntryCannotHold) {
  struct Case {
    // The full argument list of the run that must fail, options included. Its last element is the
    // path, which is why the failure messages print args.back().
    std::vector<std::string> args;
    // A fragment the error text must contain. It ties each case to its own reason, so a path
    // refused on some other ground does not pass unnoticed. The 41 letters, for example, break the
    // 8.3 form too, yet the complaint expected is the one about length.
    const char* why;
    std::vector<std::string> first = {};  // a kelpieconf run before it, if any
  } cases[] = {
      {{"add", "NL\\NODELIST.123"}, "extension"},
      {{"add", "NL\\VERYLONGNAME"}, "8.3"},
      {{"add", std::string(41, 'A')}, "at most 40"},
      {{"add", "NODE"}, "4 characters"},
      {{"add", "NL\\..\\NODELIST"}, "'..'"},
      {{"add", "NL\\\\NODELIST"}, "empty component"},
      {{"add", "NL\\NODE*LIST"}, "cannot"},
      {{"add", "NL\\NODE LST"}, "cannot"},
      {{"add", "1:\\NODELIST"}, "drive"},
      {{"add", "C:\\NL:NODELIST"}, "colon"},
      {{"--long-names", "add", "NL\\NODELIST.TXT"}, "extension"},
      // A nodelist the table names already, as it stands or in other case.
      {{"add", "NL\\NODELIST"}, "NL\\NODELIST is entry 1 already", {"add", "NL\\NODELIST"}},
      {{"add", "nl\\NodeList"}, "nl\\NodeList is entry 1 already", {"add", "NL\\NODELIST"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
    if (!c.first.empty()) {
      ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, c.first).exit_code, 0);
    }
    // Taken after the optional first run, so the comparison below covers the refused add alone and
    // not the entry that the first run rightly wrote.
    const std::string before = ReadFile(dir / "NLINDEX.SL2");
    ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args.back();
    EXPECT_NE(r.err.find(c.why), std::string::npos) << c.args.back() << ": " << r.err;
    // rfind with start 0 can match only at the very beginning, so this is a test for a prefix.
    // Together with the newline count below it demands exactly one line that opens with the
    // program's name.
    EXPECT_EQ(r.err.rfind("kelpieconf: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), before) << c.args.back();
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NLINDEX.SL2"}));
  }
  // What --long-names allows, and a drive mapped to the host.
  TempDir dir;
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
  // The dot here is in the directory part, which --long-names accepts. A dot in the last component
  // is still refused with the option, as the NL\NODELIST.TXT case above shows, since that place
  // belongs to the copy's number.
  EXPECT_EQ(
      RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"--long-names", "add", "Lists.d\\Nodelist"})
          .exit_code,
      0);
  MakeDir(dir / "bbs");
  MakeDir(dir / "bbs/NL");
  // KELPIE_DRIVE_C stands for the root of drive C:, so C:\NL\NODELIST is looked for in bbs/NL on
  // the host. The directory is empty, and add still succeeds: a nodelist may enter the table
  // before its first copy arrives.
  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "C:\\NL\\NODELIST"},
                                 {{"KELPIE_DRIVE_C", dir / "bbs"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("It is in " + dir / "bbs/NL"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No copy yet: no numbered NODELIST.nnn"), std::string::npos) << r.out;
  // D: has no setting in this run. What is tested is the notice on standard output; the exit code
  // is left unchecked.
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "D:\\NL\\NODELIST"});
  EXPECT_NE(r.out.find("has no KELPIE_DRIVE_D setting"), std::string::npos) << r.out;
}

TEST(ConfAdd, KeepsThePackagesHeaderBytesAndTheSections) {
  TempDir dir;
  // The header carries recognisable bytes around the offset, SL2 and 0x01 before it and WXYZ after
  // it, so that a rewrite which rebuilt the header from zeros would show. The offset is 13, as for
  // an empty table.
  std::string index("SL2\x01\x0d\0\0\0WXYZ\x01", 13);
  // Twelve bytes, the size of one index entry, placed behind the closing byte. They must come out
  // unchanged although the longer table moves them back by 47 bytes.
  const std::string sections = std::string("\x01\x02\0\x02\0\0\0\x2c\x1c\0\0\0", 12);
  WriteFile(dir / "NLINDEX.SL2", index + sections);
  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string entry(47, '\0');
  // A table entry is 47 bytes: a length byte, then the path, then zeros here. NL\NODELIST has 11
  // characters, hence 0x0b, and with the length byte it fills the first 12 bytes.
  entry.replace(0, 12, "\x0bNL\\NODELIST");
  // Only the offset differs from the old header: 13 + 47 = 60 = 0x3c. The new entry stands between
  // the 12-byte header and the closing 0x01, and the sections follow as they were.
  EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"),
            std::string("SL2\x01\x3c\0\0\0WXYZ", 12) + entry + "\x01" + sections);
}

TEST(ConfRemove, DropsTheNodelistsNodesAndTheIndexStaysSound) {
  TempDir dir;
  MakeDir(dir / "NL");
  WriteFile(dir / "NL/NODELIST.123", kTwoNets);
  WriteFile(dir / "NL/OTHER.200", kOtherZone);
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"}).exit_code, 0);
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\OTHER"}).exit_code, 0);
  // The compile must come after both adds, so that the index holds nodes of two nodelists and
  // remove has some to drop and some to keep.
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIE_DOS_PROGRAM, {}).exit_code, 0);
  const std::string compiled = ReadFile(dir / "NLINDEX.SL2");
  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"remove", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string after = ReadFile(dir / "NLINDEX.SL2");
  // Entry 1 cleared in place, 6 index entries (3 nodes, twice) gone.
  EXPECT_EQ(after.size(), compiled.size() - 6 * 12);
  // Entry k starts at byte 12 + 47 * (k - 1), so entry 1 covers bytes 12 to 58 and entry 2 starts
  // at 59. The slot is zeroed, not cut out, because closing the gap would renumber entry 2.
  EXPECT_EQ(after.substr(12, 47), std::string(47, '\0'));
  EXPECT_EQ(after.substr(59, 47), compiled.substr(59, 47));
  r = RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"--check"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // A lookup exits with 0 when the node is found and 1 when it is not. The pair shows that the
  // nodes of entry 2 survived and those of entry 1 are gone.
  EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"3:30/7"}).exit_code, 0);
  EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 1);
  // Slot 1 still exists but is cleared, and removing a cleared slot is an error. The next line
  // removes the other entry by its path, which works as well as its number.
  EXPECT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"remove", "1"}).exit_code, 1);
  EXPECT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"remove", "NL\\OTHER"}).exit_code, 0);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
}

// A table change compiles nothing: the changed index keeps the old one's
// time, so a nodelist rewritten in place after that compile still makes the
// next run compile, and list says so.
TEST(ConfTimes, AChangedTableKeepsTheIndexsTimeAndAChangedListIsStillCompiled) {
  constexpr int64_t kSecond = 1000000000;
  TempDir dir;
  MakeDir(dir / "NL");
  WriteFile(dir / "NL/NODELIST.123", kTwoNets);
  WriteFile(dir / "NL/OTHER.200", kOtherZone);
  SetMtime(dir / "NL/NODELIST.123", UtcSeconds(2026, 11, 2, 12));
  SetMtime(dir / "NL/OTHER.200", UtcSeconds(2026, 11, 2, 12));
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"}).exit_code, 0);
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\OTHER"}).exit_code, 0);
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIE_DOS_PROGRAM, {}).exit_code, 0);
  // Compiled on Tuesday; the list rewritten in place on Wednesday.
  const int64_t compiled_at = UtcSeconds(2026, 11, 3, 12) * kSecond + 987654321;
  // Set after the compile, which has just written the file and so given it the present time. The
  // three times now run in order: lists on the 2nd, index on the 3rd, rewritten list on the 4th.
  SetMtimeNs(dir / "NLINDEX.SL2", compiled_at);
  WriteFile(dir / "NL/NODELIST.123",
            std::string(kTwoNets) + ",2,New_BBS,Town,New_Node,1-2-6,9600,CM\r\n");
  // The copy keeps its number 123, the same as the one the table records as compiled, so the
  // number gives no reason to compile again. Its time, a day after the index's, is the only sign
  // of the change.
  SetMtime(dir / "NL/NODELIST.123", UtcSeconds(2026, 11, 4, 12));

  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"remove", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // If remove left the time of its own write on the index, the index could seem newer than the
  // rewritten list, and the new node would not be compiled until some other change came.
  EXPECT_EQ(MtimeNs(dir / "NLINDEX.SL2"), compiled_at);
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"list"});
  EXPECT_NE(r.out.find("NL\\NODELIST (compiled .123) in " + dir.path() +
                       "/NL; newest copy NL\\NODELIST.123; the next run compiles it\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("The next run compiles the index.\n"), std::string::npos) << r.out;
  r = RunProgramIn(dir.path(), KELPIE_DOS_PROGRAM, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Reading NL\\NODELIST.123"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    4 nodes processed"), std::string::npos) << r.out;
  // 2:24/2 is the number of the appended line, so finding it proves that the new text was compiled
  // and not just announced.
  EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"2:24/2"}).exit_code, 0);
}

// An index whose table holds a nodelist above 127: byte 0 no longer tells
// the sections apart, and remove finds the boundary by the walk. What remove
// leaves is what a compile without that nodelist writes.
TEST(ConfRemove, AnEntryAbove127LeavesWhatACompileWithoutItWrites) {
  // Builds an index of 130 slots with no nodes. Slot 1 names NL\NODELIST, slot 130 names NL\OTHER
  // only if with_last is true, and the rest are cleared. Both variants have the same size, so the
  // two compiled indexes can be compared byte for byte once entry 130 has been removed.
  auto table = [](bool with_last) {
    std::string index("\0\0\0\0\0\0\0\0\0\0\0\0", 12);
    const int count = 130;
    for (int k = 1; k <= count; ++k) {
      std::string entry(47, '\0');
      const std::string path = k == 1 ? "NL\\NODELIST" : k == count && with_last ? "NL\\OTHER" : "";
      entry[0] = static_cast<char>(path.size());
      entry.replace(1, path.size(), path);
      index += entry;
    }
    // The sections start behind the 12-byte header, the 130 slots and the closing byte: 13 + 47 *
    // 130 = 6123 = 0x17eb. The loop below stores it low byte first, as eb 17 00 00 in bytes 4 to
    // 7.
    const uint32_t first = 13 + 47 * count;
    for (int b = 0; b < 4; ++b) index[4 + b] = static_cast<char>((first >> (8 * b)) & 0xff);
    return index + "\x01";
  };
  for (const char* program : {KELPIE_DOS_PROGRAM, KELPIE_OS2_PROGRAM}) {
    SCOPED_TRACE(program);
    TempDir both, one;
    for (const TempDir* dir : {&both, &one}) {
      MakeDir(*dir / "NL");
      WriteFile(*dir / "NL/NODELIST.123", kTwoNets);
      WriteFile(*dir / "NL/OTHER.200", kOtherZone);
    }
    WriteFile(both / "NLINDEX.SL2", table(true));
    WriteFile(one / "NLINDEX.SL2", table(false));
    ASSERT_EQ(RunProgramIn(both.path(), program, {}).exit_code, 0);
    ASSERT_EQ(RunProgramIn(one.path(), program, {}).exit_code, 0);
    // Makes sure that the nodes of entry 130 really are in the index before the removal; without
    // this the failed lookup further down would prove nothing.
    ASSERT_EQ(RunProgramIn(both.path(), KELPIEVIEW_PROGRAM, {"3:30/7"}).exit_code, 0);
    ProgramResult r = RunProgramIn(both.path(), KELPIECONF_PROGRAM, {"remove", "130"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Cleared entry 130 (NL\\OTHER) and its 6 index entries; the other entries keep their "
              "numbers.\n");
    // The index in the other directory was compiled from a table that never named NL\OTHER, so
    // equality means that remove left no trace in the header, the table or the sections.
    EXPECT_EQ(ReadFile(both / "NLINDEX.SL2"), ReadFile(one / "NLINDEX.SL2"));
    r = RunProgramIn(both.path(), KELPIEVIEW_PROGRAM, {"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(RunProgramIn(both.path(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 0);
    EXPECT_EQ(RunProgramIn(both.path(), KELPIEVIEW_PROGRAM, {"3:30/7"}).exit_code, 1);
    // Entry 1 next: its nodes go, and the index is the empty one.
    r = RunProgramIn(both.path(), KELPIECONF_PROGRAM, {"remove", "NL\\NODELIST"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Cleared entry 1 (NL\\NODELIST) and its 6 index entries; the other entries keep "
              "their numbers.\n");
    // The slots remain although none is in use: 13 + 47 * 130 = 6123 bytes, with nothing behind
    // the closing byte.
    EXPECT_EQ(ReadFile(both / "NLINDEX.SL2").size(), 13u + 47 * 130);
    EXPECT_EQ(ListDir(both.path()), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
  }
}

// An index that no compile has filled is sound; one whose table names a
// nodelist but that holds no nodes is not.
TEST(ConfInit, AnEmptyIndexIsSoundUntilItsTableNamesANodelist) {
  TempDir dir;
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
  ProgramResult r = RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"--check"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "NLINDEX.SL2 is sound: 0 entries by number, 0 by name, 0 nodelists\n");
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"}).exit_code, 0);
  r = RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"--check"});
  // Naming a nodelist turns the same empty sections from normal into a problem, because nodes are
  // now expected. The exact code is left open; it just must not be 0.
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "problem: sections: the node section is empty\nNLINDEX.SL2 is not sound: 1 problem\n");
  // Cleared again, the table names no nodelist.
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"remove", "1"}).exit_code, 0);
  r = RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"--check"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The count at the end is 1 although no nodelist is named any more: it counts the table's slots,
  // and the cleared one stays.
  EXPECT_EQ(r.out, "NLINDEX.SL2 is sound: 0 entries by number, 0 by name, 1 nodelist\n");
}

// RIVUV's paths are cut as kelpie cuts them (79 characters), and as
// kelpieos2 does (255) with --long-names.
TEST(ConfWhere, RivuvIsCutAsTheBuildOfItsNamesCutsIt) {
  TempDir dir;
  std::string rivuv;
  std::string host = dir.path();
  for (int level = 0; level < 10; ++level) {
    // Each name has 8 characters, so ten of them with nine backslashes make 89. The same
    // directories are made on the host, and the full path therefore exists; only a cut can keep it
    // from being found.
    rivuv += (level ? "\\" : "") + std::string("DEEPDIR") + std::to_string(level);
    host += "/DEEPDIR" + std::to_string(level);
    MakeDir(host);
  }
  // "\CONFIG.SL2" adds 11 characters: 89 + 11 = 100, which is over the limit of 79 but below 255.
  // Fewer or shorter levels would let both modes find the file and the test would show no
  // difference.
  ASSERT_GT(rivuv.size() + 11, 79u);
  WriteFile(host + "/CONFIG.SL2",
            std::string(155, 'U') + std::string("\x04IDX\\", 5) + std::string(140, 'U'));
  MakeDir(dir / "IDX");
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init", "IDX"}).exit_code, 0);
  const std::map<std::string, std::string> env = {{"RIVUV", rivuv}};
  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"list"}, env);
  // The cut path names nothing that exists, so CONFIG.SL2 is not read and the index in IDX stays
  // unknown: exit code 9, for an index not found.
  EXPECT_EQ(r.exit_code, 9) << r.out << r.err;
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"--long-names", "list"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Index IDX\\NLINDEX.SL2: 0 entries\nThe next run finds the index up to date.\n");
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"where"}, env);
  EXPECT_EQ(r.exit_code, 9) << r.out;
  // Each level takes 9 characters with its backslash, so 79 characters hold eight levels (72) and
  // then DEEPDIR without its digit. The message has to show this cut path, which tells a sysop why
  // the file is missed.
  EXPECT_NE(r.out.find("CONFIG.SL2 " + (rivuv + "\\CONFIG.SL2").substr(0, 79) + ": not found\n"),
            std::string::npos)
      << r.out;
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"--long-names", "where"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("CONFIG.SL2 " + rivuv + "\\CONFIG.SL2: found\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("kelpie uses IDX\\NLINDEX.SL2\n"), std::string::npos) << r.out;
}

// "@" in an expected text stands for the BBS directory's host path.
std::string WithRoot(std::string text, const std::string& root) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
    text.replace(at, 1, root);
  }
  return text;
}

// What list tells of each entry, byte for byte: a numbered copy or none, a
// cleared slot, a path the next compile clears, a drive letter with and
// without its KELPIE_DRIVE_ setting, and a directory that is not there.
TEST(ConfList, TellsEachEntrysPlaceAndCopyExactly) {
  // Each element is a path and the number of the copy compiled last, empty if there is none. The
  // position gives the entry number in the expected texts, so a new row belongs at the end or
  // those numbers shift.
  const std::vector<TableSpec> table = {
      {"NL\\NODELIST", ""},     {"NL\\MISSING", ""},    {"", ""},      {"C:\\LISTS\\FIDO", "045"},
      {"D:\\NL\\NODELIST", ""}, {"NOPE\\NODELIST", ""}, {"NL\\X", ""},
  };
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string out;
  } cases[] = {
      {"no drive setting",
       {},
       "Index NLINDEX.SL2: 7 entries\n"
       "1: NL\\NODELIST (not compiled yet) in @/NL; newest copy NL\\NODELIST.123; the next run "
       "compiles it\n"
       "2: NL\\MISSING (not compiled yet) in @/NL; no numbered copy MISSING.nnn; the next run "
       "skips it\n"
       "3: (cleared)\n"
       "4: C:\\LISTS\\FIDO (compiled .045); no copy: drive C: has no KELPIE_DRIVE_C setting; the "
       "next run skips it\n"
       "5: D:\\NL\\NODELIST (not compiled yet); no copy: drive D: has no KELPIE_DRIVE_D setting; "
       "the next run skips it\n"
       "6: NOPE\\NODELIST (not compiled yet); no copy: directory NOPE\\ not found (path not "
       "found); the next run skips it\n"
       "7: NL\\X: cleared by the next compile (4 characters or fewer)\n"
       "The next run compiles the index.\n"},
      {"drive C set",
       {{"KELPIE_DRIVE_C", "@/bbs"}},
       "Index NLINDEX.SL2: 7 entries\n"
       "1: NL\\NODELIST (not compiled yet) in @/NL; newest copy NL\\NODELIST.123; the next run "
       "compiles it\n"
       "2: NL\\MISSING (not compiled yet) in @/NL; no numbered copy MISSING.nnn; the next run "
       "skips it\n"
       "3: (cleared)\n"
       "4: C:\\LISTS\\FIDO (compiled .045) in @/bbs/LISTS; newest copy C:\\LISTS\\FIDO.045; the "
       "next run compiles it\n"
       "5: D:\\NL\\NODELIST (not compiled yet); no copy: drive D: has no KELPIE_DRIVE_D setting; "
       "the next run skips it\n"
       "6: NOPE\\NODELIST (not compiled yet); no copy: directory NOPE\\ not found (path not "
       "found); the next run skips it\n"
       "7: NL\\X: cleared by the next compile (4 characters or fewer)\n"
       "The next run compiles the index.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The expected texts hold the directory's path with symbolic links resolved, so the root that
    // replaces "@" is resolved the same way. A temporary directory reached through a link would
    // otherwise give a different text.
    const std::string root = std::filesystem::canonical(dir.path()).string();
    MakeDir(dir / "NL");
    MakeDir(dir / "bbs");
    MakeDir(dir / "bbs/LISTS");
    WriteFile(dir / "NL/NODELIST.123", kTwoNets);
    WriteFile(dir / "bbs/LISTS/FIDO.045", kOtherZone);
    WriteFile(dir / "NLINDEX.SL2", IndexBytes(table));
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : c.env) env[name] = WithRoot(value, root);
    ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"list"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, WithRoot(c.out, root));
    EXPECT_EQ(r.err, "");
  }
  // Every copy compiled already: up to date. An empty table, and no index.
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  MakeDir(dir / "NL");
  WriteFile(dir / "NL/NODELIST.123", kTwoNets);
  // The recorded number equals that of the newest copy, so no compile is due. The missing nodelist
  // does not force one either, and its line drops the words about being skipped, as there is no
  // run to skip it.
  WriteFile(dir / "NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123"}, {"NL\\MISSING", ""}}));
  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      WithRoot("Index NLINDEX.SL2: 2 entries\n"
               "1: NL\\NODELIST (compiled .123) in @/NL; newest copy NL\\NODELIST.123; up to date\n"
               "2: NL\\MISSING (not compiled yet) in @/NL; no numbered copy MISSING.nnn\n"
               "The next run finds the index up to date.\n",
               root));
  WriteFile(dir / "NLINDEX.SL2", IndexBytes({}));
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Index NLINDEX.SL2: 0 entries\nThe next run finds the index up to date.\n");
  // Without an index the answer goes to the error stream and standard output stays empty, so a
  // script that reads the list does not take the advice for an entry.
  std::remove((dir / "NLINDEX.SL2").c_str());
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"list"});
  EXPECT_EQ(r.exit_code, 9);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelpieconf: NLINDEX.SL2 not found here or through RIVUV and CONFIG.SL2; "
            "'kelpieconf init' writes one, 'kelpieconf where' tells more\n");
}

// What where tells, byte for byte, of each way kelpie finds (or misses) the
// index: in the current directory, through RIVUV and CONFIG.SL2, with RIVUV
// unset, and with a CONFIG.SL2 naming a directory that holds no index.
TEST(ConfWhere, TellsHowKelpieFindsTheIndexExactly) {
  struct Case {
    const char* what;
    // Whether an index is also put in the current directory. It wins over RIVUV when present, and
    // CONFIG.SL2 is then not even read.
    bool index_here;
    const char* config_in;  // where CONFIG.SL2 is ("" none)
    const char* names;      // the index directory it names
    std::map<std::string, std::string> env;
    // Checked against both where and list, which must agree: 0 if an index is found, 9 if none is.
    int exit_code;
    std::string out;
  } cases[] = {
      {"index here",
       true,
       "HOME",
       "IDX\\",
       {{"RIVUV", "HOME"}},
       0,
       "Current directory @: NLINDEX.SL2 found\n"
       "RIVUV: HOME (@/HOME)\n"
       "CONFIG.SL2 is not read: the index in the current directory comes first\n"
       "kelpie uses NLINDEX.SL2\n"},
      {"through RIVUV",
       false,
       "HOME",
       "IDX\\",
       {{"RIVUV", "HOME"}},
       0,
       "Current directory @: NLINDEX.SL2 not found\n"
       "RIVUV: HOME (@/HOME)\n"
       "CONFIG.SL2 HOME\\CONFIG.SL2: found\n"
       "Index directory it names: IDX\\ (@/IDX): IDX\\NLINDEX.SL2 found\n"
       "kelpie uses IDX\\NLINDEX.SL2\n"},
      {"through a drive",
       false,
       "HOME",
       "C:\\IDX\\",
       {{"RIVUV", "C:\\HOME\\"}, {"KELPIE_DRIVE_C", "@"}},
       0,
       "Current directory @: NLINDEX.SL2 not found\n"
       "RIVUV: C:\\HOME\\ (@/HOME)\n"
       "CONFIG.SL2 C:\\HOME\\CONFIG.SL2: found\n"
       "Index directory it names: C:\\IDX\\ (@/IDX): C:\\IDX\\NLINDEX.SL2 found\n"
       "kelpie uses C:\\IDX\\NLINDEX.SL2\n"},
      {"RIVUV unset",
       false,
       ".",
       "IDX\\",
       {},
       0,
       "Current directory @: NLINDEX.SL2 not found\n"
       "RIVUV: not set, so CONFIG.SL2 is looked for in the current directory\n"
       "CONFIG.SL2 CONFIG.SL2: found\n"
       "Index directory it names: IDX\\ (@/IDX): IDX\\NLINDEX.SL2 found\n"
       "kelpie uses IDX\\NLINDEX.SL2\n"},
      {"a directory without an index",
       false,
       "HOME",
       "EMPTY\\",
       {{"RIVUV", "HOME"}},
       9,
       "Current directory @: NLINDEX.SL2 not found\n"
       "RIVUV: HOME (@/HOME)\n"
       "CONFIG.SL2 HOME\\CONFIG.SL2: found\n"
       "Index directory it names: EMPTY\\ (@/EMPTY): EMPTY\\NLINDEX.SL2 not found\n"
       "kelpie finds no NLINDEX.SL2; 'kelpieconf init' writes one\n"},
      {"a directory without its backslash",
       false,
       "HOME",
       "IDX",
       {{"RIVUV", "HOME"}},
       9,
       "Current directory @: NLINDEX.SL2 not found\n"
       "RIVUV: HOME (@/HOME)\n"
       "CONFIG.SL2 HOME\\CONFIG.SL2: found\n"
       "Index directory it names: IDX (@): IDXNLINDEX.SL2 not found (the directory lacks its "
       "closing backslash)\n"
       "kelpie finds no NLINDEX.SL2; 'kelpieconf init' writes one\n"},
      {"no CONFIG.SL2",
       false,
       "",
       "",
       {{"RIVUV", "HOME"}},
       9,
       "Current directory @: NLINDEX.SL2 not found\n"
       "RIVUV: HOME (@/HOME)\n"
       "CONFIG.SL2 HOME\\CONFIG.SL2: not found\n"
       "kelpie finds no NLINDEX.SL2; 'kelpieconf init' writes one\n"},
      {"RIVUV on an unmapped drive",
       false,
       "HOME",
       "IDX\\",
       {{"RIVUV", "C:\\HOME"}},
       9,
       "Current directory @: NLINDEX.SL2 not found\n"
       "RIVUV: C:\\HOME (drive C: has no KELPIE_DRIVE_C setting)\n"
       "CONFIG.SL2 C:\\HOME\\CONFIG.SL2: not found\n"
       "kelpie finds no NLINDEX.SL2; 'kelpieconf init' writes one\n"},
      {"RIVUV naming no directory",
       false,
       "HOME",
       "IDX\\",
       {{"RIVUV", "NOWHERE"}},
       9,
       "Current directory @: NLINDEX.SL2 not found\n"
       "RIVUV: NOWHERE (directory NOWHERE\\ not found (path not found))\n"
       "CONFIG.SL2 NOWHERE\\CONFIG.SL2: not found\n"
       "kelpie finds no NLINDEX.SL2; 'kelpieconf init' writes one\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string root = std::filesystem::canonical(dir.path()).string();
    // The three directories exist in each case, so the outcome depends only on which files are in
    // them and on the environment. IDX gets an index, EMPTY gets none.
    for (const char* sub : {"HOME", "IDX", "EMPTY"}) MakeDir(dir / sub);
    // This index is there even in the cases that expect none to be found. With IDX named without
    // its backslash, the directory and the file name are simply joined to IDXNLINDEX.SL2 in the
    // current directory, and the index inside IDX is missed.
    WriteFile(dir / "IDX/NLINDEX.SL2", IndexBytes({}));
    if (c.index_here) WriteFile(dir / "NLINDEX.SL2", IndexBytes({}));
    if (c.config_in[0] != '\0')
      WriteFile(dir / (std::string(c.config_in) + "/CONFIG.SL2"), ConfigBytes(c.names));
    std::map<std::string, std::string> env;
    // Values may hold "@" too: a drive setting has to be a host path, which is known only once the
    // directory has been made.
    for (const auto& [name, value] : c.env) env[name] = WithRoot(value, root);
    ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"where"}, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, WithRoot(c.out, root));
    EXPECT_EQ(r.err, "");
    // kelpie finds the index where where says, or finds none.
    ProgramResult list = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"list"}, env);
    EXPECT_EQ(list.exit_code, c.exit_code) << list.err;
  }
}

TEST(ConfLock, AChangeDuringACompileIsRefused) {
  TempDir dir;
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
  const std::string before = ReadFile(dir / "NLINDEX.SL2");
  WriteFile(dir / "NLINDEX.BAR", "compile");
  int fd = open((dir / "NLINDEX.BAR").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // An flock belongs to the opened file, so the lock held here shuts out the program, which opens
  // NLINDEX.BAR for itself. This stands in for a compile in its writing phase without the need to
  // time a real one.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"});
  // Closing the descriptor gives up the lock. The file itself stays, which sets up the second add
  // below: a leftover NLINDEX.BAR that nobody has locked must not block a change.
  close(fd);
  EXPECT_EQ(r.exit_code, 32);
  EXPECT_NE(r.err.find("a compile is writing the index"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), before);
  // The refused add may neither empty nor delete the lock file, since it belongs to the process
  // that holds the lock.
  EXPECT_EQ(ReadFile(dir / "NLINDEX.BAR"), "compile");
  // Once the lock is let go the change goes through and leaves no lock file.
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NLINDEX.SL2"}));
}

// A table set up while a compile is under way (before it holds the lock on
// NLINDEX.BAR) must not be undone by the compile's new index: the compile
// yields with 32 and leaves the index as the set-up left it.
TEST(ConfLock, ACompileYieldsToATableChangedWhileItCompiled) {
  for (const char* program : {KELPIE_DOS_PROGRAM, KELPIE_OS2_PROGRAM}) {
    SCOPED_TRACE(program);
    TempDir dir;
    MakeDir(dir / "NL");
    WriteFile(dir / "NL/NODELIST.123", kTwoNets);
    WriteFile(dir / "NL/OTHER.200", kOtherZone);
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"}).exit_code, 0);
    // What the program writes before its first line about the compile.
    TempDir empty;
    // A run in a directory without an index prints its opening lines and then a message naming
    // NLINDEX.SL2. The position of that name measures how much is written before the first
    // message, without fixing the text or its length here.
    const std::string not_found = RunProgramIn(empty.path(), program, {}).out;
    const size_t banner = not_found.find("NLINDEX.SL2");
    ASSERT_NE(banner, std::string::npos);

    // The program is held once it gets past that opening text, so the table can be changed at a
    // known point in the compile and the test does not rest on a race.
    HeldProgram compile(dir.path(), program, {}, banner);
    if (!compile.held()) GTEST_SKIP() << "a pipe cannot be made one page long here";
    // Its work file is made just before it says which nodelist it reads.
    bool compiling = false;
    // Waits up to 6000 * 10 ms, about a minute, for the work file, and stops early if the program
    // ends. The work file shows that the compile has started from the old table, so an add made
    // from here on comes too late for it.
    for (int i = 0; i < 6000 && !compiling && compile.Running(); ++i) {
      compiling = FileExists(dir / "NLINDEX.FOO");
      if (!compiling) usleep(10000);
    }
    ASSERT_TRUE(compiling) << "the compile did not get to its work file";
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\OTHER"}).exit_code, 0);
    // Must be read before Finish lets the compile go on: it is the state that the compile has to
    // leave untouched.
    const std::string set_up = ReadFile(dir / "NLINDEX.SL2");

    ProgramResult r = compile.Finish();
    EXPECT_EQ(r.exit_code, 32) << r.out << r.err;
    EXPECT_NE(r.err.find(": error: the nodelist table of NLINDEX.SL2 changed while compiling"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), set_up);
    // Giving way includes clearing up: neither the work file NLINDEX.FOO nor the lock file may
    // remain.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
    // The next run compiles both nodelists.
    ASSERT_EQ(RunProgramIn(dir.path(), program, {}).exit_code, 0);
    EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"3:30/7"}).exit_code, 0);
    EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 0);
  }
}

TEST(ConfManners, EveryProgramAnswersVersionAndHelp) {
  const std::string cmake = ReadFile(std::string(KELPIE_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch match;
  // Takes the version from the project line of CMakeLists.txt, so a new release needs no change
  // here, and a program that reports a different version fails.
  ASSERT_TRUE(std::regex_search(cmake, match, std::regex(R"(project\(\w+ VERSION ([0-9.]+))")));
  TempDir dir;
  for (const char* name : {"kelpieconf", "kelpieview", "kelpiediff"}) {
    ProgramResult r = RunProgramIn(dir.path(), ProgramOf(name), {"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(name) + " " + match[1].str() + "\n");
    for (const char* help : {"--help", "-h"}) {
      r = RunProgramIn(dir.path(), ProgramOf(name), {help});
      EXPECT_EQ(r.exit_code, 0) << name << " " << help;
      EXPECT_EQ(r.out.rfind("usage: " + std::string(name), 0), 0u) << name << " " << help;
    }
  }
  // One directory serves the whole loop because asking for version or help must create nothing,
  // not even a log or an index.
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

// Every host program ends a bad command line with one exit code, 87,
// whatever the fault, and writes nothing (kelpie and kelpieos2 keep the BBS
// package's command line, which has none).
TEST(ConfManners, EveryHostProgramEndsABadCommandLineWith87) {
  // Covers an unknown option, an unknown command, a missing argument and an option without its
  // value. An empty list is a case of its own for kelpiediff and kelpieweb, which need at least
  // one argument.
  const struct {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {"kelpieconf", {"--frobnicate", "list"}},
      {"kelpieconf", {"frob"}},
      {"kelpieconf", {"add"}},
      {"kelpiediff", {"--frobnicate", "NL/NODELIST"}},
      {"kelpiediff", {}},
      {"kelpiediff", {"--diffs"}},
      {"kelpieview", {"--frobnicate"}},
      {"kelpieview", {"--index"}},
      {"kelpieweb", {"--frobnicate"}},
      {"kelpieweb", {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]));
    ProgramResult r = RunProgramIn(dir.path(), ProgramOf(c.program), c.args);
    // kelpieconf with the word frob is run here and in ConfCommandLine, where conf::kExitUsage is
    // expected, so the two constants have to stay equal.
    EXPECT_EQ(r.exit_code, kExitBadCommandLine);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string(c.program) + ": ", 0), 0u) << r.err;
  }
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

// kelpieconf's bad command lines, each told in its own words on one line,
// with the index left as it was.
TEST(ConfCommandLine, EachFaultIsNamedAndTheIndexIsLeftAlone) {
  // The message is the whole text between the program's name and the closing hint, not a fragment.
  // A lone "-" counts as an option, a word behind "--" still counts as an argument, and "--log="
  // with nothing after it is treated like "--log" at the end of the line.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"frob"}, "unknown command frob"},
      {{"--frobnicate", "list"}, "unknown option --frobnicate"},
      {{"-", "list"}, "unknown option -"},
      {{"--long-names=1", "list"}, "unknown option --long-names=1"},
      {{"add"}, "add takes one argument"},
      {{"remove", "1", "2"}, "remove takes one argument"},
      {{"init", "A", "B"}, "init takes at most one argument"},
      {{"list", "x"}, "list takes no argument"},
      {{"where", "--", "x"}, "where takes no argument"},
      {{"list", "--log"}, "--log wants a file"},
      {{"--log=", "list"}, "--log wants a file"},
  };
  TempDir dir;
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
  const std::string index = ReadFile(dir / "NLINDEX.SL2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, c.args);
    EXPECT_EQ(r.exit_code, conf::kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              std::string("kelpieconf: ") + c.message + "; 'kelpieconf --help' tells more\n");
    EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), index);
  }
  // Help and version come first, wherever they stand before a "--", and
  // are no option's value; after a "--" they are words like any other.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frobnicate", "--help"}, {"--log", "-h"}, {"frob", "--help"}}) {
    ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, conf::kUsage);
  }
  // Here --version stands behind "--", so it is read as a command name and fails as an unknown
  // one, instead of printing the version and exiting with 0.
  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"--", "--version"});
  EXPECT_EQ(r.exit_code, conf::kExitUsage);
  EXPECT_EQ(r.err, "kelpieconf: unknown command --version; 'kelpieconf --help' tells more\n");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NLINDEX.SL2"}));
}

}  // namespace
}  // namespace kelpie::test
