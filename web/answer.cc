// kelpieweb's answers: each path of the site to its answer.
#include "web/answer.h"

#include <string>

#include "format/address.h"
#include "nodes/query.h"
#include "web/api.h"
#include "web/assets.h"
#include "web/downloads.h"
#include "web/history_answer.h"
#include "web/page.h"
#include "web/pages.h"
#include "web/request.h"

namespace kelpie::web {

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
