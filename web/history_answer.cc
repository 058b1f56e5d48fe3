// kelpieweb's answers from the history database, each read in one read
// transaction of the worker's own read-only connection.
#include "web/history_answer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "chronicle/reading.h"
#include "format/address.h"
#include "lists/calendar.h"
#include "platform/names.h"
#include "web/caching.h"
#include "web/html.h"

namespace kelpie::web {

using history::ChangedNode;
using history::HeldList;
using history::ListChanges;
using history::Store;

namespace {

// The worker's connection, and the path it was opened on.
struct Connection {
  // Null until the first read on this thread and again after a failed open or read. ReadHistory
  // takes null as the order to open anew.
  std::unique_ptr<Store> store;
  // Compared with the settings at each read, so that a request naming another history file does
  // not get the connection of the former one.
  std::string path;
};

// Being thread_local, the connection needs no lock. It is made at a thread's first call and lives
// as long as the thread, so the reference stays good between requests.
Connection& WorkerConnection() {
  thread_local Connection connection;
  return connection;
}

// Tells the operator why the history could not be read; the answer says
// only that it could not, never where the file lies.
void TellOperator(const std::string& message) {
  std::fprintf(stderr, "kelpieweb: warning: %s\n", names::PrintableName(message).c_str());
}

Failure Unavailable() { return {503, "history_unavailable", "the history cannot be read now"}; }

// The answer is made of the lists the history holds: each by its day, its
// bytes' CRC and its count of nodes, which an import, a replacement or a
// removal changes. Its Last-Modified is the database's last change: of the
// file, or of its write-ahead log while that holds commits (a reader may
// make an empty log, which is no change).
void NoteHistory(const std::string& path, const std::vector<HeldList>& lists) {
  std::string held = "history";
  for (const HeldList& list : lists) {
    held += ' ';
    held += std::to_string(list.key());
    held += ':';
    held += std::to_string(list.crc);
    held += ':';
    held += std::to_string(list.nodes);
  }
  NoteText(held);
  for (const std::string& file : {path, path + "-wal"}) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && st.st_size > 0) {
      NoteChange(static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
    }
  }
}

// Runs read over the history as it stands (one read transaction), with
// every list held; its store code is turned into a failure: 404 for
// nothing held, 503 for a failed read (and the connection is dropped).
using HistoryRead =
    std::function<Status(Store&, const std::vector<HeldList>&, const history::Budget&)>;
bool ReadHistory(const Settings& s, const HistoryRead& read, Failure* failure) {
  Connection& c = WorkerConnection();
  history::Budget budget;
  budget.bytes = kHistoryAnswerBytes;
  budget.deadline = history::SteadyMilliseconds() + kHistoryMilliseconds;
  if (!c.store || c.path != s.history_path) {
    c.store = std::make_unique<Store>();
    c.path = s.history_path;
    const Status opened = c.store->OpenReadOnly(s.history_path, kHistoryMilliseconds);
    if (!opened.ok()) {
      c.store.reset();
      TellOperator(opened.message);
      *failure = Unavailable();
      return false;
    }
  }
  std::vector<HeldList> lists;
  Status status = c.store->BeginRead();
  if (status.ok()) status = c.store->Lists(&lists);
  if (status.ok()) NoteHistory(s.history_path, lists);
  if (status.ok()) status = read(*c.store, lists, budget);
  c.store->EndRead();
  if (status.ok()) return true;
  if (status.code == history::kStoreNothingHeld) {
    *failure = {404, "not_found", status.message};
  } else {
    c.store.reset();
    TellOperator(status.message);
    *failure = Unavailable();
  }
  return false;
}

// --- Text for pages and feeds

std::string Text(const Settings& s, const std::string& text) { return Html(s.charset, text); }

std::string Href(const Settings& s, const std::string& path) {
  return Html(s.charset, s.base_path + path);
}

// A list's key as a word the API takes: 2020-087.
std::string ListWord(int key) {
  char word[16];
  // The day is padded to three digits: day 87 of 2020 gives 2020-087. The same word serves in API
  // links and in the ids of feed entries.
  std::snprintf(word, sizeof word, "%04d-%03d", history::YearOf(key), history::DayOfKey(key));
  return word;
}

// A path of the site as a feed links it: under --public-url, else under
// the request's Host (a host name, an address and a port, nothing else),
// else a path alone.
std::string SiteUrl(const Settings& s, const std::string& path) {
  if (!s.public_url.empty()) return Escape(s.public_url + path);
  const std::string& host = s.request_host;
  bool usable = !host.empty() && host.size() <= 255;
  for (char c : host) {
    usable =
        usable && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == ':' || c == '[' || c == ']');
  }
  return Escape((usable ? "http://" + host : std::string()) + s.base_path + path);
}

// The address goes into the link text as it stands, so it must hold no markup characters.
std::string NodeLink(const Settings& s, const std::string& address) {
  return "<a href=\"" + Href(s, "node/" + address) + "\">" + address + "</a>";
}

std::string ChangesHtml(const Settings& s, const std::vector<history::Change>& changes) {
  // No list element at all for no changes, so callers can append the result without a test.
  if (changes.empty()) return "";
  std::string out = "<ul class=\"changes\">";
  for (const history::Change& c : changes) {
    out += "<li>" + c.field + ": <code>" + Text(s, c.old_value) + "</code> to <code>" +
           Text(s, c.new_value) + "</code></li>";
  }
  return out + "</ul>";
}

// A list's day on a page: its date, kept on one line, with its year and
// day as its title.
std::string DateCell(int key) {
  const std::string iso = history::IsoDate(history::YearOf(key), history::DayOfKey(key));
  return "<td class=\"date\"><time datetime=\"" + iso + "\" title=\"" + ListWord(key) + "\">" +
         iso + "</time></td>";
}

// The words of a flags field, split at its commas.
std::vector<std::string> FlagWords(const std::string& flags) {
  std::vector<std::string> words;
  size_t from = 0;
  while (from <= flags.size() && !flags.empty()) {
    const size_t comma = std::min(flags.find(',', from), flags.size());
    if (comma > from) words.push_back(flags.substr(from, comma - from));
    from = comma + 1;
  }
  return words;
}

// What changed in a line, field by field, the old struck out and the new
// marked; a flags field by the flags it lost and gained.
std::string ChangedFields(const Settings& s, const std::vector<history::Change>& changes) {
  std::string out = "<ul class=\"changed\">";
  for (const history::Change& c : changes) {
    out += "<li>" + Text(s, c.field) + ": ";
    if (c.field != "flags") {
      out += "<del>" + Text(s, c.old_value) + "</del> <ins>" + Text(s, c.new_value) + "</ins></li>";
      continue;
    }
    const std::vector<std::string> was = FlagWords(c.old_value), is = FlagWords(c.new_value);
    std::string words;
    for (const std::string& w : is) {
      if (std::find(was.begin(), was.end(), w) == was.end())
        words += " <ins>" + Text(s, w) + "</ins>";
    }
    for (const std::string& w : was) {
      if (std::find(is.begin(), is.end(), w) == is.end()) words += " <del>" + Text(s, w) + "</del>";
    }
    // Only their order changed: the two fields whole.
    if (words.empty())
      words = " <del>" + Text(s, c.old_value) + "</del> <ins>" + Text(s, c.new_value) + "</ins>";
    out += words.substr(1) + "</li>";
  }
  return out + "</ul>";
}

// A gap in the lists held: the two held lists either side of it.
struct Gap {
  int before = 0, after = 0;
};

// The days from the first day of year 1 to a list's day.
int64_t DayCount(int key) {
  const int64_t y = history::YearOf(key) - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + history::DayOfKey(key);
}

// Where the held lists skip one or more lists: two held lists further apart
// than the spacing most held lists keep (a week for a weekly list).
std::vector<Gap> GapsOf(const std::vector<HeldList>& lists) {
  std::map<int64_t, size_t> spacings;
  for (size_t i = 1; i < lists.size(); ++i)
    ++spacings[DayCount(lists[i].key()) - DayCount(lists[i - 1].key())];
  int64_t usual = 0;
  size_t most = 0;
  for (const auto& [spacing, count] : spacings) {
    if (count > most) usual = spacing, most = count;
  }
  std::vector<Gap> gaps;
  for (size_t i = 1; i < lists.size(); ++i) {
    if (DayCount(lists[i].key()) - DayCount(lists[i - 1].key()) > usual)
      gaps.push_back({lists[i - 1].key(), lists[i].key()});
  }
  return gaps;
}

std::string GapText(const Gap& gap) {
  return "No list held between " + history::ListText(gap.before) + " and " +
         history::ListText(gap.after) + ".";
}

// A stretch of the node's timeline as a row: its first and last list, and
// what it was: absent, first listed, listed again, or the fields that
// changed, with its whole line a click away. gaps: those within it.
std::string StretchRow(const Settings& s, const history::Stretch& stretch,
                       const history::Stretch* before, const std::vector<Gap>& gaps) {
  std::string what;
  if (!stretch.held) {
    what = "<span class=\"mark\">absent</span>";
  } else {
    what = !stretch.changes.empty() ? ChangedFields(s, stretch.changes)
           : before == nullptr      ? std::string("<p>first listed</p>")
           : !before->held          ? std::string("<p>listed again</p>")
                                    : std::string("<p>the line rewritten, its fields alike</p>");
    what += "<details><summary>The whole line</summary><code>" + Text(s, stretch.line) +
            "</code></details>";
  }
  for (const Gap& gap : gaps) what += "<p class=\"gap\">" + GapText(gap) + "</p>";
  return "<tr>" + DateCell(stretch.first) + DateCell(stretch.last) + "<td>" + what + "</td></tr>\n";
}

// A node of a list's changes as a row: its address, what befell it, its line.
std::string ChangeRow(const Settings& s, const ChangedNode& node, const char* what) {
  std::string befell = what;
  if (!node.changes.empty()) {
    befell += ":";
    for (const history::Change& c : node.changes) befell += " " + c.field;
  }
  return "<tr><td>" + NodeLink(s, node.address) + "</td><td>" + befell + "</td><td><code>" +
         Text(s, node.line) + "</code>" + ChangesHtml(s, node.changes) + "</td></tr>\n";
}

std::string CountsText(const ListChanges& changes) {
  return std::to_string(changes.added.size()) + " added, " +
         std::to_string(changes.removed.size()) + " removed, " +
         std::to_string(changes.changed.size()) + " changed";
}

// "2020-03-27T00:00:00Z": a list's day, as Atom dates it.
std::string AtomDate(int key) {
  return history::IsoDate(history::YearOf(key), history::DayOfKey(key)) + "T00:00:00Z";
}

// A zone or a net of a feed's path: Z or Z:N, decimal, 0 to 65535.
bool ParseScope(const std::string& text, history::Scope* scope) {
  const size_t colon = text.find(':');
  Address a;
  if (!ParseAddressNumber(text.substr(0, colon), &a.zone)) return false;
  scope->zone = a.zone;
  if (colon == std::string::npos) return true;
  if (!ParseAddressNumber(text.substr(colon + 1), &a.net)) return false;
  scope->net = a.net;
  return true;
}

// The scope's name, its page and its feed: "net 2:5020", "net/2:5020", ...
struct ScopeNames {
  // The page is a path below the base path. The tag goes into the Atom ids, by which feed readers
  // know an entry again, so changing it would make old entries look new.
  std::string name, page, tag;
};
ScopeNames NamesOf(const history::Scope& scope) {
  const std::string z = std::to_string(scope.zone);
  // A negative net stands for the whole zone: zone 2 gives "zone 2" and "zone/2".
  if (scope.net < 0) return {"zone " + z, "zone/" + z, "zone/" + z};
  const std::string n = z + ":" + std::to_string(scope.net);
  return {"net " + n, "net/" + n, "net/" + n};
}

// One entry of a feed: a list's changes within the scope.
std::string FeedEntry(const Settings& s, const ScopeNames& names, const ListChanges& changes) {
  std::string html = "<p>" + CountsText(changes) + " against the list of " +
                     history::ListText(changes.before) + ".</p><ul>";
  size_t shown = 0;
  auto item = [&](const ChangedNode& node, const char* what) {
    if (shown++ >= kFeedNodes) return;
    html += "<li>" + std::string(what) + " <a href=\"" + SiteUrl(s, "node/" + node.address) +
            "\">" + node.address + "</a>: <code>" + Text(s, node.line) + "</code>" +
            ChangesHtml(s, node.changes) + "</li>";
  };
  for (const ChangedNode& n : changes.added) item(n, "added");
  for (const ChangedNode& n : changes.removed) item(n, "removed");
  for (const ChangedNode& n : changes.changed) item(n, "changed");
  html += "</ul>";
  if (shown > kFeedNodes) html += "<p>and " + std::to_string(shown - kFeedNodes) + " more</p>";
  const std::string title = "The " + names.name + " in the list of " +
                            history::ListText(changes.key) + ": " + CountsText(changes);
  return "<entry><id>tag:kelpie-index,2026:history/" + names.tag + "/" + ListWord(changes.key) +
         "</id><title>" + Escape(title) + "</title><updated>" + AtomDate(changes.key) +
         "</updated><link rel=\"alternate\" type=\"text/html\" href=\"" + SiteUrl(s, names.page) +
         "\"/><content type=\"html\">" + Escape(html) + "</content></entry>\n";
}

// The feed of the scope's changes: an entry for each of the latest lists
// (at most kFeedLists looked at) that changed anything in it, at most
// kFeedEntries, the latest first.
std::string FeedXml(const Settings& s, const history::Scope& scope,
                    const std::vector<std::string>& entries, int latest) {
  const ScopeNames names = NamesOf(scope);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<?xml-stylesheet type=\"text/css\" href=\"" +
      Href(s, "feed.css") +
      "\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
      "<id>tag:kelpie-index,2026:history/" +
      names.tag +
      "</id>\n"
      "<title>" +
      Escape("Changes of " + names.name + " in the nodelist") +
      "</title>\n"
      "<updated>" +
      AtomDate(latest) +
      "</updated>\n"
      "<author><name>Kelpie Index</name></author>\n"
      "<link rel=\"self\" type=\"application/atom+xml\" href=\"" +
      SiteUrl(s, "feed/" + names.page.substr(names.page.find('/') + 1) + ".atom") +
      "\"/>\n<link rel=\"alternate\" type=\"text/html\" href=\"" + SiteUrl(s, names.page) +
      "\"/>\n";
  for (const std::string& entry : entries) out += entry;
  return out + "</feed>\n";
}

}  // namespace

Status CheckHistory(const std::string& path) {
  Store store;
  Status status = store.OpenReadOnly(path, kHistoryMilliseconds);
  std::vector<HeldList> lists;
  if (status.ok()) status = store.BeginRead();
  if (status.ok()) status = store.Lists(&lists);
  store.EndRead();
  switch (status.code) {
    case history::kStoreOk:
      return {};
    case kErrFileNotFound:
      return {kExitHistoryMissing, status.message};
    case history::kStoreNotOurs:
      return {kExitHistoryNotOurs, status.message};
    case history::kStoreNewer:
      return {kExitHistoryNewer, status.message};
    default:
      return {kExitHistoryUnreadable, status.message};
  }
}

bool ApiHistory(const Settings& s, const std::string& rest, Answer* answer, Failure* failure) {
  const bool node = rest.compare(0, 5, "node/") == 0;
  if (!node && rest.compare(0, 5, "list/") != 0) {
    *failure = {404, "not_found", "no such API call"};
    return false;
  }
  const std::string word = rest.substr(5);
  Address address;
  if (node && !ParseAddress(word, &address)) {
    *failure = {400, "bad_request", "not an address: ZONE:NET/NODE wanted"};
    return false;
  }
  bool bad_day = false;
  const bool read = ReadHistory(
      s,
      [&](Store& store, const std::vector<HeldList>& lists, const history::Budget& budget) {
        if (node) {
          history::Timeline timeline;
          Status status = history::NodeTimeline(store, lists, address.zone, address.net,
                                                address.node, &timeline, budget);
          if (status.ok()) status = history::TimelineJson(timeline, budget, &answer->body);
          answer->body += "\n";
          return status;
        }
        const int key = history::ListNamed(word, lists);
        bad_day = key < 0;
        if (key <= 0) return Status{history::kStoreNothingHeld, "no list of " + word + " is held"};
        ListChanges changes;
        Status status =
            history::ChangesOfList(store, lists, key, history::Scope(), &changes, budget);
        if (status.ok()) status = history::ListChangesJson(changes, budget, &answer->body);
        answer->body += "\n";
        return status;
      },
      failure);
  if (bad_day) *failure = {400, "bad_request", "not a day: DAY, YEAR-DAY or YEAR-MM-DD wanted"};
  if (!read) return false;
  answer->status = 200;
  answer->content_type = "application/json";
  return true;
}

bool HistoryFeed(const Settings& s, const std::string& rest, Answer* answer, Failure* failure) {
  const std::string suffix = ".atom";
  if (rest.size() <= suffix.size() ||
      rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0) {
    *failure = {404, "not_found", "no such page"};
    return false;
  }
  history::Scope scope;
  if (!ParseScope(rest.substr(0, rest.size() - suffix.size()), &scope)) {
    *failure = {400, "bad_request", "not a feed: ZONE.atom or ZONE:NET.atom wanted"};
    return false;
  }
  const ScopeNames names = NamesOf(scope);
  return ReadHistory(
      s,
      [&](Store& store, const std::vector<HeldList>& lists, const history::Budget& budget) {
        bool held = false;
        Status status = store.HasNodesIn(scope, &held);
        if (!status.ok()) return status;
        if (!held || lists.empty()) {
          return Status{history::kStoreNothingHeld, "no " + names.name + " in any list held"};
        }
        std::vector<std::string> entries;
        size_t written = 0;
        // The first list held has no list before it, and so no changes.
        for (size_t i = lists.size(), looked = 0;
             i > 1 && looked < kFeedLists && entries.size() < kFeedEntries; --i, ++looked) {
          ListChanges changes;
          status =
              history::ChangesOfList(store, lists, lists[i - 1].key(), scope, &changes, budget);
          if (!status.ok()) return status;
          if (changes.Count() != 0) entries.push_back(FeedEntry(s, names, changes));
          written += changes.Count() != 0 ? entries.back().size() : 0;
          if (status = budget.Check(written); !status.ok()) return status;
        }
        // A browser shows Atom as plain text: asked for as a page (HTML taken,
        // Atom not named), the feed goes as XML, which it shows by feed.css.
        const std::string& accept = s.request_accept;
        const bool page = accept.find("text/html") != std::string::npos &&
                          accept.find("application/atom+xml") == std::string::npos;
        *answer = {200,
                   page ? "application/xml; charset=utf-8" : "application/atom+xml; charset=utf-8",
                   FeedXml(s, scope, entries, lists.back().key())};
        answer->vary = "Accept";
        return Status{};
      },
      failure);
}

namespace {

// Why a node has no timeline: the history holds no list, none of its zone,
// or none with the node.
std::string NoTimeline(size_t lists, bool zone_held, uint16_t zone) {
  if (lists == 0) return "The history holds no list yet.";
  if (!zone_held) return "The lists the history holds have no zone " + std::to_string(zone) + ".";
  return "No list held has this node.";
}

// The stretches shown, newest first, with the gaps of the held lists: a
// gap within a stretch in its row, one between two stretches as a row of
// its own.
std::string TimelineRows(const Settings& s, const std::vector<history::Stretch>& all, size_t from,
                         const std::vector<Gap>& gaps) {
  std::string rows;
  for (size_t i = all.size(); i-- > from;) {
    const history::Stretch& stretch = all[i];
    std::vector<Gap> within;
    for (const Gap& gap : gaps) {
      if (gap.before >= stretch.first && gap.after <= stretch.last) within.push_back(gap);
    }
    // The stretch before, none for the first that held the node (before
    // it lies at most its absence from the first lists).
    const history::Stretch* before = i > 0 ? &all[i - 1] : nullptr;
    if (i == 1 && !all[0].held) before = nullptr;
    rows += StretchRow(s, stretch, before, within);
    for (const Gap& gap : gaps) {
      if (i > 0 && gap.before == all[i - 1].last && gap.after == stretch.first) {
        rows += "<tr class=\"gap\"><td colspan=\"3\">" + GapText(gap) + "</td></tr>\n";
      }
    }
  }
  return rows;
}

}  // namespace

std::string FeedLink(const Settings& s, const std::string& scope) {
  if (s.history_path.empty()) return "";
  const std::string what = (scope.find(':') == std::string::npos ? "zone " : "net ") + scope;
  return "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"" +
         Escape("Changes of " + what) + "\" href=\"" + Href(s, "feed/" + scope + ".atom") + "\">";
}

std::string NodeHistoryHtml(const Settings& s, uint16_t zone, uint16_t net, uint16_t node) {
  if (s.history_path.empty()) return "";
  const std::string address = FormatAddress(zone, net, node);
  std::string out = "<section id=\"history\"><h2>History</h2>\n";
  history::Timeline timeline;
  std::vector<HeldList> held;
  bool zone_held = false;
  Failure failure{};
  if (!ReadHistory(
          s,
          [&](Store& store, const std::vector<HeldList>& lists, const history::Budget& budget) {
            held = lists;
            const Status status =
                history::NodeTimeline(store, lists, zone, net, node, &timeline, budget);
            if (status.code != history::kStoreNothingHeld) return status;
            history::Scope scope;
            scope.zone = zone;
            const Status asked = store.HasNodesIn(scope, &zone_held);
            return asked.ok() ? status : asked;
          },
          &failure)) {
    return out + "<p id=\"no-history\">" +
           (failure.status == 404 ? NoTimeline(held.size(), zone_held, zone)
                                  : "The history cannot be read now.") +
           "</p></section>\n";
  }
  const std::vector<history::Stretch>& all = timeline.stretches;
  // A node no longer listed: the last list that had it.
  if (!all.empty() && !all.back().held) {
    for (size_t i = all.size(); i-- > 0;) {
      if (!all[i].held) continue;
      out += "<p id=\"last-seen\">Last seen in the list of " + history::ListText(all[i].last) +
             "; not in the lists since.</p>\n";
      break;
    }
  }
  const size_t from = all.size() > kPageStretches ? all.size() - kPageStretches : 0;
  out +=
      "<div class=\"scroll\"><table id=\"timeline\"><thead><tr><th>From</th><th>To</th>"
      "<th>Line</th></tr></thead><tbody>\n" +
      TimelineRows(s, all, from, GapsOf(held)) + "</tbody></table></div>\n";
  if (from > 0) {
    out += "<p id=\"earlier\">" + std::to_string(from) +
           " earlier stretches are not shown here.</p>\n";
  }
  return out + "<p><a href=\"" + Href(s, "api/history/node/" + address) +
         "\">The whole timeline as JSON</a></p></section>\n";
}

std::string LatestChangesHtml(const Settings& s) {
  if (s.history_path.empty()) return "";
  std::string out = "<section id=\"latest\"><h2>Changed in the latest list";
  ListChanges changes;
  Failure failure{};
  if (!ReadHistory(
          s,
          [&](Store& store, const std::vector<HeldList>& lists, const history::Budget& budget) {
            if (lists.empty()) return Status{history::kStoreNothingHeld, ""};
            return history::ChangesOfList(store, lists, lists.back().key(), history::Scope(),
                                          &changes, budget);
          },
          &failure)) {
    return out + "</h2>\n<p id=\"no-history\">" +
           (failure.status == 404 ? "The history holds no list yet."
                                  : "The history cannot be read now.") +
           "</p></section>\n";
  }
  out += " <span>" + history::ListText(changes.key) +
         (changes.before != 0 ? ", against " + history::ListText(changes.before)
                              : std::string(", the first list held")) +
         "</span></h2>\n<p id=\"counts\">" + CountsText(changes) + ".</p>\n";
  size_t left = 0;
  std::string rows;
  auto kind = [&](const std::vector<ChangedNode>& nodes, const char* what) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i < kLatestNodes) rows += ChangeRow(s, nodes[i], what);
    }
    if (nodes.size() > kLatestNodes) left += nodes.size() - kLatestNodes;
  };
  kind(changes.added, "added");
  kind(changes.removed, "removed");
  kind(changes.changed, "changed");
  if (!rows.empty()) {
    out +=
        "<div class=\"scroll\"><table id=\"changes\"><thead><tr><th>Node</th><th>Change</th>"
        "<th>Line</th></tr></thead><tbody>\n" +
        rows + "</tbody></table></div>\n";
  }
  const std::string all =
      "<a href=\"" + Href(s, "api/history/list/" + ListWord(changes.key)) + "\">";
  out += left > 0 ? "<p id=\"more-changes\">and " + std::to_string(left) +
                        " more, not shown here: " + all + "every change as JSON</a></p>\n"
                  : "<p>" + all + "The changes as JSON</a></p>\n";
  return out + "</section>\n";
}

}  // namespace kelpie::web
