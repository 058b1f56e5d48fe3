// kelpieweb's answers: the JSON API and the pages, each read from the index
// opened for that request.
#include "web/answer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "format/address.h"
#include "format/bytes.h"
#include "format/config_layout.h"
#include "format/index_layout.h"
#include "index/index.h"
#include "index/location.h"
#include "platform/read_only_platform.h"
#include "run/end.h"
#include "nodes/command.h"
#include "nodes/export.h"
#include "nodes/flag_meaning.h"
#include "nodes/index_view.h"
#include "nodes/json.h"
#include "nodes/query.h"
#include "nodes/userlist.h"
#include "nodes/line_check.h"
#include "web/history_answer.h"

namespace kelpie::web {

using view::Charset;
using view::FoundNode;
using view::IndexView;
using view::Json;
namespace nodeline = kelpie::nodeline;

namespace {

// The platform of one request: read-only, and what the reading code would
// tell standard error is kept for the answer instead.
class RequestPlatform : public ReadOnlyPlatform {
 public:
  explicit RequestPlatform(Platform& inner) : ReadOnlyPlatform(inner) {}
  void WriteErrorLine(const std::string& line) override { last_error_ = line; }
  int WriteConsole(const void*, size_t) override { return kOk; }
  const std::string& last_error() const { return last_error_; }

 private:
  std::string last_error_;
};

Answer JsonAnswer(int status, const Json& j) { return {status, "application/json", j.Line()}; }

Answer JsonFailure(const Failure& failure) {
  Json j;
  j.Open('{').Key("error").String(failure.code).Key("message").String(failure.message).Close('}');
  return JsonAnswer(failure.status, j);
}

// The query's value of key ("" when not given), in *value; a failure when
// it is longer than kMaxQuery.
bool QueryValue(const std::multimap<std::string, std::string>& query, const std::string& key,
                std::string* value, Failure* failure) {
  auto found = query.find(key);
  *value = found == query.end() ? "" : found->second;
  if (value->size() > kMaxQuery) {
    *failure = {400, "bad_request",
                key + " is longer than " + std::to_string(kMaxQuery) + " characters"};
    return false;
  }
  return true;
}

// page=N, from 1; 1 when not given.
bool PageOf(const std::multimap<std::string, std::string>& query, int64_t* page,
            Failure* failure) {
  std::string text;
  if (!QueryValue(query, "page", &text, failure)) return false;
  *page = 1;
  if (text.empty()) return true;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 1000000) {
      *failure = {400, "bad_request", "page is a number from 1"};
      return false;
    }
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 1000000) {
    *failure = {400, "bad_request", "page is a number from 1"};
    return false;
  }
  *page = value;
  return true;
}

// What one answer knows of the lists it reads: whether one changed after
// the index, and then whether everything it shows is shown right. A body
// tells it what it shows; the first thing that cannot be shown right is
// kept, and the answer is then a 503 instead.
class Trust {
 public:
  Trust(Platform& host, IndexView* index, view::ListingCache* cache) : host_(host), index_(index), cache_(cache) {
    if (index_ == nullptr) return;
    changed_ = index_->ChangedNodelist();
    stamps_ = view::StampsOf(*index_);
    if (!changed_.empty()) Settled();
  }
  bool changed() const { return !changed_.empty(); }
  // The nodes the answer shows.
  void Nodes(const std::vector<view::ListedNode>& nodes) {
    if (!changed() || !problem_.empty() || nodes.empty()) return;
    view::Address wrong;
    if (!Check().AllShown(*index_, nodes, &wrong)) {
      Fail("the entry of " + view::FormatAddress(wrong.zone, wrong.net, wrong.node) +
           " no longer points at its line");
    }
  }
  // The nets of a zone the answer shows, by their header lines.
  void Nets(uint16_t zone, const std::vector<view::NetInfo>& nets) {
    if (!changed() || !problem_.empty()) return;
    for (const view::NetInfo& net : nets) {
      if (!Check().HeadersHold(*index_, zone, net.number)) {
        return Fail("the header of net " + std::to_string(zone) + ":" + std::to_string(net.number) +
                    " no longer stands where the index says");
      }
    }
  }
  // An answer of everything the index holds, which is not checked line by
  // line: not given from a list that changed.
  void Whole() {
    if (changed() && problem_.empty()) Fail("a download is not checked line by line");
  }
  // The answer lists what the index holds (a search, a net, a zone, or
  // nothing found): that nothing is missing cannot be shown.
  void Listing() { listing_ = true; }
  bool listing() const { return listing_; }
  // After the body: the lists must still be the ones it read.
  void Unmoved() {
    if (index_ != nullptr && problem_.empty() && view::StampsOf(*index_) != stamps_) {
      Fail("a nodelist was written while the answer was read");
    }
  }
  // What the operator is told, or "" when everything shown is right.
  const std::string& problem() const { return problem_; }

 private:
  // A list written moments ago may still be being written under the same
  // stamp (the host stamps writes at its clock's tick): nothing read from
  // it can be shown right until it has settled.
  void Settled() {
    const int64_t now = host_.Now();
    for (const FileStamp& stamp : stamps_) {
      if (stamp.change_time > now - kSettle) return Fail("a nodelist is being written");
    }
  }
  void Fail(const std::string& what) {
    problem_ = std::string(host_.profile().program_name) + ": " +
               (changed_.empty() ? "" : "nodelist " + changed_ + " changed after the index was compiled, and ") +
               what + ": that answer was not given (503); run kelpie to compile the index again";
  }
  const view::LineCheck& Check() {
    if (!check_) check_ = std::make_unique<view::LineCheck>(*index_, cache_);
    return *check_;
  }

  static constexpr int64_t kSettle = 100 * 1000000;  // 100 ms
  Platform& host_;
  IndexView* index_;
  view::ListingCache* cache_;
  std::string changed_;
  std::vector<FileStamp> stamps_;
  std::unique_ptr<view::LineCheck> check_;
  std::string problem_;
  bool listing_ = false;
};

// What a visitor is told of an answer that cannot be shown right.
const char kNotShown[] =
    "This cannot be shown now: the nodelist changed after the index was compiled. "
    "Please try again later.";
// What a page from a list that changed after the index says, above all
// else: that what it shows was checked, or that a listing may miss nodes.
const char kCheckedNotice[] =
    "<p class=\"notice\" id=\"list-changed\">The nodelist changed after the index was compiled; "
    "what is shown here was checked against it.</p>\n";
const char kListingNotice[] =
    "<p class=\"notice\" id=\"list-changed\">The nodelist changed after the index was compiled: "
    "what is shown here was checked against it, but nodes it gained or moved may be missing "
    "until the index is compiled again.</p>\n";

// An answer from a list that changed after the index, with its notice: on
// a page above its main text, in JSON as list_changed_after_index.
Answer Noticed(Answer answer, const Trust& trust, bool json) {
  if (json) {
    const size_t close = answer.body.rfind('}');
    if (close != std::string::npos) answer.body.insert(close, ",\"list_changed_after_index\":true");
    return answer;
  }
  const size_t main = answer.body.find("<main>\n");
  if (main != std::string::npos) {
    answer.body.insert(main + 7, trust.listing() ? kListingNotice : kCheckedNotice);
  }
  return answer;
}

// Opens the index for one request and hands it to answer; the index and
// the nodelists it names are closed when the answer is made. A missing or
// damaged index, or a nodelist it names that is gone (with hold_lists),
// gives a failure instead. With hold_lists, the lists are opened with the
// index, and every stamp an answer is judged by is of those open files.
using IndexBody = std::function<Answer(IndexView&, Trust&)>;
Answer WithIndex(Platform& host, const Settings& settings, bool hold_lists, bool json,
                 const IndexBody& body,
                 const std::function<Answer(const Failure&)>& fail_page) {
  RequestPlatform guard(host);
  auto run = std::make_unique<view::ViewRun>(guard);
  auto failed = [&](const Failure& failure) {
    return json ? JsonFailure(failure) : fail_page(failure);
  };
  // The index's place on this host, once known.
  std::string name;
  // The operator is told the error line on standard error; the answer
  // names the index as NLINDEX.SL2, never by its place on this host, and
  // without the program's name in front.
  auto reported = [&]() {
    std::string line = guard.last_error();
    if (!line.empty()) host.WriteErrorLine(line);
    if (name.empty()) {
      return std::string(kIndexName) + " cannot be found: " + kConfigName + " cannot be read";
    }
    const std::string front = std::string(host.profile().program_name) + ": ";
    if (line.compare(0, front.size(), front) == 0) line.erase(0, front.size());
    for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at)) {
      line.replace(at, name.size(), kIndexName);
      at += std::char_traits<char>::length(kIndexName);
    }
    return line.empty() ? std::string("the index cannot be read") : line;
  };
  try {
    name = settings.index_path;
    if (name.empty()) {
      if (!FindIndex(*run, run->index)) {
        return failed({503, "index_unavailable",
                       std::string(kIndexName) + " not found, neither here nor through RIVUV and " +
                           kConfigName});
      }
      name = run->index.IndexDir + kIndexName;
    }
    IndexView index(*run);
    index.Open(name);
    if (!index.layout().usable) {
      return failed({503, "index_unavailable",
                     "the index is damaged: " + index.layout().problems.back()});
    }
    if (hold_lists) {
      const std::vector<std::string> missing = index.HoldNodelists();
      if (!missing.empty()) {
        return failed({503, "index_out_of_date",
                       "the index is out of date: it names nodelist " + missing.front() +
                           ", which is gone"});
      }
    }
    // Its entries point into the bytes each nodelist had when it was
    // compiled: for a list that changed since, what the answer shows is
    // checked against the list as it is now.
    Trust trust(host, hold_lists ? &index : nullptr, settings.listings);
    Answer answer = body(index, trust);
    trust.Unmoved();
    if (!trust.problem().empty()) {
      host.WriteErrorLine(trust.problem());
      return failed({503, "list_changed", kNotShown});
    }
    return trust.changed() ? Noticed(std::move(answer), trust, json) : answer;
  } catch (const RunEnd&) {
    return failed({503, "index_unavailable", reported()});
  }
}

// --- Text for pages

// A path of the site as a link: the base path, then path (no leading '/').
std::string Href(const Settings& s, const std::string& path) { return Escape(s.base_path + path); }

std::string NodeLink(const Settings& s, uint16_t zone, uint16_t net, uint16_t node) {
  const std::string a = view::FormatAddress(zone, net, node);
  return "<a href=\"" + Href(s, "node/" + a) + "\">" + Escape(a) + "</a>";
}

// The page around main; date, the list's date as the header shows it
// (empty when the index could not be read).
std::string Page(const Settings& s, const std::string& title, const std::string& search,
                 const std::string& main, const std::string& date) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"color-scheme\" content=\"light dark\">"
         "<title>" + Escape(title) + "</title><link rel=\"stylesheet\" href=\"" + Href(s, "style.css") +
         "\"><link rel=\"icon\" type=\"image/svg+xml\" href=\"" + Href(s, "favicon.svg") + "\">"
         "<script src=\"" + Href(s, "app.js") + "\" defer></script></head><body>\n"
         "<header><a class=\"home\" href=\"" + Href(s, "") + "\">Nodelist</a>"
         "<form action=\"" + Href(s, "search") + "\" method=\"get\" role=\"search\">"
         "<input type=\"search\" name=\"q\" id=\"q\" maxlength=\"100\" value=\"" + Escape(search) +
         "\" placeholder=\"2:292/854, 2:292, a sysop name or any text\" aria-label=\"Address, sysop or text\">"
         "<button type=\"submit\">Search</button></form>" +
         (date.empty() ? "" : "<p class=\"list\" id=\"list-date\">" + date + "</p>") +
         "</header>\n<main>\n" + main + "</main></body></html>\n";
}

Answer HtmlAnswer(const Settings& s, int status, const std::string& title, const std::string& search,
                  const std::string& main, const std::string& date = "") {
  return {status, "text/html; charset=utf-8", Page(s, title, search, main, date)};
}

// more: what the page shows after the error.
Answer HtmlFailure(const Settings& s, const Failure& failure, const std::string& search,
                   const std::string& date = "", const std::string& more = "") {
  return HtmlAnswer(s, failure.status, "Error", search,
                    "<h1>" + std::string(failure.status == 404 ? "Not found" : "Error") +
                        "</h1>\n<p class=\"error\" id=\"error\">" + Escape(failure.message) +
                        "</p>\n" + more, date);
}

// The date of each list the index names, from its first line: "FidoNet
// nodelist of Friday, May 2, 2014, day 122"; lists of one date said once.
std::string ListDate(IndexView& index, Charset charset) {
  view::Lookup lookup(index);
  std::vector<std::string> seen;
  for (int k = 1; k <= index.nodelist_count(); ++k) {
    if (index.Nodelist(k).cleared()) continue;
    const nodeline::ListHead& head = lookup.Head(k);
    if (head.name.empty()) continue;
    std::string name = head.name;
    const size_t word = name.rfind(" Nodelist");
    if (word != std::string::npos && word + 9 == name.size()) name[word + 1] = 'n';
    const std::string text = name + " of " + head.date_text +
                             (head.day >= 0 ? ", day " + std::to_string(head.day) : "");
    if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
  }
  std::string out;
  for (const std::string& text : seen) out += (out.empty() ? "" : "; ") + Html(charset, text);
  return out;
}

// A table of nodes: their fields, how they are reached, and a mark for a
// line the index leaves out.
std::string NodeTable(const Settings& s, const std::vector<view::ListedNode>& nodes) {
  const Charset charset = s.charset;
  std::string out =
      "<div class=\"scroll\"><table id=\"nodes\"><thead><tr><th>Address</th><th>System</th>"
      "<th>Location</th><th>Sysop</th><th>Phone</th><th>Speed</th><th>Flags</th><th>Role</th>"
      "<th>Internet</th></tr></thead><tbody>\n";
  for (const view::ListedNode& node : nodes) {
    const view::Entry& e = node.found.entry;
    const view::RestFields f = view::SplitRest(node.found.rest);
    std::string role = nodeline::RoleName(node.line.role);
    if (!node.in_index) role += " (" + (node.line.listed_as.empty() ? "" : node.line.listed_as + ": ") + "not in the index)";
    std::string reach;
    for (const std::string& text : view::ServiceTexts(view::FlagsOf(node))) reach += (reach.empty() ? "" : "; ") + text;
    out += "<tr><td>" + NodeLink(s, e.zone, e.net, e.node) + "</td><td>" +
           Html(charset, f.system) + "</td><td>" + Html(charset, f.location) + "</td><td>" +
           Html(charset, f.sysop) + "</td><td>" + Html(charset, f.phone) + "</td><td>" +
           Html(charset, f.speed) + "</td><td>" + Html(charset, f.flags) + "</td><td>" +
           Html(charset, role) + "</td><td>" + Html(charset, reach) + "</td></tr>\n";
  }
  return out + "</tbody></table></div>\n";
}

std::string NextLink(const std::string& base, int64_t page, bool more) {
  if (!more) return "";
  return "<p class=\"next\"><a id=\"next\" rel=\"next\" href=\"" + Escape(base) + "page=" +
         std::to_string(page + 1) + "\">Next " + std::to_string(kPageSize) + "</a></p>\n";
}

// The day number of a nodelist's extension: its digits, or "" when it has
// none (a name without a number).
std::string DayNumber(const std::string& extension) {
  if (extension.empty()) return "";
  for (char c : extension) {
    if (c < '0' || c > '9') return "";
  }
  return extension;
}

std::string SummaryHtml(IndexView& index, Charset charset) {
  const view::Layout& layout = index.layout();
  std::string out = "<section id=\"summary\"><h2>The index</h2>\n<p>" +
                    std::to_string(layout.node_count) + " nodes by address, " +
                    std::to_string(layout.name_count) + " by sysop name.</p>\n"
                    "<div class=\"scroll\"><table><thead><tr><th>Nodelist</th><th>Day</th>"
                    "<th>Highest zone</th><th>State</th></tr></thead><tbody>\n";
  for (const view::SummaryNodelist& nodelist : view::SummaryOf(index).nodelists) {
    const TableEntryFields& entry = nodelist.entry;
    if (entry.cleared()) continue;
    out += "<tr><td>" + Html(charset, entry.file()) + "</td><td>" + Html(charset, DayNumber(entry.extension)) +
           "</td><td>" + std::to_string(entry.highest_zone) + "</td><td>" +
           (!nodelist.present ? "missing" : nodelist.changed ? "present, changed after the index" : "present") +
           "</td></tr>\n";
  }
  return out + "</tbody></table></div></section>\n";
}

std::string ZonesHtml(const Settings& s, IndexView& index) {
  std::string out = "<section id=\"zones\"><h2>Zones</h2>\n<ul class=\"browse\">\n";
  for (const view::Count& zone : view::ListZones(index)) {
    const std::string z = std::to_string(zone.number);
    out += "<li><a href=\"" + Href(s, "zone/" + z) + "\">Zone " + z + "</a> <span>" +
           std::to_string(zone.entries) + " nodes</span></li>\n";
  }
  return out + "</ul></section>\n";
}


// --- The API: each call a query of the lookup layer, written by its one
// JSON writer.

// The query answered from the index, a page of it; a 404 when nothing
// answers it on the first page (but for a sysop or text search, whose
// empty answer is an answer).
// findable false: a search whose text the list's charset cannot write,
// which finds nothing.
Answer ApiQuery(Platform& host, const Settings& s, view::Query query, int64_t page,
                bool findable = true) {
  return WithIndex(host, s, true, true, [&](IndexView& index, Trust& trust) {
    // A listing kept by a stamp the list had moments ago may be of other
    // bytes than the list now holds under it: not used for a changed list.
    view::Lookup lookup(index, trust.changed() ? nullptr : s.listings);
    std::string message;
    if (!view::ResolveZone(lookup, std::nullopt, &query, &message)) {
      return JsonFailure({400, "bad_request", message});
    }
    const view::Result result =
        findable ? view::Answer(lookup, query, page, kPageSize) : view::Result();
    trust.Nodes(result.nodes);
    trust.Nets(query.address.zone, result.nets);
    if (query.kind != view::QueryKind::kAddress || result.Empty()) trust.Listing();
    const bool search = query.kind == view::QueryKind::kSysop || query.kind == view::QueryKind::kText;
    if (result.Empty() && page == 1 && !search) {
      const char* what[] = {"no node ", "no net ", "no zone ", "no region "};
      return JsonFailure({404, "not_found", what[static_cast<int>(query.kind)] + view::QueryText(query)});
    }
    Json j(s.charset);
    view::AnswerJson(j, lookup, query, result, true);
    return JsonAnswer(200, j);
  }, nullptr);
}

// An address of the kind wanted, or a 400 in *failure.
bool AddressOf(const std::string& text, view::QueryKind kind, const char* wanted, view::Query* query,
               Failure* failure) {
  std::string message;
  const bool ok = kind == view::QueryKind::kRegion ? view::ParseRegionQuery(text, query, &message)
                                                   : view::ParseAddressQuery(text, query, &message);
  if (ok && query->kind == kind) return true;
  *failure = {400, "bad_request", wanted};
  return false;
}

Answer ApiAddressed(Platform& host, const Settings& s, const std::string& text, view::QueryKind kind,
                    const char* wanted, int64_t page) {
  view::Query query;
  Failure failure;
  if (!AddressOf(text, kind, wanted, &query, &failure)) return JsonFailure(failure);
  return ApiQuery(host, s, query, page);
}

Answer ApiSearch(Platform& host, const Settings& s, view::QueryKind kind, const std::string& text,
                 int64_t page) {
  const bool sysop = kind == view::QueryKind::kSysop;
  if (text.empty()) return JsonFailure({400, "bad_request", sysop ? "prefix=NAME wanted" : "q=TEXT wanted"});
  if (sysop && text.find(',') != std::string::npos) {
    return JsonFailure({400, "bad_request", "a sysop name holds no comma"});
  }
  // The text comes as UTF-8; the list's names are in its charset. One
  // that the charset cannot write finds nothing.
  view::Query query;
  query.kind = kind;
  const bool writable = view::FromUtf8(s.charset, text, &query.text);
  return ApiQuery(host, s, query, page, writable);
}

Answer ApiSummary(Platform& host, const Settings& s) {
  return WithIndex(host, s, false, true, [&](IndexView& index, Trust&) {
    Json j(s.charset);
    view::SummaryJson(j, index, kIndexName);
    return JsonAnswer(200, j);
  }, nullptr);
}

Answer ApiZones(Platform& host, const Settings& s) {
  return WithIndex(host, s, false, true, [&](IndexView& index, Trust&) {
    Json j(s.charset);
    j.Open('{').Key("zones").Open('[');
    for (const view::Count& zone : view::ListZones(index)) {
      j.Open('{').Key("zone").Number(zone.number).Key("nodes").Number(zone.entries).Close('}');
    }
    j.Close(']').Close('}');
    return JsonAnswer(200, j);
  }, nullptr);
}

// --- Downloads

// Links to the exports of the whole index (scope ""), a zone ("2") or a
// net ("2:5020").
std::string DownloadsHtml(const Settings& s, const std::string& scope) {
  const std::string tail = scope.empty() ? "" : "/" + scope;
  std::string out = "<section id=\"downloads\"><h2>Downloads</h2>\n<ul>\n";
  if (scope.empty()) {
    out += "<li><a href=\"" + Href(s, "download/FIDOUSER.LST") + "\">FIDOUSER.LST</a>, the user list "
           "of a mail editor</li>\n";
  }
  for (const view::ExportFormat& format : view::kExportFormats) {
    out += "<li><a href=\"" + Href(s, std::string("download/") + format.name + tail) + "\">" + format.link +
           "</a>" + format.link_note + "</li>\n";
  }
  return out + "</ul></section>\n";
}

// The charset's name for a Content-Type.
std::string CharsetLabel(Charset charset) {
  switch (charset) {
    case Charset::kCp866: return "IBM866";
    case Charset::kLatin1: return "ISO-8859-1";
    default: return "IBM437";
  }
}

// /download/FIDOUSER.LST, made as kelpieview --userlist makes it, and
// /download/KIND[/ZONE | /ZONE:NET], kelpieview's --export KIND.
Answer Download(Platform& host, const Settings& s, const std::string& rest) {
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, ""); };
  if (rest == "FIDOUSER.LST") {
    return WithIndex(host, s, true, false, [&](IndexView& index, Trust& trust) {
      trust.Whole();
      if (!trust.problem().empty()) return Answer();
      return Answer{200, "text/plain; charset=" + CharsetLabel(s.charset), view::UserListText(index, s.charset)};
    }, fail);
  }
  const size_t slash = rest.find('/');
  const view::ExportFormat* format = view::FindExportFormat(rest.substr(0, slash));
  if (format == nullptr) return HtmlFailure(s, {404, "", "no such download"}, "");
  view::ExportScope scope;
  if (slash != std::string::npos) {
    view::Query query;
    std::string message;
    if (!view::ParseAddressQuery(rest.substr(slash + 1), &query, &message) || !query.zone_given ||
        !query.domain.empty() || (query.kind != view::QueryKind::kZone && query.kind != view::QueryKind::kNet)) {
      return HtmlFailure(s, {400, "", "not a zone or a net: ZONE or ZONE:NET wanted"}, "");
    }
    scope = {false, query.kind == view::QueryKind::kNet, query.address.zone, query.address.net};
  }
  return WithIndex(host, s, true, false, [&](IndexView& index, Trust& trust) {
    if (!scope.whole) {
      const std::vector<view::Count> nets = view::ListNets(index, scope.zone);
      const bool known = scope.net_given ? std::any_of(nets.begin(), nets.end(), [&](const view::Count& net) {
        return net.number == scope.net;
      }) : !nets.empty();
      if (!known) return HtmlFailure(s, {404, "", "no such zone or net"}, "", ListDate(index, s.charset));
    }
    trust.Whole();
    if (!trust.problem().empty()) return Answer();
    view::Lookup lookup(index);
    std::string body;
    view::Export(lookup, *format, scope, "fidonet", s.charset, [&](const std::string& text) { body += text; });
    return Answer{200, format->content_type + (format->charset_in_type ? "; charset=" + CharsetLabel(s.charset) : ""),
                  body};
  }, fail);
}

// --- The pages

Answer HomePage(Platform& host, const Settings& s) {
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, ""); };
  return WithIndex(host, s, false, false, [&](IndexView& index, Trust&) {
    return HtmlAnswer(s, 200, "Nodelist", "",
                      "<h1>Nodelist</h1>\n<p>Search by address (2:292/854), by net (2:292), by "
                      "the start of a sysop's name, or for any text of a node's system, "
                      "location, sysop or phone.</p>\n" +
                          LatestChangesHtml(s) + ZonesHtml(s, index) + DownloadsHtml(s, "") + SummaryHtml(index, s.charset),
                      ListDate(index, s.charset));
  }, fail);
}

// The system field of a header line (a Region line's "Sweden"), or "".
std::string HeaderSystem(view::Lookup& lookup, uint16_t zone, uint16_t net) {
  const std::vector<view::ListedNode> nodes = lookup.Address({zone, net, 0});
  return nodes.empty() ? "" : view::SplitRest(nodes.front().found.rest).system;
}

// A zone's nets grouped by their region, each region headed by its number
// and its Region line's system field; only region's when given.
std::string NetsHtml(const Settings& s, view::Lookup& lookup, uint16_t zone,
                     const std::vector<view::NetInfo>& nets, std::optional<uint16_t> only) {
  const std::string z = std::to_string(zone);
  std::map<int, std::vector<const view::NetInfo*>> by_region;  // -1: under the zone
  for (const view::NetInfo& net : nets) {
    const int region = net.role == nodeline::Role::kRegion ? net.number : net.region ? *net.region : -1;
    if (!only || region == *only) by_region[region].push_back(&net);
  }
  std::string out;
  for (const auto& [region, members] : by_region) {
    int64_t count = 0;
    for (const view::NetInfo* net : members) count += net->entries;
    const std::string r = std::to_string(region);
    const std::string counts = " <span>" + std::to_string(members.size()) + " nets, " +
                               std::to_string(count) + " nodes</span>";
    if (region < 0) {
      out += "<section><h2>Under the zone" + counts + "</h2>\n";
    } else {
      out += "<section id=\"region-" + r + "\"><h2><a href=\"" + Href(s, "region/" + z + ":" + r) +
             "\">Region " + r + " " + Html(s.charset, HeaderSystem(lookup, zone, region)) + "</a>" +
             counts + "</h2>\n";
    }
    out += "<ul class=\"browse\">\n";
    for (const view::NetInfo* net : members) {
      const std::string n = z + ":" + std::to_string(net->number);
      out += "<li><a href=\"" + Href(s, "net/" + n) + "\">" + n + "</a> <span>" +
             std::to_string(net->entries) + " nodes</span></li>\n";
    }
    out += "</ul></section>\n";
  }
  return out;
}

// A zone's page (/zone/2), or a region's (/region/2:20): its nets by region.
Answer ZonePage(Platform& host, const Settings& s, const std::string& text, bool region) {
  view::Query query;
  std::string message;
  const bool parsed = region ? view::ParseRegionQuery(text, &query, &message)
                             : view::ParseAddressQuery(text, &query, &message);
  if (!parsed || query.kind != (region ? view::QueryKind::kRegion : view::QueryKind::kZone)) {
    return HtmlFailure(s, {400, "", region ? "not a region: ZONE:REGION wanted" : "not a zone number"}, "");
  }
  const uint16_t zone = query.address.zone;
  const std::string z = std::to_string(zone);
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, ""); };
  return WithIndex(host, s, true, false, [&](IndexView& index, Trust& trust) {
    view::Lookup lookup(index);
    const std::string date = ListDate(index, s.charset);
    const std::string title = region ? "Region " + view::QueryText(query) : "Zone " + z;
    const std::vector<view::NetInfo> infos = lookup.Nets(zone);
    trust.Nets(zone, infos);
    trust.Listing();
    const std::string nets = NetsHtml(s, lookup, zone, infos,
                                      region ? std::optional<uint16_t>(query.address.net) : std::nullopt);
    if (nets.empty()) return HtmlFailure(s, {404, "", "no " + title}, "", date);
    const std::string up = region ? "<p><a href=\"" + Href(s, "zone/" + z) + "\">Zone " + z + "</a></p>\n" : "";
    return HtmlAnswer(s, 200, title, "", "<h1>" + title + "</h1>\n" + up + nets + (region ? "" : DownloadsHtml(s, z)), date);
  }, fail);
}

// The hubs of a net's listing, each with the nodes under it.
std::string HubsHtml(const Settings& s, const std::vector<view::ListedNode>& listing) {
  std::vector<std::pair<const view::ListedNode*, int>> hubs;
  std::map<std::tuple<uint16_t, uint16_t, uint16_t>, size_t> at;
  for (const view::ListedNode& node : listing) {
    const view::Entry& e = node.found.entry;
    if (node.line.role != nodeline::Role::kHub) continue;
    at[{e.zone, e.net, e.node}] = hubs.size();
    hubs.push_back({&node, 0});
  }
  // The listing is in node order: a node may come before its hub.
  for (const view::ListedNode& node : listing) {
    if (node.line.role != nodeline::Role::kHub && node.hub) {
      auto found = at.find({node.hub->zone, node.hub->net, node.hub->node});
      if (found != at.end()) ++hubs[found->second].second;
    }
  }
  if (hubs.empty()) return "";
  std::string out = "<section id=\"hubs\"><h2>Hubs</h2>\n<ul class=\"browse\">\n";
  for (const auto& [hub, count] : hubs) {
    const view::Entry& e = hub->found.entry;
    out += "<li>" + NodeLink(s, e.zone, e.net, e.node) + " " +
           Html(s.charset, view::SplitRest(hub->found.rest).system) + " <span>" +
           std::to_string(count) + " nodes</span></li>\n";
  }
  return out + "</ul></section>\n";
}

Answer NetPage(Platform& host, const Settings& s, const view::Address& a, int64_t page,
               const std::string& search) {
  const std::string n = std::to_string(a.zone) + ":" + std::to_string(a.net);
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, search); };
  return WithIndex(host, s, true, false, [&](IndexView& index, Trust& trust) {
    view::Lookup lookup(index);
    view::Query query;
    query.kind = view::QueryKind::kNet;
    query.address = a;
    const view::Result result = view::Answer(lookup, query, page, kPageSize);
    const std::vector<view::ListedNode> listing = page == 1 ? lookup.Net(a.zone, a.net) : std::vector<view::ListedNode>();
    trust.Nodes(result.nodes);
    trust.Nodes(listing);
    trust.Listing();
    const std::string date = ListDate(index, s.charset);
    if (result.Empty() && page == 1) return HtmlFailure(s, {404, "", "no net " + n}, search, date);
    const std::string base = s.base_path + (search.empty() ? "net/" + n + "?" : "search?q=" + UrlEncode(search) + "&");
    return HtmlAnswer(s, 200, "Net " + n, search,
                      "<h1>Net " + n + "</h1>\n" +
                          (search.empty() ? "" : "<p id=\"understood\">Read as a net.</p>\n") + "<p><a href=\"" + Href(s, "zone/" + std::to_string(a.zone)) +
                          "\">Zone " + std::to_string(a.zone) + "</a></p>\n" +
                          (page == 1 ? HubsHtml(s, listing) : "") +
                          NodeTable(s, result.nodes) + NextLink(base, page, result.more) + DownloadsHtml(s, n), date);
  }, fail);
}

std::string Row(const std::string& name, const std::string& html) {
  return html.empty() ? "" : "<dt>" + name + "</dt><dd>" + html + "</dd>\n";
}

// The flags of a line by kind, each with what it says.
std::string FlagsHtml(Charset charset, const nodeline::Flags& flags) {
  std::string out;
  for (int kind = 0; kind < nodeline::kFlagKinds; ++kind) {
    std::string group;
    for (const std::string& flag : flags.groups[kind]) {
      const char* meaning = view::FlagMeaning(flag);
      group += "<li><code>" + Html(charset, flag) + "</code>" +
               (meaning ? std::string(" ") + meaning : "") + "</li>";
    }
    if (!group.empty()) out += Row(view::FlagKindHeading(kind), "<ul class=\"flags\">" + group + "</ul>");
  }
  return out;
}

// One node's record: its place, its fields, how to reach it, its flags and
// its list.
std::string RecordHtml(const Settings& s, view::Lookup& lookup, const view::ListedNode& node) {
  const view::NodeRecord record = view::RecordOf(lookup, node);
  const view::Entry& e = node.found.entry;
  const view::RestFields f = view::SplitRest(node.found.rest);
  const nodeline::NodeLine& l = node.line;
  const std::string z = std::to_string(e.zone), n = z + ":" + std::to_string(e.net);
  std::string out = "<dl class=\"record\">\n" + Row("Role", nodeline::RoleName(l.role));
  if (!l.listed_as.empty()) out += Row("Listed as", "<strong class=\"mark\">" + Html(s.charset, l.listed_as) + "</strong>");
  if (!node.in_index) out += Row("Index", "listed, not in the BBS index");
  out += Row("Zone", "<a href=\"" + Href(s, "zone/" + z) + "\">Zone " + z + "</a>");
  if (node.region) out += Row("Region", "Region " + std::to_string(*node.region));
  out += Row("Net", "<a href=\"" + Href(s, "net/" + n) + "\">Net " + n + "</a>");
  if (node.hub) out += Row("Hub", NodeLink(s, node.hub->zone, node.hub->net, node.hub->node));
  out += Row("System", Html(s.charset, f.system)) + Row("Location", Html(s.charset, f.location)) +
         Row("Sysop", Html(s.charset, f.sysop)) + Row("Phone", Html(s.charset, f.phone)) +
         Row("Speed", Html(s.charset, f.speed));
  const nodeline::Flags& flags = record.flags;
  std::string reach;
  for (const std::string& text : view::ServiceTexts(flags)) reach += "<li>" + Html(s.charset, text) + "</li>";
  for (const std::string& mail : flags.email) reach += "<li>e-mail " + Html(s.charset, mail) + "</li>";
  if (!reach.empty()) out += Row("Reach", "<ul>" + reach + "</ul>");
  out += FlagsHtml(s.charset, flags);
  out += Row("Nodelist", Html(s.charset, record.file));
  const std::string list = record.ListText();
  if (!list.empty()) out += Row("List", Html(s.charset, list));
  return out + "</dl>\n";
}

// A node's own page, at /node/ZONE:NET/NODE: every line at that address.
Answer NodePage(Platform& host, const Settings& s, const std::string& text) {
  view::Query query;
  std::string message;
  if (!view::ParseAddressQuery(text, &query, &message) || query.kind != view::QueryKind::kAddress ||
      !query.zone_given || query.point || !query.domain.empty()) {
    return HtmlFailure(s, {400, "", "not a node: ZONE:NET/NODE wanted"}, "");
  }
  const view::Address a = query.address;
  const std::string shown = view::FormatAddress(a.zone, a.net, a.node);
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, ""); };
  return WithIndex(host, s, true, false, [&](IndexView& index, Trust& trust) {
    // A listing kept by a stamp the list had moments ago may be of other
    // bytes than the list now holds under it: not used for a changed list.
    view::Lookup lookup(index, trust.changed() ? nullptr : s.listings);
    const std::vector<view::ListedNode> nodes = lookup.Address(a);
    trust.Nodes(nodes);
    const std::string date = ListDate(index, s.charset);
    // A node gone from the list may still have its history.
    if (nodes.empty()) {
      trust.Listing();
      return HtmlFailure(s, {404, "", "no node " + shown}, "", date, NodeHistoryHtml(s, a.zone, a.net, a.node));
    }
    const view::RestFields f = view::SplitRest(nodes.front().found.rest);
    std::string out = "<h1>" + Escape(shown) + " " + Html(s.charset, f.system) + "</h1>\n";
    for (const view::ListedNode& node : nodes) out += RecordHtml(s, lookup, node);
    out += NodeHistoryHtml(s, a.zone, a.net, a.node);
    return HtmlAnswer(s, 200, shown, "", out, date);
  }, fail);
}

// The nodes of a sysop or text search, a page of them; a sysop search that
// finds no one on its first page is a text search instead.
Answer SearchNodes(Platform& host, const Settings& s, const std::string& q, bool by_text,
                   int64_t page) {
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, q); };
  // Typed as UTF-8, compared in the list's charset (see ApiSearch).
  view::Query query;
  query.kind = by_text ? view::QueryKind::kText : view::QueryKind::kSysop;
  const bool writable = view::FromUtf8(s.charset, q, &query.text);
  return WithIndex(host, s, true, false, [&](IndexView& index, Trust& trust) {
    view::Lookup lookup(index);
    view::Result result = writable ? view::Answer(lookup, query, page, kPageSize) : view::Result();
    if (!by_text && result.Empty() && page == 1) {
      query.kind = view::QueryKind::kText;
      by_text = true;
      if (writable) result = view::Answer(lookup, query, page, kPageSize);
    }
    trust.Nodes(result.nodes);
    trust.Listing();
    const std::string title = (by_text ? "Nodes: " : "Sysops: ") + q;
    std::string out = "<h1>" + Escape(title) + "</h1>\n<p id=\"understood\">" +
                      (by_text ? "Read as text of a node's system, location, sysop or phone."
                               : "Read as the start of a sysop's name.") + "</p>\n";
    if (result.Empty()) {
      out += "<p id=\"none\">No sysop's name begins with " + Escape(q) +
             ", and no node's system, location, sysop or phone holds it.</p>\n";
    } else {
      out += NodeTable(s, result.nodes) +
             NextLink(s.base_path + "search?q=" + UrlEncode(q) + (by_text ? "&by=text&" : "&"), page, result.more);
    }
    return HtmlAnswer(s, 200, title, q, out, ListDate(index, s.charset));
  }, fail);
}

Answer SearchPage(Platform& host, const Settings& s,
                  const std::multimap<std::string, std::string>& query) {
  Failure failure;
  std::string q;
  std::string by;
  int64_t page = 1;
  if (!QueryValue(query, "q", &q, &failure) || !QueryValue(query, "by", &by, &failure) ||
      !PageOf(query, &page, &failure)) {
    return HtmlFailure(s, failure, "");
  }
  while (!q.empty() && q.back() == ' ') q.pop_back();
  while (!q.empty() && q.front() == ' ') q.erase(0, 1);
  if (q.empty()) return HomePage(host, s);
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, q); };
  if (by != "text" && (q.find(':') != std::string::npos || q.find('/') != std::string::npos)) {
    view::Query address;
    std::string message;
    if (!view::ParseAddressQuery(q, &address, &message) || address.kind == view::QueryKind::kZone) {
      return HtmlFailure(s, {400, "", "not an address: ZONE:NET/NODE or ZONE:NET"}, q);
    }
    if (address.kind == view::QueryKind::kNet) return NetPage(host, s, address.address, page, q);
    return WithIndex(host, s, true, false, [&](IndexView& index, Trust& trust) {
      view::Lookup lookup(index);
      if (!view::ResolveZone(lookup, std::nullopt, &address, &message)) return HtmlFailure(s, {400, "", message}, q);
      const view::Result result = view::Answer(lookup, address, 1, 0);
      trust.Nodes(result.nodes);
      if (result.Empty()) trust.Listing();
      const std::string shown = view::QueryText(address);
      const std::string date = ListDate(index, s.charset);
      if (result.Empty()) return HtmlFailure(s, {404, "", "no node " + shown}, q, date);
      const std::string point =
          address.point ? "<p id=\"point\">Point " + std::to_string(*address.point) +
                              " is not listed: points are not in a nodelist. Its boss node:</p>\n"
                        : "";
      return HtmlAnswer(s, 200, shown, q, "<h1>" + shown + "</h1>\n<p id=\"understood\">Read as a node's address.</p>\n" + point + NodeTable(s, result.nodes), date);
    }, fail);
  }
  if (by != "text" && q.find(',') != std::string::npos) {
    return HtmlFailure(s, {400, "", "a sysop name holds no comma"}, q);
  }
  return SearchNodes(host, s, q, by == "text", page);
}

const char kStyle[] =
    "*{box-sizing:border-box}\n"
    "body{font-family:system-ui,sans-serif;margin:0;color:#111;background:#fafafa;line-height:1.4}\n"
    "a{color:#05c}\n"
    "header{display:flex;flex-wrap:wrap;gap:.5em;align-items:center;padding:.5em 1em;"
    "background:#124;color:#fff}\n"
    "header a.home{color:#fff;font-weight:bold;text-decoration:none;margin-right:1em}\n"
    "header form{display:flex;flex:1 1 14em;min-width:0;max-width:100%;gap:.3em}\n"
    "header input{flex:1;min-width:0;font-size:1em;padding:.3em}\n"
    "header button{flex:none;font-size:1em}\n"
    "header p.list{flex-basis:100%;margin:0;font-size:.85em;color:#cde}\n"
    "main{padding:0 1em 2em}\n"
    "h1,h2,dd,li{overflow-wrap:anywhere}\n"
    "h2 span,ul.browse span{color:#555;font-size:.85em;font-weight:normal}\n"
    ".scroll{overflow-x:auto}\n"
    "table{border-collapse:collapse;margin:.5em 0}\n"
    "th,td{border-bottom:1px solid #ccc;padding:.25em .5em;text-align:left;vertical-align:top}\n"
    "td{overflow-wrap:anywhere}\n"
    "#nodes td:first-child,#nodes td:nth-child(5),th{white-space:nowrap}\n"
    "th{background:#eee}\n"
    "th button{font:inherit;font-weight:bold;color:inherit;background:none;border:0;padding:0;"
    "cursor:pointer;width:100%;text-align:left}\n"
    "th button::after{content:\" \\2195\";color:#777}\n"
    "th[aria-sort=ascending] button::after{content:\" \\25B2\"}\n"
    "th[aria-sort=descending] button::after{content:\" \\25BC\"}\n"
    "a:focus-visible,button:focus-visible,input:focus-visible{outline:2px solid #e90;outline-offset:2px}\n"
    "ul.browse{list-style:none;padding:0;columns:12em}\n"
    "dl.record{display:grid;grid-template-columns:max-content 1fr;gap:.2em 1em}\n"
    "dl.record dt{font-weight:bold}\n"
    "dl.record dd{margin:0;min-width:0}\n"
    "dl.record ul{margin:0;padding-left:1.2em}\n"
    ".mark{color:#a40}\n"
    ".error{color:#a00;font-weight:bold}\n"
    ".notice{color:#555;font-size:.9em}\n"
    "@media (max-width:600px){\n"
    "dl.record{grid-template-columns:1fr}\n"
    "dl.record dd{margin-bottom:.4em}\n"
    "th,td{white-space:normal;padding:.25em .3em}\n"
    "#nodes thead{display:none}\n"
    "#nodes,#nodes tbody,#nodes tr,#nodes td{display:block}\n"
    "#nodes tr{border:1px solid #ccc;border-radius:.4em;margin:.5em 0;padding:.4em .6em}\n"
    "#nodes td{border:0;padding:.1em 0}\n"
    "#nodes td:nth-child(5),#nodes td:nth-child(6),#nodes td:nth-child(7),"
    "#nodes td:nth-child(8){display:none}\n"
    "#nodes td:first-child{font-weight:bold}\n"
    "}\n"
    "@media (prefers-color-scheme:dark){\n"
    "body{color:#e8e8e8;background:#121417}\n"
    "a{color:#8bf}\n"
    "th{background:#23272e}\n"
    "th,td,#nodes tr{border-color:#444}\n"
    "h2 span,ul.browse span,th button::after{color:#aaa}\n"
    "header{background:#0b1830}\n"
    ".mark{color:#fa6}\n"
    ".error{color:#f88}\n"
    "}\n";

// A buoy on blue, the site's icon.
const char kFavicon[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
    "<rect width=\"16\" height=\"16\" rx=\"3\" fill=\"#124\"/>"
    "<circle cx=\"8\" cy=\"8\" r=\"4\" fill=\"none\" stroke=\"#fc3\" stroke-width=\"2\"/></svg>\n";

// Makes each table's headings buttons that sort it by their column, and
// says on the heading which way it is sorted. Without the script the
// tables stand as the server wrote them.
const char kScript[] =
    "document.querySelectorAll('table').forEach(function (table) {\n"
    "  var heads = table.querySelectorAll('th');\n"
    "  heads.forEach(function (th, column) {\n"
    "    var button = document.createElement('button');\n"
    "    button.type = 'button';\n"
    "    button.textContent = th.textContent;\n"
    "    button.title = 'Sort by ' + th.textContent;\n"
    "    th.textContent = '';\n"
    "    th.appendChild(button);\n"
    "    th.setAttribute('aria-sort', 'none');\n"
    "    button.addEventListener('click', function () {\n"
    "      var body = table.tBodies[0];\n"
    "      var rows = Array.prototype.slice.call(body.rows);\n"
    "      var up = th.getAttribute('aria-sort') !== 'ascending';\n"
    "      heads.forEach(function (other) { other.setAttribute('aria-sort', 'none'); });\n"
    "      th.setAttribute('aria-sort', up ? 'ascending' : 'descending');\n"
    "      rows.sort(function (a, b) {\n"
    "        var x = a.cells[column].textContent, y = b.cells[column].textContent;\n"
    "        return (up ? 1 : -1) * x.localeCompare(y, undefined, {numeric: true});\n"
    "      });\n"
    "      rows.forEach(function (row) { body.appendChild(row); });\n"
    "    });\n"
    "  });\n"
    "});\n";

}  // namespace

std::string Escape(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Html(Charset charset, const std::string& text) {
  std::string utf8;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      view::AppendUtf8(0xFFFD, &utf8);
    } else {
      view::AppendUtf8(view::CodePoint(charset, c), &utf8);
    }
  }
  return Escape(utf8);
}

Answer Respond(Platform& host, const Settings& settings, const std::string& full_path,
               const std::multimap<std::string, std::string>& query) {
  const Settings& s = settings;
  // Under the base path, or without it when a proxy took it off.
  const std::string path = PathUnderBase(s.base_path, full_path);
  const bool api = path.compare(0, 5, "/api/") == 0;
  Failure failure;
  int64_t page = 1;
  for (const auto& [key, value] : query) {
    if (value.size() > kMaxQuery || key.size() > kMaxQuery) {
      failure = {400, "bad_request", "a query value is longer than " + std::to_string(kMaxQuery) +
                                         " characters"};
      return api ? JsonFailure(failure) : HtmlFailure(s, failure, "");
    }
  }
  if (!PageOf(query, &page, &failure)) return api ? JsonFailure(failure) : HtmlFailure(s, failure, "");
  auto after = [&](const char* front) -> const char* {
    const size_t n = std::char_traits<char>::length(front);
    return path.compare(0, n, front) == 0 ? path.c_str() + n : nullptr;
  };
  if (api) {
    if (path == "/api/summary") return ApiSummary(host, settings);
    if (path == "/api/zones") return ApiZones(host, settings);
    using view::QueryKind;
    if (const char* rest = after("/api/zone/")) {
      return ApiAddressed(host, settings, rest, QueryKind::kZone, "not a zone number", page);
    }
    if (const char* rest = after("/api/region/")) {
      return ApiAddressed(host, settings, rest, QueryKind::kRegion, "not a region: ZONE:REGION wanted", page);
    }
    if (const char* rest = after("/api/net/")) {
      return ApiAddressed(host, settings, rest, QueryKind::kNet, "not a net: ZONE:NET wanted", page);
    }
    if (const char* rest = after("/api/node/")) {
      return ApiAddressed(host, settings, rest, QueryKind::kAddress, "not an address: ZONE:NET/NODE wanted", page);
    }
    std::string text;
    if (path == "/api/sysop") {
      QueryValue(query, "prefix", &text, &failure);
      return ApiSearch(host, settings, QueryKind::kSysop, text, page);
    }
    if (path == "/api/find") {
      QueryValue(query, "q", &text, &failure);
      return ApiSearch(host, settings, QueryKind::kText, text, page);
    }
    if (const char* rest = after("/api/history/"); rest != nullptr && !s.history_path.empty()) {
      Answer answer;
      return ApiHistory(s, rest, &answer, &failure) ? answer : JsonFailure(failure);
    }
    return JsonFailure({404, "not_found", "no such API call"});
  }
  if (const char* rest = after("/feed/"); rest != nullptr && !s.history_path.empty()) {
    Answer answer;
    return HistoryFeed(s, rest, &answer, &failure) ? answer : HtmlFailure(s, failure, "");
  }
  if (path == "/") return HomePage(host, settings);
  if (path == "/search") return SearchPage(host, settings, query);
  if (path == "/style.css") return {200, "text/css; charset=utf-8", kStyle};
  if (path == "/app.js") return {200, "text/javascript; charset=utf-8", kScript};
  if (path == "/favicon.svg") return {200, "image/svg+xml", kFavicon};
  if (const char* rest = after("/zone/")) return ZonePage(host, settings, rest, false);
  if (const char* rest = after("/region/")) return ZonePage(host, settings, rest, true);
  if (const char* rest = after("/node/")) return NodePage(host, settings, rest);
  if (const char* rest = after("/download/")) return Download(host, settings, rest);
  if (const char* rest = after("/net/")) {
    view::Address a;
    if (std::string(rest).find('/') != std::string::npos || !view::ParseAddress(rest, &a)) {
      return HtmlFailure(s, {400, "", "not a net: ZONE:NET wanted"}, "");
    }
    return NetPage(host, settings, a, page, "");
  }
  return HtmlFailure(s, {404, "", "no such page"}, "");
}

}  // namespace kelpie::web
