// kelpieview as a sysop asks it of a node: its record from its line (role,
// region, hub, internet services), the lines the index leaves out, a whole
// net, a zone, addresses as sysops write them, text searches and exports,
// run as the real program over an index the real kelpie compiled.
#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nodes/flag_meaning.h"
#include "nodes/index_view.h"
#include "nodes/query.h"
#include "platform/fault_platform.h"
#include "platform/profiles.h"
#include "tests/node_record_lists.h"
#include "tests/view_fixture.h"

namespace kelpie::test {
namespace {

// What a page says of a flag reads its name in any case and before any
// value; the text record names only the coordinators among user flags, as
// written.
TEST(FlagMeanings, PageAndTextReadTheOneTable) {
  struct Case {
    const char* flag;
    const char* page;         // FlagMeaning, null for none
    const char* coordinator;  // CoordinatorMeaning, null for none
  };
  const Case cases[] = {
      {"IBN:24555", "binkp over TCP/IP", nullptr},
      {"ibn", "binkp over TCP/IP", nullptr},
      {"T0A", "online hours (UTC)", nullptr},
      {"#02", "zone mail hour", nullptr},
      {"!23", "zone mail hour", nullptr},
      {"NC", "net coordinator", "net coordinator"},
      {"ZEC", "zone echomail coordinator", "zone echomail coordinator"},
      {"nc", "net coordinator", nullptr},
      {"SDS", "software distribution", nullptr},
      {"U", "user flags follow", nullptr},
      {"XYZZY", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const char* page = view::FlagMeaning(c.flag);
    const char* coordinator = view::CoordinatorMeaning(c.flag);
    EXPECT_EQ(page ? std::string(page) : "(none)", c.page ? c.page : "(none)") << c.flag;
    EXPECT_EQ(coordinator ? std::string(coordinator) : "(none)",
              c.coordinator ? c.coordinator : "(none)")
        << c.flag;
  }
}

class NodeRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs_.Write("NODELIST.122", RecordListOne());
    bbs_.Write("OTHER.122", RecordListTwo());
    bbs_.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}, {"OTHER", "000"}}));
    const ProgramResult compiled = bbs_.Compile(KELPIE_DOS_PROGRAM);
    ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  }
  ViewBbs bbs_;
};

TEST_F(NodeRecord, RolesRegionsAndHubsComeFromTheListing) {
  struct Case {
    const char* address;
    const char* record;  // from "role" to "in_index", as the JSON writes them
  };
  const Case cases[] = {
      {"2:2/0", R"("role":"zone","listed_as":"","region":null,"hub":null,"in_index":true)"},
      // A net listed under its Zone line directly has no region.
      {"2:2/1", R"("role":"node","listed_as":"","region":null,"hub":null,"in_index":true)"},
      {"2:20/0", R"("role":"region","listed_as":"","region":20,"hub":null,"in_index":true)"},
      {"2:201/0", R"("role":"host","listed_as":"","region":20,"hub":null,"in_index":true)"},
      {"2:201/100", R"("role":"hub","listed_as":"","region":20,"hub":null,"in_index":true)"},
      {"2:201/101",
       R"("role":"node","listed_as":"","region":20,"hub":"2:201/100","in_index":true)"},
      {"2:201/148",
       R"("role":"node","listed_as":"Pvt","region":20,"hub":"2:201/100","in_index":false)"},
      {"2:201/150",
       R"("role":"node","listed_as":"Down","region":20,"hub":"2:201/100","in_index":false)"},
      {"2:201/201",
       R"("role":"node","listed_as":"","region":20,"hub":"2:201/200","in_index":true)"},
      {"2:201/202",
       R"("role":"node","listed_as":"Hold","region":20,"hub":"2:201/200","in_index":false)"},
      // A net without Hub lines, and a zone with no Region line.
      {"2:202/1", R"("role":"node","listed_as":"","region":20,"hub":null,"in_index":true)"},
      {"1:100/1", R"("role":"node","listed_as":"","region":null,"hub":null,"in_index":true)"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = bbs_.View({"--json", c.address});
    EXPECT_EQ(r.exit_code, 0) << c.address << r.err;
    EXPECT_NE(r.out.find(c.record), std::string::npos) << c.address << "\n" << r.out;
    EXPECT_EQ(CountOf(r.out, "\"address\":"), 1u) << c.address;
  }
  const ProgramResult r = bbs_.View({"--json", "2:201/101"});
  EXPECT_NE(r.out.find(R"("online":[{"flag":"TVE","from":"21:00","to":"04:00"}])"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(R"("list":{"name":"Testnet Nodelist","day":122,"date":"2014-05-02",)"
                       R"("date_text":"Friday, May 2, 2014"},"domain":"testnet"}])"),
            std::string::npos)
      << r.out;
  const ProgramResult ice = bbs_.View({"--json", "2:202/1"});
  EXPECT_NE(ice.out.find(R"("internet":[{"service":"binkp","host":null,"port":24554,"flag":"IBN"},)"
                         R"({"service":"binkp","host":"alt.example.se","port":24554,)"
                         R"("flag":"IBN:alt.example.se"}],"email":[])"),
            std::string::npos)
      << ice.out;
  EXPECT_NE(ice.out.find(R"("unknown":["IBN:10.0.0.1:99999"])"), std::string::npos) << ice.out;
}

TEST_F(NodeRecord, APvtLineIsShownAsTheListMarksIt) {
  ProgramResult r = bbs_.View({"2:201/148"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "2:201/148\n"
            "  Nodelist  1 NODELIST.122, rest at byte 488, 68 bytes\n"
            "  System    www.fidoreader.example\n"
            "  Location  Goteborg\n"
            "  Sysop     Mats Pvt\n"
            "  Phone     -Unpublished-\n"
            "  Speed     300\n"
            "  Flags     CM,MO,IBN\n"
            "  Role      node\n"
            "  Region    20\n"
            "  Hub       2:201/100\n"
            "  Listed    Pvt: listed, not in the BBS index\n"
            "  Internet  binkp www.fidoreader.example port 24554\n"
            "  List      Testnet Nodelist for Friday, May 2, 2014, day 122\n");
  EXPECT_EQ(r.err, "");
  // Neither the index nor the list: 1.
  r = bbs_.View({"2:201/149"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kelpieview: no node 2:201/149 in NLINDEX.SL2\n");
  r = bbs_.View({"--json", "2:201/149"});
  EXPECT_EQ(r.out, "{\"query\":\"2:201/149\",\"nodes\":[]}\n");
}

TEST_F(NodeRecord, ANetIsListedWholeAndAZoneByItsNets) {
  ProgramResult r = bbs_.View({"2:201"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "Net 2:201: 9 nodes listed\n"
      "2:201/0         host   Goteborg Net, Goteborg, Hank Host\n"
      "2:201/5         node   Early, Alingsas, Eve\n"
      "2:201/100       hub    Hub West, Goteborg, Hugo Hub\n"
      "2:201/101       node   Moscow BBS, Boras, Mia Node\n"
      "2:201/148       node   www.fidoreader.example, Goteborg, Mats Pvt  "
      "[Pvt: listed, not in the BBS index]\n"
      "2:201/150       node   Down Site, Goteborg, Dan Down  [Down: listed, not in the BBS index]\n"
      "2:201/200       hub    Hub East, Alingsas, Hedda Hub\n"
      "2:201/201       node   Plain BBS, Alingsas, Per Plain\n"
      "2:201/202       node   Held BBS, Alingsas, Hal Hold  [Hold: listed, not in the BBS "
      "index]\n");
  r = bbs_.View({"2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Zone 2: 4 nets\n"
            "  2:2       zone                2 nodes in the index\n"
            "  2:20      region              1 node in the index\n"
            "  2:201     host, region 20     6 nodes in the index\n"
            "  2:202     host, region 20     3 nodes in the index\n");
  r = bbs_.View({"--json", "2"});
  EXPECT_EQ(r.out, R"({"zone":2,"nets":[{"net":2,"nodes":2,"role":"zone","region":null},)"
                   R"({"net":20,"nodes":1,"role":"region","region":20},)"
                   R"({"net":201,"nodes":6,"role":"host","region":20},)"
                   R"({"net":202,"nodes":3,"role":"host","region":20}],"regions":[20]})"
                   "\n");
  r = bbs_.View({"--json", "--region", "2:20"});
  EXPECT_EQ(r.out,
            R"({"zone":2,"region":20,"nets":[{"net":20,"nodes":1,"role":"region","region":20},)"
            R"({"net":201,"nodes":6,"role":"host","region":20},)"
            R"({"net":202,"nodes":3,"role":"host","region":20}]})"
            "\n");
  EXPECT_EQ(bbs_.View({"3"}).exit_code, 1);
  EXPECT_EQ(bbs_.View({"2:203"}).err, "kelpieview: no net 2:203 in NLINDEX.SL2\n");
}

TEST_F(NodeRecord, AddressesAsSysopsWriteThem) {
  const std::string boss = bbs_.View({"2:201/101"}).out;
  ASSERT_EQ(boss.rfind("2:201/101\n  Nodelist  1 NODELIST.122", 0), 0u) << boss;
  struct Case {
    std::vector<std::string> args;
    std::string front;  // what comes before the boss node's own block
  };
  const Case cases[] = {
      {{"2:201/101.7"}, "2:201/101.7: a point, which no nodelist lists; its boss node:\n\n"},
      // The list's first line names its network: testnet, in any case.
      {{"2:201/101@testnet"}, "2:201/101@testnet:\n\n"},
      {{"2:201/101@TestNet"}, "2:201/101@TestNet:\n\n"},
      {{"2:201/101.7@testnet"},
       "2:201/101.7@testnet: a point, which no nodelist lists; its boss node:\n\n"},
      // The sysop's own name for the list.
      {{"--domain", "NODELIST=fidonet", "2:201/101@fidonet"}, "2:201/101@fidonet:\n\n"},
      {{"--zone", "2", "201/101"}, ""},
  };
  for (const Case& c : cases) {
    const ProgramResult r = bbs_.View(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.front + boss) << c.args[0];
  }
  ProgramResult r = bbs_.View({"--json", "2:201/101.7@testnet"});
  EXPECT_NE(r.out.find("],\"point\":7,\"point_listed\":false,\"domain\":\"testnet\"}\n"),
            std::string::npos)
      << r.out;
  // A domain that is not the node's list's: no such node.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"2:201/101@fidonet"},
                                             {"2:201/101@othernet"},
                                             {"--domain", "OTHER=testnet", "2:201/101@fidonet"}}) {
    r = bbs_.View(args);
    EXPECT_EQ(r.exit_code, 1) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
  }
  // A point of a node no list holds: 1.
  EXPECT_EQ(bbs_.View({"2:201/149.1"}).exit_code, 1);
  // Two zones in the index: NET/NODE needs --zone.
  r = bbs_.View({"201/101"});
  EXPECT_EQ(r.exit_code, 87);
  EXPECT_EQ(
      r.err,
      "kelpieview: the index holds 2 zones: write the address with its zone, or give --zone\n");
}

TEST_F(NodeRecord, FindSearchesEveryFieldOfEveryList) {
  struct Case {
    const char* text;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      // The system, the location and the sysop of nodes of both lists.
      {"moscow", {"2:201/101", "1:100/0", "1:100/1"}},
      // Case folded, a blank for an underscore.
      {"HUGO hub", {"2:201/100"}},
      {"hub_east", {"2:201/200"}},
      // The phone; a Hold line too, never a Pvt line's missing phone.
      {"46-322", {"2:201/200", "2:201/201", "2:201/202", "2:201/5"}},
      {"unpublished", {}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    const ProgramResult r = bbs_.View({"--json", "--find", c.text});
    EXPECT_EQ(r.exit_code, c.addresses.empty() ? 1 : 0) << c.text;
    std::vector<std::string> found;
    for (size_t at = r.out.find("{\"address\":\""); at != std::string::npos;
         at = r.out.find("{\"address\":\"", at + 1)) {
      found.push_back(r.out.substr(at + 12, r.out.find('"', at + 12) - at - 12));
    }
    EXPECT_EQ(found, c.addresses) << c.text;
    EXPECT_NE(r.out.find("],\"page\":1,\"more\":false}\n"), std::string::npos) << r.out;
  }
  const ProgramResult r = bbs_.View({"--find", "moscow"});
  EXPECT_EQ(r.out,
            "2:201/101       node   Moscow BBS, Boras, Mia Node\n"
            "1:100/0         host   Idaho Net, Moscow ID, Max Host\n"
            "1:100/1         node   Palouse, Pullman WA, Phil Moscowitz\n");
}

TEST_F(NodeRecord, ExportsAreWrittenByteForByte) {
  ProgramResult r = bbs_.View({"--export", "binkd"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "node 2:2/0@testnet zone2.example.org:24554 -\n"
            "node 2:201/0@testnet net201.example.se:24554 -\n"
            "node 2:201/100@testnet hub.example.se:24555 -\n"
            "node 2:201/148@testnet www.fidoreader.example:24554 -\n"
            "node 2:201/201@testnet [2001:db8::7]:24554 -\n"
            "node 2:201/202@testnet held.example.se:24554 -\n"
            "node 2:202/1@testnet alt.example.se:24554 -\n"
            "# 2:202/2@testnet lists binkp but no host\n"
            "node 1:100/1@othernet palouse.example.com:24554 -\n");
  r = bbs_.View({"--export", "binkd", "2:202", "--domain", "Fido-2"});
  EXPECT_EQ(r.out,
            "node 2:202/1@fido-2 alt.example.se:24554 -\n"
            "# 2:202/2@fido-2 lists binkp but no host\n");
  r = bbs_.View({"--export", "csv", "1"});
  EXPECT_EQ(
      r.out,
      "address,zone,net,node,role,listed_as,region,hub,in_index,system,location,sysop,phone,"
      "speed,internet,email,flags,file,list_date,domain\r\n"
      "1:1/0,1,1,0,zone,,,,yes,North America,Boise ID,Zoe Zone,1-208-1,9600,,,CM,OTHER.122,"
      "2014-05-02,othernet\r\n"
      "1:100/0,1,100,0,host,,,,yes,Idaho Net,Moscow ID,Max Host,1-208-2,9600,,,CM,OTHER.122,"
      "2014-05-02,othernet\r\n"
      "1:100/1,1,100,1,node,,,,yes,Palouse,Pullman WA,Phil Moscowitz,1-208-555-0199,9600,"
      "binkp:palouse.example.com:24554,,IBN:palouse.example.com,OTHER.122,2014-05-02,othernet\r\n");
  r = bbs_.View({"--export", "csv", "2:202"});
  EXPECT_NE(r.out.find("\r\n2:202/1,2,202,1,node,,20,,yes,Ice BBS,Stockholm,Ingrid Ice,46-8-2,9600,"
                       "binkp::24554 binkp:alt.example.se:24554,,\"CM,IBN,IBN:alt.example.se,"
                       "IBN:10.0.0.1:99999\",NODELIST.122,2014-05-02,testnet\r\n"),
            std::string::npos)
      << r.out;
  // JSON: a line a node, each the object an address lookup gives.
  r = bbs_.View({"--export", "json", "2:201"});
  EXPECT_EQ(CountOf(r.out, "\n"), 9u);
  for (const char* address : {"2:201/0", "2:201/148", "2:201/202"}) {
    const std::string answer = bbs_.View({"--json", address}).out;
    const std::string object =
        answer.substr(answer.find("[{") + 1, answer.rfind("}]") - answer.find("[{"));
    EXPECT_NE(r.out.find(object + "\n"), std::string::npos) << address << "\n" << r.out;
  }
}

// The exports' own escapes and repeats: a field holding a quote is quoted
// with its quote doubled, and a host and port that two flags lead to is
// written once on a node's binkd line.
TEST(NodeExport, AQuoteIsDoubledAndAHostAndPortIsWrittenOnce) {
  ViewBbs bbs;
  bbs.Write(
      "NODELIST.122",
      ";A Quotenet Nodelist for Friday, May 2, 2014 -- Day number 122 : 1\r\n"
      "Zone,3,Quote_Zone,Here,Zed,1-1,9600,CM\r\n"
      ",1,The_\"Best\"_BBS,Here,Q\"_Op,1-2,9600,CM\r\n"
      ",2,Twice,Here,Tim,1-3,9600,INA:h.example.org,IBN,IBN\r\n"
      ",3,Thrice,Here,Tom,1-4,9600,IBN:h.example.org,IBN,INA:h.example.org,IBN:h.example.org:24554,"
      "IBN:h.example.org:24555\r\n"
      "\x1a");
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  const ProgramResult compiled = bbs.Compile(KELPIE_DOS_PROGRAM);
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  ProgramResult r = bbs.View({"--export", "csv", "3:3"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(
      r.out.find(
          "\r\n3:3/1,3,3,1,node,,,,yes,\"The \"\"Best\"\" BBS\",Here,\"Q\"\" Op\",1-2,9600,,,CM,"
          "NODELIST.122,2014-05-02,quotenet\r\n"),
      std::string::npos)
      << r.out;
  r = bbs.View({"--export", "binkd", "3:3"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "node 3:3/2@quotenet h.example.org:24554 -\n"
            "node 3:3/3@quotenet h.example.org:24554;h.example.org:24555 -\n");
}

}  // namespace
}  // namespace kelpie::test

namespace kelpie::test {
namespace {

// The 2014 world list, compiled in a scratch BBS; false (the test skipped,
// or failed under CI=true) without it.
bool RealList2014(ViewBbs* bbs) {
  const std::string source = std::string(KELPIE_REAL_NODELISTS) + "/NODELIST.122";
  if (!FileExists(source)) return false;
  bbs->Write("NODELIST.122", ReadFile(source));
  bbs->Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  return bbs->Compile(KELPIE_DOS_PROGRAM).exit_code == 0;
}

std::string BinkdProgram() {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (FileExists(std::string(dir) + "binkd")) return std::string(dir) + "binkd";
  }
  return "";
}

TEST(NodeRecordRealList, ThePvtLinesOfThe2014ListAreLookedUp) {
  ViewBbs bbs;
  if (!RealList2014(&bbs)) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(KELPIE_REAL_NODELISTS);
  ProgramResult r = bbs.View({"2:201/148"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("  Listed    Pvt: listed, not in the BBS index\n"
                       "  Internet  binkp www.fidoreader.com port 24554\n"
                       "  List      FidoNet Nodelist for Friday, May 2, 2014, day 122\n"),
            std::string::npos)
      << r.out;
  r = bbs.View({"2:5020/101"});
  EXPECT_NE(
      r.out.find("  Internet  binkp 176.9.246.102 port 24554; ifcico 176.9.246.102 port 60179; "
                 "telnet 176.9.246.102 port 23\n"
                 "  User      NC (net coordinator)\n"),
      std::string::npos)
      << r.out;
  // Every Pvt line of the list is in the export, none of them indexed.
  const std::string text = bbs.Read("NODELIST.122");
  size_t pvt = 0;
  for (size_t at = 0; at != std::string::npos; at = text.find("\nPvt,", at + 1)) pvt += at > 0;
  r = bbs.View({"--export", "json"});
  EXPECT_EQ(CountOf(r.out, "\"listed_as\":\"Pvt\",\"region\""), pvt);
  size_t pvt_indexed = 0;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = r.out.substr(at, end - at);
    pvt_indexed += line.find("\"listed_as\":\"Pvt\"") != std::string::npos &&
                   line.find("\"in_index\":false") == std::string::npos;
  }
  EXPECT_EQ(pvt_indexed, 0u);
  EXPECT_GT(pvt, 200u);
  r = bbs.View({"2:5020"});
  EXPECT_EQ(r.out.rfind("Net 2:5020: 133 nodes listed\n2:5020/0        host   ", 0), 0u) << r.out;
}

// binkd reads a configuration that includes the export of the whole list
// (binkd -d dumps what it parsed and stops on a line it cannot read): its
// dump holds every exported node, with the hosts exported.
TEST(NodeRecordRealList, BinkdReadsTheBinkdExportOfThe2014List) {
  ViewBbs bbs;
  if (!RealList2014(&bbs)) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(KELPIE_REAL_NODELISTS);
  const std::string binkd = BinkdProgram();
  if (binkd.empty()) {
    if (RealNodelistsRequired()) GTEST_FAIL() << "binkd is not installed; CI=true requires it";
    GTEST_SKIP() << "binkd is not installed";
  }
  const ProgramResult exported = bbs.View({"--export", "binkd"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  bbs.Write("nodes.inc", exported.out);
  bbs.Write("binkd.cfg", "domain fidonet " + bbs.Path("out") +
                             " 2\n"
                             "address 2:9999/9999@fidonet\nsysname \"test\"\nsysop \"test\"\n"
                             "location \"test\"\nnodeinfo 300,TCP,BINKP\n"
                             "inbound " +
                             bbs.Path("in") + "\ntemp-inbound " + bbs.Path("in") +
                             "\n"
                             "include " +
                             bbs.Path("nodes.inc") + "\n");
  ASSERT_EQ(mkdir(bbs.Path("out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(bbs.Path("in").c_str(), 0755), 0);
  const ProgramResult dump = RunProgramIn(bbs.dir(), binkd, {"-d", "binkd.cfg"});
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  // "node ADDRESS HOSTS -" exported; "    ADDRESS  HOSTS -,-,- ..." dumped.
  std::vector<std::string> nodes;
  for (size_t at = 0; (at = exported.out.find("node ", at)) != std::string::npos; ++at) {
    if (at > 0 && exported.out[at - 1] != '\n') continue;
    const size_t end = exported.out.find('\n', at);
    std::string line = exported.out.substr(at + 5, end - at - 5);
    line.resize(line.size() - 2);  // " -"
    nodes.push_back(line.substr(0, line.find(' ')) + " " + line.substr(line.find(' ') + 1));
  }
  EXPECT_GT(nodes.size(), 1000u);
  for (const std::string& node : nodes) {
    const std::string address = node.substr(0, node.find(' '));
    const std::string hosts = node.substr(node.find(' ') + 1);
    const size_t at = dump.out.find("\n    " + address + " ");
    ASSERT_NE(at, std::string::npos) << address << " is not in binkd's dump";
    const size_t end = dump.out.find('\n', at + 1);
    const std::string dumped = dump.out.substr(at + 1, end - at - 1);
    EXPECT_NE(dumped.find(" " + hosts + " -,"), std::string::npos) << dumped;
  }
  EXPECT_EQ(CountOf(dump.out, "@fidonet "), nodes.size());  // no other node
}

// Lists of every shape a lookup by address reads a line by: nets under a
// Zone line and under Regions, Hub lines (one in odd case), Pvt, Hold and
// Down lines that share a number with an indexed node, keywords in upper
// and lower case, number fields with leading zeros, past 65535, empty or
// not a number, comments and short lines inside a net, a big net, and a
// net listed again in a second list. hub_shift moves the Hub lines of the
// big net, for a list changed in place.
std::string ShapesList(int hub_shift) {
  std::string t = ";A Cachenet Nodelist for Friday, May 2, 2014 -- Day number 122 : 1\r\n";
  auto line = [&](const std::string& keyword, const std::string& number, const std::string& who) {
    t += keyword + "," + number + "," + who + "_BBS,Town," + who + "_Sysop,1-2-3,9600,CM\r\n";
  };
  line("Zone", "3", "Zed");
  line("", "1", "Under_Zone");
  line("Pvt", "1", "Private_One");
  line("Region", "30", "Rex");
  line("Host", "300", "Hal");
  line("Hub", "10", "Hub_Ten");
  for (int n = 11; n < 20; ++n) line("", std::to_string(n), "N" + std::to_string(n));
  line("Down", "11", "Down_Eleven");
  line("Hold", "13", "Held");
  t += ";S a comment inside the net\r\nx\r\nno commas here\r\n";
  line("hUB", "50", "Odd_Hub");
  line("", "0012", "Leading_Zeros");
  line("", "65548", "Past_Limit");
  line("", "abc", "Not_A_Number");
  line("", "", "Empty_Number");
  line("", "123456", "Six_Digits");
  line("Pvt", "51", "Private_Under_Odd_Hub");
  line("Host", "301", "Big");
  for (int n = 1; n <= 150; ++n) {
    const bool hub = (n + hub_shift) % 30 == 1;
    line(hub ? "Hub" : (n % 17 == 0 ? "Down" : ""), std::to_string(n), "B" + std::to_string(n));
  }
  line("REGION", "31", "Upper_Region");
  line("host", "310", "Lower_Host");
  line("", "1", "L1");
  line("HOLD", "2", "Upper_Hold");
  line("Zone", "4", "Zone_Four");
  line("Host", "400", "Four");
  line("", "1", "F1");
  return t + "\x1a";
}

std::string ShapesOther() {
  std::string t = ";A Othernet Nodelist for Friday, May 2, 2014 -- Day number 122 : 2\r\n";
  t += "Zone,3,Again,Town,Zed_Again,1-2-3,9600,CM\r\n";
  t += "Host,300,Hal_Again,Town,Hal_Again,1-2-3,9600,CM\r\n";
  t += ",11,Other_Eleven,Town,O11,1-2-3,9600,CM\r\n";
  t += "Hub,20,Other_Hub,Town,O20,1-2-3,9600,CM\r\n";
  t += ",21,Other_21,Town,O21,1-2-3,9600,CM\r\n";
  t += "Pvt,21,Other_Pvt,Town,O21p,1-2-3,9600,CM\r\n";
  return t + "\x1a";
}

// The node objects of one address lookup, one a line.
std::string AddressJson(view::Lookup& lookup, const Address& address) {
  std::string out;
  for (const view::ListedNode& node : lookup.Address(address)) {
    view::Json j;
    view::ListedNodeJson(j, lookup, node);
    out += j.Text() + "\n";
  }
  return out;
}

// One address looked up in an index opened afresh (as kelpieweb opens it
// for each request), with or without the cache, on platform.
std::string LookUp(Platform& platform, view::ListingCache* cache, const Address& address) {
  view::ViewRun run(platform);
  view::IndexView index(run);
  index.Open("NLINDEX.SL2");
  index.HoldNodelists();
  view::Lookup lookup(index, cache);
  return AddressJson(lookup, address);
}

// Every line of every list, walked whole, by address, in list order.
std::map<std::string, std::vector<std::string>> WalkByAddress(Platform& platform) {
  view::ViewRun run(platform);
  view::IndexView index(run);
  index.Open("NLINDEX.SL2");
  index.HoldNodelists();
  view::Lookup lookup(index);
  std::map<std::string, std::vector<std::string>> by;
  lookup.WalkAll([&](view::ListedNode& node) {
    view::Json j;
    view::ListedNodeJson(j, lookup, node);
    const view::Entry& e = node.found.entry;
    by[FormatAddress(e.zone, e.net, e.node)].push_back(j.Text());
    return true;
  });
  return by;
}

// The export's lines by address.
std::map<std::string, std::vector<std::string>> ExportByAddress(const ViewBbs& bbs) {
  const ProgramResult r = bbs.View({"--export", "json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::vector<std::string>> by;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = r.out.substr(at, end - at);
    const size_t from = line.find("\"address\":\"") + 11;
    by[line.substr(from, line.find('"', from) - from)].push_back(line);
  }
  return by;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every node of the lists, looked up by its address: the lookup (which
// splits only the lines that may bear on the node and walks back to the
// region unsplit) gives exactly the lines the whole walk gives, and so
// does the cache a server keeps, cold and warm, also after a list changed
// in place and was compiled again. The export holds each address once,
// as the walk's first line of it.
TEST(NodeRecordLookup, EveryNodeIsFoundAsTheWholeWalkFindsIt) {
  ViewBbs bbs;
  bbs.Write("NODELIST.122", ShapesList(0));
  bbs.Write("OTHER.122", ShapesOther());
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}, {"OTHER", "000"}}));
  ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
  std::unique_ptr<Platform> host = MakeTestHost(bbs.dir(), nullptr, -2, KelpieViewProfile());
  view::ListingCache cache;
  for (int round = 0; round < 2; ++round) {
    const auto walked = WalkByAddress(*host);
    ASSERT_GT(walked.size(), 170u);
    const auto exported = ExportByAddress(bbs);
    ASSERT_EQ(exported.size(), walked.size());
    for (const auto& [text, lines] : walked) {
      std::vector<std::string> firsts;  // the first line of each domain
      std::set<std::string> domains;
      for (const std::string& line : lines) {
        const size_t from = line.find("\"domain\":\"") + 10;
        if (domains.insert(line.substr(from, line.find('"', from) - from)).second)
          firsts.push_back(line);
      }
      EXPECT_EQ(exported.at(text), firsts) << text << " round " << round;
    }
    for (int pass = 0; pass < 2; ++pass) {  // the cache cold (for each net's first node), then warm
      for (const auto& [text, lines] : walked) {
        view::Query query;
        std::string message;
        ASSERT_TRUE(view::ParseAddressQuery(text, &query, &message)) << text;
        const std::string plain = LookUp(*host, nullptr, query.address);
        std::vector<std::string> wanted = lines;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(Lines(plain), wanted) << text << " round " << round;
        EXPECT_EQ(LookUp(*host, &cache, query.address), plain)
            << text << " round " << round << " pass " << pass;
      }
    }
    // The cache is used: a warm lookup in the big net reads a line of the
    // list where a cold one reads its whole listing.
    auto list_bytes = [&](view::ListingCache* with) {
      FaultPlatform counted(host.get());
      LookUp(counted, with, Address{3, 301, 75});
      int64_t bytes = 0;
      for (const LoggedOp& op : counted.log()) {
        if (op.op == FileOp::kRead && op.name == "NODELIST.122") bytes += op.amount;
      }
      return bytes;
    };
    EXPECT_LT(4 * list_bytes(&cache), list_bytes(nullptr)) << "round " << round;
    // The list changed in place (its Hub lines moved, its length the
    // same) and compiled again: no answer comes from what was kept of it.
    bbs.Write("NODELIST.122", ShapesList(7));
    ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
  }
}

}  // namespace
}  // namespace kelpie::test
