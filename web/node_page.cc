// A node's page: the record of each line at its address, with what its
// flags say, and its history.
#include <map>
#include <string>
#include <vector>

#include "format/address.h"
#include "nodes/flag_meaning.h"
#include "nodes/query.h"
#include "web/history_answer.h"
#include "web/html.h"
#include "web/page.h"
#include "web/pages.h"
#include "web/request.h"

namespace kelpie::web {

using view::Charset;
using view::IndexView;
using view::Json;
namespace nodeline = kelpie::nodeline;

namespace {

// Answers a request for one node's address with a page: a record for each line found there, then
// the node's history. NodePage refuses a text that is not a full node address before the index is
// opened, and does the rest in the callback it hands to WithIndex, where one Lookup serves both
// the search and RecordHtml. RecordHtml builds a definition list through Row, which drops a row
// whose value is empty, so optional fields need no test. Row escapes nothing: its values must come
// as finished HTML.
std::string Row(const std::string& name, const std::string& html) {
  return html.empty() ? "" : "<dt>" + name + "</dt><dd>" + html + "</dd>\n";
}

// The flags of a line by kind, each with what it says.
std::string FlagsHtml(Charset charset, const nodeline::Flags& flags) {
  std::string out;
  for (int kind = 0; kind < nodeline::kFlagKinds; ++kind) {
    std::string group;
    for (const std::string& flag : flags.groups[kind]) {
      // A flag without a known meaning gives a null pointer here and is still listed, only with no
      // words after its code.
      const char* meaning = view::FlagMeaning(flag);
      group += "<li><code>" + Html(charset, flag) + "</code>" +
               (meaning ? std::string(" ") + meaning : "") + "</li>";
    }
    // Tested before the list tags go round it: with them the value would never be empty, and Row
    // would keep a heading for a kind that has no flags.
    if (!group.empty())
      out += Row(view::FlagKindHeading(kind), "<ul class=\"flags\">" + group + "</ul>");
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
  // For zone 2 and net 280, z is "2" and n is "2:280", the forms that the zone, region and net
  // links below are built from.
  const std::string z = std::to_string(e.zone), n = z + ":" + std::to_string(e.net);
  const std::string address = view::FormatAddress(e.zone, e.net, e.node) + "@" + record.domain;
  std::string out = "<dl class=\"record\">\n" + Row("Address", Escape(address)) +
                    Row("Role", nodeline::RoleName(l.role));
  if (!l.listed_as.empty())
    out += Row("Listed as", "<strong class=\"mark\">" + Html(s.charset, l.listed_as) + "</strong>");
  if (!node.in_index) out += Row("Index", "listed, not in the BBS index");
  out += Row("Zone", "<a href=\"" + Href(s, "zone/" + z) + "\">Zone " + z + "</a>");
  if (node.region) {
    const std::string r = std::to_string(*node.region);
    out +=
        Row("Region", "<a href=\"" + Href(s, "region/" + z + ":" + r) + "\">Region " + r + "</a>");
  }
  out += Row("Net", "<a href=\"" + Href(s, "net/" + n) + "\">Net " + n + "</a>");
  if (node.hub) out += Row("Hub", NodeLink(s, node.hub->zone, node.hub->net, node.hub->node));
  out += Row("System", Html(s.charset, f.system)) + Row("Location", Html(s.charset, f.location)) +
         Row("Sysop", Html(s.charset, f.sysop)) + Row("Phone", Html(s.charset, f.phone)) +
         Row("Speed", Html(s.charset, f.speed));
  const nodeline::Flags& flags = record.flags;
  std::string reach;
  for (const std::string& text : view::ServiceTexts(flags))
    reach += "<li>" + Html(s.charset, text) + "</li>";
  for (const std::string& mail : flags.email)
    reach += "<li>e-mail " + Html(s.charset, mail) + "</li>";
  // The same test as for the flags: the list tags would hide from Row that there is nothing to
  // show.
  if (!reach.empty()) out += Row("Reach", "<ul>" + reach + "</ul>");
  out += FlagsHtml(s.charset, flags);
  out += Row("Nodelist", Html(s.charset, ListFileName(record.file)));
  const std::string list = record.ListText();
  if (!list.empty()) out += Row("List", Html(s.charset, list));
  return out + "</dl>\n";
}

}  // namespace

Answer NodePage(Platform& host, const Settings& s, const std::string& text) {
  view::Query query;
  std::string message;
  // The query is looked at only once parsing has succeeded. A net alone (2:280), an address
  // without its zone (280/1) and a point are each refused with a 400.
  if (!view::ParseAddressQuery(text, &query, &message) || query.kind != view::QueryKind::kAddress ||
      !query.zone_given || query.point) {
    return HtmlFailure(s, {400, "", "not a node: ZONE:NET/NODE wanted"}, "");
  }
  const view::Address a = query.address;
  const std::string shown = view::FormatAddress(a.zone, a.net, a.node);
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, ""); };
  return WithIndex(
      host, s, true, false,
      [&](IndexView& index, Trust& trust) {
        // A listing kept by a stamp the list had moments ago may be of other
        // bytes than the list now holds under it: not used for a changed list.
        view::Lookup lookup(index, trust.changed() ? nullptr : s.listings);
        std::vector<view::ListedNode> nodes = lookup.Address(a);
        // Done before the test for an empty result, so an address found only in other domains than
        // the one asked for is answered with a 404.
        if (!query.domain.empty()) view::DropOtherDomains(lookup, query.domain, &nodes);
        trust.Nodes(nodes);
        const std::string date = ListDate(index, s.charset);
        // A node gone from the list may still have its history.
        if (nodes.empty()) {
          trust.MayMissNodes();
          return HtmlFailure(s, {404, "", "no node " + shown}, "", date,
                             NodeHistoryHtml(s, a.zone, a.net, a.node));
        }
        // front() needs at least one node, which the return above ensures. When several lines
        // share the address, the first one's system names the page, and each still gets its own
        // record.
        const view::RestFields f = view::SplitRest(nodes.front().found.rest);
        std::string out = "<h1>" + Escape(shown) + " " + Html(s.charset, f.system) + "</h1>\n";
        for (const view::ListedNode& node : nodes) out += RecordHtml(s, lookup, node);
        out += NodeHistoryHtml(s, a.zone, a.net, a.node);
        // The feed linked is that of the whole net: 2:280 for the node 2:280/1.
        return HtmlAnswer(s, 200, shown, "", out, date,
                          FeedLink(s, std::to_string(a.zone) + ":" + std::to_string(a.net)));
      },
      fail);
}

}  // namespace kelpie::web
