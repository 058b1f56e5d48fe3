// kelpieweb's answers: each path of the site to its answer, by one table
// of routes.
#include "web/answer.h"

#include <cstdint>
#include <string>

#include "format/address.h"
#include "nodes/query.h"
#include "web/api.h"
#include "web/assets.h"
#include "web/caching.h"
#include "web/crawl.h"
#include "web/downloads.h"
#include "web/history_answer.h"
#include "web/openapi.h"
#include "web/page.h"
#include "web/pages.h"
#include "web/request.h"

namespace kelpie::web {

namespace {

using view::QueryKind;

// What a route's answer is handed: the request, its page (page=N, checked
// before any route) and, for a pattern that ends in '*', what the path
// holds after the pattern's start.
struct Request {
  Platform& host;
  const Settings& settings;
  const std::multimap<std::string, std::string>& query;
  int64_t page;
  std::string rest;
};

Answer DatedFailure(Platform& host, const Settings& s, const Failure& failure);

// Whether a route is a path of every site or only of one with a history.
enum Shown { kAlways, kWithHistory };

// One path of the site: its pattern, the whole path or, ending in '*', a
// path's start; when it is there; and its answer.
struct Route {
  const char* pattern;
  Shown shown;
  Answer (*answer)(const Request&);
};

// N of sitemap-N.xml (what follows "sitemap-"), from 1; kNoPart for
// anything else.
constexpr size_t kNoPart = static_cast<size_t>(-1);
size_t SitemapPart(const std::string& rest) {
  if (rest.size() < 5 || rest.size() > 10 || rest.compare(rest.size() - 4, 4, ".xml") != 0)
    return kNoPart;
  size_t n = 0;
  for (size_t i = 0; i + 4 < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return kNoPart;
    n = n * 10 + static_cast<size_t>(rest[i] - '0');
  }
  return n == 0 ? kNoPart : n;
}

// Every path of the site. The first route that matches a path answers it;
// a path that none matches is a page's 404. Every route is asked with GET
// (or HEAD, answered by the server as GET without the body): the server
// refuses every other method with 405 before a request comes here.
const Route kRoutes[] = {
    // The API, answered in JSON, its failures too.
    {"/api/openapi.json", kAlways, [](const Request& r) { return OpenApi(r.settings); }},
    {"/api/summary", kAlways, [](const Request& r) { return ApiSummary(r.host, r.settings); }},
    {"/api/zones", kAlways, [](const Request& r) { return ApiZones(r.host, r.settings); }},
    {"/api/zone/*", kAlways,
     [](const Request& r) {
       return ApiAddressed(r.host, r.settings, r.rest, QueryKind::kZone, "not a zone number",
                           r.page);
     }},
    {"/api/region/*", kAlways,
     [](const Request& r) {
       return ApiAddressed(r.host, r.settings, r.rest, QueryKind::kRegion,
                           "not a region: ZONE:REGION wanted", r.page);
     }},
    {"/api/net/*", kAlways,
     [](const Request& r) {
       return ApiAddressed(r.host, r.settings, r.rest, QueryKind::kNet,
                           "not a net: ZONE:NET wanted", r.page);
     }},
    {"/api/node/*", kAlways,
     [](const Request& r) {
       return ApiAddressed(r.host, r.settings, r.rest, QueryKind::kAddress,
                           "not an address: ZONE:NET/NODE wanted", r.page);
     }},
    // Every value of the query is no longer than kMaxQuery by now.
    {"/api/sysop", kAlways,
     [](const Request& r) {
       std::string text;
       Failure failure;
       QueryValue(r.query, "prefix", &text, &failure);
       return ApiSearch(r.host, r.settings, QueryKind::kSysop, text, r.page);
     }},
    {"/api/find", kAlways,
     [](const Request& r) {
       std::string text;
       Failure failure;
       QueryValue(r.query, "q", &text, &failure);
       return ApiSearch(r.host, r.settings, QueryKind::kText, text, r.page);
     }},
    {"/api/history/*", kWithHistory,
     [](const Request& r) {
       Answer answer;
       Failure failure;
       return ApiHistory(r.settings, r.rest, &answer, &failure) ? answer : JsonFailure(failure);
     }},
    {"/api/*", kAlways,
     [](const Request&) {
       return JsonFailure({404, "not_found", "no such API call"});
     }},
    // The history's feeds.
    {"/feed/*", kWithHistory,
     [](const Request& r) {
       Answer answer;
       Failure failure;
       if (HistoryFeed(r.settings, r.rest, &answer, &failure)) return answer;
       return DatedFailure(r.host, r.settings, failure);
     }},
    // The pages.
    {"/", kAlways, [](const Request& r) { return HomePage(r.host, r.settings); }},
    {"/search", kAlways, [](const Request& r) { return SearchPage(r.host, r.settings, r.query); }},
    {"/zone/*", kAlways,
     [](const Request& r) { return ZonePage(r.host, r.settings, r.rest, false); }},
    {"/region/*", kAlways,
     [](const Request& r) { return ZonePage(r.host, r.settings, r.rest, true); }},
    {"/net/*", kAlways,
     [](const Request& r) {
       view::Address a;
       if (r.rest.find('/') != std::string::npos || !view::ParseAddress(r.rest, &a)) {
         return HtmlFailure(r.settings, {400, "", "not a net: ZONE:NET wanted"}, "");
       }
       return NetPage(r.host, r.settings, a, r.page, "");
     }},
    {"/node/*", kAlways, [](const Request& r) { return NodePage(r.host, r.settings, r.rest); }},
    // The downloads.
    {"/download/*", kAlways, [](const Request& r) { return Download(r.host, r.settings, r.rest); }},
    // The site's own files.
    {"/style.css", kAlways, [](const Request&) { return StyleSheet(); }},
    {"/app.js", kAlways, [](const Request&) { return Script(); }},
    {"/favicon.svg", kAlways, [](const Request&) { return Icon(); }},
    {"/feed.css", kWithHistory, [](const Request&) { return FeedStyleSheet(); }},
    // For crawlers and proxies.
    {"/robots.txt", kAlways, [](const Request& r) { return Robots(r.settings); }},
    {"/sitemap.xml", kAlways, [](const Request& r) { return Sitemap(r.host, r.settings, 0); }},
    {"/sitemap-*", kAlways,
     [](const Request& r) { return Sitemap(r.host, r.settings, SitemapPart(r.rest)); }},
    {"/healthz", kAlways, [](const Request& r) { return Health(r.host, r.settings); }},
};

// A failure that is still a page of the site: its header shows the lists'
// dates when the index can be read.
Answer DatedFailure(Platform& host, const Settings& s, const Failure& failure) {
  return WithIndex(
      host, s, false, false,
      [&](view::IndexView& index, Trust&) {
        return HtmlFailure(s, failure, "", ListDate(index, s.charset));
      },
      [&](const Failure&) { return HtmlFailure(s, failure, ""); });
}

// Whether path is the route's; *rest what follows a prefix pattern's start.
bool Matches(const Route& route, const std::string& path, std::string* rest) {
  const std::string pattern = route.pattern;
  if (pattern.back() != '*') return path == pattern;
  const size_t n = pattern.size() - 1;
  if (path.compare(0, n, pattern, 0, n) != 0) return false;
  *rest = path.substr(n);
  return true;
}

// The answer, before its validators.
Answer Made(Platform& host, const Settings& settings, const std::string& full_path,
            const std::multimap<std::string, std::string>& query) {
  const Settings& s = settings;
  // Under the base path, or without it when a proxy took it off.
  const std::string path = PathUnderBase(s.base_path, full_path);
  // A value too long or a bad page is refused before any route: as JSON
  // under /api/, else as a page.
  const bool api = path.compare(0, 5, "/api/") == 0;
  Failure failure;
  int64_t page = 1;
  for (const auto& [key, value] : query) {
    if (value.size() > kMaxQuery || key.size() > kMaxQuery) {
      failure = {400, "bad_request",
                 "a query value is longer than " + std::to_string(kMaxQuery) + " characters"};
      return api ? JsonFailure(failure) : HtmlFailure(s, failure, "");
    }
  }
  if (!PageOf(query, &page, &failure))
    return api ? JsonFailure(failure) : HtmlFailure(s, failure, "");
  for (const Route& route : kRoutes) {
    if (route.shown == kWithHistory && s.history_path.empty()) continue;
    std::string rest;
    if (Matches(route, path, &rest)) return route.answer({host, s, query, page, rest});
  }
  return DatedFailure(host, s, {404, "", "no such page"});
}

}  // namespace

Answer Respond(Platform& host, const Settings& settings, const std::string& full_path,
               const std::multimap<std::string, std::string>& query) {
  MadeOf made;
  Answer answer = Made(host, settings, full_path, query);
  // What shapes a page beside what it reads: its base path, charset and
  // public address, and whether it shows a history.
  made.Seal(&answer,
            settings.base_path + "\n" + std::to_string(static_cast<int>(settings.charset)) + "\n" +
                settings.public_url + "\n" + (settings.history_path.empty() ? "" : "history"));
  answer.vary_prefix = settings.trust_proxy;
  return answer;
}

}  // namespace kelpie::web
