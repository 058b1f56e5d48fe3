// The table's cleared slots, the names a table entry may not hold, what the
// programs' lines show of a path or an argument, and a standard output whose
// reader has gone: kelpieconf, kelpieview, kelpiediff and kelpie run as a
// sysop runs them, in a fresh directory.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conf/program.h"
#include "gtest/gtest.h"
#include "tests/index_bytes.h"
#include "tests/nodediff_dir.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

// Runs the kelpie programs as child processes in temporary directories and compares exit code,
// output, index bytes and directory listing with exact expectations. The table tests build an
// index from TableSpec entries and raw tail bytes, run one command, and build the expected index
// the same way. Others chain init, add, compile, remove and lookup, so each step relies on the
// index the step before it left. The closed-output tests give the child a pipe whose reader leaves
// after a set number of bytes or in the middle of a compile. The nodelist texts below use separate
// zones, so a lookup tells which list a node came from.
const char kTwoNets[] =
    ";A Example nodelist\r\n"
    "Zone,2,Europe_Zone,Somewhere,Jane_Roe,1-2-3,9600,CM\r\n"
    "Host,24,Some_Net,Town,John_Doe,1-2-4,9600,CM\r\n"
    ",1,Some_BBS,Town,Ann_Lee,1-2-5,9600,CM\r\n";
const char kOtherZone[] =
    "Zone,3,Other_Zone,Elsewhere,Max_Moe,1-3-3,9600,CM\r\n"
    "Host,30,Far_Net,City,Sue_Kay,1-3-4,9600,CM\r\n"
    ",7,Far_BBS,City,Tom_Lim,1-3-5,9600,CM\r\n";
const char kThirdZone[] =
    "Zone,4,Third_Zone,Far,Ida_Orr,1-4-3,9600,CM\r\n"
    "Host,40,Third_Net,Far,Uma_Vik,1-4-4,9600,CM\r\n"
    ",1,Third_BBS,Far,Lou_Nye,1-4-5,9600,CM\r\n";

// One 12-byte IndexEntry.
std::string IndexEntry(uint8_t byte0, uint16_t zone, uint16_t net, uint16_t node) {
  // Byte 0 is the nodelist's number in the node section and its negation modulo 256 in the name
  // section: list 1 is written as 1 and as 255, list 3 as 3 and as 253.
  std::string bytes(1, static_cast<char>(byte0));
  PutLe(&bytes, zone, 2);
  PutLe(&bytes, net, 2);
  PutLe(&bytes, node, 2);
  // The length byte and the offset after it are the same for every entry; these tests tell entries
  // apart by byte 0 and the address alone. The sizes add up to 1 + 2 + 2 + 2 + 1 + 4 = 12.
  bytes += '\x10';
  PutLe(&bytes, 100, 4);
  return bytes;
}

std::vector<TableSpec> NumberedTable(int count) {
  std::vector<TableSpec> table;
  char path[16];
  // Entries count from 1 but the vector from 0, so entry 200, NL\L200, is table[199]. Three digits
  // are enough for the 255 entries asked for at most.
  for (int k = 1; k <= count; ++k) {
    std::snprintf(path, sizeof path, "NL\\L%03d", k);
    table.push_back({path, ""});
  }
  return table;
}

// Follows the "Added" line in every successful slot case, since those directories hold nothing but
// the index and the lookup of NL must fail.
const char kNoCopy[] = "No copy yet: directory NL\\ not found (path not found).\n";

// Where add puts a nodelist: the first cleared slot (an empty path, or one
// the compile clears), else a new entry at the end; a table of 255 entries
// takes one only when a slot is cleared. A node left under the slot's number
// is dropped from both sections; the others stay.
TEST(ConfSlots, AddTakesTheFirstClearedSlot) {
  // The new entry has an empty second field because no compile has read it yet; the other two
  // carry the extension of a compiled list.
  const TableSpec a{"NL\\ALIST", "123"}, b{"NL\\BLIST", "200"}, added{"NL\\NEW", ""};
  // Two nodes, each once per section: the node section holds lists 1 and 3, the name section the
  // same nodes under 255 and 253. Number 2 is absent, so filling slot 2 must leave these bytes
  // alone.
  const std::string sections = IndexEntry(1, 2, 24, 1) + IndexEntry(3, 3, 30, 7) +
                               IndexEntry(255, 2, 24, 1) + IndexEntry(253, 3, 30, 7);
  std::vector<TableSpec> full = NumberedTable(255);
  std::vector<TableSpec> full_but_one = full;
  // Index 199 is entry 200, the only slot add can take in this table.
  full_but_one[199] = {"", ""};
  std::vector<TableSpec> full_after = full;
  full_after[199] = added;
  // Entry 130 in use: byte 0 no longer tells the sections apart, and these
  // two entries, neither standing negated behind the other, fit no split.
  std::vector<TableSpec> unsplit = NumberedTable(130);
  // Entry 2 is cleared, so add would choose it and would have to drop the node left under number
  // 2. With 130 entries a byte of 130 may mean list 130 in the node section or list 126 in the
  // name section (256 - 126), so byte 0 alone cannot mark where one section ends.
  unsplit[1] = {"", ""};
  const std::string unsplit_tail = "\x01" + IndexEntry(2, 5, 50, 5) + IndexEntry(3, 1, 1, 1);
  // For a refused add, table_after and tail_after repeat the table and tail given, because the
  // index must come through unchanged.
  struct Case {
    const char* what;
    std::vector<TableSpec> table;
    std::string tail;
    int exit_code;
    std::string out, err;
    std::vector<TableSpec> table_after;
    std::string tail_after;
  } cases[] = {
      {"a cleared slot between two",
       {a, {"", ""}, b},
       "\x01" + sections,
       0,
       std::string("Added NL\\NEW as entry 2, a cleared one.\n") + kNoCopy,
       "",
       {a, added, b},
       "\x01" + sections},
      {"the first of two",
       {{"", ""}, {"", ""}, b},
       "\x01",
       0,
       std::string("Added NL\\NEW as entry 1, a cleared one.\n") + kNoCopy,
       "",
       {added, {"", ""}, b},
       "\x01"},
      {"a path the compile clears",
       {a, {"NL\\X", ""}, b},
       "\x01",
       0,
       std::string("Added NL\\NEW as entry 2, a cleared one.\n") + kNoCopy,
       "",
       {a, added, b},
       "\x01"},
      {"none cleared",
       {a, b},
       "\x01",
       0,
       std::string("Added NL\\NEW as entry 3.\n") + kNoCopy,
       "",
       {a, b, added},
       "\x01"},
      {"an empty table",
       {},
       "\x01",
       0,
       std::string("Added NL\\NEW as entry 1.\n") + kNoCopy,
       "",
       {added},
       "\x01"},
      {"nodes left under the slot's number",
       {a, {"", ""}, b},
       "\x01" + IndexEntry(1, 2, 24, 1) + IndexEntry(2, 5, 50, 5) + IndexEntry(3, 3, 30, 7) +
           IndexEntry(255, 2, 24, 1) + IndexEntry(254, 5, 50, 5) + IndexEntry(253, 3, 30, 7),
       0,
       std::string("Added NL\\NEW as entry 2, a cleared one.\n") + kNoCopy,
       "",
       {a, added, b},
       "\x01" + sections},
      {"255 entries, one cleared", full_but_one, "\x01", 0,
       std::string("Added NL\\NEW as entry 200, a cleared one.\n") + kNoCopy, "", full_after,
       "\x01"},
      {"nodes under the slot's number in sections that cannot be told apart", unsplit, unsplit_tail,
       13, "",
       "kelpieconf: NLINDEX.SL2 is damaged: no front part of its entries has all its nodes behind "
       "it, so "
       "its sections cannot be told apart; nothing changed\n",
       unsplit, unsplit_tail},
      {"255 entries, none cleared", full, "\x01", 1, "",
       "kelpieconf: the table has 255 entries, the most it can hold, and none of them is cleared; "
       "'kelpieconf remove' clears one\n",
       full, "\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "NLINDEX.SL2", IndexBytes(c.table, c.tail));
    ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NEW"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // The expected file is built by the same helper as the input, so the comparison covers the
    // whole index and not just the entry that changed.
    EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), IndexBytes(c.table_after, c.tail_after));
    // The listing also proves that no temporary or lock file stays behind, after a refusal as well
    // as after a success.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NLINDEX.SL2"}));
  }
}

// Years of changes: a nodelist removed and added again, 260 times (more
// than the table has entries), uses one slot and leaves the table of one cleared entry.
TEST(ConfSlots, AddRemoveCyclesNeverFillTheTable) {
  TempDir dir;
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"}).exit_code, 0);
  for (int cycle = 1; cycle <= 260; ++cycle) {
    SCOPED_TRACE(cycle);
    // Odd cycles put in OTHER and even ones NODELIST, so each add brings a path different from the
    // one just removed.
    const std::string path = cycle % 2 ? "NL\\OTHER" : "NL\\NODELIST";
    ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"remove", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Without reuse, cycle 1 would take entry 2 and cycle 254 entry 255, and cycle 255 would find
    // the table full. Checking for entry 1 in every cycle catches the first slot that is not
    // reused.
    ASSERT_EQ(r.out, "Added " + path + " as entry 1, a cleared one.\n" + kNoCopy);
  }
  ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"remove", "1"}).exit_code, 0);
  // The length must be given: the literal begins with zero bytes, and a string made from it
  // without a length would be empty.
  std::string expected("\0\0\0\0\x3c\0\0\0\0\0\0\0", 12);
  // The file is 12 + 47 + 1 = 60 bytes long, which is also the 0x3C at byte 4.
  expected += std::string(47, '\0') + "\x01";
  EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), expected);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NLINDEX.SL2"}));
}

// A number given again refers to nothing of the nodelist that had it: the
// removed list's nodes are gone, the new one is compiled under the number,
// and the index stays sound. Both builds compile it.
TEST(ConfSlots, AReusedNumberRefersToNothingStale) {
  for (const char* program : {KELPIE_DOS_PROGRAM, KELPIE_OS2_PROGRAM}) {
    SCOPED_TRACE(program);
    TempDir dir;
    // The program reports the directory with its links resolved, so the expected text needs the
    // canonical path; a temporary directory can be reached through a symbolic link.
    const std::string root = std::filesystem::canonical(dir.path()).string();
    MakeDir(dir / "NL");
    WriteFile(dir / "NL/NODELIST.123", kTwoNets);
    WriteFile(dir / "NL/OTHER.200", kOtherZone);
    WriteFile(dir / "NL/THIRD.150", kThirdZone);
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"}).exit_code, 0);
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\OTHER"}).exit_code, 0);
    // This compile puts nodes of both lists into the index. Without it there would be nothing
    // under number 1 that could go stale.
    ASSERT_EQ(RunProgramIn(dir.path(), program, {}).exit_code, 0);
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"remove", "1"}).exit_code, 0);
    ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\THIRD"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Add finds THIRD.150 on disk and names it, though the table still holds the path without an
    // extension.
    EXPECT_EQ(r.out, "Added NL\\THIRD as entry 1, a cleared one.\nIt is in " + root +
                         "/NL.\nThe next compile reads NL\\THIRD.150.\n");
    // Between add and the next compile the removed list's node is already gone, the new list's
    // node is not there yet, and the node of entry 2, which nobody touched, is still found.
    EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 1);
    EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"4:40/1"}).exit_code, 1);
    EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"3:30/7"}).exit_code, 0);
    r = RunProgramIn(dir.path(), program, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Shows that the compile really read the new list under the reused number rather than finding
    // the index up to date.
    EXPECT_NE(r.out.find("Reading NL\\THIRD.150..."), std::string::npos) << r.out;
    r = RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"4:40/1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The text is cut before ", rest" so that the check pins the address, the number 1 and the
    // file, but not the offset and length. If ", rest" is missing, find gives npos, the whole
    // output is compared and the check fails.
    EXPECT_EQ(r.out.substr(0, r.out.find(", rest")), "4:40/1\n  Nodelist  1 NL\\THIRD.150");
    EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 1);
    EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"3:30/7"}).exit_code, 0);
    // Lookups touch single nodes only; --check must also end with 0 on the index as a whole.
    r = RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
  }
}

// A DOS device name is no file: not as the nodelist's name, not as any
// directory, in any case, with an extension or without. Names that only
// begin like one are fine.
TEST(ConfAdd, RefusesTheNamesOfDosDevices) {
  // The quoted component keeps the case it was typed in, while the device is named in upper case:
  // 'Com3.dir' names COM3. The end of the message depends on the place, "not a file" for the last
  // component and "not a directory" for one before it.
  struct Case {
    std::vector<std::string> args;
    std::string err;  // "" when the path is taken
  } cases[] = {
      {{"add", "NL\\AUX"},
       "the path NL\\AUX has a component 'AUX' that names the device AUX on "
       "the BBS package's DOS, not a file"},
      {{"add", "nl\\aux"},
       "the path nl\\aux has a component 'aux' that names the device AUX on "
       "the BBS package's DOS, not a file"},
      {{"add", "NL\\Prn"},
       "the path NL\\Prn has a component 'Prn' that names the device PRN on "
       "the BBS package's DOS, not a file"},
      {{"add", "NL\\NUL"},
       "the path NL\\NUL has a component 'NUL' that names the device NUL on "
       "the BBS package's DOS, not a file"},
      {{"add", "CON\\NODELIST"},
       "the path CON\\NODELIST has a component 'CON' that names the "
       "device CON on the BBS package's DOS, not a directory"},
      {{"add", "C:\\BBS\\com1\\NODELIST"},
       "the path C:\\BBS\\com1\\NODELIST has a component "
       "'com1' that names the device COM1 on the BBS "
       "package's DOS, not a directory"},
      {{"add", "NL\\COM9"},
       "the path NL\\COM9 has a component 'COM9' that names the device COM9 "
       "on the BBS package's DOS, not a file"},
      {{"add", "NL\\LPT1"},
       "the path NL\\LPT1 has a component 'LPT1' that names the device LPT1 "
       "on the BBS package's DOS, not a file"},
      {{"add", "\\Lpt9\\NL"},
       "the path \\Lpt9\\NL has a component 'Lpt9' that names the device "
       "LPT9 on the BBS package's DOS, not a directory"},
      {{"add", "CLOCK$\\NL"},
       "the path CLOCK$\\NL has a component 'CLOCK$' that names the "
       "device CLOCK$ on the BBS package's DOS, not a directory"},
      {{"add", "NL\\AUX.TXT"},
       "the path NL\\AUX.TXT has a component 'AUX.TXT' that names the "
       "device AUX on the BBS package's DOS, not a file"},
      {{"--long-names", "add", "Com3.dir\\NODELIST"},
       "the path Com3.dir\\NODELIST has a component 'Com3.dir' that names the device COM3 on "
       "the BBS package's DOS, not a directory"},
      {{"--long-names", "add", "NL\\nul.list"},
       "the path NL\\nul.list has a component "
       "'nul.list' that names the device NUL on the "
       "BBS package's DOS, not a file"},
      {{"add", "NL\\AUXLIST"}, ""},
      {{"add", "NL\\COM10"}, ""},
      {{"add", "NL\\LPT0"}, ""},
      {{"add", "CONFIG\\NULL"}, ""},
      {{"add", "COM\\NODELIST"}, ""},
      {{"--long-names", "add", "Auxlists.d\\NODELIST"}, ""},
  };
  for (const Case& c : cases) {
    // The path is the last argument in every case, also behind --long-names, so back() names the
    // case.
    SCOPED_TRACE(c.args.back());
    TempDir dir;
    WriteFile(dir / "NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123"}}));
    const std::string before = ReadFile(dir / "NLINDEX.SL2");
    ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, c.args);
    if (c.err.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // For an accepted path it is enough that the index changed; the exact bytes an add writes
      // are checked by the slot tests.
      EXPECT_NE(ReadFile(dir / "NLINDEX.SL2"), before);
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "kelpieconf: " + c.err + "\n");
      // A refusal must come before anything is written, so the old bytes are all still there.
      EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), before);
    }
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NLINDEX.SL2"}));
  }
}

// A full disk ends a change with 101, as the manual page and --help say,
// and leaves the index as it was.
TEST(ConfAdd, AFullDiskEndsWith101AndChangesNothing) {
  TempDir dir;
  // The table has 100 entries so that the new index is larger than the 1024 bytes the child may
  // write to a file. A small table would fit under the limit and the add would succeed.
  WriteFile(dir / "NLINDEX.SL2", IndexBytes(NumberedTable(100)));
  const std::string before = ReadFile(dir / "NLINDEX.SL2");
  ProgramResult r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"}, {},
                                 /*file_size_limit=*/1024);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kelpieconf: error 101 writing NLINDEX.$$C (disk full)\n");
  // The limit is hit while writing NLINDEX.$$C, a separate file, so the index itself is never half
  // written, and the listing shows that the partial file is removed.
  EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), before);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NLINDEX.SL2"}));

  const std::string usage = conf::kUsage;
  // The manual is read from the source tree when the test runs, so the tree must still be where it
  // was when the test was built.
  const std::string manual = ReadFile(std::string(KELPIE_SOURCE_DIR) + "/docs/kelpieconf.1");
  EXPECT_NE(usage.find("101 disk full"), std::string::npos) << usage;
  EXPECT_NE(manual.find("101 disk full"), std::string::npos);
  // Neither text may contain the digits 112 anywhere, so that 101 stays the only code they give
  // for a full disk. Any other number with these digits in it would fail here too.
  EXPECT_EQ(usage.find("112"), std::string::npos) << usage;
  EXPECT_EQ(manual.find("112"), std::string::npos);
  // Ties the constant to the program: --help must print exactly this text, so the checks above
  // hold for what a user sees.
  r = RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"--help"});
  EXPECT_EQ(r.out, usage);
}

// ESC, CR, LF, DEL and the 8-bit CSI in an argument, or in a path from the
// index's table: every line that quotes one shows it as \xNN.
TEST(Messages, ControlBytesInPathsAndArgumentsAreEscaped) {
  // In args, \x1b is the single control byte; in out and err, \\x1B stands for the four printed
  // characters that must replace it.
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {"ESC in add",
       KELPIECONF_PROGRAM,
       {"add", "NL\\A\x1b[2JB"},
       1,
       "",
       "kelpieconf: the path NL\\A\\x1B[2JB holds a character a DOS name cannot ('\\x1B' in "
       "'A\\x1B[2JB')\n"},
      {"CR in add",
       KELPIECONF_PROGRAM,
       {"add", "NL\\A\rB"},
       1,
       "",
       "kelpieconf: the path NL\\A\\x0DB holds a character a DOS name cannot ('\\x0D' in "
       "'A\\x0DB')\n"},
      {"LF in add",
       KELPIECONF_PROGRAM,
       {"add", "NL\\A\nB"},
       1,
       "",
       "kelpieconf: the path NL\\A\\x0AB holds a character a DOS name cannot ('\\x0A' in "
       "'A\\x0AB')\n"},
      {"DEL in add",
       KELPIECONF_PROGRAM,
       {"add",
        "NL\\A\x7f"
        "B"},
       1,
       "",
       "kelpieconf: the path NL\\A\\x7FB holds a character a DOS name cannot ('\\x7F' in "
       "'A\\x7FB')\n"},
      {"CSI in add",
       KELPIECONF_PROGRAM,
       {"add",
        "NL\\A\x9b"
        "2J"},
       1,
       "",
       "kelpieconf: the path NL\\A\\x9B2J holds a character a DOS name cannot ('\\x9B' in "
       "'A\\x9B2J')\n"},
      {"a letter of the code page in add",
       KELPIECONF_PROGRAM,
       {"add", "NL\\CAF\xe9"},
       1,
       "",
       "kelpieconf: the path NL\\CAF\xe9 holds a character a DOS name cannot ('\\xE9' in "
       "'CAF\xe9')\n"},
      {"ESC and CSI in remove",
       KELPIECONF_PROGRAM,
       {"remove",
        "NL\\\x1b[2J\x9b"
        "1m"},
       1,
       "",
       "kelpieconf: the table has no entry NL\\\\x1B[2J\\x9B1m\n"},
      {"ESC and CSI in a path of the table",
       KELPIECONF_PROGRAM,
       {"list"},
       0,
       "Index NLINDEX.SL2: 2 entries\n"
       "1: NL\\NODELIST (not compiled yet); no copy: directory NL\\ not found (path not found)\n"
       "2: NL\\A\\x1B[2J\\x9B1m\\x0D (not compiled yet); no copy: directory NL\\ not found (path "
       "not found)\n"
       "The next run finds the index up to date.\n",
       ""},
      {"ESC in an address",
       KELPIEVIEW_PROGRAM,
       {"2:\x1b[2J"},
       87,
       "",
       "kelpieview: not an address: 2:\\x1B[2J (ZONE:NET/NODE[.POINT][@DOMAIN], NET/NODE, ZONE:NET "
       "or ZONE)\n"},
      {"CSI and DEL in an address",
       KELPIEVIEW_PROGRAM,
       {"2:\x9b"
        "2J\x7f"},
       87,
       "",
       "kelpieview: not an address: 2:\\x9B2J\\x7F (ZONE:NET/NODE[.POINT][@DOMAIN], NET/NODE, "
       "ZONE:NET or ZONE)\n"},
      {"CR LF in an address",
       KELPIEVIEW_PROGRAM,
       {"2:1\r\n/1"},
       87,
       "",
       "kelpieview: not an address: 2:1\\x0D\\x0A/1 (ZONE:NET/NODE[.POINT][@DOMAIN], NET/NODE, "
       "ZONE:NET or ZONE)\n"},
      {"CSI in a sysop asked for",
       KELPIEVIEW_PROGRAM,
       {"--sysop",
        "Jo\x9b"
        "2Jhn"},
       1,
       "",
       "kelpieview: no sysop Jo\\x9B2Jhn in NLINDEX.SL2\n"},
      {"CSI in the index's path",
       KELPIEVIEW_PROGRAM,
       {"--index",
        "IDX\x9b"
        ".SL2"},
       2,
       "",
       "kelpieview: error 2 opening IDX\\x9B.SL2 (file not found)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The second path holds ESC, CSI and CR for the list case; the other cases run over the same
    // index. The literal is split after \x9b because a hex escape takes in every hex digit that
    // follows, so the 1 of "1m" would become part of it.
    WriteFile(dir / "NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", ""},
                                               {"NL\\A\x1b[2J\x9b"
                                                "1m\r",
                                                ""}}));
    const std::string before = ReadFile(dir / "NLINDEX.SL2");
    ProgramResult r = RunProgramIn(dir.path(), c.program, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    // kelpieview adds its usage to a malformed command line.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // Only the start was compared so far, which allows for the usage text after exit 87. In the
    // other cases nothing may follow the message.
    if (c.exit_code != 87) {
      EXPECT_EQ(r.err, c.err);
    }
    // None of the commands may change the index: the adds are refused, the remove matches no
    // entry, and the rest only read.
    EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), before);
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NLINDEX.SL2"}));
  }
}

// A node's fields keep the nodelist's bytes above 0x7F, letters of CP437
// or CP866 (0x80 to 0x9F among them); only their control bytes are escaped.
// The nodelist's path on the same lookup is escaped as a message.
TEST(Messages, ANodesFieldsKeepTheirLettersAbove0x7F) {
  for (const char* program : {KELPIE_DOS_PROGRAM, KELPIE_OS2_PROGRAM}) {
    SCOPED_TRACE(program);
    TempDir dir;
    MakeDir(dir / "NL");
    WriteFile(dir / "NL/NODELIST.123",
              "Zone,2,\x80\x9b\xa0_BBS,\x8c\xae\xe1\xaa\xa2\xa0,\x88\xa2\xa0\xad_\x9f\x1b[2J,1-2-3,"
              "9600,CM\r\n");
    WriteFile(dir / "NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", ""}}));
    ASSERT_EQ(RunProgramIn(dir.path(), program, {}).exit_code, 0);
    // The Zone line for zone 2 is filed as net 2, node 0, hence the address 2:2/0.
    ProgramResult r = RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"2:2/0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The rest starts behind "Zone,2,", which is 7 bytes. Its 39 bytes are 7 for the system, 6 for
    // the location, 10 for the sysop, 5 for the phone, 4 for the speed, 2 for the flags and 5
    // commas. Underscores are shown as blanks, and ESC is the only byte escaped.
    EXPECT_EQ(r.out,
              "2:2/0\n"
              "  Nodelist  1 NL\\NODELIST.123, rest at byte 7, 39 bytes\n"
              "  System    \x80\x9b\xa0 BBS\n"
              "  Location  \x8c\xae\xe1\xaa\xa2\xa0\n"
              "  Sysop     \x88\xa2\xa0\xad \x9f\\x1B[2J\n"
              "  Phone     1-2-3\n"
              "  Speed     9600\n"
              "  Flags     CM\n"
              "  Role      zone\n");
  }
}

// A reader that goes away early (`| head`): kelpieview, kelpieconf and
// kelpiediff write nothing more and end with the code the run has anyway,
// with no word on standard error.
TEST(ClosedOutput, TheProgramsEndQuietlyWithTheirOwnCode) {
  TempDir bbs;
  MakeDir(bbs / "NL");
  std::string list = ";A test\r\nZone,2,Europe,Somewhere,Jane_Roe,1-2-3,9600,CM\r\n";
  // Gives 30 hosts named John_Doe and 30 x 99 = 2970 nodes named John_Smith, so a search for John
  // has 3000 matches and a very long output.
  for (int net = 1; net <= 30; ++net) {
    list += "Host," + std::to_string(net) + ",Net,Town,John_Doe,1-2-4,9600,CM\r\n";
    for (int node = 1; node < 100; ++node) {
      list += "," + std::to_string(node) + ",Some_BBS_" + std::to_string(node) +
              ",Town,John_Smith,1-2-5,9600,CM,XA,V34\r\n";
    }
  }
  WriteFile(bbs / "NL/NODELIST.123", list);
  WriteFile(bbs / "NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", ""}}));
  ASSERT_EQ(RunProgramIn(bbs.path(), KELPIE_DOS_PROGRAM, {}).exit_code, 0);
  const std::string compiled = ReadFile(bbs / "NLINDEX.SL2");
  const std::string all_johns =
      RunProgramIn(bbs.path(), KELPIEVIEW_PROGRAM, {"--sysop", "John"}).out;
  // The output must be far larger than a pipe holds, 64 KiB by default on Linux. If it all fitted,
  // the program could finish writing before the reader had gone, and the case would prove nothing.
  ASSERT_GT(all_johns.size(), 300000u);

  // keep is how many bytes the reader takes before it closes the pipe; with 0 it takes none.
  // Standard error stays connected, so a run that fails for its own reasons must still give its
  // message there.
  struct Case {
    const char* program;
    std::vector<std::string> args;
    size_t keep;
    int exit_code;
    std::string err;
  } cases[] = {
      {KELPIEVIEW_PROGRAM, {"--sysop", "John"}, 300, 0, ""},
      {KELPIEVIEW_PROGRAM, {"--sysop", "John"}, 0, 0, ""},
      {KELPIEVIEW_PROGRAM, {"2:30/99"}, 0, 0, ""},
      {KELPIEVIEW_PROGRAM, {"--json", "2:30"}, 0, 0, ""},
      {KELPIEVIEW_PROGRAM, {"--check"}, 0, 0, ""},
      {KELPIEVIEW_PROGRAM, {}, 0, 0, ""},
      {KELPIEVIEW_PROGRAM, {"--help"}, 0, 0, ""},
      {KELPIEVIEW_PROGRAM, {"9:9/9"}, 0, 1, "kelpieview: no node 9:9/9 in NLINDEX.SL2\n"},
      {KELPIECONF_PROGRAM, {"list"}, 0, 0, ""},
      {KELPIECONF_PROGRAM, {"where"}, 0, 0, ""},
      {KELPIECONF_PROGRAM, {"--help"}, 0, 0, ""},
      {KELPIECONF_PROGRAM, {"remove", "7"}, 0, 1, "kelpieconf: the table has no entry 7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]) + " keep " +
                 std::to_string(c.keep));
    ProgramResult r = RunProgramIntoClosedPipe(bbs.path(), c.program, c.args, c.keep);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    // Only the first case keeps output, and its arguments are those all_johns was made with, so
    // the 300 bytes must be the beginning of that text.
    if (c.keep > 0) {
      EXPECT_EQ(r.out, all_johns.substr(0, c.keep));
    }
    EXPECT_EQ(ReadFile(bbs / "NLINDEX.SL2"), compiled);
    EXPECT_EQ(ListDir(bbs.path()), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
  }

  // A change goes through all the same.
  ProgramResult r =
      RunProgramIntoClosedPipe(bbs.path(), KELPIECONF_PROGRAM, {"add", "NL\\OTHER"}, 0);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // A normal list run afterwards shows that entry 2 was stored, although nobody read the report of
  // the add.
  EXPECT_NE(RunProgramIn(bbs.path(), KELPIECONF_PROGRAM, {"list"})
                .out.find("2: NL\\OTHER (not compiled yet)"),
            std::string::npos);

  // kelpiediff writes the new list and ends with 0.
  DiffDir diffs;
  ListGenerator generator(7);
  ListText list362 = MakeList(Dated(362), 362, generator.Body(30));
  ListText list003;
  std::string diff003;
  // Fills both list003, the list that must come out, and diff003, the difference that leads to it
  // from list362.
  generator.MakeDiff(list362, Dated(3), 3, &list003, &diff003);
  diffs.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
  // The difference is dated one week after the list. Day 362 plus 7 is 369, which is day 3 once a
  // year of 366 days has ended.
  diffs.Write("NL/NODEDIFF.003", diff003, kFriday + kWeek);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"NL/NODELIST"},
        std::vector<std::string>{"--report", "NL/NODELIST"}, std::vector<std::string>{"--help"}}) {
    SCOPED_TRACE(args[0]);
    r = RunProgramIntoClosedPipe(diffs.path(), KELPIEDIFF_PROGRAM, args, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
  }
  // Checked after all three runs, so besides being written correctly the new list must have
  // survived the report and help runs.
  EXPECT_EQ(diffs.Read("NL/NODELIST.003"), list003.Bytes());
}

// kelpie's standard output is the BBS package's transcript: a run that
// cannot write it is an error stop (31) where it stands, in both builds,
// and the old index stays. The next run compiles as if nothing had been.
TEST(ClosedOutput, KelpieStopsWithTheOldIndexKept) {
  for (const char* program : {KELPIE_DOS_PROGRAM, KELPIE_OS2_PROGRAM}) {
    SCOPED_TRACE(program);
    // Error lines begin with the program's file name, which differs between the two builds.
    const std::string name = std::filesystem::path(program).filename().string();
    TempDir dir;
    MakeDir(dir / "NL");
    WriteFile(dir / "NL/NODELIST.123", kTwoNets);
    // The table says 122 while the directory holds NODELIST.123, so the run has a list to compile
    // and does not stop at an index that is up to date.
    WriteFile(dir / "NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "122"}}));
    const std::string before = ReadFile(dir / "NLINDEX.SL2");
    ProgramResult r = RunProgramIntoClosedPipe(dir.path(), program, {}, 0);
    EXPECT_EQ(r.exit_code, 31);
    EXPECT_EQ(r.err, name + ": error 31 writing CON (general failure)\n");
    EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), before);
    // With the output gone from the start, the run stops before it creates its work file, so no
    // NLINDEX.FOO is listed here, unlike after the second stop below.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
    // A reader gone while the run compiles: the work file is left, the
    // index is the old one.
    TempDir empty;
    // A run in an empty directory prints the banner and then a line naming NLINDEX.SL2, so the
    // position of that name measures the text that comes first without spelling it out here.
    const std::string not_found = RunProgramIn(empty.path(), program, {}).out;
    const size_t banner = not_found.find("NLINDEX.SL2");
    ASSERT_NE(banner, std::string::npos);
    HeldProgram compile(dir.path(), program, {}, banner);
    // The test depends on the child being stopped by a full pipe. A larger one could take in the
    // whole transcript, and the run would end before its output is closed, so the test is skipped
    // where the size cannot be set.
    if (!compile.held()) GTEST_SKIP() << "a pipe cannot be made one page long here";
    bool compiling = false;
    // Waits for the work file as the sign that compiling has begun, at most 6000 x 10 ms, about
    // one minute. Closing the output earlier would only repeat the case above.
    for (int i = 0; i < 6000 && !compiling; ++i) {
      compiling = FileExists(dir / "NLINDEX.FOO");
      if (!compiling) usleep(10000);
    }
    ASSERT_TRUE(compiling) << "the compile did not get to its work file";
    r = compile.CloseOutput();
    EXPECT_EQ(r.exit_code, 31);
    EXPECT_EQ(r.err, name + ": error 31 writing CON (general failure)\n");
    // Although the compile was under way, its results were still in the work file, so the index
    // must hold the old bytes.
    EXPECT_EQ(ReadFile(dir / "NLINDEX.SL2"), before);
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NL", "NLINDEX.FOO", "NLINDEX.SL2"}));
    // The next run starts with the abandoned NLINDEX.FOO in place. It must not trip over it, and
    // the listing below shows that the file is gone when the run ends.
    r = RunProgramIn(dir.path(), program, {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 0);
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
  }
}

}  // namespace
}  // namespace kelpie::test
