// Exports that a sysop opens elsewhere: kelpieview --export csv and
// kelpieweb's /download/csv, whose cells a spreadsheet must not run as
// formulas, and FIDOUSER.LST from kelpieview --userlist and kelpieweb's
// /download/FIDOUSER.LST, which must carry no control byte of a sysop's
// name; the index compiled by the real kelpie from hostile node lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/web_fixture.h"

namespace kelpie::test {
namespace {

// A system field as the list holds it, and the CSV cell it must become.
struct Cell {
  const char* listed;
  const char* cell;
};

const Cell kCells[] = {
    {"=1+2", "'=1+2"},
    {"+SUM(A1:A9)", "'+SUM(A1:A9)"},
    {"@SUM(A1)", "'@SUM(A1)"},
    {"\tTabbed", "'\tTabbed"},
    {"-2+3", "'-2+3"},
    {"-(1)", "'-(1)"},
    {"=HYPERLINK(\"http://x\";\"y\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
    // Not formulas: a dash before a letter, and = or + after the start.
    {"-Bad-", "-Bad-"},
    {"a=b+c", "a=b+c"},
    {"Plain", "Plain"},
};

// The row of node 2:2/number with system as its system cell; sysop and
// phone as the CSV holds them.
std::string Row(int number, const std::string& system, const std::string& sysop = "Sysop",
                const std::string& phone = "1-2-3") {
  const std::string n = std::to_string(number);
  return "2:2/" + n + ",2,2," + n + ",node,,,,yes," + system + ",Town," + sysop + "," + phone +
         ",300,,,,NODELIST.362,,fidonet\r\n";
}

class ExportSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string lines = ";A list\r\nZone,2,Zone_Two,Town,Zed,1-1-1,300,\r\n";
    expected_ = std::string(
                    "address,zone,net,node,role,listed_as,region,hub,in_index,system,location,"
                    "sysop,phone,speed,internet,email,flags,file,list_date,domain\r\n") +
                "2:2/0,2,2,0,zone,,,,yes,Zone Two,Town,Zed,1-1-1,300,,,,NODELIST.362,,fidonet\r\n";
    int number = 1;
    for (const Cell& c : kCells) {
      lines += "," + std::to_string(number) + "," + c.listed + ",Town,Sysop,1-2-3,300,\r\n";
      expected_ += Row(number++, c.cell);
    }
    // A phone that looks like a sum, and one that is unpublished (its
    // cell is empty, as every export shows it).
    lines += "," + std::to_string(number) + ",Phone,Town,Sysop,+7-095-555,300,\r\n";
    expected_ += Row(number++, "Phone", "Sysop", "'+7-095-555");
    lines += "," + std::to_string(number) + ",Hidden,Town,Sysop,-Unpublished-,300,\r\n";
    expected_ += Row(number++, "Hidden", "Sysop", "");
    CompileBbs(dir_.path(), "362", lines + "\x1a");
  }
  TempDir dir_;
  std::string expected_;
};

TEST_F(ExportSafety, FormulaCellsGetAQuoteInKelpieviewAndOnTheSite) {
  const ProgramResult view = RunProgramIn(dir_.path(), KELPIEVIEW_PROGRAM, {"--export", "csv"});
  EXPECT_EQ(view.exit_code, 0) << view.err;
  EXPECT_EQ(view.out, expected_);
  Server server(dir_.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const Got got = Get(server, "/download/csv");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, expected_);
}

// The user list's line: name in columns 1 to 40, the address
// right-justified in 41 to 60, CR LF.
std::string UserLine(const std::string& name, const std::string& address) {
  std::string line = name;
  line.resize(40, ' ');
  return line + std::string(20 - address.size(), ' ') + address + "\r\n";
}

// Sysop names with ESC (an escape sequence), DEL, Latin-1's CSI (0x9B)
// and a CP437 letter (0x81, u with diaeresis).
const char kHostileNames[] =
    ";A list\r\n"
    "Zone,2,Zone_Two,Town,Jo\x1b[31mRed,1-1-1,300,\r\n"
    ",1,One,Town,Del\x7fName,1-2-3,300,\r\n"
    ",2,Two,Town,Csi\x9bX_Y,1-2-3,300,\r\n"
    ",3,Three,Town,Hans_M\x81ller,1-2-3,300,\r\n"
    "\x1a";

TEST(UserListSafety, NoControlByteOfANameReachesTheList) {
  TempDir dir;
  CompileBbs(dir.path(), "362", kHostileNames);
  // In CP437 0x9B and 0x81 are letters (a cent sign, a u with diaeresis);
  // in Latin-1 0x9B is CSI and 0x81 a C1 control too.
  struct Case {
    const char* charset;
    std::string list;
  };
  const Case cases[] = {
      {"cp437", UserLine("M\x81ller, Hans", "2:2/3") + UserLine("Name, Del", "2:2/1") +
                    UserLine("Y, Csi\x9bX", "2:2/2") + UserLine("[31mRed, Jo", "2:2/0")},
      {"latin1", UserLine("Name, Del", "2:2/1") + UserLine("Y, Csi X", "2:2/2") +
                     UserLine("[31mRed, Jo", "2:2/0") + UserLine("ller, Hans M", "2:2/3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    const ProgramResult view =
        RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"--charset", c.charset, "--userlist"});
    EXPECT_EQ(view.exit_code, 0) << view.err;
    const std::string written = ReadFile(dir.path() + "/FIDOUSER.LST");
    EXPECT_EQ(written, c.list);
    Server server(dir.path(), {"--charset", c.charset});
    ASSERT_NE(server.port(), 0) << server.err();
    const Got got = Get(server, "/download/FIDOUSER.LST");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, c.list);
    for (const std::string& list : {written, got.body}) {
      EXPECT_EQ(list.find_first_of("\x1b\x7f"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kelpie::test
