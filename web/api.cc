// The JSON API: each call a query of the lookup layer, written by its one
// JSON writer.
#include "web/api.h"

#include <optional>
#include <string>

#include "format/index_layout.h"
#include "web/request.h"

namespace kelpie::web {

using view::Charset;
using view::IndexView;
using view::Json;
namespace nodeline = kelpie::nodeline;

Answer JsonAnswer(int status, const Json& j) { return {status, "application/json", j.Line()}; }

Answer JsonFailure(const Failure& failure) {
  Json j;
  j.Open('{').Key("error").String(failure.code).Key("message").String(failure.message).Close('}');
  return JsonAnswer(failure.status, j);
}

namespace {

// The query answered from the index, a page of it; a 404 when nothing
// answers it on the first page (but for a sysop or text search, whose
// empty answer is an answer).
// findable false: a search whose text the list's charset cannot write,
// which finds nothing.
Answer ApiQuery(Platform& host, const Settings& s, view::Query query, int64_t page,
                bool findable = true) {
  return WithIndex(
      host, s, true, true,
      [&](IndexView& index, Trust& trust) {
        // A listing kept by a stamp the list had moments ago may be of other
        // bytes than the list now holds under it: not used for a changed list.
        view::Lookup lookup(index, trust.changed() ? nullptr : s.listings);
        std::string message;
        if (!view::ResolveZone(lookup, std::nullopt, &query, &message)) {
          return JsonFailure({400, "bad_request", message});
        }
        const view::Result result =
            findable ? view::RunQuery(lookup, query, page, kPageSize) : view::Result();
        trust.Nodes(result.nodes);
        trust.Nets(query.address.zone, result.nets);
        if (query.kind != view::QueryKind::kAddress || result.Empty()) trust.MayMissNodes();
        const bool search =
            query.kind == view::QueryKind::kSysop || query.kind == view::QueryKind::kText;
        if (result.Empty() && page == 1 && !search) {
          const char* what[] = {"no node ", "no net ", "no zone ", "no region "};
          return JsonFailure(
              {404, "not_found", what[static_cast<int>(query.kind)] + view::QueryText(query)});
        }
        Json j(s.charset);
        view::ResultJson(j, lookup, query, result, true);
        return JsonAnswer(200, j);
      },
      nullptr);
}

// An address of the kind wanted, or a 400 in *failure.
bool AddressOf(const std::string& text, view::QueryKind kind, const char* wanted,
               view::Query* query, Failure* failure) {
  std::string message;
  const bool ok = kind == view::QueryKind::kRegion ? view::ParseRegionQuery(text, query, &message)
                                                   : view::ParseAddressQuery(text, query, &message);
  if (ok && query->kind == kind) return true;
  *failure = {400, "bad_request", wanted};
  return false;
}

}  // namespace

Answer ApiAddressed(Platform& host, const Settings& s, const std::string& text,
                    view::QueryKind kind, const char* wanted, int64_t page) {
  view::Query query;
  Failure failure;
  if (!AddressOf(text, kind, wanted, &query, &failure)) return JsonFailure(failure);
  return ApiQuery(host, s, query, page);
}

Answer ApiSearch(Platform& host, const Settings& s, view::QueryKind kind, const std::string& text,
                 int64_t page) {
  const bool sysop = kind == view::QueryKind::kSysop;
  if (text.empty())
    return JsonFailure({400, "bad_request", sysop ? "prefix=NAME wanted" : "q=TEXT wanted"});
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
  return WithIndex(
      host, s, false, true,
      [&](IndexView& index, Trust&) {
        Json j(s.charset);
        view::SummaryJson(j, index, kIndexName);
        return JsonAnswer(200, j);
      },
      nullptr);
}

Answer ApiZones(Platform& host, const Settings& s) {
  return WithIndex(
      host, s, false, true,
      [&](IndexView& index, Trust&) {
        Json j(s.charset);
        j.Open('{').Key("zones").Open('[');
        for (const view::Count& zone : view::ListZones(index)) {
          j.Open('{').Key("zone").Number(zone.number).Key("nodes").Number(zone.entries).Close('}');
        }
        j.Close(']').Close('}');
        return JsonAnswer(200, j);
      },
      nullptr);
}

}  // namespace kelpie::web
