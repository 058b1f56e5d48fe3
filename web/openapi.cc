// The API's OpenAPI document.
#include "web/openapi.h"

#include <string>

#include "web/form.h"

namespace kelpie::web {

namespace {

// The shapes the answers share.
const char kComponents[] = R"doc({
"parameters":{
 "page":{"name":"page","in":"query","required":false,"description":"the page of a long answer, from 1 (100 nodes a page)","schema":{"type":"integer","minimum":1,"maximum":1000000}}
},
"responses":{
 "Failure":{"description":"the request cannot be answered: bad_request (400), not_found (404), index_unavailable, index_out_of_date, list_changed, history_unavailable (503)","content":{"application/json":{"schema":{"$ref":"#/components/schemas/Error"}}}}
},
"schemas":{
 "Error":{"type":"object","required":["error","message"],"properties":{"error":{"type":"string"},"message":{"type":"string"}}},
 "ListDate":{"type":"object","required":["name","day","date","date_text"],"properties":{"name":{"type":"string"},"day":{"type":"integer"},"date":{"type":"string"},"date_text":{"type":"string"}}},
 "Node":{"type":"object","required":["address","zone","net","node","nodelist","file","system","location","sysop","phone","speed","flags","role","in_index","flag_groups","domain"],"properties":{
  "address":{"type":"string"},"zone":{"type":"integer"},"net":{"type":"integer"},"node":{"type":"integer"},
  "nodelist":{"type":"integer"},"file":{"type":"string"},"rest_offset":{"type":"integer"},"rest_length":{"type":"integer"},
  "system":{"type":"string"},"location":{"type":"string"},"sysop":{"type":"string"},"phone":{"type":"string"},
  "speed":{"type":"string"},"flags":{"type":"string"},"role":{"type":"string"},"listed_as":{"type":"string"},
  "region":{"type":"integer","nullable":true},"hub":{"type":"string","nullable":true},"in_index":{"type":"boolean"},
  "internet":{"type":"array"},"email":{"type":"array"},"online":{"type":"array"},
  "flag_groups":{"type":"object","additionalProperties":{"type":"array","items":{"type":"string"}}},
  "list":{"$ref":"#/components/schemas/ListDate"},"domain":{"type":"string"}}},
 "Nodes":{"type":"object","required":["query","nodes"],"properties":{"query":{"type":"string"},"nodes":{"type":"array","items":{"$ref":"#/components/schemas/Node"}},"page":{"type":"integer"},"more":{"type":"boolean"},"list_changed_after_index":{"type":"boolean"}}},
 "NetNodes":{"type":"object","required":["net","page","more","nodes"],"properties":{"net":{"type":"string"},"page":{"type":"integer"},"more":{"type":"boolean"},"nodes":{"type":"array","items":{"$ref":"#/components/schemas/Node"}},"list_changed_after_index":{"type":"boolean"}}},
 "Net":{"type":"object","required":["net","nodes","role","region"],"properties":{"net":{"type":"integer"},"nodes":{"type":"integer"},"role":{"type":"string"},"region":{"type":"integer","nullable":true}}},
 "Zone":{"type":"object","required":["zone","nets","regions"],"properties":{"zone":{"type":"integer"},"nets":{"type":"array","items":{"$ref":"#/components/schemas/Net"}},"regions":{"type":"array","items":{"type":"integer"}},"list_changed_after_index":{"type":"boolean"}}},
 "Region":{"type":"object","required":["zone","region","nets"],"properties":{"zone":{"type":"integer"},"region":{"type":"integer"},"nets":{"type":"array","items":{"$ref":"#/components/schemas/Net"}},"list_changed_after_index":{"type":"boolean"}}},
 "Zones":{"type":"object","required":["zones"],"properties":{"zones":{"type":"array","items":{"type":"object","required":["zone","nodes"],"properties":{"zone":{"type":"integer"},"nodes":{"type":"integer"}}}}}},
 "Section":{"type":"object","required":["offset","entries"],"properties":{"offset":{"type":"integer"},"entries":{"type":"integer"}}},
 "Summary":{"type":"object","required":["index","length","first_entry_offset","nodelists","flag","node_section","name_section","split","stray_bytes","length_ok"],"properties":{
  "index":{"type":"string"},"length":{"type":"integer"},"first_entry_offset":{"type":"integer"},
  "nodelists":{"type":"array","items":{"type":"object","required":["number","file","present"],"properties":{"number":{"type":"integer"},"path":{"type":"string"},"extension":{"type":"string"},"file":{"type":"string"},"highest_zone":{"type":"integer"},"present":{"type":"boolean"}}}},
  "flag":{"type":"integer"},"node_section":{"$ref":"#/components/schemas/Section"},"name_section":{"$ref":"#/components/schemas/Section"},
  "split":{"type":"string"},"stray_bytes":{"type":"integer"},"length_ok":{"type":"boolean"}}},
 "HistoryList":{"type":"object","required":["year","day","date"],"properties":{"year":{"type":"integer"},"day":{"type":"integer"},"date":{"type":"string"}}},
 "Timeline":{"type":"object","required":["address","stretches"],"properties":{"address":{"type":"string"},"stretches":{"type":"array","items":{"type":"object","required":["first","last"],"properties":{"first":{"$ref":"#/components/schemas/HistoryList"},"last":{"$ref":"#/components/schemas/HistoryList"},"line":{"type":"string","nullable":true},"changes":{"type":"array"}}}}}},
 "ListedLine":{"type":"object","required":["address"],"properties":{"address":{"type":"string"},"line":{"type":"string"}}},
 "ListChanges":{"type":"object","required":["list","before","added","removed","changed"],"properties":{"list":{"$ref":"#/components/schemas/HistoryList"},"before":{"allOf":[{"$ref":"#/components/schemas/HistoryList"}],"nullable":true},"added":{"type":"array","items":{"$ref":"#/components/schemas/ListedLine"}},"removed":{"type":"array","items":{"$ref":"#/components/schemas/ListedLine"}},"changed":{"type":"array","items":{"$ref":"#/components/schemas/ListedLine"}}}}
}})doc";

// One call: its summary, its path's parameter (name and what it holds, or
// none), a query parameter (or none), whether it takes page=N, and the
// schema of its 200.
struct Call {
  // PathItem copies these texts into JSON without escaping them, so none may hold a double quote,
  // a backslash or a control character. A name in braces in path must equal path_parameter, as
  // {zone} does "zone", because OpenAPI pairs the two by name.
  const char* path;
  const char* summary;
  const char* path_parameter;
  const char* path_example;
  const char* query_parameter;
  bool paged;
  const char* schema;
};

// Written out in this order. The last field must be a name under "schemas" in kComponents, or the
// reference made from it points at nothing. As an example of the fields together, /api/sysop has
// no path parameter, takes prefix in its query and is paged, so it is described with two
// parameters: prefix, then page.
const Call kCalls[] = {
    {"/api/summary", "the index's front: its length, table of nodelists and sections", nullptr,
     nullptr, nullptr, false, "Summary"},
    {"/api/zones", "the zones of the index, with their counts of nodes", nullptr, nullptr, nullptr,
     false, "Zones"},
    {"/api/zone/{zone}", "a zone's nets, by region", "zone", "a zone number: 2", nullptr, false,
     "Zone"},
    {"/api/region/{region}", "a region's nets", "region", "ZONE:REGION: 2:20", nullptr, false,
     "Region"},
    {"/api/net/{net}", "a net's nodes, a page of them", "net", "ZONE:NET: 2:280", nullptr, true,
     "NetNodes"},
    {"/api/node/{address}", "every line at an address", "address", "ZONE:NET/NODE: 2:280/1",
     nullptr, false, "Nodes"},
    {"/api/sysop", "the nodes whose sysop's name starts with prefix", nullptr, nullptr, "prefix",
     true, "Nodes"},
    {"/api/find", "the nodes whose line holds q", nullptr, nullptr, "q", true, "Nodes"},
};

// A table of its own so that OpenApi can leave these calls out as a group. They take their
// argument in the path, with no query parameter and no paging.
const Call kHistoryCalls[] = {
    {"/api/history/node/{address}", "a node's timeline in the lists the history holds", "address",
     "ZONE:NET/NODE: 2:280/1", nullptr, false, "Timeline"},
    {"/api/history/list/{day}", "a list's changes against the one before it", "day",
     "DAY, YEAR-DAY or YEAR-MM-DD: 2021-078", nullptr, false, "ListChanges"},
};

// Only puts the quotes round text and escapes nothing, so text must already be valid inside a JSON
// string.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Builds one member of "paths", the call's path as key and its GET operation as value. The
// parameters are gathered first, in the order path, query, page, and each adds a comma only when
// another stands before it. A call with none, such as /api/summary, so gets an empty array, which
// is still valid.
std::string PathItem(const Call& c) {
  std::string parameters;
  // Null means that the path has no parameter. One that is there is marked required, as OpenAPI
  // demands of path parameters. Its type is string even for a zone number, since the other calls
  // take values such as 2:20 or 2:280/1 that are not integers.
  if (c.path_parameter != nullptr) {
    parameters += std::string("{\"name\":\"") + c.path_parameter +
                  "\",\"in\":\"path\",\"required\":true," + "\"description\":\"" + c.path_example +
                  "\",\"schema\":{\"type\":\"string\"}}";
  }
  // The length limit is written from kMaxQuery, so the document follows when that constant
  // changes.
  if (c.query_parameter != nullptr) {
    // No call in the tables has both a path and a query parameter, so this comma is for an entry
    // that would have both.
    if (!parameters.empty()) parameters += ",";
    // The first literal is made a std::string because two character pointers cannot be added.
    // Everything joined after it is then string concatenation.
    parameters +=
        std::string("{\"name\":\"") + c.query_parameter + "\",\"in\":\"query\",\"required\":true," +
        "\"schema\":{\"type\":\"string\",\"maxLength\":" + std::to_string(kMaxQuery) + "}}";
  }
  // The page parameter is described once, in kComponents, and referred to here, so its bounds of 1
  // to 1000000 stand in one place. For /api/net/{net} the array already holds net, so the
  // reference follows a comma.
  if (c.paged)
    parameters +=
        std::string(parameters.empty() ? "" : ",") + "{\"$ref\":\"#/components/parameters/page\"}";
  // A call names the schema of its 200 only: "Zone" becomes #/components/schemas/Zone. Other
  // statuses fall under "default", which points at the one Failure response they share, so a new
  // error status needs no change here.
  return Quoted(c.path) + ":{\"get\":{\"summary\":" + Quoted(c.summary) + ",\"parameters\":[" +
         parameters +
         "],\"responses\":{\"200\":{\"description\":\"the "
         "answer\",\"content\":{\"application/json\":{" +
         "\"schema\":{\"$ref\":\"#/components/schemas/" + c.schema + "\"}}}}," +
         "\"default\":{\"$ref\":\"#/components/responses/Failure\"}}}}";
}

}  // namespace

// Puts the document together on each request from the tables and the settings alone. The index is
// not opened, so the description can be had while the index is unavailable. The base path is taken
// to end in '/': /lists/ gives the server /lists, and a client that adds /api/zones arrives at
// /lists/api/zones. A base path of "/" is kept as it is.
Answer OpenApi(const Settings& s) {
  // The base path without its last '/' (the paths start with one).
  const std::string server =
      s.base_path == "/" ? "/" : s.base_path.substr(0, s.base_path.size() - 1);
  std::string paths;
  // The separator is left out before the first item only, because JSON allows no comma at the
  // start or the end of an object.
  for (const Call& c : kCalls) paths += (paths.empty() ? "" : ",\n") + PathItem(c);
  if (!s.history_path.empty()) {
    // These can begin with a comma without a test, since kCalls has entries and something always
    // stands before them.
    for (const Call& c : kHistoryCalls) paths += ",\n" + PathItem(c);
  }
  // KELPIE_VERSION has to be a string literal: it is joined to its neighbours at compile time,
  // with no + between them. kComponents opens and closes its own object, so the brace added after
  // it closes the whole document.
  std::string doc =
      "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"kelpieweb\",\"version\":\"" KELPIE_VERSION
      "\",\"description\":\"The nodelist index, read-only, as JSON.\"},\n\"servers\":[{\"url\":" +
      Quoted(server) + "}],\n\"paths\":{\n" + paths + "\n},\n\"components\":" + kComponents + "}\n";
  return {200, "application/json", doc};
}

}  // namespace kelpie::web
