// kelpieweb as a sysop runs it: the real server on a free loopback port,
// over indexes the real kelpie compiled, asked over HTTP and compared with
// kelpieview's answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nodes/charset.h"
#include "tests/index_bytes.h"
#include "tests/node_record_lists.h"
#include "tests/test_util.h"
#include "tests/web_fixture.h"
#include "web/answer.h"
#include "web/html.h"

namespace kelpie::test {
namespace {

// Runs kelpieview in dir and returns its exit code, output and error text. The tests take its
// output as the expected body, so they check that both programs answer alike and need no copy of
// the answers here.
ProgramResult View(const std::string& dir, const std::vector<std::string>& args) {
  return RunProgramIn(dir, KELPIEVIEW_PROGRAM, args);
}

// The sample BBS, copied to a scratch directory and compiled there.
class SampleBbs {
 public:
  // A failed compile throws because gtest's fatal assertions cannot be used in a constructor.
  // gtest reports the exception as a failure of the test, which then never serves a directory
  // without its index.
  SampleBbs() {
    // The contents of the sample land directly in the scratch directory, not in a sample-bbs below
    // it. Without the recursive option the files in its subdirectories would be left behind.
    std::filesystem::copy(std::string(KELPIE_SOURCE_DIR) + "/examples/sample-bbs", dir_.path(),
                          std::filesystem::copy_options::recursive);
    const ProgramResult compiled = RunProgramIn(dir_.path(), KELPIE_DOS_PROGRAM, {});
    if (compiled.exit_code != 0) throw std::runtime_error("kelpie: " + compiled.err);
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  // Owns the scratch directory. The tests declare their SampleBbs before the Server that serves
  // it, and C++ destroys locals in reverse order, so the server object goes before the directory
  // does.
  TempDir dir_;
};

// Walks down the API as a browser would, from zones to a net of each zone to the nodes of that
// net, and holds every node's answer against kelpieview's for the same address. The numbers and
// addresses come from the answers themselves, so the sample can change without a change here.
TEST(WebServer, ApiAnswersAsKelpieviewDoesAndChangesNoFile) {
  SampleBbs bbs;
  // Taken before the server starts and compared again after it has stopped, so a file written at
  // start, during a request or at shutdown would show.
  const std::string before = Snapshot(bbs.dir());
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();

  const Got summary = Get(server, "/api/summary");
  EXPECT_EQ(summary.status, 200);
  EXPECT_EQ(summary.type, "application/json");
  EXPECT_EQ(summary.body, View(bbs.dir(), {"--json"}).out);

  // Every zone, the first net of each (all its pages), and each node of it
  // looked up by address; the counts of the browser add up.
  const Got zones = Get(server, "/api/zones");
  ASSERT_EQ(zones.status, 200) << zones.body;
  // Each element is the text the parentheses captured, here the digits after "zone":, in the order
  // of the body. At least three zones are wanted so that the loop below has several to go through.
  const std::vector<std::string> zone_numbers = Matches(zones.body, "\"zone\":([0-9]+)");
  ASSERT_GE(zone_numbers.size(), 3u) << zones.body;
  int64_t zone_total = 0;
  for (const std::string& n : Matches(zones.body, "\"nodes\":([0-9]+)"))
    zone_total += std::stoll(n);
  // The node counts of the zones must add up to the entries of the index's node section, so no
  // entry is left out of the zones or counted in two. The .at(0) throws when the pattern finds
  // nothing, which fails the test where [0] would read past an empty vector.
  EXPECT_EQ(
      zone_total,
      std::stoll(Matches(summary.body, "\"node_section\":\\{\"offset\":[0-9]+,\"entries\":([0-9]+)")
                     .at(0)));
  int looked_up = 0;
  for (const std::string& zone : zone_numbers) {
    const Got nets = Get(server, "/api/zone/" + zone);
    ASSERT_EQ(nets.status, 200) << nets.body;
    // The first net the zone lists. A zone without nets makes .at(0) throw, so an empty answer
    // cannot pass by skipping the loop below.
    const std::string net = Matches(nets.body, "\"net\":([0-9]+)").at(0);
    const Got listing = Get(server, "/api/net/" + zone + ":" + net);
    ASSERT_EQ(listing.status, 200) << listing.body;
    // A set, so an address that stood twice in the listing would be looked up once.
    std::set<std::string> addresses;
    for (const std::string& a : Matches(listing.body, "\"address\":\"([^\"]+)\""))
      addresses.insert(a);
    ASSERT_FALSE(addresses.empty());
    for (const std::string& address : addresses) {
      const Got node = Get(server, "/api/node/" + address);
      const ProgramResult view = View(bbs.dir(), {"--json", address});
      EXPECT_EQ(view.exit_code, 0);
      EXPECT_EQ(node.status, 200) << address;
      EXPECT_EQ(node.body, view.out) << address;
      ++looked_up;
    }
  }
  // Guards the loops above: if the patterns matched next to nothing, the comparisons would pass
  // because hardly any were made.
  EXPECT_GT(looked_up, 10);

  // Sysop searches: the same object, with the page after its nodes.
  for (const char* prefix : {"j", "Jo", "SMITH", "zzzz"}) {
    const Got got = Get(server, std::string("/api/sysop?prefix=") + prefix);
    const ProgramResult view = View(bbs.dir(), {"--json", "--sysop", prefix});
    ASSERT_EQ(got.status, 200) << prefix;
    // The server's answer is kelpieview's object with two more members, so its closing brace has
    // to go before they can be added. A text ending in "]}\n" becomes "]" and then
    // "],\"page\":1,\"more\":false}\n". The false also holds the sample to a single page of
    // matches for each prefix.
    const std::string object = view.out.substr(0, view.out.size() - 2);  // without }\n
    EXPECT_EQ(got.body, object + ",\"page\":1,\"more\":false}\n") << prefix;
  }

  // The page: a search by address and by sysop shows the node's fields.
  const std::string first =
      Matches(Get(server, "/api/sysop?prefix=Jo").body, "\"address\":\"([^\"]+)\"").at(0);
  // The same node is asked for by address here and by its sysop's name below, and both pages must
  // show its address cell. The address comes from the API's own answer to the prefix Jo, so the
  // name search is known to have a match.
  const Got page = Get(server, "/search?q=" + first);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.type, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find(NodeCell(first)), std::string::npos) << page.body;
  const Got by_name = Get(server, "/search?q=Jo");
  EXPECT_NE(by_name.body.find(NodeCell(first)), std::string::npos) << by_name.body;
  const Got home = Get(server, "/");
  EXPECT_NE(home.body.find("href=\"/zone/" + zone_numbers[0] + "\""), std::string::npos);
  EXPECT_NE(home.body.find("NODELIST.362</td><td>362</td>"), std::string::npos) << home.body;

  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  EXPECT_EQ(Snapshot(bbs.dir()), before);
}

// What every answer carries, a page or JSON, found or refused: the whole
// policy, word for word, so that no part of it can widen unseen.
const std::string kSecurityHeaders =
    "Content-Security-Policy: default-src 'none'; style-src 'self'; script-src 'self'; "
    "img-src 'self'; connect-src 'self'; form-action 'self'; base-uri 'none'; "
    "frame-ancestors 'none'\n"
    "X-Content-Type-Options: nosniff\n"
    "Referrer-Policy: no-referrer\n"
    "X-Frame-Options: DENY\n";

TEST(WebServer, BadRequestsGetTheirStatusAsJsonOrAPage) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  // One character more than a search may have: 101 get 400 from the API and from the page, while
  // the case with 100 gets 200.
  const std::string long_name(101, 'a');
  struct Case {
    std::string path;
    int status;
    bool json;
  };
  // The table keeps two refusals apart. Text that cannot be read as what the route wants is 400,
  // such as 70000:1/1 with a zone out of range or a page of 0. Well-formed text that names nothing
  // in the index is 404, such as 9:9/9. The names of the BBS's own files are no routes, so they
  // are 404 as well.
  const Case cases[] = {
      {"/", 200, false},
      {"/api/summary", 200, true},
      {"/api/node/abc", 400, true},
      {"/api/node/2:2000", 400, true},
      {"/api/node/70000:1/1", 400, true},
      {"/api/node/9:9/9", 404, true},
      {"/api/net/9:9", 404, true},
      {"/api/zone/99", 404, true},
      {"/api/zone/x", 400, true},
      {"/api/nothing", 404, true},
      {"/api/sysop", 400, true},
      {"/api/sysop?prefix=a,b", 400, true},
      {"/api/sysop?prefix=" + long_name, 400, true},
      {"/api/sysop?prefix=" + std::string(100, 'a'), 200, true},
      {"/api/net/2:2000?page=0", 400, true},
      {"/api/net/2:2000?page=x", 400, true},
      {"/search?q=" + long_name, 400, false},
      {"/search?q=1:2:3", 400, false},
      {"/search?q=9:9/9", 404, false},
      {"/../NLINDEX.SL2", 404, false},
      {"/NODELIST.362", 404, false},
      {"/zone/99", 404, false},
  };
  for (const Case& c : cases) {
    const Got got = Get(server, c.path);
    EXPECT_EQ(got.status, c.status) << c.path << "\n" << got.body;
    EXPECT_EQ(got.type, c.json ? "application/json" : "text/html; charset=utf-8") << c.path;
    if (c.status != 200) {
      // A refusal keeps the form of its route: API calls get an object with an error member, pages
      // get HTML with an element of class error. A client can go on parsing what it asked for.
      EXPECT_NE(got.body.find(c.json ? "\"error\":" : "class=\"error\""), std::string::npos)
          << c.path;
    }
    EXPECT_NE(got.csp.find("default-src 'none'"), std::string::npos) << c.path;
    EXPECT_EQ(got.nosniff, "nosniff") << c.path;
    // Compares the whole text of the headers, so a directive added, dropped or reworded fails here
    // even where the two checks above still pass. A deliberate change of policy has to be made in
    // kSecurityHeaders too.
    EXPECT_EQ(got.security, kSecurityHeaders) << c.path;
    // An answer, a failure too, may be kept a while and asked again.
    EXPECT_EQ(got.cache, "public, max-age=300, must-revalidate") << c.path;
  }
  // The request line is capped at 8 KiB.
  const Got too_long = Get(server, "/search?q=" + std::string(9000, 'a'));
  EXPECT_EQ(too_long.status, 414);
  EXPECT_EQ(too_long.nosniff, "nosniff");
  EXPECT_EQ(too_long.security, kSecurityHeaders);
  // Differs from the routed answers above, which may be kept for 300 seconds: this refusal is not
  // to be stored at all.
  EXPECT_EQ(too_long.cache, "no-store");
  // A target of just 8192 bytes is read (its q is too long: 400); one byte
  // more is not.
  const std::string front = "/search?q=";
  // The front is 10 characters long, so 8182 letters make a target of 8192 bytes and 8183 make one
  // of 8193. The first is read and refused for its long search, the second is refused unread,
  // which pins the limit to the byte.
  EXPECT_EQ(Get(server, front + std::string(8192 - front.size(), 'a')).status, 400);
  EXPECT_EQ(Get(server, front + std::string(8193 - front.size(), 'a')).status, 414);
  // And the server goes on.
  EXPECT_EQ(Get(server, "/api/summary").status, 200);
  // SIGINT must end the server with exit code 0 just as the SIGTERM of other tests does.
  EXPECT_EQ(server.Stop(SIGINT), 0) << server.err();
}

// A path is a route's only as the route names it: the whole path, or a
// route's start followed by what it reads (which may be nothing).
TEST(WebServer, APathBesideARouteIsNotThatRoute) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  struct Case {
    const char* path;
    int status;
    bool json;
    const char* message;
  };
  // The slash decides. "/zone" is no route and gives 404, while "/zone/" is the zone route with an
  // empty number and gives 400. It also decides the form: what starts with "/api/" is answered in
  // JSON even when no such call exists, but "/api" alone gets an HTML page.
  const Case cases[] = {
      {"/api", 404, false, "no such page"},
      {"/api/", 404, true, "no such API call"},
      {"/api/zones/", 404, true, "no such API call"},
      {"/api/summaryx", 404, true, "no such API call"},
      {"/api/sysop/x", 404, true, "no such API call"},
      {"/api/zone/", 400, true, "not a zone number"},
      {"/api/node/", 400, true, "not an address: ZONE:NET/NODE wanted"},
      {"//", 404, false, "no such page"},
      {"/search/", 404, false, "no such page"},
      {"/style.css/", 404, false, "no such page"},
      {"/app.jsx", 404, false, "no such page"},
      {"/zone", 404, false, "no such page"},
      {"/zone/", 400, false, "not a zone number"},
      {"/net/", 400, false, "not a net: ZONE:NET wanted"},
      {"/node", 404, false, "no such page"},
      {"/download/", 404, false, "no such download"},
      {"/feed/2.atom", 404, false, "no such page"},  // a site without a history
  };
  for (const Case& c : cases) {
    const Got got = Get(server, c.path);
    EXPECT_EQ(got.status, c.status) << c.path << "\n" << got.body;
    EXPECT_EQ(got.type, c.json ? "application/json" : "text/html; charset=utf-8") << c.path;
    // Includes the text on both sides of the message, so the message has to match from its first
    // character to its last and not just be part of a longer one.
    const std::string said = c.json ? "\"message\":\"" + std::string(c.message) + "\""
                                    : "id=\"error\">" + std::string(c.message) + "</p>";
    EXPECT_NE(got.body.find(said), std::string::npos) << c.path << "\n" << got.body;
  }
  EXPECT_EQ(server.Stop(SIGINT), 0) << server.err();
}

TEST(WebServer, MissingDamagedAndOutOfDateIndexAnswer503AndTheServerGoesOn) {
  TempDir dir;
  // Started on an empty directory on purpose. A missing index must not keep the server from
  // starting, it only makes each request answer 503. The same server runs through the whole test,
  // so each later step shows that it looks at the files again.
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  Got got = Get(server, "/api/summary");
  EXPECT_EQ(got.status, 503);
  EXPECT_NE(got.body.find("\"error\":\"index_unavailable\""), std::string::npos) << got.body;
  EXPECT_NE(got.body.find("NLINDEX.SL2 not found"), std::string::npos) << got.body;
  got = Get(server, "/");
  EXPECT_EQ(got.status, 503);
  EXPECT_NE(got.body.find("NLINDEX.SL2 not found"), std::string::npos) << got.body;

  CompileBbs(dir.path(), "100",
             "Zone,1,Z1,Here,Zed_Zone,1-1,9600,CM\r\n,5,Node_Five,Here,Fay_Five,1-5,9600,\r\n");
  // The node stands directly under the Zone line, so the zone's number serves as the net's number
  // too: Zone,1 and then node 5 give 1:1/5. The server has not been restarted since it answered
  // 503.
  got = Get(server, "/api/node/1:1/5");
  EXPECT_EQ(got.status, 200) << got.body;
  EXPECT_NE(got.body.find("\"sysop\":\"Fay Five\""), std::string::npos) << got.body;

  // Damaged: cut in its header.
  const std::string index = ReadFile(dir / "NLINDEX.SL2");
  // Only the first seven bytes stay. The whole index is kept in memory, so that it can be put back
  // below and the missing nodelist is then the one thing wrong.
  WriteFile(dir / "NLINDEX.SL2", index.substr(0, 7));
  for (const char* path : {"/api/node/1:1/5", "/api/summary"}) {
    got = Get(server, path);
    EXPECT_EQ(got.status, 503) << path;
    EXPECT_NE(got.body.find("damaged"), std::string::npos) << got.body;
  }
  got = Get(server, "/search?q=Fay");
  EXPECT_EQ(got.status, 503);
  EXPECT_NE(got.body.find("damaged"), std::string::npos) << got.body;

  // Out of date: the nodelist it names is gone. The summary still shows
  // the index, the lookups say why they cannot answer.
  WriteFile(dir / "NLINDEX.SL2", index);
  std::remove((dir / "NODELIST.100").c_str());
  // The error here is index_out_of_date, where the missing index gave index_unavailable, so a
  // client can tell the two kinds of 503 apart. The message must also name the list that is gone.
  for (const char* path : {"/api/node/1:1/5", "/api/sysop?prefix=F", "/api/net/1:1"}) {
    got = Get(server, path);
    EXPECT_EQ(got.status, 503) << path;
    EXPECT_NE(got.body.find("\"error\":\"index_out_of_date\""), std::string::npos) << got.body;
    EXPECT_NE(got.body.find("NODELIST.100"), std::string::npos) << got.body;
  }
  got = Get(server, "/search?q=1:1/5");
  EXPECT_EQ(got.status, 503);
  EXPECT_NE(got.body.find("out of date"), std::string::npos) << got.body;
  got = Get(server, "/api/summary");
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find("\"present\":false"), std::string::npos) << got.body;
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// A nodelist written after the index was compiled: the requests that read
// nodes are answered where the lines they show still hold, marked so, the
// summary says which list it is, and the next compile mends it.
TEST(WebServer, ANodelistChangedAfterTheIndexIsMarkedAndMendedByTheNextCompile) {
  TempDir dir;
  CompileBbs(dir.path(), "100",
             "Zone,1,Z1,Here,Zed_Zone,1-1,9600,CM\r\n,5,Node_Five,Here,Fay_Five,1-5,9600,\r\n");
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  Got got = Get(server, "/api/node/1:1/5");
  ASSERT_EQ(got.status, 200) << got.body;

  // One nanosecond later than the index is the smallest step there is, so a comparison rounded to
  // whole seconds would miss it. Only the time changes, not the text, so the lines the index
  // points to still hold and the requests below get 200.
  SetMtimeNs(dir / "NODELIST.100", MtimeNs(dir / "NLINDEX.SL2") + 1);
  // A list written moments ago is not yet taken as settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  for (const char* path : {"/api/node/1:1/5", "/api/sysop?prefix=F", "/api/net/1:1"}) {
    SCOPED_TRACE(path);
    got = Get(server, path);
    EXPECT_EQ(got.status, 200);
    // The pattern takes in the closing brace and newline, so the mark must be the last member of
    // the object. It stands in the answers to a node, a sysop search and a net alike.
    EXPECT_NE(got.body.find(",\"list_changed_after_index\":true}\n"), std::string::npos)
        << got.body;
  }
  for (const char* path : {"/search?q=1:1/5", "/search?q=Fay", "/net/1:1"}) {
    SCOPED_TRACE(path);
    got = Get(server, path);
    EXPECT_EQ(got.status, 200);
    EXPECT_NE(got.body.find("<p class=\"notice\" id=\"list-changed\">The nodelist changed after "
                            "the index was compiled"),
              std::string::npos)
        << got.body;
  }
  got = Get(server, "/api/summary");
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find("\"present\":true,\"changed_after_index\":true"), std::string::npos)
      << got.body;
  got = Get(server, "/");
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find("<td>present, changed after the index</td>"), std::string::npos)
      << got.body;

  const ProgramResult compiled = RunProgramIn(dir.path(), KELPIE_DOS_PROGRAM, {});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
  // Exit code 0 alone would not tell whether the list was read again. This line of the output
  // does, and the same server must then drop its mark without a restart.
  EXPECT_NE(compiled.out.find("Reading NODELIST.100"), std::string::npos) << compiled.out;
  got = Get(server, "/api/node/1:1/5");
  EXPECT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.body.find("list_changed_after_index"), std::string::npos) << got.body;
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

TEST(WebServer, HostileNodelistTextIsEscapedAndHighBytesFollowTheCharset) {
  TempDir dir;
  CompileBbs(dir.path(), "200",
             "Zone,1,Z1,Here,Zed,1-1,9600,CM\r\n"
             ",7,<b>Bold</b>,M\x81nchen,<script>alert(\"x\")</script>&amp;,1-7,9600,'\"\r\n");
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  // %3C is "<", so the search text is "<script", the start of the sysop's name. One request thus
  // checks two ways into the page: the fields of the node it finds and the search text written
  // back into the box.
  Got page = Get(server, "/search?q=%3Cscript");
  ASSERT_EQ(page.status, 200) << page.body;
  // The name ends in a literal "&amp;", which must come out as "&amp;amp;". Text that looks
  // escaped already is escaped again, so a reader sees the very characters of the list.
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("<b>Bold"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("<td>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;amp;</td>"),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("<td>&lt;b&gt;Bold&lt;/b&gt;</td><td>M\xc3\xbcnchen</td>"),
            std::string::npos)
      << page.body;
  // Both quotes too, though every attribute is in double quotes today.
  EXPECT_NE(page.body.find("<td>9600</td><td>&#39;&quot;</td><td>node</td><td></td></tr>"),
            std::string::npos)
      << page.body;
  // The search text shown back in the box is escaped too.
  EXPECT_NE(page.body.find("value=\"&lt;script\""), std::string::npos) << page.body;
  const Got quoted = Get(server, "/search?q=%27%3Cscript");
  EXPECT_NE(quoted.body.find("value=\"&#39;&lt;script\""), std::string::npos) << quoted.body;

  const Got api = Get(server, "/api/node/1:1/7");
  EXPECT_EQ(api.type, "application/json");
  EXPECT_NE(api.body.find("\"sysop\":\"<script>alert(\\\"x\\\")</script>&amp;\""),
            std::string::npos)
      << api.body;
  EXPECT_NE(api.body.find("\"location\":\"M\\u00fcnchen\""), std::string::npos) << api.body;
  EXPECT_EQ(api.body, View(dir.path(), {"--json", "1:1/7"}).out);
  EXPECT_EQ(server.Stop(), 0);

  // CP866: the same byte is a Cyrillic letter, in the page and the API and
  // in kelpieview's JSON alike.
  Server cyrillic(dir.path(), {"--charset", "cp866"});
  ASSERT_GT(cyrillic.port(), 0) << cyrillic.err();
  EXPECT_NE(Get(cyrillic, "/search?q=1:1/7").body.find("<td>M\xd0\x91nchen</td>"),
            std::string::npos);
  const Got api866 = Get(cyrillic, "/api/node/1:1/7");
  EXPECT_NE(api866.body.find("\"location\":\"M\\u0411nchen\""), std::string::npos) << api866.body;
  EXPECT_EQ(api866.body, View(dir.path(), {"--json", "--charset", "cp866", "1:1/7"}).out);
  EXPECT_EQ(cyrillic.Stop(), 0);
}

TEST(WebCharset, KnownCodePoints) {
  using view::Charset;
  struct Case {
    Charset charset;
    uint8_t byte;
    uint32_t code_point;
  };
  // Byte 0x80 shows best how the sets differ: U+00C7 in CP437, U+0410 in CP866 and U+0080 in
  // Latin-1, where each byte is its own code point. 0x41 stands for plain ASCII, which keeps its
  // value.
  const Case cases[] = {
      {Charset::kCp437, 0x41, 0x41},    {Charset::kCp437, 0x80, 0x00C7},
      {Charset::kCp437, 0x81, 0x00FC},  {Charset::kCp437, 0xB0, 0x2591},
      {Charset::kCp437, 0xE1, 0x00DF},  {Charset::kCp437, 0xFF, 0x00A0},
      {Charset::kCp866, 0x80, 0x0410},  {Charset::kCp866, 0xA0, 0x0430},
      {Charset::kCp866, 0xE0, 0x0440},  {Charset::kCp866, 0xF0, 0x0401},
      {Charset::kLatin1, 0xE9, 0x00E9}, {Charset::kLatin1, 0x80, 0x0080},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view::CodePoint(c.charset, c.byte), c.code_point) << int(c.byte);
  }
  // 0x81 is U+00FC, two bytes in UTF-8 (C3 BC), and 0xB0 is U+2591, three bytes (E2 96 91), so
  // both lengths are covered.
  EXPECT_EQ(view::ToUtf8(Charset::kCp437, "\x81\xb0"), "\xc3\xbc\xe2\x96\x91");
  // HTML differs from plain conversion in two ways: a control byte such as 0x1B becomes the
  // replacement character U+FFFD (EF BF BD), and "<" becomes an entity.
  EXPECT_EQ(web::Html(Charset::kCp437, "a\x1b<"), "a\xef\xbf\xbd&lt;");
}

TEST(WebQuery, FormEncodingIsDecoded) {
  // A plus sign is a space and %2B is a plus sign, so "Pat+P%C3%BC%2B" gives "Pat P", the two
  // bytes of u with a diaeresis, and "+". A name without "=" counts as present with an empty
  // value. An escape that is not two hex digits stays as written, even "%4" cut off by the end of
  // the text.
  const auto q = web::ParseQuery("q=Pat+P%C3%BC%2B&page=2&empty=&bare&bad=%zz%4");
  EXPECT_EQ(q.find("q")->second, "Pat P\xc3\xbc+");
  EXPECT_EQ(q.find("page")->second, "2");
  EXPECT_EQ(q.find("empty")->second, "");
  EXPECT_EQ(q.find("bare")->second, "");
  EXPECT_EQ(q.find("bad")->second, "%zz%4");
}

// A nodelist of one net with n nodes whose sysops are all named Pat Page.
std::string BigNet(int n, const std::string& system) {
  // The zone's and the host's sysops have other names, so a search for Pat finds exactly n nodes,
  // while the listing of net 3:30 has n + 1 lines with its host.
  std::string lines = "Zone,3,Z3,Here,Zed,1-1,9600,CM\r\nHost,30,Net30,Here,Hal,1-2,9600,\r\n";
  for (int i = 1; i <= n; ++i) {
    // With the system "Sys" and i = 7 this writes ",7,Sys_7,Here,Pat_Page,1-7,9600,". The
    // underscore stands for a blank in a nodelist, so answers show it as "Sys 7".
    lines += "," + std::to_string(i) + "," + system + "_" + std::to_string(i) +
             ",Here,Pat_Page,1-" + std::to_string(i) + ",9600,\r\n";
  }
  return lines;
}

TEST(WebServer, ResultsComeAHundredAPageWithALinkToTheNext) {
  TempDir dir;
  // 150 nodes are one full page of a hundred and a half-full second one, so both values of "more"
  // and both the presence and the absence of a next link come up.
  CompileBbs(dir.path(), "300", BigNet(150, "Sys"));
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  const Got net1 = Get(server, "/api/net/3:30");
  const Got net2 = Get(server, "/api/net/3:30?page=2");
  EXPECT_EQ(Matches(net1.body, "\"address\":\"([^\"]+)\"").size(), 100u);
  EXPECT_NE(net1.body.find("\"more\":true"), std::string::npos);
  const std::vector<std::string> rest = Matches(net2.body, "\"address\":\"([^\"]+)\"");
  EXPECT_EQ(rest.size(), 51u);  // the host and 150 nodes
  // Together with the count of 51 this shows that the second page runs to the end of the net and
  // has not merely started at another place.
  EXPECT_EQ(rest.back(), "3:30/150");
  EXPECT_NE(net2.body.find("\"more\":false"), std::string::npos);
  const Got sysop1 = Get(server, "/api/sysop?prefix=pat");
  const Got sysop2 = Get(server, "/api/sysop?prefix=pat&page=2");
  EXPECT_EQ(Matches(sysop1.body, "\"address\":\"([^\"]+)\"").size(), 100u);
  EXPECT_EQ(Matches(sysop2.body, "\"address\":\"([^\"]+)\"").size(), 50u);
  EXPECT_NE(sysop1.body.find("\"more\":true"), std::string::npos);
  const Got page = Get(server, "/search?q=Pat+P");
  // The link to the next page is built anew from the decoded text: the blank that came in as "+"
  // goes out as %20, and the "&" between the parameters is written as an entity because it stands
  // in an attribute.
  EXPECT_NE(page.body.find("href=\"/search?q=Pat%20P&amp;page=2\""), std::string::npos)
      << page.body;
  // Counts the rows that begin with a plain cell, one for each node, so a row of header cells
  // would not be counted.
  EXPECT_EQ(Matches(page.body, "(<tr><td>)").size(), 100u);
  const Got last = Get(server, "/search?q=Pat%20P&page=2");
  EXPECT_EQ(Matches(last.body, "(<tr><td>)").size(), 50u);
  EXPECT_EQ(last.body.find("id=\"next\""), std::string::npos);
  const Got browse = Get(server, "/net/3:30?page=2");
  EXPECT_EQ(Matches(browse.body, "(<tr><td>)").size(), 51u);
  // A text search's pages: the first hundred matches in list order, then
  // the rest, none twice.
  const Got find1 = Get(server, "/api/find?q=sys");
  const Got find2 = Get(server, "/api/find?q=sys&page=2");
  const std::vector<std::string> first = Matches(find1.body, "\"address\":\"([^\"]+)\"");
  const std::vector<std::string> second = Matches(find2.body, "\"address\":\"([^\"]+)\"");
  // The word matches the names Sys_1 to Sys_150, and neither the zone's line nor the host's
  // contains it. The ends of both pages are checked because list order is by number: sorted as
  // text, 3:30/10 would come before 3:30/2 and the first page would not end at 3:30/100.
  ASSERT_EQ(first.size(), 100u) << find1.body;
  EXPECT_EQ(first.front(), "3:30/1");
  EXPECT_EQ(first.back(), "3:30/100");
  EXPECT_NE(find1.body.find("\"more\":true"), std::string::npos);
  ASSERT_EQ(second.size(), 50u) << find2.body;
  EXPECT_EQ(second.front(), "3:30/101");
  EXPECT_EQ(second.back(), "3:30/150");
  EXPECT_NE(find2.body.find("\"more\":false"), std::string::npos);
  const Got text2 = Get(server, "/search?q=sys&by=text&page=2");
  EXPECT_EQ(Matches(text2.body, "(<tr><td>)").size(), 50u);
  // The angle brackets make the address match as a whole cell text. Without them a shorter address
  // could be found inside a longer one.
  EXPECT_NE(text2.body.find(">3:30/101<"), std::string::npos) << text2.body;
  EXPECT_EQ(text2.body.find(">3:30/100<"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(WebServer, AReplacedIndexAnswersWholeFromTheNextRequestOnUnderLoad) {
  // Two compiles of the same BBS layout, a day apart: each names its own
  // nodelist. The served directory holds both lists and the old index.
  TempDir old_bbs, new_bbs, served;
  // Both lists have a node 3:30/120, named "Old 120" in one and "New 120" in the other, so one
  // address tells which index an answer came from. The nets differ in size too, so the two indexes
  // are not laid out alike.
  CompileBbs(old_bbs.path(), "101", BigNet(120, "Old"));
  CompileBbs(new_bbs.path(), "108", BigNet(130, "New"));
  WriteFile(served / "NODELIST.101", ReadFile(old_bbs / "NODELIST.101"));
  WriteFile(served / "NODELIST.108", ReadFile(new_bbs / "NODELIST.108"));
  WriteFile(served / "NLINDEX.SL2", ReadFile(old_bbs / "NLINDEX.SL2"));
  // The new index waits under another name in the served directory itself. A rename within one
  // file system replaces the target in one step, so there is no moment without an index or with
  // half of one.
  WriteFile(served / "NLINDEX.NEW", ReadFile(new_bbs / "NLINDEX.SL2"));
  const std::string old_answer = View(old_bbs.path(), {"--json", "3:30/120"}).out;
  const std::string new_answer = View(new_bbs.path(), {"--json", "3:30/120"}).out;
  // If both answers were the same, the clients could not tell the indexes apart and the counts
  // below would mean nothing.
  ASSERT_NE(old_answer, new_answer);
  ASSERT_NE(old_answer.find("\"system\":\"Old 120\""), std::string::npos) << old_answer;

  Server server(served.path());
  ASSERT_GT(server.port(), 0) << server.err();
  std::atomic<bool> done{false};
  std::atomic<bool> renamed{false};
  // What one client saw. Anything that is neither the whole old answer nor the whole new one
  // counts as other, be it an error, a mixture or no answer, and the first such body is kept for
  // the failure message. Each thread writes to its own Tally and the test reads them after the
  // joins, so they need no lock.
  struct Tally {
    int old_seen = 0, new_seen = 0, other = 0, old_after_rename = 0;
    std::string sample;
  };
  // Sized in full before any thread starts. The threads hold references to the elements, which
  // would dangle if the vector grew later.
  std::vector<Tally> tallies(4);
  std::vector<std::thread> clients;
  for (Tally& tally : tallies) {
    clients.emplace_back([&server, &done, &renamed, &tally, &old_answer, &new_answer] {
      httplib::Client client = server.Client();
      // Each client stays on one connection across the rename, so an index remembered for as long
      // as a connection lasts would be caught as an old answer after the rename.
      client.set_keep_alive(true);
      while (!done) {
        // Read before the request is sent, and this order matters. When it is true the rename was
        // complete before the request began, so an old answer is a failure. A request already
        // under way at the rename may rightly get either answer, and is not counted against the
        // server.
        const bool after = renamed;
        auto res = client.Get("/api/node/3:30/120");
        if (res && res->status == 200 && res->body == old_answer) {
          ++tally.old_seen;
          if (after) ++tally.old_after_rename;
        } else if (res && res->status == 200 && res->body == new_answer) {
          ++tally.new_seen;
        } else {
          ++tally.other;
          if (tally.sample.empty()) tally.sample = res ? res->body : "no answer";
        }
      }
    });
  }
  // Gives each client time for answers from the old index, since the check below wants at least
  // one from each side of the rename.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(std::rename((served / "NLINDEX.NEW").c_str(), (served / "NLINDEX.SL2").c_str()), 0);
  // Set only once the rename has returned. Set earlier, it would make correct old answers count as
  // late ones.
  renamed = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  done = true;
  for (std::thread& t : clients) t.join();
  for (const Tally& t : tallies) {
    EXPECT_GT(t.old_seen, 0);
    EXPECT_GT(t.new_seen, 0);
    EXPECT_EQ(t.other, 0) << t.sample;
    EXPECT_EQ(t.old_after_rename, 0);
  }
  EXPECT_EQ(server.Stop(), 0);
}

TEST(WebServer, MoreClientsThanWorkersAllGetAnswers) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  constexpr int kClients = 100;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      httplib::Client client = server.Client();
      // Each client holds its connection open across three requests, so up to a hundred stand open
      // side by side. A connection that waits between requests must not keep the others from being
      // answered.
      client.set_keep_alive(true);
      for (int k = 0; k < 3; ++k) {
        auto res = client.Get("/api/zones");
        // A refused connection, a timeout or another status simply goes uncounted, so any single
        // failure shows as a total below 300.
        if (res && res->status == 200) ++answered;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered, 3 * kClients);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(WebProgram, CommandLineHelpVersionAndAnAddressInUse) {
  TempDir dir;
  ProgramResult r = RunProgramIn(dir.path(), KELPIEWEB_PROGRAM, {"--version"});
  EXPECT_EQ(r.exit_code, 0);
  // The versions must be the same except for the program's name: "kelpieview" is the first 10
  // characters of the line, and they are replaced by "kelpieweb" before the comparison.
  EXPECT_EQ(
      r.out,
      RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"--version"}).out.replace(0, 10, "kelpieweb"));
  r = RunProgramIn(dir.path(), KELPIEWEB_PROGRAM, {"-h"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("usage: kelpieweb --serve", 0), 0u);
  // One command line for each way to get it wrong: nothing at all, an address without a port, a
  // port above 65535, an unknown charset, an unknown option, and an option without its value. Each
  // must exit with 87 and show the usage.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{},
                                              {"--serve", "nowhere"},
                                              {"--serve", "127.0.0.1:70000"},
                                              {"--serve", "--charset", "ebcdic"},
                                              {"--bogus"},
                                              {"--serve", "--index"}}) {
    r = RunProgramIn(dir.path(), KELPIEWEB_PROGRAM, bad);
    EXPECT_EQ(r.exit_code, 87) << r.err;
    EXPECT_NE(r.err.find("usage: kelpieweb"), std::string::npos);
  }
  Server first(dir.path());
  ASSERT_GT(first.port(), 0) << first.err();
  const std::string taken = "127.0.0.1:" + std::to_string(first.port());
  // The first server still holds this port, so the second program must fail to listen. That is no
  // mistake in the command line: it has an exit code of its own, 10, and the exact match below
  // leaves no room for the usage text.
  r = RunProgramIn(dir.path(), KELPIEWEB_PROGRAM, {"--serve", taken});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(r.err, "kelpieweb: cannot listen on " + taken +
                       " (the address is in use, not this host's, or the port needs privileges)\n");
  EXPECT_EQ(first.Stop(), 0);
}

TEST(WebConnection, AKeptAliveConnectionAnswersRequestAfterRequest) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.ok());
  for (const char* path : {"/api/zones", "/api/zone/2", "/", "/api/summary", "/api/zones"}) {
    // No Connection header is sent, since an HTTP/1.1 connection stays open unless one side says
    // otherwise. The answer has none either, which is checked below.
    ASSERT_TRUE(connection.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: kelpie\r\n\r\n"));
    std::string answer;
    ASSERT_TRUE(connection.ReadAnswer(false, &answer)) << path;
    EXPECT_EQ(StatusOf(answer), 200) << path;
    // Get asks for the same path on a connection of its own, so a body that carried over part of
    // the previous answer would differ.
    EXPECT_EQ(BodyOf(answer), Get(server, path).body) << path;
    EXPECT_EQ(HeaderOf(answer, "Connection"), "") << path;
    EXPECT_EQ(HeaderOf(answer, "X-Content-Type-Options"), "nosniff") << path;
  }
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

TEST(WebConnection, PipelinedRequestsAreAllAnsweredInOrder) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  struct Asked {
    const char* method;
    const char* path;
  };
  const Asked asked[] = {{"GET", "/api/zones"},
                         {"GET", "/api/zone/1"},
                         {"HEAD", "/api/zones"},
                         {"GET", "/api/node/9:9/9"},
                         {"GET", "/style.css"}};
  std::string requests;
  for (const Asked& a : asked) {
    requests += std::string(a.method) + " " + a.path + " HTTP/1.1\r\nHost: kelpie\r\n";
    // The loop variable is a reference into the array, so its address tells whether this is the
    // last element. Only that request asks for the connection to be closed; asked for any earlier,
    // it would end the connection before the rest were answered.
    requests += &a == &asked[std::size(asked) - 1] ? "Connection: close\r\n\r\n" : "\r\n";
  }
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.ok());
  ASSERT_TRUE(connection.Send(requests));  // all in one write
  for (const Asked& a : asked) {
    // An answer to HEAD announces a length but has no body. The reader has to be told, or it would
    // take the start of the next answer for the missing body.
    const bool head = std::string(a.method) == "HEAD";
    std::string answer;
    ASSERT_TRUE(connection.ReadAnswer(head, &answer)) << a.path;
    // Get sends a GET even where the pipeline sent HEAD, so its body gives the length that the
    // answer to HEAD must announce below.
    const Got alone = Get(server, a.path);
    EXPECT_EQ(StatusOf(answer), alone.status) << a.path;
    EXPECT_EQ(BodyOf(answer), head ? "" : alone.body) << a.path;
    EXPECT_EQ(HeaderOf(answer, "Content-Length"), std::to_string(alone.body.size())) << a.path;
  }
  std::string rest;
  // Succeeds only when the server closes the connection, and the text must be empty: five
  // requests, five answers and nothing after them.
  EXPECT_TRUE(connection.ReadToEnd(&rest));  // closed after the last, as it asked
  EXPECT_EQ(rest, "");
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

TEST(WebConnection, OtherMethodsGet405AtOnceWithoutTheirBodyBeingRead) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  // Each sends its head only; a body it announces never comes.
  const char* heads[] = {
      "PATCH /api/zones HTTP/1.1\r\nHost: kelpie\r\n\r\n",
      "POST /api/zones HTTP/1.1\r\nHost: kelpie\r\nContent-Length: 100000\r\n\r\n",
      "POST /search HTTP/1.1\r\nHost: kelpie\r\nContent-Length: 100000\r\nExpect: "
      "100-continue\r\n\r\n",
      "PUT /NLINDEX.SL2 HTTP/1.1\r\nHost: kelpie\r\nTransfer-Encoding: chunked\r\n\r\n",
      "DELETE /api/node/2:292/854 HTTP/1.1\r\nHost: kelpie\r\n\r\n",
      "OPTIONS * HTTP/1.1\r\nHost: kelpie\r\n\r\n",
      "TRACE / HTTP/1.1\r\nHost: kelpie\r\n\r\n",
      "BREW /pot HTTP/1.1\r\nHost: kelpie\r\n\r\n",
  };
  for (const char* head : heads) {
    // A new connection for each head, because the server closes it after the refusal.
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(connection.Send(head));
    std::string answer;
    // Reads until the server closes. The announced 100000 bytes never come, so a server that
    // waited for them before answering would not get here in time.
    EXPECT_TRUE(connection.ReadToEnd(&answer)) << head << "the connection was left open";
    EXPECT_EQ(StatusOf(answer), 405) << head << answer;
    EXPECT_EQ(HeaderOf(answer, "Allow"), "GET, HEAD") << head;
    EXPECT_EQ(HeaderOf(answer, "Connection"), "close") << head;
    EXPECT_EQ(HeaderOf(answer, "X-Content-Type-Options"), "nosniff") << head;
    EXPECT_EQ(BodyOf(answer), "{\"error\":\"http\",\"message\":\"405\"}\n") << head;
  }
  // A GET that announces a body is answered without it, and closed.
  RawConnection connection(server.port());
  // The body is not read, so the connection cannot be used again: whatever came next would be body
  // bytes where the next request's head should begin. Closing it is what keeps the two apart.
  ASSERT_TRUE(
      connection.Send("GET /api/zones HTTP/1.1\r\nHost: kelpie\r\nContent-Length: 100000\r\n\r\n"));
  std::string answer;
  EXPECT_TRUE(connection.ReadToEnd(&answer));
  EXPECT_EQ(StatusOf(answer), 200) << answer;
  EXPECT_EQ(BodyOf(answer), Get(server, "/api/zones").body);
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

TEST(WebConnection, ListensWithTheSystemsLongestBacklog) {
  // The check depends on a tool of the system, so without ss the test is skipped rather than
  // failed.
  if (system("command -v ss >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ss";
  TempDir dir;
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  // For a listening socket, ss shows the backlog as its Send-Q.
  const ProgramResult listed = RunProgramIn(
      dir.path(), "/bin/sh", {"-c", "ss -Hltn 'sport = :" + std::to_string(server.port()) + "'"});
  // Splits the line at blanks and newlines. The columns begin with the state, Recv-Q and Send-Q,
  // so the backlog is at index 2, and at least three columns are needed to read it.
  const std::vector<std::string> columns = Matches(listed.out, "([^ \n]+)");
  ASSERT_GE(columns.size(), 3u) << listed.out;
  const std::string most = ReadFile("/proc/sys/net/core/somaxconn");
  EXPECT_EQ(columns[2], std::to_string(std::max(SOMAXCONN, std::stoi(most)))) << listed.out;
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

TEST(WebServer, AnswersNameTheIndexAsNlindexNeverByItsPlaceOnTheHost) {
  SampleBbs bbs;
  const std::string secret = bbs.dir() + "/secret";
  MakeDir(secret);
  // Served through --index from a place of its own: the summary names it
  // NLINDEX.SL2, as the index's own table names its nodelists.
  WriteFile(secret + "/NLINDEX.SL2", ReadFile(bbs.dir() + "/NLINDEX.SL2"));
  // The lists are still taken from the BBS's directory and only the index lies elsewhere. The
  // directory's name is a word that has no other reason to appear in an answer, so finding it
  // means that the path came through.
  Server server(bbs.dir(), {"--index", secret + "/NLINDEX.SL2"});
  ASSERT_GT(server.port(), 0) << server.err();
  const Got summary = Get(server, "/api/summary");
  EXPECT_EQ(summary.status, 200);
  // A search with rfind from position 0 can match only at the very start, so index must be the
  // first member and its value the bare file name.
  EXPECT_EQ(summary.body.rfind("{\"index\":\"NLINDEX.SL2\",", 0), 0u) << summary.body;
  EXPECT_EQ(summary.body.find(secret), std::string::npos) << summary.body;
  EXPECT_EQ(summary.body.find("/secret"), std::string::npos) << summary.body;
  EXPECT_EQ(Get(server, "/").body.find("/secret"), std::string::npos);
  // Gone: the answers say which file, as NLINDEX.SL2; the operator reads
  // where it was looked for on standard error.
  std::remove((secret + "/NLINDEX.SL2").c_str());
  for (const char* path : {"/api/summary", "/api/node/2:292/854", "/", "/search?q=Jo"}) {
    const Got got = Get(server, path);
    EXPECT_EQ(got.status, 503) << path;
    EXPECT_EQ(got.body.find("secret"), std::string::npos) << path << "\n" << got.body;
    EXPECT_NE(got.body.find("opening NLINDEX.SL2 ("), std::string::npos) << path << "\n"
                                                                         << got.body;
  }
  EXPECT_EQ(server.Stop(), 0);
  // The full path belongs in the program's error output and nowhere else, so the operator can
  // still find out which file was meant.
  EXPECT_NE(server.err().find("kelpieweb: error 2 opening " + secret + "/NLINDEX.SL2"),
            std::string::npos)
      << server.err();
}

TEST(WebServer, ASearchIsComparedInTheListsCharset) {
  TempDir dir;
  // CP437: 0x81 is u with a diaeresis, 0xDA a box corner.
  CompileBbs(dir.path(), "210",
             "Zone,1,Z1,Here,Zed,1-1,9600,CM\r\n"
             ",4,Four,Here,J\x81rgen_Kraus,1-4,9600,\r\n"
             ",5,Five,Here,A\xda_Corner,1-5,9600,\r\n");
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  struct Case {
    std::string prefix;  // as a form sends it
    std::string found;   // the address found, or ""
    std::string query;   // the query as the answer gives it back
  };
  // The text arrives as UTF-8 and is turned into the list's bytes before it is compared. What
  // cannot be turned becomes "?" and is not dropped: "J" alone finds 1:1/4, so dropping the euro
  // sign would find it wrongly. A raw %DA finds nothing although the list holds that very byte,
  // because it is not UTF-8 by itself.
  const Case cases[] = {
      {"J%C3%BCr", "1:1/4", "J\\u00fcr"},   // UTF-8 of the list's 0x81
      {"A%E2%94%8C", "1:1/5", "A\\u250c"},  // UTF-8 of 0xDA
      {"J", "1:1/4", "J"},
      {"J%E2%82%AC", "", "J?"},  // the euro sign: not in CP437
      {"J%81", "", "J?"},        // not UTF-8
      {"A%DA", "", "A?"},
  };
  for (const Case& c : cases) {
    const Got got = Get(server, "/api/sysop?prefix=" + c.prefix);
    EXPECT_EQ(got.status, 200) << c.prefix;
    // The whole list of addresses is compared, so a case passes only with exactly the one node it
    // names, or with none.
    EXPECT_EQ(Matches(got.body, "\"address\":\"([^\"]+)\""),
              c.found.empty() ? std::vector<std::string>() : std::vector<std::string>{c.found})
        << c.prefix << "\n"
        << got.body;
    EXPECT_NE(got.body.find("{\"query\":\"" + c.query + "\""), std::string::npos) << got.body;
    const Got page = Get(server, "/search?q=" + c.prefix);
    EXPECT_EQ(page.status, 200) << c.prefix;
    // Compares two truth values: the page must show the node's cell exactly when the case names an
    // address. A search without a match is still answered with 200.
    EXPECT_EQ(page.body.find(NodeCell(c.found)) != std::string::npos, !c.found.empty())
        << c.prefix << "\n"
        << page.body;
  }
  EXPECT_EQ(server.Stop(), 0);
  // In Latin-1 the same byte is U+0081: the UTF-8 u with a diaeresis is
  // byte 0xFC there, and finds nothing.
  Server latin(dir.path(), {"--charset", "latin1"});
  ASSERT_GT(latin.port(), 0) << latin.err();
  EXPECT_EQ(
      Matches(Get(latin, "/api/sysop?prefix=J%C3%BCr").body, "\"address\":\"([^\"]+)\"").size(),
      0u);
  // %C2%81 is the UTF-8 of U+0081, which Latin-1 writes as the byte 0x81. That is the byte in the
  // list, so this spelling finds the node.
  EXPECT_EQ(
      Matches(Get(latin, "/api/sysop?prefix=J%C2%81r").body, "\"address\":\"([^\"]+)\"").size(),
      1u);
  EXPECT_EQ(latin.Stop(), 0);
}

TEST(WebCharset, Utf8IsWrittenInTheCharsetOrNotAtAll) {
  using view::Charset;
  // Every byte of each set comes back from its own UTF-8.
  for (Charset charset : {Charset::kCp437, Charset::kCp866, Charset::kLatin1}) {
    // The trip to UTF-8 and back can only work for every byte if no two bytes of a set share a
    // code point, as both would come back as the same one. The control bytes below 0x20 are left
    // out.
    for (int b = 0x20; b <= 0xFF; ++b) {
      const std::string byte(1, static_cast<char>(b));
      std::string back;
      EXPECT_TRUE(view::FromUtf8(charset, view::ToUtf8(charset, byte), &back)) << b;
      EXPECT_EQ(back, byte) << b;
    }
  }
  struct Case {
    Charset charset;
    std::string utf8;
    bool whole;
    std::string bytes;
  };
  // The text is written even when the result is false, with "?" for what does not fit. A
  // well-formed character gives one "?" however long it is, such as the four bytes past U+FFFF.
  // Malformed bytes give one each: two for the overlong form, three for the surrogate. One literal
  // is split before its "b" because a hex escape swallows every hex digit that follows.
  const Case cases[] = {
      {Charset::kCp437, "Pat", true, "Pat"},
      {Charset::kCp437, "\xe2\x94\x8c", true, "\xda"},
      {Charset::kCp866, "\xd0\x91", true, "\x81"},
      {Charset::kLatin1, "\xc3\xa9", true, "\xe9"},
      {Charset::kCp437, "\xd0\x91", false, "?"},  // Cyrillic: not in CP437
      {Charset::kCp437,
       "a\xe2\x82\xac"
       "b",
       false, "a?b"},                                     // the euro sign
      {Charset::kCp437, "\xf0\x9f\x90\x95", false, "?"},  // past U+FFFF
      {Charset::kCp437, "\xc3", false, "?"},              // cut short
      {Charset::kCp437, "\xc0\xaf", false, "??"},         // overlong
      {Charset::kCp437, "\xed\xa0\x80", false, "???"},    // a surrogate
      {Charset::kCp437, "\x81", false, "?"},              // a list's byte, not UTF-8
  };
  for (const Case& c : cases) {
    std::string bytes;
    EXPECT_EQ(view::FromUtf8(c.charset, c.utf8, &bytes), c.whole) << c.utf8;
    EXPECT_EQ(bytes, c.bytes) << c.utf8;
  }
}

// Heavy: hundreds of connections at once.

TEST(HeavyWebServer, SlowHeadsHoldNoWorkerAndANormalClientIsAnswered) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  // 250 connections that each send their head a line a second, for at
  // most 8 seconds (within the head's deadline).
  constexpr int kSlow = 250;
  // Held through pointers, so when the vector grows only the pointers move and the connections
  // stay where they are.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(slow.back()->ok()) << i;
    // The blank line that ends a head is missing, so each of these requests stays incomplete for
    // the whole test.
    ASSERT_TRUE(slow.back()->Send("GET /api/zones HTTP/1.1\r\nHost: kelpie\r\n"));
  }
  std::atomic<bool> answered{false}, gave_out{false};
  std::atomic<int> failed_sends{0};
  // Sends one header line on every slow connection, then waits about a second in ten short steps,
  // so it stops soon after the normal client has its answer. gave_out becomes true only when all
  // eight rounds pass without one.
  std::thread dribble([&] {
    for (int second = 0; second < 8 && !answered; ++second) {
      for (auto& c : slow) {
        if (!c->Send("X-Slow: " + std::to_string(second) + "\r\n")) ++failed_sends;
      }
      for (int k = 0; k < 10 && !answered; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    gave_out = !answered;
  });
  // Lets the slow connections get through their first rounds, at about 0 and 1 seconds, so the
  // normal request arrives while all 250 are open and still sending.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const Got got = Get(server, "/api/zones");
  // Answered while every slow head was still coming.
  const bool while_slow = !gave_out;
  // Set after gave_out has been read: it also ends the thread, which then stores a new value in
  // gave_out. The join has to come before the slow connections are used here, as the thread sends
  // on them.
  answered = true;
  dribble.join();
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(while_slow) << "the normal client was answered only after the slow ones stopped";
  EXPECT_EQ(failed_sends, 0);
  // The slow ones are not answered, nor cut, before their heads are whole.
  for (auto& c : slow) {
    // A poll without waiting returns 0 only if there is nothing to read and the peer has not hung
    // up, so one call checks both that no answer came and that the connection was not closed.
    pollfd p{c->fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
  }
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// Sends a header line a second, each well within the idle timeout, for at
// most 30 seconds; true when the server closes the connection first, with
// no answer.
bool DribbledHeadIsCut(RawConnection* connection) {
  for (int second = 0; second < 30; ++second) {
    pollfd p{connection->fd(), POLLIN, 0};
    // This wait is also the pause between two lines. It ends early when something happens on the
    // connection, be it data, a close or an error, and then everything up to the end is read: a
    // cut must come without a single byte.
    poll(&p, 1, 1000);
    if (p.revents != 0) {
      std::string got;
      const bool cut = connection->ReadToEnd(&got);
      EXPECT_EQ(got, "");
      return cut;
    }
    // A send that fails means that the server closed the connection between the poll and the send,
    // so it counts as a cut too.
    if (!connection->Send("X-Slow: " + std::to_string(second) + "\r\n")) return true;
  }
  return false;
}

TEST(HeavyWebServer, AHeadThatNeverEndsIsCutAtItsDeadline) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.Send("GET /api/zones HTTP/1.1\r\nHost: kelpie\r\n"));
  // The server closes the connection first, with no answer.
  EXPECT_TRUE(DribbledHeadIsCut(&connection)) << "the head went on for 30 seconds";
  // Cutting one connection must leave the server itself at work.
  EXPECT_EQ(Get(server, "/api/zones").status, 200);
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// The head's deadline runs anew for each request of a kept-alive
// connection: one that asks every 3 seconds for 12 seconds is answered each
// time, and a later head that never ends is still cut.
TEST(HeavyWebServer, EachHeadOfAKeptAliveConnectionHasItsOwnDeadline) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.ok());
  // Five requests, at about 0, 3, 6, 9 and 12 seconds, all on one connection. A deadline counted
  // from the opening of the connection, if shorter than that, would strike in the middle of them.
  for (int second = 0; second <= 12; second += 3) {
    if (second > 0) std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(connection.Send("GET /api/zones HTTP/1.1\r\nHost: kelpie\r\n\r\n")) << second;
    std::string answer;
    ASSERT_TRUE(connection.ReadAnswer(false, &answer)) << "no answer at second " << second;
    EXPECT_EQ(StatusOf(answer), 200) << second;
  }
  // The same connection again, with a head that lacks its closing blank line. Earlier answers must
  // not exempt a connection from the deadline.
  ASSERT_TRUE(connection.Send("GET /api/zones HTTP/1.1\r\nHost: kelpie\r\n"));
  EXPECT_TRUE(DribbledHeadIsCut(&connection)) << "the last head went on for 30 seconds";
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

TEST(HeavyWebServer, AThousandClientsAtOnceAllConnectAndAreAnswered) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  constexpr int kClients = 1000;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // The test needs a descriptor for each of its thousand sockets and some to spare. A process may
  // raise its soft limit only up to the hard one, hence the minimum; with a lower hard limit the
  // socket calls below fail. This changes the limit of the test's own process.
  if (files.rlim_cur < kClients + 100) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, kClients + 100);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  const std::string expected = Get(server, "/api/zones").body;
  ASSERT_FALSE(expected.empty());
  // All connect at once (not blocking), each sends its request when its
  // connection is up and reads its answer to the end.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A client goes through three states: waiting for its connection (sent is false), reading its
  // answer (sent is true), and done. One thread drives all of them through poll.
  struct Client {
    int fd = -1;
    bool sent = false, done = false;
    std::string got;
  };
  std::vector<Client> clients(kClients);
  for (Client& c : clients) {
    // Non-blocking, so that connect returns at once and all the connections are under way
    // together. EINPROGRESS is then the normal result and not an error.
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(c.fd, 0);
    const int r = connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << std::strerror(errno);
  }
  // Asks the server to close after the answer, so the end of the stream marks the end of the
  // answer and the loop need not work out its length.
  const std::string request =
      "GET /api/zones HTTP/1.1\r\nHost: kelpie\r\nConnection: close\r\n\r\n";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int open = kClients;
  while (open > 0 && std::chrono::steady_clock::now() < give_up) {
    // Both vectors are filled together, so of[i] is the client behind polled[i] even though
    // finished clients are left out. The pointers hold because the clients vector never changes
    // size.
    std::vector<pollfd> polled;
    std::vector<Client*> of;
    for (Client& c : clients) {
      if (c.done) continue;
      // A socket that is connecting becomes writable when the connection is up or has failed, so
      // POLLOUT serves until the request is sent and POLLIN after that.
      polled.push_back({c.fd, static_cast<short>(c.sent ? POLLIN : POLLOUT), 0});
      of.push_back(&c);
    }
    // Zero means that nothing happened for a second and a negative value that the call failed.
    // Both go back to the loop's condition, which ends the test after 120 seconds at the latest.
    if (poll(polled.data(), polled.size(), 1000) <= 0) continue;
    for (size_t i = 0; i < polled.size(); ++i) {
      Client& c = *of[i];
      if (polled[i].revents == 0) continue;
      if (!c.sent) {
        // A failed connection shows here, as send reports its error. MSG_NOSIGNAL turns a closed
        // peer into an error as well, where SIGPIPE would end the whole test program. The request
        // is short, so a partial write is treated as a failure and the client ends without an
        // answer.
        c.sent = send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                 static_cast<ssize_t>(request.size());
        if (!c.sent) c.done = true, --open;
        continue;
      }
      char buffer[4096];
      const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        c.got.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        // Reached at the end of the stream or on a real error. EAGAIN only means that nothing is
        // there yet, so that client stays in the loop for the next round.
        c.done = true;
        --open;
      }
    }
  }
  int answered = 0;
  for (Client& c : clients) {
    // Compares the full body with the one fetched before the rush, so an answer cut short does not
    // count even if its status is 200.
    if (StatusOf(c.got) == 200 && BodyOf(c.got) == expected) ++answered;
    close(c.fd);
  }
  EXPECT_EQ(answered, kClients);
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// kelpieweb and kelpieview answer every kind of query from one lookup
// layer: the same JSON, byte for byte (a sysop search's page after its
// nodes, as kelpieweb pages it), the lines the index leaves out included.
TEST(WebServer, EveryKindOfQueryAnswersAsKelpieviewDoes) {
  TempDir dir;
  WriteFile(dir.path() + "/NODELIST.122", RecordListOne());
  WriteFile(dir.path() + "/OTHER.122", RecordListTwo());
  // Writes an index that names both lists, then lets the compile fill it from NODELIST.122 and
  // OTHER.122, so the queries run over one index made from two lists.
  WriteFile(dir.path() + "/NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}, {"OTHER", "000"}}));
  const ProgramResult compiled = RunProgramIn(dir.path(), KELPIE_DOS_PROGRAM, {});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  struct Case {
    std::string path;
    std::vector<std::string> view;
  };
  // Each path stands beside the arguments that ask kelpieview the same thing. The Pvt and Down
  // lines are asked for by address, and one address carries a point and a domain.
  const Case cases[] = {
      {"/api/node/2:201/101", {"2:201/101"}},
      {"/api/node/2:201/148", {"2:201/148"}},  // a Pvt line
      {"/api/node/2:201/150", {"2:201/150"}},  // a Down line
      {"/api/node/2:201/101.7@testnet", {"2:201/101.7@testnet"}},
      {"/api/net/2:201", {"2:201"}},
      {"/api/net/1:100", {"1:100"}},
      {"/api/zone/2", {"2"}},
      {"/api/region/2:20", {"--region", "2:20"}},
      {"/api/find?q=moscow", {"--find", "moscow"}},
      {"/api/find?q=46-322", {"--find", "46-322"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.view.begin(), c.view.end());
    const ProgramResult view = View(dir.path(), args);
    const Got got = Get(server, c.path);
    EXPECT_EQ(view.exit_code, 0) << c.path;
    EXPECT_EQ(got.status, 200) << c.path;
    EXPECT_EQ(got.body, view.out) << c.path;
  }
  // Kept out of the table because the server adds its page members to this answer, so the two
  // bodies are not equal as they stand.
  const ProgramResult view = View(dir.path(), {"--json", "--sysop", "h"});
  EXPECT_EQ(Get(server, "/api/sysop?prefix=h").body,
            view.out.substr(0, view.out.size() - 2) + ",\"page\":1,\"more\":false}\n");
  EXPECT_NE(view.out.find("\"role\":\"hub\""), std::string::npos) << view.out;
  // Nothing of that kind: 404, as before; and a node of another domain.
  EXPECT_EQ(Get(server, "/api/node/2:201/149").status, 404);
  // The same node is found under @testnet in the table above, so the domain has to match and is
  // not just read past.
  EXPECT_EQ(Get(server, "/api/node/2:201/101@fidonet").status, 404);
  EXPECT_EQ(Get(server, "/api/region/2:21").status, 404);
  // A text search without matches gives an empty list, unlike a node or region that is not there,
  // which gives 404.
  EXPECT_EQ(Get(server, "/api/find?q=zzz").body,
            "{\"query\":\"zzz\",\"nodes\":[],\"page\":1,\"more\":false}\n");
  EXPECT_EQ(Get(server, "/api/find").status, 400);
  // The page's search box finds any text when no sysop's name begins with it.
  const Got page = Get(server, "/search?q=Boras");
  EXPECT_NE(page.body.find("<h1>Nodes: Boras</h1>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find(NodeCell("2:201/101")), std::string::npos) << page.body;
  const Got pvt = Get(server, "/search?q=2:201/148");
  EXPECT_NE(pvt.body.find("<td class=\"mark\">node (Pvt: not in the index)</td><td>binkp "
                          "www.fidoreader.example port 24554</td>"),
            std::string::npos)
      << pvt.body;
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

}  // namespace
}  // namespace kelpie::test

namespace kelpie::test {
namespace {

// Sends the given headers with the request, for the tests of a proxy's prefix. Without an answer
// it returns a Got with its default values, so the caller's check of the status fails.
Got GetWith(const Server& server, const std::string& path, const httplib::Headers& headers) {
  httplib::Client client = server.Client();
  auto res = client.Get(path.c_str(), headers);
  Got got;
  if (!res) return got;
  got.status = res->status;
  got.body = res->body;
  got.type = res->get_header_value("Content-Type");
  return got;
}

// Every link, asset and form target a page writes (href, src, action),
// as written.
std::vector<std::string> Links(const std::string& page) {
  std::vector<std::string> links;
  for (const char* pattern : {"href=\"([^\"]*)\"", "src=\"([^\"]*)\"", "action=\"([^\"]*)\""}) {
    for (std::string& link : Matches(page, pattern)) {
      // Undoes the escaping of "&" so that the link can be requested as it stands. The search goes
      // on one character after each replacement, so only one level is undone: "&amp;amp;" becomes
      // "&amp;".
      for (size_t at = link.find("&amp;"); at != std::string::npos;
           at = link.find("&amp;", at + 1)) {
        link.replace(at, 5, "&");
      }
      links.push_back(link);
    }
  }
  return links;
}

// Follows every link from the home page and a search of each kind, all of
// the site; each must start with base, answer 200, and a page other than a
// net's listing must be under 30 KB. The pages seen, by the start of their
// path after base.
std::map<std::string, int> Crawl(const Server& server, const std::string& base,
                                 const httplib::Headers& headers = {}) {
  std::vector<std::string> queue = {base, base + "search?q=2:2/0", base + "search?q=2:2",
                                    base + "search?q=zack", base + "search?q=Geneve"};
  // Holds the starting pages too, so a link back to one of them does not queue it again. A path is
  // queued only when it is new, which makes the crawl end although the pages link to each other in
  // circles.
  std::set<std::string> seen(queue.begin(), queue.end());
  std::map<std::string, int> kinds;
  for (size_t i = 0; i < queue.size(); ++i) {
    const std::string& path = queue[i];
    const Got got = GetWith(server, path, headers);
    EXPECT_EQ(got.status, 200) << path;
    const std::string rest = path.substr(base.size());
    // The part of the path before its first slash or question mark. Under the base "/nodelist/",
    // the path "/nodelist/zone/2" gives "zone", the home page gives an empty string, and
    // "style.css" stands for itself.
    const std::string kind = rest.substr(0, rest.find_first_of("/?"));
    ++kinds[kind];
    // Files that are not HTML are requested and counted, but neither measured nor searched for
    // links.
    if (got.type.rfind("text/html", 0) != 0) continue;
    if (kind != "net") {
      EXPECT_LT(got.body.size(), 30u * 1024) << path;
    }
    for (const std::string& link : Links(got.body)) {
      // Every link must begin with the base, so one written without the prefix fails here even if
      // the server would answer it.
      EXPECT_EQ(link.compare(0, base.size(), base), 0) << link << " on " << path;
      // The form's target is searched above, with its box filled.
      if (link == base + "search") continue;
      if (seen.insert(link).second) queue.push_back(link);
    }
  }
  return kinds;
}

TEST(WebSite, EveryLinkOfEveryPageResolvesAtTheRootAndUnderABasePath) {
  SampleBbs bbs;
  {
    Server server(bbs.dir());
    ASSERT_GT(server.port(), 0) << server.err();
    const std::map<std::string, int> kinds = Crawl(server, "/");
    // Shows that the crawl reached every kind of page and asset. A page that lost its links would
    // otherwise only make the crawl shorter, and it would still pass.
    for (const char* kind :
         {"", "zone", "net", "node", "search", "style.css", "app.js", "favicon.svg"}) {
      EXPECT_GT(kinds.count(kind), 0u) << "no page of kind " << kind;
    }
    EXPECT_GT(kinds.at("node"), 100);
    // A proxy's prefix is not taken from a server that does not trust it.
    const Got ignored = GetWith(server, "/zone/2", {{"X-Forwarded-Prefix", "/nodelist/"}});
    EXPECT_EQ(ignored.body.find("/nodelist/"), std::string::npos);
    EXPECT_NE(ignored.body.find("href=\"/net/2:2\""), std::string::npos) << ignored.body;
  }
  {
    Server server(bbs.dir(), {"--base-path", "/nodelist/"});
    ASSERT_GT(server.port(), 0) << server.err();
    const std::map<std::string, int> kinds = Crawl(server, "/nodelist/");
    EXPECT_GT(kinds.at("node"), 100);
    // Without the prefix too, as a proxy that strips it sends; the links
    // still carry it.
    const Got stripped = Get(server, "/zone/2");
    // Both forms of a request work under a base path: with the prefix, as the crawl sends it, and
    // without. The links carry it in both cases, since the visitor's browser needs it.
    EXPECT_EQ(stripped.status, 200);
    EXPECT_NE(stripped.body.find("href=\"/nodelist/net/2:2\""), std::string::npos) << stripped.body;
    EXPECT_EQ(Get(server, "/nodelist").status, 200);
    // The prefix counts only when a slash or the end of the path follows it, so a longer name that
    // begins the same way is not taken for the base path.
    EXPECT_EQ(Get(server, "/nodelistx/").status, 404);
  }
  {
    // A base path that begins a route's name is taken off only as a whole
    // part of the path: /net/2:2 is the net's page, not /n's "et/2:2".
    Server server(bbs.dir(), {"--base-path", "n"});
    // The base path is given here as a bare "n", and the links checked below come out under "/n/",
    // so the slashes may be left out on the command line.
    ASSERT_GT(server.port(), 0) << server.err();
    for (const char* path : {"/net/2:2", "/n/net/2:2"}) {
      const Got net = Get(server, path);
      EXPECT_EQ(net.status, 200) << path;
      EXPECT_NE(net.body.find("href=\"/n/node/2:2/1\""), std::string::npos) << path << "\n"
                                                                            << net.body;
    }
    EXPECT_EQ(Get(server, "/n").status, 200);
    EXPECT_EQ(Get(server, "/nx/net/2:2").status, 404);
  }
  {
    Server server(bbs.dir(), {"--trust-proxy"});
    ASSERT_GT(server.port(), 0) << server.err();
    const httplib::Headers prefix = {{"X-Forwarded-Prefix", "/fido/list"}};
    // The prefix comes in the header without its last slash, yet the links must start with
    // "/fido/list/". The crawl sends the header with each request and asks for the paths as the
    // pages write them, prefix included.
    EXPECT_GT(Crawl(server, "/fido/list/", prefix).at("node"), 100);
    // A prefix that is no path is not written into a page.
    const Got bad = GetWith(server, "/", {{"X-Forwarded-Prefix", "/\"><script>"}});
    EXPECT_EQ(bad.status, 200);
    EXPECT_EQ(bad.body.find("<script>"), std::string::npos);
    // The header is ignored and the request is not refused: the page comes with 200 and its links
    // start at the root, as if no prefix had been sent.
    EXPECT_NE(bad.body.find("href=\"/style.css\""), std::string::npos);
  }
}

// The style sheet, script and icon are built into the program: it serves
// each as its file in web/assets/ holds it, every byte, under a base path
// too.
TEST(WebSite, TheSitesOwnFilesAreServedAsWebAssetsHoldsThem) {
  SampleBbs bbs;
  Server server(bbs.dir(), {"--base-path", "/nodelist/"});
  ASSERT_GT(server.port(), 0) << server.err();
  struct Case {
    const char* name;
    const char* type;
  };
  for (const Case& c :
       {Case{"style.css", "text/css; charset=utf-8"},
        Case{"app.js", "text/javascript; charset=utf-8"}, Case{"favicon.svg", "image/svg+xml"}}) {
    // Read from the source tree while the test runs. A program built before the last change to an
    // asset therefore fails here until it is built again.
    const std::string file = ReadFile(std::string(KELPIE_SOURCE_DIR) + "/web/assets/" + c.name);
    ASSERT_FALSE(file.empty()) << c.name;
    for (const std::string& path :
         {"/" + std::string(c.name), "/nodelist/" + std::string(c.name)}) {
      const Got got = Get(server, path);
      EXPECT_EQ(got.status, 200) << path;
      EXPECT_EQ(got.type, c.type) << path;
      EXPECT_EQ(got.body, file) << path;
    }
  }
  EXPECT_EQ(server.Stop(SIGINT), 0) << server.err();
}

TEST(WebSite, ANodesPageShowsItsRecordPvtHoldAndDownLinesToo) {
  TempDir dir;
  WriteFile(dir.path() + "/NODELIST.122", RecordListOne());
  WriteFile(dir.path() + "/NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  const ProgramResult compiled = RunProgramIn(dir.path(), KELPIE_DOS_PROGRAM, {});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  struct Case {
    std::string address;
    std::vector<std::string> shown;  // each in the page, in this order
  };
  const std::string head =
      "<p class=\"list\" id=\"list-date\">Testnet nodelist of Friday, May 2, 2014, day 122</p>";
  const Case cases[] = {
      {"2:201/101",
       {head, "<h1>2:201/101 Moscow BBS</h1>", "<dt>Role</dt><dd>node</dd>",
        "<dd><a href=\"/zone/2\">Zone 2</a></dd>",
        "<dt>Region</dt><dd><a href=\"/region/2:20\">Region 20</a></dd>",
        "<dd><a href=\"/net/2:201\">Net 2:201</a></dd>",
        "<dt>Hub</dt><dd><a href=\"/node/2:201/100\">2:201/100</a></dd>",
        "<dt>Sysop</dt><dd>Mia Node</dd>", "<li><code>V34</code> V.34 modem</li>",
        "<dt>Nodelist</dt><dd>NODELIST.122</dd>"}},
      {"2:201/148",
       {"<dt>Listed as</dt><dd><strong class=\"mark\">Pvt</strong></dd>",
        "<dt>Phone</dt><dd>-Unpublished-</dd>",
        "<li>binkp www.fidoreader.example port 24554</li>"}},
      {"2:201/150",
       {"<strong class=\"mark\">Down</strong>", "<li>binkp down.example.se port 24554</li>"}},
      {"2:201/202", {"<strong class=\"mark\">Hold</strong>", "<a href=\"/node/2:201/200\">"}},
      {"2:201/0", {"<dt>Role</dt><dd>host</dd>", "<li><code>NC</code> net coordinator</li>"}},
  };
  // Moves to the start of each text found, not past its end, so the order is checked while
  // neighbouring texts may overlap. A missing text leaves the position alone, and the texts after
  // it are still looked for.
  for (const Case& c : cases) {
    const Got got = Get(server, "/node/" + c.address);
    EXPECT_EQ(got.status, 200) << c.address;
    size_t at = 0;
    for (const std::string& text : c.shown) {
      const size_t found = got.body.find(text, at);
      EXPECT_NE(found, std::string::npos) << c.address << ": " << text << "\n" << got.body;
      if (found != std::string::npos) at = found;
    }
  }
  // Browsing: the zone by region, the region's nets, the net's hubs; the
  // search says how it read the box.
  const Case browse[] = {
      {"/zone/2",
       {"<h2>Under the zone <span>1 net, 2 nodes in the index</span></h2>",
        "<a href=\"/net/2:2\">2:2</a> Europe",
        "<h2><a href=\"/region/2:20\">Region 20 Sweden</a> <span>3 nets, ",
        "<a href=\"/net/2:201\">2:201</a> Goteborg Net",
        "<a href=\"/net/2:202\">2:202</a> Stockholm Net"}},
      {"/region/2:20",
       {"<h1>Region 2:20</h1>", "<a href=\"/zone/2\">Zone 2</a>", "Region 20 Sweden",
        "<a href=\"/net/2:202\">2:202</a>"}},
      {"/net/2:201",
       {"<section id=\"hubs\">",
        "<li><a href=\"/node/2:201/100\">2:201/100</a> Hub West <span>3 nodes</span></li>",
        "<li><a href=\"/node/2:201/200\">2:201/200</a> Hub East <span>3 nodes</span></li>"}},
      {"/search?q=2:201/101",
       {"<p id=\"understood\">Read as a node's address.</p>", NodeCell("2:201/101")}},
      {"/search?q=2:201", {"<p id=\"understood\">Read as a net.</p>"}},
      {"/search?q=mia", {"<p id=\"understood\">Read as the start of a sysop's name.</p>"}},
      {"/search?q=boras",
       {"<p id=\"understood\">Read as text of a node's system, location, sysop or phone.</p>"}},
  };
  for (const Case& c : browse) {
    const Got got = Get(server, c.address);
    EXPECT_EQ(got.status, 200) << c.address;
    size_t at = 0;
    for (const std::string& text : c.shown) {
      const size_t found = got.body.find(text, at);
      EXPECT_NE(found, std::string::npos) << c.address << ": " << text << "\n" << got.body;
      if (found != std::string::npos) at = found;
    }
  }
  // The binkd lines of a net, as kelpieview exports them.
  const Got binkd = Get(server, "/download/binkd/2:201");
  EXPECT_EQ(binkd.type, "text/plain; charset=IBM437");
  EXPECT_NE(binkd.body.find("hub.example.se:24555"), std::string::npos) << binkd.body;
  // The export must match kelpieview's output byte for byte. The list's bytes go out without
  // conversion to UTF-8, which is why the type names IBM437 as the charset.
  EXPECT_EQ(binkd.body, View(dir.path(), {"--export", "binkd", "2:201"}).out);
  EXPECT_EQ(Get(server, "/region/2:21").status, 404);
  EXPECT_EQ(Get(server, "/region/2").status, 400);
  EXPECT_EQ(Get(server, "/node/2:201/149").status, 404);
  // A node's page wants a full address with zone, net and node and nothing more. A net, an address
  // without its zone and a point are each 400, though the API's node call does accept a point.
  for (const char* bad : {"/node/2:201", "/node/201/101", "/node/2:201/101.1", "/node/x"}) {
    EXPECT_EQ(Get(server, bad).status, 400) << bad;
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

}  // namespace
}  // namespace kelpie::test

namespace kelpie::test {
namespace {

TEST(WebSite, DownloadsAreKelpieviewsUserListAndExports) {
  SampleBbs bbs;
  Server server(bbs.dir());
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string home = Get(server, "/").body;
  // The user list as kelpieview writes it, made without a file.
  const std::string before = Snapshot(bbs.dir());
  const Got users = Get(server, "/download/FIDOUSER.LST");
  EXPECT_EQ(Snapshot(bbs.dir()), before);
  // kelpieview writes its copy to a directory of its own, so the BBS's directory stays as it was
  // for the exports that follow.
  TempDir out;
  ASSERT_EQ(View(bbs.dir(), {"--userlist", out.path() + "/FIDOUSER.LST"}).exit_code, 0);
  EXPECT_EQ(users.status, 200);
  EXPECT_EQ(users.body, ReadFile(out.path() + "/FIDOUSER.LST"));
  // Two empty lists would be equal too, so the size makes sure that there was something to
  // compare.
  EXPECT_GT(users.body.size(), 1000u);
  EXPECT_NE(home.find("href=\"/download/FIDOUSER.LST\""), std::string::npos);
  struct Case {
    std::string path, type;
    std::vector<std::string> view;
    bool empty = false;  // the sample lists no node of binkp
  };
  const Case cases[] = {
      {"/download/csv/2", "text/csv; charset=IBM437", {"--export", "csv", "2"}},
      {"/download/json/2:2", "application/x-ndjson", {"--export", "json", "2:2"}},
      {"/download/csv", "text/csv; charset=IBM437", {"--export", "csv"}},
      {"/download/binkd/2", "text/plain; charset=IBM437", {"--export", "binkd", "2"}, true},
  };
  for (const Case& c : cases) {
    const Got got = Get(server, c.path);
    EXPECT_EQ(got.status, 200) << c.path;
    EXPECT_EQ(got.type, c.type) << c.path;
    // An export that exists but has no lines is a 200 with an empty body, as for the binkd lines
    // of zone 2. A zone or net that is not in the list gets 404 below, so the two can be told
    // apart.
    EXPECT_EQ(got.body.empty(), c.empty) << c.path;
    EXPECT_EQ(got.body, View(bbs.dir(), c.view).out) << c.path;
  }
  EXPECT_NE(Get(server, "/zone/2").body.find("href=\"/download/csv/2\""), std::string::npos);
  EXPECT_NE(Get(server, "/net/2:2").body.find("href=\"/download/json/2:2\""), std::string::npos);
  EXPECT_NE(home.find("<li><a href=\"/download/binkd\">binkd node lines</a></li>\n"
                      "<li><a href=\"/download/csv\">CSV</a></li>\n"
                      "<li><a href=\"/download/json\">JSON</a>, one node a line</li>\n"),
            std::string::npos);
  EXPECT_EQ(Get(server, "/download/csv/2:9999").status, 404);
  EXPECT_EQ(Get(server, "/download/csv/77").status, 404);
  EXPECT_EQ(Get(server, "/download/xml").status, 404);
  // An export covers everything, a zone or a net. A node's address is no such range, so it is 400
  // although the address itself is well formed.
  EXPECT_EQ(Get(server, "/download/csv/2:2/1").status, 400);
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

}  // namespace
}  // namespace kelpie::test
