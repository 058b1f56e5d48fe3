// kelpieweb --history: the real server over a history the real kelpiehistory
// imported from weekly lists the test made (tests/history_weeks.h), its
// pages, API answers and feeds compared with kelpiehistory's own answers and
// with how the weeks were made; the database checked at the start, and
// read from a directory the server may not write.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "tests/history_weeks.h"
#include "tests/web_fixture.h"

namespace kelpie::test {
namespace {

ProgramResult History(const std::string& dir, const std::vector<std::string>& args) {
  return RunProgramIn(dir, KELPIEHISTORY_PROGRAM, args);
}

// A node line that tries every escape: markup, quotes, an entity, a CDATA
// end, a control byte and a CP437 letter.
const char kHostile[] =
    ",9999,<script>alert(\"x\")</script>,M\x81nchen_]]>,A&amp;B_\x01Sysop,-Unpublished-,300,CM";

// The weeks, with the hostile node added in week 3 and changed in weeks 4
// and 5 (its sysop, then its flags).
struct Weeks {
  std::vector<Week> weeks;
  NodeAddress hostile;
};

const Weeks& TheWeeks() {
  static TempDir scratch;
  static const Weeks made = [] {
    Weeks w;
    // Across the turn of a year: 2019's days 350 to 364, then 2020's.
    w.weeks = MakeWeeks(scratch.path(), 300, 6, 2019, 350, 7);
    std::string quoted = kHostile;
    quoted.replace(quoted.find("A&amp;"), 6, "Q'uote\"");
    const std::string lines[] = {kHostile, quoted, quoted + ",XA"};
    for (size_t i = 0; i < 3; ++i) {
      Week& week = w.weeks[3 + i];
      week.body.push_back(lines[i]);
      week.first_line = FirstLine(week.year, week.day, week.body);
      week.lines = AddressesOf(week.body);
    }
    for (const auto& [address, line] : w.weeks[3].lines) {
      if (line == kHostile) w.hostile = address;
    }
    return w;
  }();
  return made;
}

// A BBS whose index holds the latest week's list, and the history of every
// week imported out of order into h.db beside it.
class HistoryBbs {
 public:
  explicit HistoryBbs(size_t held = 0) {
    const std::vector<Week>& weeks = TheWeeks().weeks;
    if (held == 0) held = weeks.size();
    CompileBbs(dir_.path(), Day3(weeks[held - 1].day), weeks[held - 1].Bytes());
    std::vector<std::string> args = {"--db", "h.db", "import"};
    for (size_t w = 0; w < weeks.size(); ++w) {
      WriteFile(dir_ / ("week" + std::to_string(w) + ".txt"), weeks[w].Bytes());
    }
    for (size_t w = held; w-- > 0;) args.push_back("week" + std::to_string(w) + ".txt");
    const ProgramResult imported = History(dir_.path(), args);
    if (imported.exit_code != 0) throw std::runtime_error("kelpiehistory: " + imported.err);
  }
  const std::string& dir() const { return dir_.path(); }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }

 private:
  TempDir dir_;
};

std::set<NodeAddress> EveryAddress(const std::vector<Week>& weeks) {
  std::set<NodeAddress> every;
  for (const Week& week : weeks) {
    for (const auto& [address, line] : week.lines) every.insert(address);
  }
  return every;
}

// The CLI's answer for the same question, as kelpieweb must give it.
std::string Cli(const HistoryBbs& bbs, const std::vector<std::string>& words) {
  std::vector<std::string> args = {"--db", "h.db"};
  args.insert(args.end(), words.begin(), words.end());
  args.push_back("--json");
  const ProgramResult r = History(bbs.dir(), args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(WebHistory, TheApiAnswersAreKelpiehistorysJsonByteForByte) {
  const std::vector<Week>& weeks = TheWeeks().weeks;
  HistoryBbs bbs;
  Server server(bbs.dir(), {"--history", "h.db"});
  ASSERT_GT(server.port(), 0) << server.err();
  for (const NodeAddress& address : EveryAddress(weeks)) {
    const Got got = Get(server, "/api/history/node/" + AddressText(address));
    ASSERT_EQ(got.status, 200) << AddressText(address) << got.body;
    EXPECT_EQ(got.type, "application/json");
    ASSERT_EQ(got.body, Cli(bbs, {"node", AddressText(address)})) << AddressText(address);
  }
  // Each week by YEAR-DAY; one by its bare day and one by its date.
  for (const Week& week : weeks) {
    const Got got = Get(server, "/api/history/list/" + week.Iso());
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.body, Cli(bbs, {"list", week.Iso()})) << week.Iso();
  }
  EXPECT_EQ(Get(server, "/api/history/list/" + std::to_string(weeks[4].day)).body,
            Cli(bbs, {"list", std::to_string(weeks[4].day)}));
  const std::string date = IsoDateOf(weeks[2].year, weeks[2].day);
  EXPECT_EQ(Get(server, "/api/history/list/" + date).body, Cli(bbs, {"list", date}));
  // The hostile node's text is escaped as the CLI escapes it.
  const Got hostile = Get(server, "/api/history/node/" + AddressText(TheWeeks().hostile));
  EXPECT_NE(
      hostile.body.find("<script>alert(\\\"x\\\")</script>,M\\u0081nchen_]]>,A&amp;B_\\u0001Sysop"),
      std::string::npos)
      << hostile.body;

  // What does not parse is 400, what is not held 404, as the other API answers.
  struct Case {
    std::string path;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"/api/history/node/abc", 400, "bad_request"},
      {"/api/history/node/1:99999/1", 400, "bad_request"},
      {"/api/history/node/1:1/%3Cx%3E", 400, "bad_request"},
      {"/api/history/node/9:9/9", 404, "not_found"},
      {"/api/history/list/2019-400", 400, "bad_request"},
      {"/api/history/list/x", 400, "bad_request"},
      {"/api/history/list/2019-02-30", 400, "bad_request"},
      {"/api/history/list/1999-100", 404, "not_found"},
      {"/api/history/list/", 400, "bad_request"},
      {"/api/history/when", 404, "not_found"},
  };
  for (const Case& c : cases) {
    const Got got = Get(server, c.path);
    EXPECT_EQ(got.status, c.status) << c.path << " " << got.body;
    EXPECT_EQ(got.type, "application/json") << c.path;
    EXPECT_EQ(got.body.rfind("{\"error\":\"" + c.error + "\",\"message\":\"", 0), 0u)
        << c.path << got.body;
  }
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// Counts and nodes of one list's changes within a part of the network
// (zone, net -1 for all of the zone), from how the weeks were made.
struct WeekChanges {
  std::vector<NodeAddress> added, removed, changed;
  size_t Count() const { return added.size() + removed.size() + changed.size(); }
  std::string Counts() const {
    return std::to_string(added.size()) + " added, " + std::to_string(removed.size()) +
           " removed, " + std::to_string(changed.size()) + " changed";
  }
};
WeekChanges ChangesOf(const std::vector<Week>& weeks, size_t w, int zone = -1, int net = -1) {
  WeekChanges c;
  auto in = [&](const NodeAddress& a) {
    return (zone < 0 || std::get<0>(a) == zone) && (net < 0 || std::get<1>(a) == net);
  };
  for (const auto& [address, line] : weeks[w].lines) {
    auto it = weeks[w - 1].lines.find(address);
    if (!in(address)) continue;
    if (it == weeks[w - 1].lines.end()) c.added.push_back(address);
    if (it != weeks[w - 1].lines.end() && it->second != line) c.changed.push_back(address);
  }
  for (const auto& [address, line] : weeks[w - 1].lines) {
    if (in(address) && weeks[w].lines.count(address) == 0) c.removed.push_back(address);
  }
  return c;
}

std::string ListText(const Week& week) {
  return week.Iso() + " (" + IsoDateOf(week.year, week.day) + ")";
}

// A week's day in a node's timeline: its date, its year and day as its title.
std::string DateCell(const Week& week) {
  const std::string iso = IsoDateOf(week.year, week.day);
  return "<td class=\"date\"><time datetime=\"" + iso + "\" title=\"" + week.Iso() + "\">" + iso +
         "</time></td>";
}

TEST(WebHistory, NodePagesShowTheTimelineAndTheHomePageTheLatestChanges) {
  const std::vector<Week>& weeks = TheWeeks().weeks;
  const NodeAddress hostile = TheWeeks().hostile;
  HistoryBbs bbs;
  Server server(bbs.dir(), {"--history", "h.db"});
  ASSERT_GT(server.port(), 0) << server.err();

  // The hostile node: three stretches, absent before week 3, the newest
  // first, each change as the fields it changed and its line a click away,
  // every byte escaped.
  const Got page = Get(server, "/node/" + AddressText(hostile));
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
  const std::string line3 =
      "<code>,9999,&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;,M\xc3\xbcnchen_]]&gt;,"
      "A&amp;amp;B_\xef\xbf\xbdSysop,-Unpublished-,300,CM</code>";
  const std::string line4 =
      "<code>,9999,&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;,M\xc3\xbcnchen_]]&gt;,"
      "Q&#39;uote&quot;B_\xef\xbf\xbdSysop,-Unpublished-,300,CM</code>";
  const std::string line5 = line4.substr(0, line4.size() - 7) + ",XA</code>";
  auto whole = [](const std::string& line) {
    return "<details><summary>The whole line</summary>" + line + "</details>";
  };
  const std::string timeline =
      "<tr>" + DateCell(weeks[5]) + DateCell(weeks[5]) +
      "<td><ul class=\"changed\"><li>flags: <ins>XA</ins></li></ul>" + whole(line5) +
      "</td></tr>\n"
      "<tr>" +
      DateCell(weeks[4]) + DateCell(weeks[4]) +
      "<td><ul class=\"changed\"><li>sysop: <del>A&amp;amp;B_\xef\xbf\xbdSysop</del> "
      "<ins>Q&#39;uote&quot;B_\xef\xbf\xbdSysop</ins></li></ul>" +
      whole(line4) +
      "</td></tr>\n"
      "<tr>" +
      DateCell(weeks[3]) + DateCell(weeks[3]) + "<td><p>first listed</p>" + whole(line3) +
      "</td></tr>\n"
      "<tr>" +
      DateCell(weeks[0]) + DateCell(weeks[2]) +
      "<td><span class=\"mark\">absent</span></td></tr>\n"
      "</tbody>";
  EXPECT_NE(
      page.body.find(
          "<section id=\"history\"><h2>History</h2>\n<div class=\"scroll\"><table id=\"timeline\">"
          "<thead><tr><th>From</th><th>To</th><th>Line</th></tr></thead><tbody>\n" +
          timeline),
      std::string::npos)
      << page.body;
  EXPECT_EQ(page.body.find("id=\"last-seen\""), std::string::npos);
  EXPECT_NE(page.body.find("<a href=\"/api/history/node/" + AddressText(hostile) + "\">"),
            std::string::npos);

  // A node the latest list no longer has: the page's 404, with its history.
  const WeekChanges latest = ChangesOf(weeks, weeks.size() - 1);
  ASSERT_FALSE(latest.removed.empty());
  const Got gone = Get(server, "/node/" + AddressText(latest.removed[0]));
  EXPECT_EQ(gone.status, 404);
  EXPECT_NE(gone.body.find("<p class=\"error\" id=\"error\">no node " +
                           AddressText(latest.removed[0]) + "</p>\n<section id=\"history\">"),
            std::string::npos)
      << gone.body;
  // Newest first: its absence from the latest list heads the table, and
  // the page says when it was last seen.
  EXPECT_NE(gone.body.find("<tbody>\n<tr>" + DateCell(weeks.back()) + DateCell(weeks.back()) +
                           "<td><span class=\"mark\">absent</span></td></tr>\n"),
            std::string::npos)
      << gone.body;
  EXPECT_NE(gone.body.find("<p id=\"last-seen\">Last seen in the list of " +
                           ListText(weeks[weeks.size() - 2]) +
                           "; not in the lists since.</p>\n<div class=\"scroll\">"),
            std::string::npos)
      << gone.body;

  // The home page: the latest list against the one before, each node linked.
  const Got home = Get(server, "/");
  ASSERT_EQ(home.status, 200);
  EXPECT_NE(
      home.body.find("<section id=\"latest\"><h2>Changed in the latest list <span>" +
                     ListText(weeks.back()) + ", against " + ListText(weeks[weeks.size() - 2]) +
                     "</span></h2>\n<p id=\"counts\">" + latest.Counts() + ".</p>\n"),
      std::string::npos)
      << home.body;
  ASSERT_LE(latest.added.size(), 20u);
  ASSERT_LE(latest.changed.size(), 20u);
  for (const auto* kind : {&latest.added, &latest.removed, &latest.changed}) {
    for (const NodeAddress& a : *kind) {
      EXPECT_NE(home.body.find(NodeCell(AddressText(a))), std::string::npos) << AddressText(a);
    }
  }
  EXPECT_NE(home.body.find(NodeCell(AddressText(hostile)) + "<td>changed: flags</td>"),
            std::string::npos);
  EXPECT_EQ(home.body.find("<script>alert"), std::string::npos);
  EXPECT_NE(home.body.find("<a href=\"/api/history/list/" + weeks.back().Iso() +
                           "\">The changes as JSON</a>"),
            std::string::npos);
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// The feed parsed by python3's XML parser, checked as Atom 1.0 wants it;
// one line for the feed and one for each entry: id, title, updated.
std::string ParsedFeed(const std::string& dir, const std::string& xml) {
  WriteFile(dir + "/feed.xml", xml);
  WriteFile(dir + "/atom.py",
            "import sys, xml.etree.ElementTree as ET\n"
            "A = '{http://www.w3.org/2005/Atom}'\n"
            "feed = ET.parse(sys.argv[1]).getroot()\n"
            "assert feed.tag == A + 'feed', feed.tag\n"
            "def one(e, name):\n"
            "    found = e.findall(A + name)\n"
            "    assert len(found) == 1 and found[0].text, name\n"
            "    return found[0].text\n"
            "assert feed.find(A + 'author/' + A + 'name').text\n"
            "print('feed', one(feed, 'id'), one(feed, 'title'), one(feed, 'updated'), sep='|')\n"
            "for entry in feed.findall(A + 'entry'):\n"
            "    content = entry.find(A + 'content')\n"
            "    assert content.get('type') == 'html' and content.text\n"
            "    assert '<script' not in content.text\n"
            "    print('entry', one(entry, 'id'), one(entry, 'title'), one(entry, 'updated'), "
            "sep='|')\n");
  const ProgramResult r = RunProgramIn(dir, "/usr/bin/env", {"python3", "atom.py", "feed.xml"});
  EXPECT_EQ(r.exit_code, 0) << r.err << xml;
  return r.out;
}

std::string AtomDate(const Week& week) { return IsoDateOf(week.year, week.day) + "T00:00:00Z"; }

TEST(WebHistory, FeedsOfANetAndAZoneAreAtomWithAnEntryForEachListThatChangedThem) {
  const std::vector<Week>& weeks = TheWeeks().weeks;
  const NodeAddress hostile = TheWeeks().hostile;
  HistoryBbs bbs;
  Server server(bbs.dir(), {"--history", "h.db"});
  ASSERT_GT(server.port(), 0) << server.err();
  const int zone = std::get<0>(hostile), net = std::get<1>(hostile);
  const std::string z = std::to_string(zone), n = z + ":" + std::to_string(net);
  for (const auto& [path, name, tag, net_of] :
       std::vector<std::tuple<std::string, std::string, std::string, int>>{
           {"/feed/" + n + ".atom", "net " + n, "net/" + n, net},
           {"/feed/" + z + ".atom", "zone " + z, "zone/" + z, -1}}) {
    const Got got = Get(server, path);
    ASSERT_EQ(got.status, 200) << path << got.body;
    EXPECT_EQ(got.type, "application/atom+xml; charset=utf-8");
    std::string expected = "feed|tag:kelpie-index,2026:history/" + tag + "|Changes of " + name +
                           " in the nodelist|" + AtomDate(weeks.back()) + "\n";
    for (size_t w = weeks.size() - 1; w >= 1; --w) {
      const WeekChanges c = ChangesOf(weeks, w, zone, net_of);
      if (c.Count() == 0) continue;
      expected += "entry|tag:kelpie-index,2026:history/" + tag + "/" + weeks[w].Iso() + "|The " +
                  name + " in the list of " + ListText(weeks[w]) + ": " + c.Counts() + "|" +
                  AtomDate(weeks[w]) + "\n";
    }
    EXPECT_EQ(ParsedFeed(bbs.dir(), got.body), expected) << got.body;
    // Asked again, the same bytes: its ids stay.
    EXPECT_EQ(Get(server, path).body, got.body);
  }
  // The hostile node's line, escaped twice: as HTML inside XML.
  const std::string net_feed = Get(server, "/feed/" + n + ".atom").body;
  EXPECT_NE(net_feed.find("&lt;code&gt;,9999,&amp;lt;script&amp;gt;alert(&amp;quot;x&amp;quot;)"),
            std::string::npos)
      << net_feed;

  const std::string not_found = Get(server, "/no-such-page").body;
  struct Case {
    std::string path;
    int status;
  };
  for (const Case& c :
       {Case{"/feed/x.atom", 400}, Case{"/feed/2:x.atom", 400}, Case{"/feed/70000.atom", 400},
        Case{"/feed/" + n, 404}, Case{"/feed/.atom", 404}, Case{"/feed/9999.atom", 404},
        Case{"/feed/" + z + ":9999.atom", 404}}) {
    const Got got = Get(server, c.path);
    EXPECT_EQ(got.status, c.status) << c.path;
    EXPECT_EQ(got.type, "text/html; charset=utf-8") << c.path;
  }
  EXPECT_EQ(Get(server, "/feed/" + n).body, not_found);
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// A history that skips a week: every week imported but the third. The
// node page marks the gap where it falls: as a row of its own between two
// stretches, inside the row of a stretch that spans it.
TEST(WebHistory, ANodesPageMarksTheGapsInTheListsHeldAndWhyANodeHasNoTimeline) {
  const std::vector<Week>& weeks = TheWeeks().weeks;
  const NodeAddress hostile = TheWeeks().hostile;
  TempDir dir;
  CompileBbs(dir.path(), Day3(weeks.back().day), weeks.back().Bytes());
  std::vector<std::string> args = {"--db", "h.db", "import"};
  for (size_t w = 0; w < weeks.size(); ++w) {
    if (w == 2) continue;
    WriteFile(dir / ("week" + std::to_string(w) + ".txt"), weeks[w].Bytes());
    args.push_back("week" + std::to_string(w) + ".txt");
  }
  const ProgramResult imported = History(dir.path(), args);
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  Server server(dir.path(), {"--history", "h.db"});
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string gap =
      "No list held between " + ListText(weeks[1]) + " and " + ListText(weeks[3]) + ".";
  // The hostile node came in week 3, right after the gap.
  const Got page = Get(server, "/node/" + AddressText(hostile));
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<p>first listed</p>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("</details></td></tr>\n<tr class=\"gap\"><td colspan=\"3\">" + gap +
                           "</td></tr>\n<tr>" + DateCell(weeks[0]) + DateCell(weeks[1]) +
                           "<td><span class=\"mark\">absent</span></td></tr>\n"),
            std::string::npos)
      << page.body;
  // A node whose line never changed: one stretch across the gap.
  NodeAddress steady{};
  for (const auto& [address, line] : weeks[0].lines) {
    bool same = true;
    for (const Week& week : weeks)
      same = same && week.lines.count(address) && week.lines.at(address) == line;
    if (same) {
      steady = address;
      break;
    }
  }
  ASSERT_NE(std::get<0>(steady), 0);
  const Got calm = Get(server, "/node/" + AddressText(steady));
  EXPECT_NE(calm.body.find("<tbody>\n<tr>" + DateCell(weeks[0]) + DateCell(weeks.back()) +
                           "<td><p>first listed</p>"),
            std::string::npos)
      << calm.body;
  EXPECT_NE(calm.body.find("</details><p class=\"gap\">" + gap + "</p></td></tr>\n</tbody>"),
            std::string::npos)
      << calm.body;
  EXPECT_EQ(calm.body.find("<tr class=\"gap\">"), std::string::npos);
  // No timeline: a zone the lists held do not have, or a node of a zone
  // they have that none of them held.
  const int zone = std::get<0>(steady);
  const Got other_zone = Get(server, "/node/" + std::to_string(zone + 100) + ":1/1");
  EXPECT_EQ(other_zone.status, 404);
  EXPECT_NE(other_zone.body.find("<p id=\"no-history\">The lists the history holds have no zone " +
                                 std::to_string(zone + 100) + ".</p>"),
            std::string::npos)
      << other_zone.body;
  const Got no_node = Get(server, "/node/" + std::to_string(zone) + ":1/65000");
  EXPECT_EQ(no_node.status, 404);
  EXPECT_NE(no_node.body.find("<p id=\"no-history\">No list held has this node.</p>"),
            std::string::npos)
      << no_node.body;
  // Weeks a week apart, none skipped: no gap anywhere.
  HistoryBbs whole;
  Server every(whole.dir(), {"--history", "h.db"});
  ASSERT_GT(every.port(), 0) << every.err();
  EXPECT_EQ(Get(every, "/node/" + AddressText(steady)).body.find("gap"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// The links of a feed (its own, its page's, each entry's and each node's in
// an entry's content), parsed by python3's XML parser; and the stylesheet
// it names.
std::string FeedLinks(const std::string& dir, const std::string& xml) {
  WriteFile(dir + "/links.xml", xml);
  WriteFile(
      dir + "/links.py",
      "import re, sys, xml.etree.ElementTree as ET\n"
      "A = '{http://www.w3.org/2005/Atom}'\n"
      "text = open(sys.argv[1], encoding='utf-8').read()\n"
      "sheet = re.search(r'<\\?xml-stylesheet type=\"text/css\" href=\"([^\"]*)\"\\?>', text)\n"
      "print('stylesheet', sheet.group(1) if sheet else None)\n"
      "feed = ET.fromstring(text.encode('utf-8'))\n"
      "for link in feed.findall(A + 'link'):\n"
      "    print('feed', link.get('rel'), link.get('href'))\n"
      "for entry in feed.findall(A + 'entry'):\n"
      "    print('entry', entry.find(A + 'link').get('href'))\n"
      "    for href in re.findall(r'href=\"([^\"]*)\"', entry.find(A + 'content').text):\n"
      "        print('content', href)\n");
  const ProgramResult r = RunProgramIn(dir, "/usr/bin/env", {"python3", "links.py", "links.xml"});
  EXPECT_EQ(r.exit_code, 0) << r.err << xml;
  return r.out;
}

TEST(WebHistory, FeedsLinkAbsolutelyAndThePagesLinkTheirFeeds) {
  const NodeAddress hostile = TheWeeks().hostile;
  const std::string z = std::to_string(std::get<0>(hostile));
  const std::string n = z + ":" + std::to_string(std::get<1>(hostile));
  HistoryBbs bbs;
  struct Case {
    std::vector<std::string> options;
    httplib::Headers headers;
    std::string site;  // where every link of the feed starts; "" for the server's own address
    std::string sheet;
  };
  const Case cases[] = {
      {{"--public-url", "https://fido.example.org/nodelist"},
       {},
       "https://fido.example.org/nodelist/",
       "/nodelist/feed.css"},
      {{"--public-url", "http://[2001:db8::1]:8080/n/", "--base-path", "/n/"},
       {},
       "http://[2001:db8::1]:8080/n/",
       "/n/feed.css"},
      // Without it, the request's Host; a Host that is no host name is
      // not written into the feed: its links are paths then.
      {{}, {}, "", "/feed.css"},
      {{"--base-path", "/nodelist/"},
       {{"Host", "fido.example.net"}},
       "http://fido.example.net/nodelist/",
       "/nodelist/feed.css"},
      {{}, {{"Host", "x\"><script>"}}, "/", "/feed.css"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = {"--history", "h.db"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    Server server(bbs.dir(), options);
    ASSERT_GT(server.port(), 0) << server.err();
    const std::string site =
        c.site.empty() ? "http://127.0.0.1:" + std::to_string(server.port()) + "/" : c.site;
    httplib::Client client = server.Client();
    auto res = client.Get(("/feed/" + n + ".atom").c_str(), c.headers);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->body.find("<script>"), std::string::npos);
    const std::string links = FeedLinks(bbs.dir(), res->body);
    EXPECT_NE(links.find("stylesheet " + c.sheet + "\n"), std::string::npos) << links;
    EXPECT_NE(links.find("feed self " + site + "feed/" + n + ".atom\n"), std::string::npos)
        << links;
    EXPECT_NE(links.find("feed alternate " + site + "net/" + n + "\n"), std::string::npos) << links;
    EXPECT_NE(links.find("entry " + site + "net/" + n + "\n"), std::string::npos) << links;
    EXPECT_NE(links.find("content " + site + "node/" + AddressText(hostile) + "\n"),
              std::string::npos)
        << links;
    for (const std::string& line : Matches(links, "([^\n]+)\n")) {
      if (line.rfind("stylesheet", 0) == 0) continue;
      EXPECT_EQ(line.substr(line.rfind(' ') + 1).compare(0, site.size(), site), 0) << line;
    }
    const std::string base = c.sheet.substr(0, c.sheet.size() - 8);
    // The stylesheet a browser shows the feed by.
    const Got sheet = Get(server, c.sheet);
    EXPECT_EQ(sheet.status, 200);
    EXPECT_EQ(sheet.type, "text/css; charset=utf-8");
    EXPECT_EQ(sheet.body, ReadFile(std::string(KELPIE_SOURCE_DIR) + "/web/assets/feed.css"));
    // Each page links its feeds as paths, and holds no absolute link.
    struct Page {
      std::string path;
      std::vector<std::string> feeds;
    };
    const Page pages[] = {
        {"", {z}}, {"zone/" + z, {z}}, {"net/" + n, {n}}, {"node/" + AddressText(hostile), {n}}};
    for (const Page& p : pages) {
      auto got = client.Get((base + p.path).c_str(), c.headers);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->status, 200) << p.path;
      for (const std::string& feed : p.feeds) {
        const std::string what = (feed.find(':') == std::string::npos ? "zone " : "net ") + feed;
        EXPECT_NE(got->body.find(
                      "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"Changes of " +
                      what + "\" href=\"" + base + "feed/" + feed + ".atom\"></head>"),
                  std::string::npos)
            << p.path << "\n"
            << got->body.substr(0, 900);
      }
      EXPECT_EQ(got->body.find("http://"), std::string::npos) << p.path;
      EXPECT_EQ(got->body.find("https://"), std::string::npos) << p.path;
    }
    EXPECT_EQ(server.Stop(), 0) << server.err();
  }
  // A browser that opens the feed as a page gets it as XML, which it shows
  // by the stylesheet (Atom it shows as plain text); a reader, or a client
  // that names Atom, gets Atom. The same bytes either way.
  {
    Server server(bbs.dir(), {"--history", "h.db"});
    ASSERT_GT(server.port(), 0) << server.err();
    const std::string browser = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    struct Ask {
      std::string accept, type;
    };
    const Ask asks[] = {
        {browser, "application/xml; charset=utf-8"},
        {"application/atom+xml, text/html;q=0.5", "application/atom+xml; charset=utf-8"},
        {"*/*", "application/atom+xml; charset=utf-8"},
        {"", "application/atom+xml; charset=utf-8"},
    };
    std::string first;
    for (const Ask& a : asks) {
      RawConnection raw(server.port());
      ASSERT_TRUE(raw.ok());
      ASSERT_TRUE(raw.Send("GET /feed/" + n + ".atom HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                           (a.accept.empty() ? "" : "Accept: " + a.accept + "\r\n") +
                           "Connection: close\r\n\r\n"));
      std::string got;
      ASSERT_TRUE(raw.ReadAnswer(false, &got));
      EXPECT_EQ(StatusOf(got), 200) << a.accept;
      EXPECT_EQ(HeaderOf(got, "Content-Type"), a.type) << a.accept;
      // A feed is text past the size gzip starts at, so it varies by both.
      EXPECT_EQ(HeaderOf(got, "Vary"), "Accept-Encoding, Accept") << a.accept;
      if (first.empty()) first = BodyOf(got);
      EXPECT_EQ(BodyOf(got), first) << a.accept;
    }
    EXPECT_EQ(server.Stop(), 0) << server.err();
  }
  // What --public-url takes, and what it turns down as a bad command line.
  for (const std::string bad :
       {"ftp://fido.example.org/", "https://", "https:///x", "fido.example.org",
        "https://fido.example.org/?q=1", "https://fido.example.org/#top",
        "https://fido example.org/", "https://fido.example.org/a\"b", ""}) {
    const ProgramResult r =
        RunProgramIn(bbs.dir(), KELPIEWEB_PROGRAM, {"--serve", "127.0.0.1:0", "--public-url", bad});
    EXPECT_EQ(r.exit_code, 87) << bad << ": " << r.err;
    EXPECT_NE(r.err.find("not a public URL"), std::string::npos) << bad << ": " << r.err;
  }
}

TEST(WebHistory, WithoutHistoryThePagesAreAsBeforeAndItsPathsAreNotFound) {
  const std::vector<Week>& weeks = TheWeeks().weeks;
  HistoryBbs bbs;
  Server with(bbs.dir(), {"--history", "h.db"});
  Server without(bbs.dir());
  ASSERT_GT(with.port(), 0) << with.err();
  ASSERT_GT(without.port(), 0) << without.err();
  // Only the history's sections and the links to its feeds differ.
  auto cut = [](std::string body, const std::string& id) {
    const size_t at = body.find("<section id=\"" + id + "\">");
    if (at == std::string::npos) return std::string("no section " + id);
    body.erase(at, body.find("</section>\n", at) + 11 - at);
    return std::regex_replace(
        body, std::regex("<link rel=\"alternate\" type=\"application/atom\\+xml\"[^>]*>"), "");
  };
  const std::string address = AddressText(weeks.back().lines.begin()->first);
  EXPECT_EQ(cut(Get(with, "/").body, "latest"), Get(without, "/").body);
  EXPECT_EQ(cut(Get(with, "/node/" + address).body, "history"),
            Get(without, "/node/" + address).body);
  const Got no_call = Get(without, "/api/no-such-call");
  const Got no_page = Get(without, "/no-such-page");
  for (const std::string& path :
       {"/api/history/node/" + address, "/api/history/list/" + weeks.back().Iso()}) {
    const Got got = Get(without, path);
    EXPECT_EQ(got.status, 404) << path;
    EXPECT_EQ(got.body, no_call.body) << path;
  }
  const Got feed = Get(without, "/feed/1.atom");
  EXPECT_EQ(feed.status, 404);
  EXPECT_EQ(feed.body, no_page.body);
  EXPECT_EQ(with.Stop(), 0);
  EXPECT_EQ(without.Stop(), 0);
}

// Many lists changed at once: the home page shows twenty of each kind and
// says how many more, a feed's entry a hundred nodes.
TEST(WebHistory, AListWithHundredsOfChangesIsShownBounded) {
  const std::vector<Week>& weeks = TheWeeks().weeks;
  TempDir dir;
  // A first list of the zone lines alone, then the whole list.
  Week small = weeks[0];
  small.body.clear();
  for (const std::string& line : weeks[0].body) {
    if (Upper(line).rfind("ZONE,", 0) == 0) small.body.push_back(line);
  }
  small.day -= 7;
  small.first_line = FirstLine(small.year, small.day, small.body);
  small.lines = AddressesOf(small.body);
  WriteFile(dir / "small.txt", small.Bytes());
  WriteFile(dir / "whole.txt", weeks[0].Bytes());
  ASSERT_EQ(History(dir.path(), {"--db", "h.db", "import", "whole.txt", "small.txt"}).exit_code, 0);
  CompileBbs(dir.path(), Day3(weeks[0].day), weeks[0].Bytes());
  std::vector<Week> two = {small, weeks[0]};
  const WeekChanges all = ChangesOf(two, 1);
  ASSERT_GT(all.added.size(), 200u);
  Server server(dir.path(), {"--history", "h.db"});
  ASSERT_GT(server.port(), 0) << server.err();
  const Got home = Get(server, "/");
  EXPECT_EQ(Matches(home.body, "(<td>added</td>)").size(), 20u);
  EXPECT_NE(home.body.find("<p id=\"more-changes\">and " + std::to_string(all.Count() - 20) +
                           " more, not shown here: "),
            std::string::npos)
      << home.body;
  std::map<int, size_t> per_zone;
  for (const NodeAddress& a : all.added) ++per_zone[std::get<0>(a)];
  int zone = 0;
  for (const auto& [z, count] : per_zone) {
    if (count > per_zone[zone]) zone = z;
  }
  const std::string feed = Get(server, "/feed/" + std::to_string(zone) + ".atom").body;
  const WeekChanges in_zone = ChangesOf(two, 1, zone);
  ASSERT_GT(in_zone.Count(), 100u);
  EXPECT_EQ(Matches(feed, "(&lt;li&gt;added )").size(), 100u);
  EXPECT_NE(feed.find("&lt;p&gt;and " + std::to_string(in_zone.Count() - 100) + " more&lt;/p&gt;"),
            std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

// A database file written by another program, through SQLite itself.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(WebHistory, ADatabaseItCannotServeStopsItAtTheStartWithItsOwnCode) {
  HistoryBbs bbs;
  WriteFile(bbs / "text.db", "this is not a database of ours, nor any SQLite file at all....");
  Sql(bbs / "other.db", "CREATE TABLE t(x); INSERT INTO t VALUES(1)");
  ASSERT_EQ(std::system(("cp " + (bbs / "h.db") + " " + (bbs / "newer.db")).c_str()), 0);
  Sql(bbs / "newer.db", "PRAGMA user_version=99");
  WriteFile(bbs / "empty.db", "");
  // A database in WAL mode (newer.db, as kelpiehistory makes them) is read
  // through its -wal and -shm files, which SQLite makes beside it for the
  // reader when they are missing and the directory may be written.
  struct Case {
    std::string file;
    int code;
    std::string says;
    bool wal;
  };
  const Case cases[] = {
      {"missing.db", 2, "kelpieweb: missing.db: no such history database\n", false},
      {"text.db", 23,
       "kelpieweb: text.db is not a kelpiehistory database (file is not a database)\n", false},
      {"other.db", 23, "kelpieweb: other.db is not a kelpiehistory database\n", false},
      {"empty.db", 23, "kelpieweb: empty.db holds no history yet\n", false},
      {"newer.db", 24,
       "kelpieweb: newer.db is of a newer kelpiehistory (version 99, this one reads 1)\n", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = ListDir(bbs.dir());
    if (c.wal) {
      names.push_back(c.file + "-shm");
      names.push_back(c.file + "-wal");
      std::sort(names.begin(), names.end());
    }
    const std::string bytes = ReadFile(bbs / c.file);
    Server server(bbs.dir(), {"--history", c.file});
    EXPECT_EQ(server.port(), 0) << c.file;
    EXPECT_EQ(server.Stop(), c.code) << c.file;
    EXPECT_EQ(server.err(), c.says) << c.file;
    // The database as it was, and no file made but SQLite's own.
    EXPECT_EQ(ListDir(bbs.dir()), names) << c.file;
    EXPECT_EQ(ReadFile(bbs / c.file), bytes) << c.file;
    EXPECT_EQ(FileExists(bbs / c.file), c.code != 2) << c.file;
  }
}

// The history in a directory the server's user may not write: with the
// -wal and -shm files there (a writer holds the database open) it is read;
// without them SQLite cannot make them, and the server says so at the
// start. As root the server runs as nobody, to whom the permissions apply.
TEST(WebHistory, AReadOnlyDirectoryIsReadWhenItsShmFileIsThere) {
  const std::vector<Week>& weeks = TheWeeks().weeks;
  HistoryBbs bbs;
  MakeDir(bbs / "ro");
  ASSERT_EQ(rename((bbs / "h.db").c_str(), (bbs / "ro/h.db").c_str()), 0);
  const std::string address = AddressText(TheWeeks().hostile);
  const ProgramResult cli = History(bbs.dir(), {"--db", "ro/h.db", "node", address, "--json"});
  ASSERT_EQ(cli.exit_code, 0) << cli.err;
  // The BBS is open to every user, the history's directory read-only.
  for (const std::string& name : ListDir(bbs.dir())) chmod((bbs / name).c_str(), 0755);
  chmod(bbs.dir().c_str(), 0755);
  chmod((bbs / "ro/h.db").c_str(), 0444);
  chmod((bbs / "ro").c_str(), 0555);
  const std::string bytes = ReadFile(bbs / "ro/h.db");
  {
    Server server(bbs.dir(), {"--history", "ro/h.db"}, "127.0.0.1:0", true);
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.Stop(), 27);
    EXPECT_NE(server.err().find(
                  "kelpieweb: ro/h.db cannot be read (attempt to write a readonly database):"
                  " a reader needs the -shm file beside it"),
              std::string::npos)
        << server.err();
    EXPECT_EQ(ListDir(bbs / "ro"), std::vector<std::string>{"h.db"});
  }
  // A writer's connection, open meanwhile, keeps the -wal and -shm files.
  chmod((bbs / "ro").c_str(), 0755);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2((bbs / "ro/h.db").c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "SELECT count(*) FROM lists", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::vector<std::string> files = {"h.db", "h.db-shm", "h.db-wal"};
  ASSERT_EQ(ListDir(bbs / "ro"), files);
  for (const std::string& name : files) chmod((bbs / ("ro/" + name)).c_str(), 0444);
  chmod((bbs / "ro").c_str(), 0555);
  const std::string held = Snapshot(bbs / "ro");
  {
    Server server(bbs.dir(), {"--history", "ro/h.db"}, "127.0.0.1:0", true);
    ASSERT_GT(server.port(), 0) << server.err();
    const Got got = Get(server, "/api/history/node/" + address);
    EXPECT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.body, cli.out);
    EXPECT_EQ(Get(server, "/api/history/list/" + weeks[3].Iso()).status, 200);
    EXPECT_EQ(server.Stop(), 0) << server.err();
  }
  EXPECT_EQ(Snapshot(bbs / "ro"), held);
  EXPECT_EQ(ReadFile(bbs / "ro/h.db"), bytes);
  sqlite3_close(writer);
  chmod((bbs / "ro").c_str(), 0755);
}

// Workers answer at once from their own connections while kelpiehistory
// imports the later weeks: each answer is whole, and a list's changes
// that the import does not touch stay the same throughout.
TEST(WebHistory, WorkersAnswerWhileAWriterImports) {
  const std::vector<Week>& weeks = TheWeeks().weeks;
  HistoryBbs bbs(3);
  Server server(bbs.dir(), {"--history", "h.db"});
  ASSERT_GT(server.port(), 0) << server.err();
  std::vector<std::string> paths, expected;
  for (size_t w = 0; w < 3; ++w) {
    paths.push_back("/api/history/list/" + weeks[w].Iso());
    expected.push_back(Cli(bbs, {"list", weeks[w].Iso()}));
  }
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, asked{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 6; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; !done || i < 10; ++i) {
        const size_t k = static_cast<size_t>(t + i) % paths.size();
        const Got got = Get(server, paths[k]);
        if (got.status != 200 || got.body != expected[k]) ++wrong;
        const Got page = Get(server, "/node/" + AddressText(TheWeeks().hostile));
        if (page.status != 200 && page.status != 404) ++wrong;
        asked += 2;
      }
    });
  }
  const ProgramResult imported =
      History(bbs.dir(), {"--db", "h.db", "import", "week5.txt", "week4.txt", "week3.txt"});
  done = true;
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(asked, 100);
  // And the weeks imported are served from the next request on.
  EXPECT_EQ(Get(server, "/api/history/list/" + weeks[5].Iso()).body,
            Cli(bbs, {"list", weeks[5].Iso()}));
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// A list made to be hostile, of 260,000 nodes: kelpiehistory answers its
// changes in full, the server refuses a query of more than 250,000 rows
// with a 503 and goes on answering the rest.
TEST(HeavyWebHistory, AQueryOfMoreRowsThanItsBoundIsRefusedAndTheServerGoesOn) {
  TempDir dir;
  std::vector<std::string> body = {"Zone,1,Zone_One,Here,Some_One,-Unpublished-,300,"};
  for (int net = 2; net <= 5; ++net) {
    body.push_back("Host," + std::to_string(net) + ",Net,Here,Some_One,-Unpublished-,300,");
    for (int node = 1; node <= 65000; ++node) {
      body.push_back("," + std::to_string(node) + ",S,L,O,-Unpublished-,300,");
    }
  }
  WriteFile(dir / "big.txt", FirstLine(2020, 87, body) + "\r\n" + CrLfLines(body) + "\x1a");
  const ProgramResult imported = History(dir.path(), {"--db", "h.db", "import", "big.txt"});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  CompileBbs(dir.path(), "087", CrLfLines({body[0], body[1], body[2]}));
  const ProgramResult cli = History(dir.path(), {"--db", "h.db", "list", "2020-087", "--json"});
  ASSERT_EQ(cli.exit_code, 0);
  EXPECT_EQ(Matches(cli.out, "(\"address\")").size(), 260005u);
  Server server(dir.path(), {"--history", "h.db"});
  ASSERT_GT(server.port(), 0) << server.err();
  const Got list = Get(server, "/api/history/list/2020-087");
  EXPECT_EQ(list.status, 503);
  EXPECT_EQ(list.body,
            "{\"error\":\"history_unavailable\",\"message\":\"the history cannot be read now\"}\n");
  EXPECT_NE(Get(server, "/").body.find("<p id=\"no-history\">The history cannot be read now.</p>"),
            std::string::npos);
  const Got node = Get(server, "/api/history/node/1:5/65000");
  EXPECT_EQ(node.status, 200);
  EXPECT_EQ(node.body, History(dir.path(), {"--db", "h.db", "node", "1:5/65000", "--json"}).out);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(
      server.err().find("kelpieweb: warning: h.db: more than 250000 versions answer one query\n"),
      std::string::npos)
      << server.err();
}

// The server's bound at its figure: a list of exactly 250,000 nodes, the
// first held, is answered in full; the next week's, of 250,001 nodes whose
// lines all changed, is refused (its new versions are one query past the
// bound), and the server goes on answering.
TEST(HeavyWebHistory, AQueryOfExactlyItsBoundIsAnsweredAndOneRowMoreIsNot) {
  TempDir dir;
  // A zone, four nets and nodes, nodes in all (the zone's and nets' lines
  // count among them); sysop names the week's sysop field.
  auto list = [](int nodes, const std::string& sysop) {
    std::vector<std::string> body = {"Zone,1,Zone_One,Here," + sysop + ",-Unpublished-,300,"};
    int left = nodes - 1;
    for (int net = 2; net <= 5; ++net) {
      body.push_back("Host," + std::to_string(net) + ",Net,Here," + sysop + ",-Unpublished-,300,");
      --left;
      const int here = net < 5 ? 65000 : left;
      for (int node = 1; node <= here; ++node) {
        body.push_back("," + std::to_string(node) + ",S,L," + sysop + ",-Unpublished-,300,");
      }
      left -= here;
    }
    return body;
  };
  const std::vector<std::string> first = list(250000, "O"), second = list(250001, "P");
  ASSERT_EQ(first.size(), 250000u);
  ASSERT_EQ(second.size(), 250001u);
  WriteFile(dir / "a.txt", FirstLine(2020, 87, first) + "\r\n" + CrLfLines(first) + "\x1a");
  WriteFile(dir / "b.txt", FirstLine(2020, 94, second) + "\r\n" + CrLfLines(second) + "\x1a");
  const ProgramResult imported = History(dir.path(), {"--db", "h.db", "import", "a.txt", "b.txt"});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  CompileBbs(dir.path(), "094", CrLfLines({second[0], second[1], second[2]}));
  Server server(dir.path(), {"--history", "h.db"});
  ASSERT_GT(server.port(), 0) << server.err();
  const Got whole = Get(server, "/api/history/list/2020-087");
  EXPECT_EQ(whole.status, 200) << whole.body.substr(0, 200);
  EXPECT_EQ(Matches(whole.body, "(\"address\")").size(), 250000u);
  // (Compared whole, but only their starts shown: the answer is 30 MB.)
  const std::string cli = History(dir.path(), {"--db", "h.db", "list", "2020-087", "--json"}).out;
  EXPECT_TRUE(whole.body == cli) << whole.body.substr(0, 200) << "\n" << cli.substr(0, 200);
  const Got past = Get(server, "/api/history/list/2020-094");
  EXPECT_EQ(past.status, 503);
  EXPECT_EQ(past.body.substr(0, 200),
            "{\"error\":\"history_unavailable\",\"message\":\"the history cannot be read now\"}\n");
  const Got node = Get(server, "/api/history/node/1:5/54995");
  EXPECT_EQ(node.status, 200);
  EXPECT_EQ(node.body, History(dir.path(), {"--db", "h.db", "node", "1:5/54995", "--json"}).out);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(Matches(server.err(), "(more than 250000 versions answer one query)").size(), 1u)
      << server.err();
}

}  // namespace
}  // namespace kelpie::test
