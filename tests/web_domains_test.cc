// The domain of each list, as the sysop's programs write it: a BBS with a
// FidoNet list, an othernet list whose first line names its network and
// one whose first line names none, through kelpieview's exports and
// lookups and kelpieweb's downloads, node pages and API; each address
// once in an export, whatever its lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/index_bytes.h"
#include "tests/web_fixture.h"

namespace kelpie::test {
namespace {

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ListDomains : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.path() + "/NODELIST.122",
              ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 12345\r\n"
              "Zone,2,Europe,Brussels,Zed,32-1-1,9600,CM,IBN:z2.example.org\r\n"
              "Host,5020,Moscow_Net,Moscow,Max,7-1,9600,CM,IBN:m.example.ru\r\n"
              ",1,One,Moscow,Olga,7-2,9600,CM,IBN:one.example.ru\r\n"
              "\x1a");
    // The zone's Region line has the Zone line's address, 1337:1337/0.
    WriteFile(dir_.path() + "/TQWNET.122",
              ";A tqwNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 1\r\n"
              "Zone,1337,tqwNet,Here,Tqw_Zone,000-0,9600,CM,IBN:zone.tqw.example\r\n"
              "Region,1337,tqw_Region,Here,Tqw_Region,000-0,9600,CM,IBN:region.tqw.example\r\n"
              "Host,1,tqw_Host,Here,Tqw_Host,000-0,9600,CM,IBN:host.tqw.example\r\n"
              ",1,tqw_Node,Here,Tqw_Node,000-0,9600,CM,IBN:node.tqw.example\r\n"
              "\x1a");
    // A first line that names no network: the domain is the file's.
    WriteFile(dir_.path() + "/FSXNET.123",
              ";A Nodelist for Saturday, May 3, 2014 -- Day number 123 : 0\r\n"
              "Zone,21,fsxNet,Here,Fsx_Zone,000-0,9600,CM,IBN:zone.fsx.example\r\n"
              "Host,1,fsx_Host,Here,Fsx_Host,000-0,9600,CM,IBN:host.fsx.example\r\n"
              "\x1a");
    WriteFile(dir_.path() + "/NLINDEX.SL2",
              IndexBytes({{"NODELIST", "000"}, {"TQWNET", "000"}, {"FSXNET", "000"}}));
    const ProgramResult compiled = RunProgramIn(dir_.path(), KELPIE_DOS_PROGRAM, {});
    ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  }
  ProgramResult View(const std::vector<std::string>& args) const {
    return RunProgramIn(dir_.path(), KELPIEVIEW_PROGRAM, args);
  }
  TempDir dir_;
};

const char kFidoLines[] =
    "node 2:2/0@fidonet z2.example.org:24554 -\n"
    "node 2:5020/0@fidonet m.example.ru:24554 -\n"
    "node 2:5020/1@fidonet one.example.ru:24554 -\n";
const char kTqwLines[] =
    "node 1337:1337/0@tqwnet zone.tqw.example:24554 -\n"
    "node 1337:1/0@tqwnet host.tqw.example:24554 -\n"
    "node 1337:1/1@tqwnet node.tqw.example:24554 -\n";
const char kFsxLines[] =
    "node 21:21/0@fsxnet zone.fsx.example:24554 -\n"
    "node 21:1/0@fsxnet host.fsx.example:24554 -\n";

// Each list's domain from its first line or its file, or as --domain sets
// it; the zone's Region line at the Zone line's address left out.
TEST_F(ListDomains, TheBinkdExportWritesEachAddressOnceAtItsListsDomain) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--export", "binkd"}, std::string(kFidoLines) + kTqwLines + kFsxLines},
      {{"--export", "binkd", "1337"}, kTqwLines},
      {{"--export", "binkd", "1337:1337"}, "node 1337:1337/0@tqwnet zone.tqw.example:24554 -\n"},
      // A list named by its table name, its file in any case, or its number.
      {{"--export", "binkd", "1337", "--domain", "TQWNET=tqw"},
       "node 1337:1337/0@tqw zone.tqw.example:24554 -\n"
       "node 1337:1/0@tqw host.tqw.example:24554 -\n"
       "node 1337:1/1@tqw node.tqw.example:24554 -\n"},
      {{"--export", "binkd", "21", "--domain", "fsxnet.123=FSX"},
       "node 21:21/0@fsx zone.fsx.example:24554 -\n"
       "node 21:1/0@fsx host.fsx.example:24554 -\n"},
      {{"--export", "binkd", "21", "--domain", "3=fsx", "--domain", "2=nope"},
       "node 21:21/0@fsx zone.fsx.example:24554 -\n"
       "node 21:1/0@fsx host.fsx.example:24554 -\n"},
      // Without LIST= every list; a later setting of a list counts.
      {{"--export", "binkd", "--domain", "one", "--domain", "tqwnet=two"},
       "node 2:2/0@one z2.example.org:24554 -\nnode 2:5020/0@one m.example.ru:24554 -\n"
       "node 2:5020/1@one one.example.ru:24554 -\nnode 1337:1337/0@two zone.tqw.example:24554 -\n"
       "node 1337:1/0@two host.tqw.example:24554 -\nnode 1337:1/1@two node.tqw.example:24554 -\n"
       "node 21:21/0@one zone.fsx.example:24554 -\nnode 21:1/0@one host.fsx.example:24554 -\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = View(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

// CSV and JSON write the domain and hold each address once too.
TEST_F(ListDomains, CsvAndJsonWriteTheDomain) {
  ProgramResult r = View({"--export", "csv", "1337"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "address,zone,net,node,role,listed_as,region,hub,in_index,system,location,sysop,phone,speed,"
      "internet,email,flags,file,list_date,domain\r\n"
      "1337:1337/0,1337,1337,0,zone,,,,yes,tqwNet,Here,Tqw Zone,000-0,9600,"
      "binkp:zone.tqw.example:24554,,\"CM,IBN:zone.tqw.example\",TQWNET.122,2014-05-02,tqwnet\r\n"
      "1337:1/0,1337,1,0,host,,1337,,yes,tqw Host,Here,Tqw Host,000-0,9600,"
      "binkp:host.tqw.example:24554,,\"CM,IBN:host.tqw.example\",TQWNET.122,2014-05-02,tqwnet\r\n"
      "1337:1/1,1337,1,1,node,,1337,,yes,tqw Node,Here,Tqw Node,000-0,9600,"
      "binkp:node.tqw.example:24554,,\"CM,IBN:node.tqw.example\",TQWNET.122,2014-05-02,tqwnet\r\n");
  r = View({"--export", "json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> seen;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = r.out.substr(at, end - at);
    const size_t from = line.find("\"address\":\"") + 11;
    const size_t domain = line.rfind(",\"domain\":\"");
    ASSERT_NE(domain, std::string::npos) << line;
    EXPECT_EQ(line.find('}', domain), line.size() - 1) << line;  // the object's last field
    seen.push_back(line.substr(from, line.find('"', from) - from) + "@" +
                   line.substr(domain + 11, line.find('"', domain + 11) - domain - 11));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2:2/0@fidonet", "2:5020/0@fidonet", "2:5020/1@fidonet",
                                            "1337:1337/0@tqwnet", "1337:1/0@tqwnet",
                                            "1337:1/1@tqwnet", "21:21/0@fsxnet", "21:1/0@fsxnet"}));
}

// An address asked for with @domain is found where the domain is the
// node's list's, in any case, and not found where it is another's.
TEST_F(ListDomains, AnAddressWithADomainFindsOnlyThatDomainsNodes) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {{"1337:1/1@tqwnet"}, 0},
      {{"1337:1/1@TqwNet"}, 0},
      {{"1337:1/1@fidonet"}, 1},
      {{"2:5020/1@fidonet"}, 0},
      {{"2:5020/1@tqwnet"}, 1},
      {{"21:1/0@fsxnet"}, 0},
      {{"--domain", "TQWNET=tqw", "1337:1/1@tqw"}, 0},
      {{"--domain", "TQWNET=tqw", "1337:1/1@tqwnet"}, 1},
  };
  for (const Case& c : cases) {
    const std::string& address = c.args.back();
    const ProgramResult r = View(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << address << r.err;
    // Found: the node as its address without the domain shows it.
    const std::string found = address + ":\n\n" + View({address.substr(0, address.find('@'))}).out;
    EXPECT_EQ(r.out, c.exit_code == 0 ? found : "") << address;
  }
}

// kelpieweb: the downloads, the node page and the API, the same rule.
TEST_F(ListDomains, TheSiteShowsAndTakesTheDomain) {
  Server server(dir_.path(), {"--domain", "FSXNET=fsx"});
  ASSERT_GT(server.port(), 0) << server.err();
  EXPECT_EQ(Get(server, "/download/binkd/1337").body, kTqwLines);
  EXPECT_EQ(
      Get(server, "/download/binkd/21").body,
      "node 21:21/0@fsx zone.fsx.example:24554 -\nnode 21:1/0@fsx host.fsx.example:24554 -\n");
  const std::string all = Get(server, "/download/binkd").body;
  EXPECT_EQ(all.find("@fidonet", all.find("1337:")), std::string::npos) << all;
  EXPECT_EQ(CountOf(all, "1337:1337/0@"), 1u) << all;
  struct Case {
    std::string path;
    int status;
    std::string holds;  // in the body when 200
  };
  const Case cases[] = {
      {"/node/1337:1/1", 200, "<dd>1337:1/1@tqwnet</dd>"},
      {"/node/1337:1/1@tqwnet", 200, "<dd>1337:1/1@tqwnet</dd>"},
      {"/node/1337:1/1@fidonet", 404, ""},
      {"/node/21:1/0@fsx", 200, "<dd>21:1/0@fsx</dd>"},
      {"/node/21:1/0@fsxnet", 404, ""},
      {"/node/2:5020/1@fidonet", 200, "<dd>2:5020/1@fidonet</dd>"},
      {"/api/node/1337:1/1@tqwnet", 200, "\"domain\":\"tqwnet\"}]"},
      {"/api/node/1337:1/1", 200, "\"domain\":\"tqwnet\"}]"},
      {"/api/node/1337:1/1@fidonet", 404, ""},
      {"/api/node/21:1/0", 200, "\"domain\":\"fsx\"}]"},
  };
  for (const Case& c : cases) {
    const Got got = Get(server, c.path);
    EXPECT_EQ(got.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_NE(got.body.find(c.holds), std::string::npos) << c.path << "\n" << got.body;
    }
  }
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// A domain that is no FTN domain is a bad command line for kelpieweb too.
TEST_F(ListDomains, ABadDomainIsABadCommandLine) {
  for (const char* bad : {"a_b", "toolongname", "LIST=", "=x", "x=<b>"}) {
    const ProgramResult r =
        RunProgramIn(dir_.path(), KELPIEWEB_PROGRAM, {"--serve", "127.0.0.1:0", "--domain", bad});
    EXPECT_EQ(r.exit_code, 87) << bad;
    EXPECT_NE(r.err.find(std::string("not a domain name: ") + bad), std::string::npos)
        << bad << r.err;
  }
}

}  // namespace
}  // namespace kelpie::test
