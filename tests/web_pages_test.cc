// kelpieweb's pages as a visitor reads them: the marks of each line on the
// table and its phone card, the counts and the words around them, the
// links up and across, the site's 404, and a BBS whose lists lie under DOS
// paths that no page may show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/node_record_lists.h"
#include "tests/web_fixture.h"

namespace kelpie::test {
namespace {

// A zone whose Region line names the region by its number alone, a net of
// one node, flags that need their words, and a net name that tries every
// escape.
std::string WordsList() {
  return ";A Testnet Nodelist for Friday, May 2, 2014 -- Day number 122 : 12345\r\n"
         "Zone,2,Europe,Brussels,Zed_Coord,32-1-1,33600,CM\r\n"
         "Region,23,Region_23,Somewhere,Rae_Region,32-2-1,9600,CM\r\n"
         "Host,230,Lone_Net,Town,Hal_Host,32-2-2,9600,CM\r\n"
         ",1,Only_BBS,Town,Ona_Only,32-2-3,9600,MN,INA\r\n"
         "Region,24,Baltic,LV,Ria_Region,371-1,9600,CM\r\n"
         "Host,240,<i>\"Riga\"&amp;Net,Riga,Hugo_Host,371-2,9600,CM\r\n"
         ",1,Alpha,Riga,Al_A,371-3,9600,CM\r\n"
         ",2,Beta,Riga,Bo_B,371-4,9600,CM\r\n"
         "Down,3,Gamma,Riga,Cy_C,371-5,9600,CM\r\n"
         "\x1a";
}

// Each text in body, in this order.
void ExpectInOrder(const std::string& what, const std::string& body,
                   const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& text : texts) {
    const size_t found = body.find(text, at);
    EXPECT_NE(found, std::string::npos) << what << ": " << text << "\n" << body;
    if (found != std::string::npos) at = found + text.size();
  }
}

// Every mark the table shows stands in a cell the phone's card keeps: the
// Role cell of a marked line carries the class the narrow style shows.
TEST(WebPages, EveryMarkOfALineIsInTheCellItsCardKeeps) {
  TempDir dir;
  CompileBbs(dir.path(), "122", RecordListOne());
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  const Got net = Get(server, "/net/2:201");
  ASSERT_EQ(net.status, 200);
  struct Case {
    const char* address;
    const char* role;  // the Role cell as the table writes it
  };
  const Case cases[] = {
      {"2:201/101", "<td>node</td>"},
      {"2:201/100", "<td>hub</td>"},
      {"2:201/148", "<td class=\"mark\">node (Pvt: not in the index)</td>"},
      {"2:201/150", "<td class=\"mark\">node (Down: not in the index)</td>"},
      {"2:201/202", "<td class=\"mark\">node (Hold: not in the index)</td>"},
  };
  for (const Case& c : cases) {
    const size_t row = net.body.find("<tr>" + NodeCell(c.address));
    ASSERT_NE(row, std::string::npos) << c.address << "\n" << net.body;
    const std::string line = net.body.substr(row, net.body.find("</tr>", row) - row);
    EXPECT_NE(line.find(c.role), std::string::npos) << c.address << ": " << line;
  }
  // The narrow style hides the Role column but keeps a marked cell.
  const std::string style = Get(server, "/style.css").body;
  const size_t narrow = style.find("@media (max-width:600px)");
  ASSERT_NE(narrow, std::string::npos);
  const size_t hidden = style.find("#nodes td:nth-child(8){display:none}", narrow);
  const size_t kept = style.find("#nodes td.mark{display:block}", narrow);
  EXPECT_NE(hidden, std::string::npos) << style;
  EXPECT_NE(kept, std::string::npos) << style;
  EXPECT_LT(hidden, kept) << "the kept cell must come after the rule that hides its column";
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

TEST(WebPages, CountsSayWhatTheyCountAndNamesAreShownOnce) {
  TempDir dir;
  CompileBbs(dir.path(), "122", WordsList());
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string escaped_net = "&lt;i&gt;&quot;Riga&quot;&amp;amp;Net";
  struct Case {
    std::string path;
    std::vector<std::string> shown;  // each in the page, in this order
  };
  const Case cases[] = {
      {"/",
       {"<a href=\"/zone/2\">Zone 2</a> <span>8 nodes in the index</span>",
        "<td>NODELIST.122</td>"}},
      // A Region line that names only its number is not named twice; one
      // net, one node; each net with its Host line's name.
      {"/zone/2",
       {"<h2><a href=\"/region/2:23\">Region 23</a> <span>2 nets, 3 nodes in the index</span></h2>",
        "<li><a href=\"/net/2:23\">2:23</a> Region 23 <span>1 node in the index</span></li>",
        "<li><a href=\"/net/2:230\">2:230</a> Lone Net <span>2 nodes in the index</span></li>",
        "<h2><a href=\"/region/2:24\">Region 24 Baltic</a> <span>2 nets, 4 nodes in the "
        "index</span></h2>",
        "<li><a href=\"/net/2:240\">2:240</a> " + escaped_net +
            " <span>3 nodes in the index</span></li>"}},
      {"/region/2:24", {"<a href=\"/net/2:240\">2:240</a> " + escaped_net + " <span>"}},
      // The net's page: all its lines and how many the index holds, and
      // the links up to its zone and region.
      {"/net/2:240",
       {"<p class=\"up\"><a href=\"/zone/2\">Zone 2</a> <a href=\"/region/2:24\">Region 24</a></p>",
        "<p id=\"counts\">4 lines in the list, 3 of them in the index.</p>"}},
      {"/net/2:230", {"<p id=\"counts\">2 lines in the list, 2 of them in the index.</p>"}},
      {"/net/2:23",
       {"<p class=\"up\"><a href=\"/zone/2\">Zone 2</a> <a href=\"/region/2:23\">Region 23</a></p>",
        "<p id=\"counts\">1 line in the list, 1 of them in the index.</p>"}},
      // A node's region is a link; a bare INA and MN are explained.
      {"/node/2:230/1",
       {"<dt>Region</dt><dd><a href=\"/region/2:23\">Region 23</a></dd>",
        "<li><code>MN</code> no compression of mail</li>",
        "<li><code>INA</code> an internet host flag without its host</li>"}},
  };
  for (const Case& c : cases) {
    const Got got = Get(server, c.path);
    EXPECT_EQ(got.status, 200) << c.path;
    ExpectInOrder(c.path, got.body, c.shown);
    EXPECT_EQ(got.body.find("<i>"), std::string::npos) << c.path;
    EXPECT_EQ(got.body.find("Region 23 Region 23"), std::string::npos) << c.path;
    EXPECT_EQ(got.body.find(" 1 nodes"), std::string::npos) << c.path;
    EXPECT_EQ(got.body.find(" 1 nets"), std::string::npos) << c.path;
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// A page that is not there is a page of the site: titled for what it is,
// dated in its header; under a base path the listening line says where the
// site is.
TEST(WebPages, TheNotFoundPageIsTitledAndDatedAndTheListeningLineHasTheBasePath) {
  TempDir dir;
  CompileBbs(dir.path(), "122", WordsList());
  Server server(dir.path(), {"--base-path", "/nodelist/"});
  ASSERT_GT(server.port(), 0) << server.err();
  EXPECT_EQ(server.err(), "kelpieweb: listening on http://127.0.0.1:" +
                              std::to_string(server.port()) + "/nodelist/\n");
  const std::string date =
      "<p class=\"list\" id=\"list-date\">Testnet nodelist of Friday, May 2, 2014, day 122</p>";
  struct Case {
    std::string path;
    int status;
    std::string title, error;
  };
  const Case cases[] = {
      {"/nodelist/no-such-page", 404, "Not found: no such page", "no such page"},
      {"/nodelist/node/2:230/9", 404, "Not found: no node 2:230/9", "no node 2:230/9"},
      {"/nodelist/net/2:999", 404, "Not found: no net 2:999", "no net 2:999"},
      {"/nodelist/zone/x", 400, "Bad request: not a zone number", "not a zone number"},
  };
  for (const Case& c : cases) {
    const Got got = Get(server, c.path);
    EXPECT_EQ(got.status, c.status) << c.path;
    ExpectInOrder(c.path, got.body,
                  {"<title>" + c.title + "</title>", c.status == 404 ? date : "<main>",
                   "<p class=\"error\" id=\"error\">" + c.error + "</p>"});
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// The hrefs of a page.
std::vector<std::string> Hrefs(const std::string& body) {
  return Matches(body, "href=\"([^\"]*)\"");
}

// A BBS whose index names its list as C:\FIDO\NL\NODELIST, the drive mapped
// to a directory of the host: no page names the list by either place.
TEST(WebPages, NoPageShowsWhereTheListsLieOnTheHost) {
  TempDir dir;
  MakeDir(dir / "c");
  MakeDir(dir / "c/FIDO");
  MakeDir(dir / "c/FIDO/NL");
  WriteFile(dir / "c/FIDO/NL/NODELIST.122", RecordListOne());
  WriteFile(dir / "NLINDEX.SL2", IndexBytes({{"C:\\FIDO\\NL\\NODELIST", "000"}}));
  const std::map<std::string, std::string> drive = {{"KELPIE_DRIVE_C", dir / "c"}};
  const ProgramResult compiled = RunProgramIn(dir.path(), KELPIE_DOS_PROGRAM, {"-F"}, drive);
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  setenv("KELPIE_DRIVE_C", (dir / "c").c_str(), 1);
  Server server(dir.path());
  unsetenv("KELPIE_DRIVE_C");
  ASSERT_GT(server.port(), 0) << server.err();
  // Every page the site links to from its home page, and a few more.
  std::vector<std::string> queue = {
      "/",           "/search?q=mia", "/search?q=2:201/101", "/no-such-page", "/node/2:201/148",
      "/region/2:20"};
  std::set<std::string> seen(queue.begin(), queue.end());
  for (size_t i = 0; i < queue.size() && i < 200; ++i) {
    const Got got = Get(server, queue[i]);
    ASSERT_NE(got.status, 0) << queue[i];
    if (got.type.rfind("text/html", 0) != 0) continue;
    for (const std::string& host_text :
         {std::string(":\\"), std::string("FIDO\\NL"), std::string("\\NODELIST"), dir.path()}) {
      EXPECT_EQ(got.body.find(host_text), std::string::npos) << queue[i] << " shows " << host_text;
    }
    for (const std::string& link : Hrefs(got.body)) {
      if (link.rfind("/download/", 0) == 0 || link.find('?') != std::string::npos) continue;
      if (seen.insert(link).second) queue.push_back(link);
    }
  }
  EXPECT_GT(seen.size(), 20u);
  // The list by its name and date instead.
  const Got node = Get(server, "/node/2:201/101");
  ExpectInOrder("node", node.body,
                {"<dt>Nodelist</dt><dd>NODELIST.122</dd>",
                 "<dt>List</dt><dd>Testnet Nodelist for Friday, May 2, 2014, day 122</dd>"});
  EXPECT_NE(Get(server, "/").body.find("<tr><td>NODELIST.122</td><td>122</td>"), std::string::npos);
  // A list gone: the page says which by its name.
  ASSERT_EQ(std::remove((dir / "c/FIDO/NL/NODELIST.122").c_str()), 0);
  const Got gone = Get(server, "/net/2:201");
  EXPECT_EQ(gone.status, 503);
  EXPECT_NE(gone.body.find("it names nodelist NODELIST.122, which is gone"), std::string::npos)
      << gone.body;
  EXPECT_EQ(gone.body.find(":\\"), std::string::npos) << gone.body;
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

}  // namespace
}  // namespace kelpie::test
