// The one lookup layer of kelpieview and kelpieweb: the kinds of query, how
// an address is written, a query's result a page at a time, and the one
// writer of each result's JSON. A lookup added here is in both programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nodes/json.h"
#include "nodes/listing.h"

namespace kelpie::view {

enum class QueryKind { kAddress, kNet, kZone, kRegion, kSysop, kText };

struct Query {
  QueryKind kind = QueryKind::kAddress;
  kelpie::Address address;  // kNet and kRegion: node 0; kZone: the zone alone
  bool zone_given = true;   // false for NET/NODE: the zone is --zone's or the index's only one
  std::optional<uint16_t> point;
  std::string domain;  // an @domain suffix, as written
  std::string text;    // kSysop: the name's start; kText: the text searched for
};

// An address as sysops write it: ZONE, ZONE:NET, ZONE:NET/NODE,
// ZONE:NET/NODE.POINT, NET/NODE[.POINT], each with an optional @domain.
// False with a message when it is none of them.
bool ParseAddressQuery(const std::string& text, Query* query, std::string* message);
// A query for ZONE:NET as a region (kRegion).
bool ParseRegionQuery(const std::string& text, Query* query, std::string* message);
// Gives NET/NODE its zone: zone when given, else the index's only zone.
// False with a message when the index has more than one zone and none
// was given.
bool ResolveZone(Lookup& lookup, std::optional<uint16_t> zone, Query* query, std::string* message);

// The result of a query: nodes (address, net, sysop, text) or nets (zone,
// region), one page of them.
struct Result {
  std::vector<ListedNode> nodes;
  std::vector<NetInfo> nets;
  int64_t page = 1;
  bool more = false;
  bool Empty() const { return nodes.empty() && nets.empty(); }
};
// Leaves of nodes those whose list's domain is domain (any case).
void DropOtherDomains(Lookup& lookup, const std::string& domain, std::vector<ListedNode>* nodes);
// An address query with an @domain finds only the nodes of lists of that
// domain. page from 1; page_size 0 gives every match on page 1. An address query
// is never paged.
Result RunQuery(Lookup& lookup, const Query& query, int64_t page, int64_t page_size);

// How the query is shown: "2:5020/1042", "2:5020", "2", or its text.
std::string QueryText(const Query& query);

// The result's one JSON object. with_page adds the page to a sysop
// result (kelpieweb's; kelpieview's shows every match and says no page).
void ResultJson(Json& j, Lookup& lookup, const Query& query, const Result& result, bool with_page);
// A node's record, the one model its drawings read: kelpieview's text
// (RecordText), the JSON of answers and exports (ListedNodeJson), the CSV
// export's row and kelpieweb's page.
struct NodeRecord {
  const ListedNode& node;
  nodeline::Flags flags;           // its flags taken apart
  std::string file;                // its nodelist's file, as the index's table names it
  const nodeline::ListHead& head;  // its list's first line
  std::string domain;              // its list's domain
  // "FidoNet Nodelist for Friday, May 2, 2014, day 122", or "" when the
  // list's first line names no list.
  std::string ListText() const;
};
NodeRecord RecordOf(Lookup& lookup, const ListedNode& node);

// The object of one node: every field of NodeJson, then its record.
void ListedNodeJson(Json& j, Lookup& lookup, const ListedNode& node);

// How a node's flags are read aloud: "binkp 176.9.246.102 port 24554",
// one entry a way of reaching it ("binkp (no host listed)").
std::vector<std::string> ServiceTexts(const nodeline::Flags& flags);
// The lines kelpieview shows of a node's record after its fields: role,
// region, hub, how it is listed, its ways of reaching it, and its list.
std::string RecordText(Lookup& lookup, const ListedNode& node);

}  // namespace kelpie::view
