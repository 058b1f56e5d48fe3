// Exports of the listed nodes: binkd, CSV and JSON.
#include "nodes/export.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "format/address.h"
#include "platform/names.h"

namespace kelpie::view {

namespace {

std::string AddressOf(const ListedNode& node) {
  const Entry& e = node.found.entry;
  return FormatAddress(e.zone, e.net, e.node);
}

// Whether a spreadsheet would take the cell for a formula: it begins with
// =, +, @, a tab or a CR, or with - before a digit or a parenthesis (a
// phone of -Unpublished- is text to it).
bool LooksLikeFormula(const std::string& text) {
  if (text.empty()) return false;
  const char c = text[0];
  if (c == '=' || c == '+' || c == '@' || c == '\t' || c == '\r') return true;
  return c == '-' && text.size() > 1 && ((text[1] >= '0' && text[1] <= '9') || text[1] == '(');
}

// A CSV field: a cell a spreadsheet would take for a formula gets a ' in
// front, which it shows as text; quoted when it holds a comma, a quote or
// a line end, its quotes doubled.
std::string Field(const std::string& cell) {
  // The ' is added before the quoting, so it ends up inside the quotes: =A,B becomes "'=A,B".
  const std::string text = LooksLikeFormula(cell) ? "'" + cell : cell;
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  // The separator depends on out being non-empty, so empty parts at the start leave none behind.
  for (const std::string& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

}  // namespace

const char kCsvHeader[] =
    "address,zone,net,node,role,listed_as,region,hub,in_index,system,location,sysop,phone,speed,"
    "internet,email,flags,file,list_date,domain\r\n";

// Gathers the hosts of the node's binkp services and makes one of three results: nothing, a
// comment line, or a node line. Any text but the empty one is counted by Export as a node written,
// the comment too.
std::string BinkdLine(const ListedNode& node, const std::string& domain) {
  if (names::UpperAscii(node.line.listed_as) == "DOWN") return "";
  std::vector<std::string> hosts;
  bool binkp = false;
  const nodeline::Flags flags = FlagsOf(node);
  for (const nodeline::Service& s : flags.internet) {
    if (s.service != "binkp") continue;
    binkp = true;
    if (s.host.empty()) continue;
    // A host with a colon in it is an IPv6 address; the brackets keep its colons apart from the
    // one before the port.
    const std::string host = (s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host) +
                             ":" + std::to_string(s.port);
    // Duplicates are dropped with the listed order kept, as binkd tries the hosts in the order
    // given.
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  if (!binkp) return "";
  const std::string address = AddressOf(node) + "@" + domain;
  if (hosts.empty()) return "# " + address + " lists binkp but no host\n";
  // The closing - stands in the place of the password and means there is none.
  return "node " + address + " " + Joined(hosts, ";") + " -\n";
}

std::string CsvRow(Lookup& lookup, const ListedNode& node) {
  const NodeRecord record = RecordOf(lookup, node);
  const Entry& e = node.found.entry;
  const nodeline::NodeLine& l = node.line;
  const nodeline::Flags& flags = record.flags;
  std::vector<std::string> internet;
  for (const nodeline::Service& s : flags.internet) {
    internet.push_back(s.service + ":" +
                       (s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host) + ":" +
                       std::to_string(s.port));
  }
  // The order must match the columns of kCsvHeader one for one; a field added here needs its name
  // there in the same place. An absent region, hub or phone gives an empty cell, so the later
  // columns do not shift.
  const std::vector<std::string> fields = {
      AddressOf(node),
      std::to_string(e.zone),
      std::to_string(e.net),
      std::to_string(e.node),
      nodeline::RoleName(l.role),
      l.listed_as,
      node.region ? std::to_string(*node.region) : "",
      node.hub ? FormatAddress(node.hub->zone, node.hub->net, node.hub->node) : "",
      node.in_index ? "yes" : "no",
      l.system,
      l.location,
      l.sysop,
      l.phone.value_or(""),
      l.speed,
      Joined(internet, " "),
      Joined(flags.email, " "),
      l.flags,
      record.file,
      record.head.date,
      record.domain};
  std::string row;
  for (const std::string& field : fields) {
    // An empty row marks the first field. That works because the first field is the address, which
    // is never empty.
    if (!row.empty()) row += ',';
    row += Field(field);
  }
  row += "\r\n";
  return row;
}

namespace {

// This and the two functions below give each format the one signature that ExportFormat::node asks
// for; the parameters a format has no use for are unnamed.
std::string BinkdNode(Lookup&, const ListedNode& node, const std::string& domain, Charset) {
  return BinkdLine(node, domain);
}

std::string CsvNode(Lookup& lookup, const ListedNode& node, const std::string&, Charset) {
  return CsvRow(lookup, node);
}

std::string JsonNode(Lookup& lookup, const ListedNode& node, const std::string&, Charset charset) {
  Json j(charset);
  ListedNodeJson(j, lookup, node);
  return j.Line();
}

}  // namespace

// The order of the rows is the order in the usage text and in ExportNames. The size 3 is repeated
// in the declaration in nodes/export.h, and both must change when a row is added.
const ExportFormat kExportFormats[3] = {
    {"binkd", "binkd (a node line for each node with binkp, at its list's domain)",
     "binkd node lines", "", "text/plain", true, "", BinkdNode},
    {"csv", "csv", "CSV", "", "text/csv", true, kCsvHeader, CsvNode},
    {"json", "json (a node's object a line)", "JSON", ", one node a line", "application/x-ndjson",
     false, "", JsonNode},
};

// The match is exact, so "CSV" is not found.
const ExportFormat* FindExportFormat(const std::string& name) {
  for (const ExportFormat& format : kExportFormats) {
    if (name == format.name) return &format;
  }
  return nullptr;
}

std::string ExportNames(const char* between, const char* last) {
  std::string out;
  const size_t count = std::size(kExportFormats);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += last != nullptr && i + 1 == count ? last : between;
    out += kExportFormats[i].name;
  }
  return out;
}

int64_t Export(Lookup& lookup, const ExportFormat& format, const ExportScope& scope,
               Charset charset, const std::function<void(const std::string&)>& write) {
  int64_t written = 0;
  // The head goes out even when no node follows, so an empty CSV export still has its header row.
  std::string out = format.head;
  // The domain is part of the key: the same zone, net and node in two domains are two nodes, and
  // both are written.
  std::set<std::pair<std::string, uint64_t>> seen;
  auto put = [&](const ListedNode& node) {
    const Entry& e = node.found.entry;
    const std::string& domain = lookup.Domain(e.nodelist);
    // Zone, net and node take 16 bits each, side by side, so two different addresses cannot give
    // the same key.
    const uint64_t address = (uint64_t{e.zone} << 32) | (uint64_t{e.net} << 16) | e.node;
    // The address is noted before the text is made, so a first line that the format leaves out
    // also keeps out a later line of the same address.
    if (!seen.emplace(domain, address).second) return;
    const std::string text = format.node(lookup, node, domain, charset);
    if (text.empty()) return;
    out += text;
    ++written;
    // Text is passed on once 64 KiB have gathered, which bounds the memory of a large export. The
    // check follows a whole node, so no piece ends within one.
    if (out.size() >= 65536) {
      write(out);
      out.clear();
    }
  };
  // A net is looked up directly; a zone or the whole goes through every list, with the zone
  // filtered in the walk.
  if (!scope.whole && scope.net_given) {
    for (const ListedNode& node : lookup.Net(scope.zone, scope.net)) put(node);
  } else {
    lookup.WalkAll([&](ListedNode& node) {
      if (scope.whole || node.found.entry.zone == scope.zone) put(node);
      return true;
    });
  }
  // Hands over what is left. write is thus called at least once, with an empty text if there was
  // nothing to write.
  write(out);
  return written;
}

}  // namespace kelpie::view
