// The lookup layer: queries parsed, run and their results written as JSON.
#include "nodes/query.h"

#include <algorithm>
#include <limits>

#include "format/address.h"

namespace kelpie::view {

namespace {

// A domain is 1 to 32 characters, each an ASCII letter, a digit, '-', '_' or '.'. The ranges are
// compared directly, so the answer does not depend on the locale.
bool DomainOk(const std::string& domain) {
  return !domain.empty() && domain.size() <= 32 &&
         std::all_of(domain.begin(), domain.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.';
         });
}

std::string NetText(uint16_t zone, uint16_t net) {
  return std::to_string(zone) + ":" + std::to_string(net);
}

const char* const kAddressForms = " (ZONE:NET/NODE[.POINT][@DOMAIN], NET/NODE, ZONE:NET or ZONE)";

}  // namespace

bool ParseAddressQuery(const std::string& text, Query* query, std::string* message) {
  *query = Query();
  std::string rest = text;
  const size_t at = rest.find('@');
  if (at != std::string::npos) {
    query->domain = rest.substr(at + 1);
    rest.erase(at);
  }
  const size_t dot = rest.find('.');
  if (dot != std::string::npos) {
    uint16_t point = 0;
    // An unreadable point empties rest, which the check below refuses.
    if (!ParseAddressNumber(rest.substr(dot + 1), &point)) rest.clear();
    query->point = point;
    // After that clear, dot lies past the end of rest, and erase would throw std::out_of_range
    // without the min.
    rest.erase(std::min(dot, rest.size()));
  }
  const bool has_colon = rest.find(':') != std::string::npos;
  const bool has_slash = rest.find('/') != std::string::npos;
  // Only a written '@' calls for a domain, so "2:5020" passes here and "2:5020@" does not.
  bool ok = at == std::string::npos || DomainOk(query->domain);
  Address& a = query->address;
  if (!ok || rest.empty()) {
    ok = false;
  } else if (!has_colon && !has_slash) {
    // A point needs a node before it: "2.5" leaves "2" as the zone with point 5, and is refused.
    ok = ParseAddressNumber(rest, &a.zone) && !query->point;
    query->kind = QueryKind::kZone;
  } else if (!has_colon) {
    // Zone 0 only fills the place so that ParseAddress sees a full address: "5020/1042" is read as
    // "0:5020/1042". ResolveZone must put the real zone in before the query is run.
    ok = ParseAddress("0:" + rest, &a);
    query->zone_given = false;
  } else {
    ok = ParseAddress(rest, &a);
    if (!has_slash) query->kind = QueryKind::kNet;
    if (!has_slash && query->point) ok = false;
  }
  if (!ok) *message = "not an address: " + text + kAddressForms;
  // On false, *query may be partly filled and is not to be used.
  return ok;
}

bool ParseRegionQuery(const std::string& text, Query* query, std::string* message) {
  *query = Query();
  query->kind = QueryKind::kRegion;
  // The region's number lands in address.net, where RunQuery and ResultJson read it.
  if (text.find('/') != std::string::npos || text.find(':') == std::string::npos ||
      !ParseAddress(text, &query->address)) {
    *message = "not a region: " + text + " (ZONE:REGION)";
    return false;
  }
  return true;
}

// A zone written in the address wins over the zone argument. An index without zones fails here as
// one with several does.
bool ResolveZone(Lookup& lookup, std::optional<uint16_t> zone, Query* query, std::string* message) {
  if (query->zone_given) return true;
  if (zone) {
    query->address.zone = *zone;
  } else {
    const std::vector<Count> zones = ListZones(lookup.index());
    if (zones.size() != 1) {
      *message = "the index holds " + std::to_string(zones.size()) +
                 " zones: write the address with its zone, or give --zone";
      return false;
    }
    query->address.zone = zones[0].number;
  }
  query->zone_given = true;
  return true;
}

// A point or domain is not part of this text. A NET/NODE query shows zone 0 until ResolveZone has
// run.
std::string QueryText(const Query& query) {
  const Address& a = query.address;
  switch (query.kind) {
    case QueryKind::kAddress:
      return FormatAddress(a.zone, a.net, a.node);
    case QueryKind::kNet:
    case QueryKind::kRegion:
      return NetText(a.zone, a.net);
    case QueryKind::kZone:
      return std::to_string(a.zone);
    case QueryKind::kSysop:
    case QueryKind::kText:
      break;
  }
  return query.text;
}

void DropOtherDomains(Lookup& lookup, const std::string& domain, std::vector<ListedNode>* nodes) {
  std::string wanted = domain;
  for (char& c : wanted) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only the wanted name is lowered here, so a match in any case relies on Lookup::Domain giving
  // lower case.
  std::erase_if(*nodes, [&](const ListedNode& node) {
    return lookup.Domain(node.found.entry.nodelist) != wanted;
  });
}

Result RunQuery(Lookup& lookup, const Query& query, int64_t page, int64_t page_size) {
  Result result;
  result.page = page;
  const int64_t limit = page_size > 0 ? page_size : std::numeric_limits<int64_t>::max();
  // page must be at least 1 when page_size is positive, or skip turns negative. Page 3 of 50 skips
  // 100.
  const int64_t skip = page_size > 0 ? (page - 1) * page_size : 0;
  const Address& a = query.address;
  auto page_of = [&](std::vector<ListedNode>&& all) {
    const size_t from =
        static_cast<size_t>(std::min<int64_t>(skip, static_cast<int64_t>(all.size())));
    // limit is held to what is left rather than added to from, since without paging it is the
    // largest int64_t and the sum would overflow. With 120 nodes, page 3 of 50 takes 100 to 119
    // and more is false; a page past the end is empty.
    const size_t to = from + static_cast<size_t>(
                                 std::min<int64_t>(limit, static_cast<int64_t>(all.size() - from)));
    result.more = to < all.size();
    result.nodes.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(from)),
                        std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(to)));
  };
  switch (query.kind) {
    case QueryKind::kAddress:
      result.nodes = lookup.Address(a);
      if (!query.domain.empty()) DropOtherDomains(lookup, query.domain, &result.nodes);
      break;
    case QueryKind::kNet:
      page_of(lookup.Net(a.zone, a.net));
      break;
    case QueryKind::kZone:
      result.nets = lookup.Nets(a.zone);
      break;
    case QueryKind::kRegion:
      for (const NetInfo& net : lookup.Nets(a.zone)) {
        // A net with no known region equals no number, so it is left out.
        if (net.region == a.net) result.nets.push_back(net);
      }
      break;
    case QueryKind::kSysop:
      // The page is cut in the name section first, so records are fetched for its nodes alone,
      // unlike a net, whose whole listing is built and then cut.
      result.nodes =
          lookup.Records(FindSysopPage(lookup.index(), query.text, skip, limit, &result.more));
      break;
    case QueryKind::kText:
      result.nodes = lookup.Text(query.text, skip, limit, &result.more);
      break;
  }
  return result;
}

namespace {

void NetsJson(Json& j, const std::vector<NetInfo>& nets) {
  j.Key("nets").Open('[');
  for (const NetInfo& net : nets) {
    j.Open('{').Key("net").Number(net.number).Key("nodes").Number(net.entries);
    j.Key("role").String(nodeline::RoleName(net.role)).Key("region");
    // The key written just before waits for this value; null keeps "region" present for a net
    // without one.
    net.region ? j.Number(*net.region) : j.Null();
    j.Close('}');
  }
  j.Close(']');
}

void NodesJson(Json& j, Lookup& lookup, const Result& result) {
  j.Key("nodes").Open('[');
  for (const ListedNode& node : result.nodes) ListedNodeJson(j, lookup, node);
  j.Close(']');
}

void PageJson(Json& j, const Result& result) {
  j.Key("page").Number(result.page).Key("more").Bool(result.more);
}

}  // namespace

void ResultJson(Json& j, Lookup& lookup, const Query& query, const Result& result, bool with_page) {
  const Address& a = query.address;
  j.Open('{');
  switch (query.kind) {
    case QueryKind::kAddress:
      j.Key("query").String(QueryText(query));
      NodesJson(j, lookup, result);
      // RunQuery does not look at the point, so the nodes are those of its node address and the
      // point itself is reported as not listed.
      if (query.point) j.Key("point").Number(*query.point).Key("point_listed").Bool(false);
      if (!query.domain.empty()) j.Key("domain").String(query.domain);
      break;
    case QueryKind::kNet:
      j.Key("net").String(QueryText(query));
      PageJson(j, result);
      NodesJson(j, lookup, result);
      break;
    case QueryKind::kZone: {
      j.Key("zone").Number(a.zone);
      NetsJson(j, result.nets);
      j.Key("regions").Open('[');
      for (const NetInfo& net : result.nets) {
        // The regions are picked out of the same nets by their header's role, so each number here
        // also stands in "nets".
        if (net.role == nodeline::Role::kRegion) j.Number(net.number);
      }
      j.Close(']');
      break;
    }
    case QueryKind::kRegion:
      j.Key("zone").Number(a.zone).Key("region").Number(a.net);
      NetsJson(j, result.nets);
      break;
    case QueryKind::kSysop:
    case QueryKind::kText:
      j.Key("query").String(query.text);
      NodesJson(j, lookup, result);
      // A text result carries its page whatever with_page says.
      if (with_page || query.kind == QueryKind::kText) PageJson(j, result);
      break;
  }
  j.Close('}');
}

}  // namespace kelpie::view
