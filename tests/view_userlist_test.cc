// kelpieview --userlist: FIDOUSER.LST written from an index compiled by the
// real compilers, byte for byte on a small list and checked line by line
// against a reading of its own of the real 1996 list; and the guard that
// lets it write its two files and nothing else.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/read_only_platform.h"
#include "tests/view_fixture.h"

namespace kelpie::test {
namespace {

// A line as a mail editor reads it: name in columns 1 to 40, address
// right-justified in 41 to 60, CR LF.
std::string UserLine(const std::string& name, const std::string& address) {
  std::string line = name;
  line.resize(40, ' ');
  line += std::string(20 - address.size(), ' ') + address;
  return line + "\r\n";
}

// A list with the names worth looking at: a one-word name, one longer
// than the 39 characters a line has room for, none at all, words with two
// underscores between them and underscores at the ends, a lower-case name
// (after every upper-case one in byte order), and one name at three nodes
// whose addresses sort by their right-justified text (2:240/5 before
// 2:240/10); and a private node, which the index does not hold.
const char kSmallList[] =
    ";A small list\r\n"
    "Zone,2,Zone_Two,Town,Jane_Roe,1-1-1,9600,CM\r\n"
    "Host,240,Net_240,Town,Smith,1-2-3,9600,\r\n"
    ",1,Long,Town,Bartholomew_Maximilian_Fitzgerald_Junior_The_Third,1-2-4,9600,\r\n"
    ",2,No_Sysop,Town,,1-2-5,300,\r\n"
    ",3,Two,Town,John__Doe,1-2-6,300,\r\n"
    ",4,Ends,Town,_Ann_Lee_,1-2-7,300,\r\n"
    ",5,Same,Town,Smith,1-2-8,300,\r\n"
    ",10,Ten,Town,Smith,1-2-9,300,\r\n"
    ",7,Low,Town,smith_jones,1-2-10,300,\r\n"
    "Pvt,8,Private,Town,Bob_Ray,-Unpublished-,300,\r\n"
    "\x1a";

const std::string kSmallUserList =
    UserLine("", "2:240/2") + UserLine("Doe, John", "2:240/3") + UserLine("Lee, Ann", "2:240/4") +
    UserLine("Roe, Jane", "2:2/0") + UserLine("Smith", "2:240/0") + UserLine("Smith", "2:240/5") +
    UserLine("Smith", "2:240/10") + UserLine("Third, Bartholomew Maximilian Fitzgeral", "2:240/1") +
    UserLine("jones, smith", "2:240/7");

class ViewUserList : public ::testing::TestWithParam<Compiler> {
 protected:
  void SetUp() override {
    bbs_.Write("NODELIST.123", kSmallList);
    bbs_.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
    const ProgramResult compiled = bbs_.Compile(GetParam().program);
    ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
  }
  ViewBbs bbs_;
};

TEST_P(ViewUserList, WritesTheSortedListByteForByte) {
  // The columns once spelled out, so that the helper above cannot be wrong
  // the same way as the program.
  ASSERT_EQ(UserLine("Roe, Jane", "2:2/0"),
            "Roe, Jane                                              2:2/0\r\n");
  const std::vector<std::string> before = ListDir(bbs_.dir());
  const ProgramResult r = bbs_.View({"--userlist"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote FIDOUSER.LST: 9 nodes\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bbs_.Read("FIDOUSER.LST"), kSmallUserList);
  std::vector<std::string> after = ListDir(bbs_.dir());
  after.erase(std::remove(after.begin(), after.end(), "FIDOUSER.LST"), after.end());
  EXPECT_EQ(after, before) << "the list is the only file left behind";
}

TEST_P(ViewUserList, WritesWhereItIsToldAndReplacesAnOldList) {
  MakeDir(bbs_.Path("MAIL"));
  bbs_.Write("MAIL/USERS.LST", "an old list\r\n");
  const ProgramResult r = bbs_.View({"--json", "--userlist", "MAIL\\USERS.LST"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"userlist\":\"MAIL\\\\USERS.LST\",\"lines\":9}\n");
  EXPECT_EQ(bbs_.Read("MAIL/USERS.LST"), kSmallUserList);
  EXPECT_EQ(ListDir(bbs_.Path("MAIL")), std::vector<std::string>{"USERS.LST"});
  const ProgramResult same = bbs_.View({"--userlist=MAIL/USERS.LST"});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(bbs_.Read("MAIL/USERS.LST"), kSmallUserList);
}

// Whatever fails on the way, the old list stays as it was and no temporary
// file is left: a failed write (a full disk), commit, close or rename.
TEST_P(ViewUserList, AFailureLeavesTheOldListAndNoTemporary) {
  const std::string old_list = "the list of yesterday\r\n";
  struct Case {
    const char* what;
    Fault fault;
    const char* report;
  };
  const Case cases[] = {
      {"create",
       {FileOp::kCreate, "FIDOUSER.$$$", 1, kErrAccessDenied},
       "kelpieview: error 5 creating FIDOUSER.$$$"},
      {"short write",
       {FileOp::kWrite, "FIDOUSER.$$$", 1, kErrWriteShort, false, true},
       "kelpieview: error 101 writing FIDOUSER.$$$"},
      {"commit",
       {FileOp::kCommit, "FIDOUSER.$$$", 1, kErrDiskFull},
       "kelpieview: error 112 committing FIDOUSER.$$$"},
      {"close",
       {FileOp::kClose, "FIDOUSER.$$$", 1, kErrGeneralFailure},
       "kelpieview: error 31 closing FIDOUSER.$$$"},
      {"rename",
       {FileOp::kRename, "FIDOUSER.$$$", 1, kErrAccessDenied},
       "kelpieview: error 5 renaming FIDOUSER.$$$ to FIDOUSER.LST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bbs_.Write("FIDOUSER.LST", old_list);
    const std::vector<std::string> before = ListDir(bbs_.dir());
    const ProgramResult r = bbs_.ViewInProcess({"--userlist"}, {c.fault});
    EXPECT_EQ(r.exit_code, c.fault.error);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    std::string last = r.err.substr(0, r.err.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_EQ(last.substr(0, last.find(" (")), c.report) << "the report is the last line";
    EXPECT_EQ(bbs_.Read("FIDOUSER.LST"), old_list);
    EXPECT_EQ(ListDir(bbs_.dir()), before);
  }
}

// One sysop at two nodes whose order by number (2:100/10, then 2:200/0)
// is not the order of their right-justified addresses: the shorter comes
// first, as a mail editor's search through the lines expects.
TEST_P(ViewUserList, OneNameAtTwoNodesSortsByTheAddressAsWritten) {
  ViewBbs bbs;
  bbs.Write("NODELIST.123",
            "Zone,2,Zone_Two,Town,Jane_Roe,1-1-1,9600,CM\r\n"
            "Host,100,Net_100,Town,Hal_Host,1-1-2,9600,\r\n"
            ",10,Ten,Town,Jo_Same,1-1-3,300,\r\n"
            "Host,200,Net_200,Town,Jo_Same,1-1-4,9600,\r\n");
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  const ProgramResult compiled = bbs.Compile(GetParam().program);
  ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
  const ProgramResult r = bbs.View({"--userlist"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote FIDOUSER.LST: 4 nodes\n");
  EXPECT_EQ(bbs.Read("FIDOUSER.LST"),
            UserLine("Host, Hal", "2:100/0") + UserLine("Roe, Jane", "2:2/0") +
                UserLine("Same, Jo", "2:200/0") + UserLine("Same, Jo", "2:100/10"));
}

INSTANTIATE_TEST_SUITE_P(BothCompilers, ViewUserList, ::testing::ValuesIn(kCompilers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ViewUserListCommandLine, RefusesWhatItCannotDo) {
  ViewBbs bbs;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--userlist="}, "kelpieview: --userlist needs a file name"},
      {{"--userlist", "--check"},
       "kelpieview: give one of an address, --sysop, --find, --region, --export, --check and "
       "--userlist"},
      {{"--userlist", "X.LST", "2:240/1"},
       "kelpieview: give one of an address, --sysop, --find, --region, --export, --check and "
       "--userlist"},
      {{"--userlist", "LIST.$$$"},
       "kelpieview: the user list cannot be called LIST.$$$: that name is kept for its temporary "
       "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const ProgramResult r = bbs.View(c.args);
    EXPECT_EQ(r.exit_code, 87);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    EXPECT_TRUE(ListDir(bbs.dir()).empty());
  }
  // With no index, nothing is written either.
  const ProgramResult r = bbs.View({"--userlist"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(ListDir(bbs.dir()).empty());
}

// The guard lets through the creation, writes, commit and delete of the
// temporary and its rename to the target, and refuses everything else.
TEST(ViewUserListGuard, WritesOnlyItsTemporaryAndTarget) {
  TempDir dir;
  WriteFile(dir / "OTHER.TXT", "keep\r\n");
  std::unique_ptr<Platform> host = MakeTestHost(dir.path(), nullptr, -2, KelpieViewProfile());
  OneFileWriterPlatform guard(*host, "LIST.$$$", "LIST.LST");
  FileHandle other = kNoFile;
  EXPECT_EQ(guard.Create("OTHER.TXT", false, &other), kErrAccessDenied);
  EXPECT_EQ(other, kNoFile);
  EXPECT_EQ(guard.Create("LIST.LST", false, &other), kErrAccessDenied);
  ASSERT_EQ(guard.OpenExisting("OTHER.TXT", kOpenModeReadWriteDenyNone, &other), kOk);
  EXPECT_EQ(guard.Write(other, "x", 1), kErrAccessDenied);
  EXPECT_EQ(guard.Commit(other), kErrAccessDenied);

  FileHandle temp = kNoFile;
  ASSERT_EQ(guard.Create("LIST.$$$", false, &temp), kOk);
  EXPECT_EQ(guard.Write(temp, "line\r\n", 6), kOk);
  EXPECT_EQ(guard.Write(other, "x", 1), kErrAccessDenied);
  EXPECT_EQ(guard.Commit(temp), kOk);
  EXPECT_EQ(guard.Close(temp), kOk);
  EXPECT_EQ(guard.Write(temp, "x", 1), kErrAccessDenied) << "a closed handle is no longer its own";
  EXPECT_EQ(guard.Close(other), kOk);
  EXPECT_EQ(guard.Rename("LIST.$$$", "OTHER.TXT"), kErrAccessDenied);
  EXPECT_EQ(guard.Rename("OTHER.TXT", "LIST.LST"), kErrAccessDenied);
  EXPECT_EQ(guard.Delete("OTHER.TXT"), kErrAccessDenied);
  EXPECT_EQ(guard.SetFileTime("LIST.$$$", 0), kErrAccessDenied);
  EXPECT_EQ(guard.Rename("LIST.$$$", "LIST.LST"), kOk);
  EXPECT_EQ(ReadFile(dir / "LIST.LST"), "line\r\n");
  EXPECT_EQ(ReadFile(dir / "OTHER.TXT"), "keep\r\n");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"LIST.LST", "OTHER.TXT"}));
}

// The real 1996 world list: every line 62 bytes, in strcmp order, and the
// lines are exactly the nodes a reading of the list of this test's own
// gives, each once, with its sysop's name turned about.
std::string TurnedName(std::string sysop) {
  std::replace(sysop.begin(), sysop.end(), '_', ' ');
  std::vector<std::string> words;
  size_t at = 0;
  while (at < sysop.size()) {
    while (at < sysop.size() && static_cast<unsigned char>(sysop[at]) <= ' ') ++at;
    size_t end = at;
    while (end < sysop.size() && static_cast<unsigned char>(sysop[end]) > ' ') ++end;
    if (end > at) words.push_back(sysop.substr(at, end - at));
    at = end;
  }
  if (words.empty()) return "";
  std::string name = words.back();
  if (words.size() > 1) {
    name += ",";
    for (size_t i = 0; i + 1 < words.size(); ++i) name += " " + words[i];
  }
  return name.substr(0, 39);
}

TEST(ViewUserListReal, TheWorldListOf1996) {
  const std::string source = std::string(KELPIE_REAL_NODELISTS) + "/nodelist.362";
  if (!FileExists(source)) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(KELPIE_REAL_NODELISTS);
  const std::string text = ReadFile(source);
  ViewBbs bbs;
  bbs.Write("NODELIST.362", text);
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  const ProgramResult compiled = bbs.Compile(KELPIE_DOS_PROGRAM);
  ASSERT_EQ(compiled.exit_code, 0) << compiled.err;

  // Each node line: keyword, number, system, place, sysop, ...; a zone
  // starts a zone and its net, a region or host a net, a hub, a point or a
  // node a node of the net; private, held and down nodes are not indexed.
  std::vector<std::string> expected;
  uint32_t zone = 0, net = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '\x1a') continue;
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
      size_t comma = line.find(',', from);
      fields.push_back(
          line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    ASSERT_GE(fields.size(), 5u) << line;
    std::string keyword = fields[0];
    for (char& c : keyword) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const uint32_t number = static_cast<uint32_t>(std::stoul(fields[1]));
    uint32_t node = number;
    if (keyword == "ZONE") {
      zone = net = number;
      node = 0;
    } else if (keyword == "REGION" || keyword == "HOST") {
      net = number;
      node = 0;
    } else if (keyword == "PVT" || keyword == "HOLD" || keyword == "DOWN") {
      continue;  // not indexed, so not a line of the list
    } else {
      ASSERT_TRUE(keyword.empty() || keyword == "HUB" || keyword == "POINT") << line;
    }
    expected.push_back(
        UserLine(TurnedName(fields[4]),
                 std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node)));
  }
  ASSERT_GT(expected.size(), 20000u);

  const ProgramResult r = bbs.View({"--userlist"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote FIDOUSER.LST: " + std::to_string(expected.size()) + " nodes\n");
  const std::string list = bbs.Read("FIDOUSER.LST");
  ASSERT_EQ(list.size(), 62 * expected.size());
  std::vector<std::string> lines;
  for (size_t i = 0; i < list.size(); i += 62) {
    lines.push_back(list.substr(i, 62));
    ASSERT_EQ(lines.back().substr(60), "\r\n") << "line " << lines.size();
    ASSERT_EQ(lines.back().substr(0, 60).find_first_of("\r\n"), std::string::npos);
    ASSERT_EQ(lines.back()[39], ' ') << lines.back();
    if (lines.size() > 1) {
      ASSERT_LE(std::strcmp(lines[lines.size() - 2].c_str(), lines.back().c_str()), 0)
          << lines[lines.size() - 2] << lines.back();
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(lines == expected) << "the lines are not the nodes of the list";
}

}  // namespace
}  // namespace kelpie::test
