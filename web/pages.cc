// The pages, each read from the index opened for its request.
#include "web/pages.h"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "format/bytes.h"
#include "format/index_layout.h"
#include "index/location.h"
#include "nodes/query.h"
#include "web/downloads.h"
#include "web/form.h"
#include "web/history_answer.h"
#include "web/html.h"
#include "web/page.h"
#include "web/request.h"

namespace kelpie::web {

using view::Charset;
using view::IndexView;
using view::Json;
namespace nodeline = kelpie::nodeline;

namespace {

// "1 node", "14 nodes".
std::string Counted(int64_t n, const std::string& noun) {
  // Only exactly 1 is singular, so zero reads "0 nodes". The plural is a plain s, which limits
  // noun to words that form it so.
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A table of nodes: their fields, how they are reached, and the marks of
// each line.
std::string NodeTable(const Settings& s, const std::vector<view::ListedNode>& nodes) {
  const Charset charset = s.charset;
  std::string out =
      "<div class=\"scroll\"><table id=\"nodes\"><thead><tr><th>Address</th><th>System</th>"
      "<th>Location</th><th>Sysop</th><th>Phone</th><th>Speed</th><th>Flags</th><th>Role</th>"
      "<th>Internet</th></tr></thead><tbody>\n";
  for (const view::ListedNode& node : nodes) {
    const view::Entry& e = node.found.entry;
    const view::RestFields f = view::SplitRest(node.found.rest);
    // The marks of a line: Pvt, Hold or Down as the list writes it, and a
    // line the index leaves out. The cell is kept on a phone's card too.
    const std::string& as = node.line.listed_as;
    // A line in the index shows just what the list calls it, "Pvt" for instance, or nothing. One
    // left out shows "Down: not in the index", or "not in the index" alone when the list gives no
    // such word.
    const std::string mark =
        !node.in_index ? (as.empty() ? "" : as + ": ") + "not in the index" : as;
    const std::string role =
        std::string(nodeline::RoleName(node.line.role)) + (mark.empty() ? "" : " (" + mark + ")");
    std::string reach;
    // Joined as plain text and escaped once, when the cell is written.
    for (const std::string& text : view::ServiceTexts(view::FlagsOf(node)))
      reach += (reach.empty() ? "" : "; ") + text;
    // Both forms of the role cell first close the flags cell, so a row has nine cells to match the
    // nine headings whether or not it has a mark. The address is not passed through Html because
    // NodeLink already returns a link.
    out += "<tr><td>" + NodeLink(s, e.zone, e.net, e.node) + "</td><td>" + Html(charset, f.system) +
           "</td><td>" + Html(charset, f.location) + "</td><td>" + Html(charset, f.sysop) +
           "</td><td>" + Html(charset, f.phone) + "</td><td>" + Html(charset, f.speed) +
           "</td><td>" + Html(charset, f.flags) +
           (mark.empty() ? "</td><td>" : "</td><td class=\"mark\">") + Html(charset, role) +
           "</td><td>" + Html(charset, reach) + "</td></tr>\n";
  }
  return out + "</tbody></table></div>\n";
}

// The page number is appended straight to base, so base must end in '?' or '&': "/net/2:280?" on
// page 1 gives "/net/2:280?page=2". It comes unescaped and is escaped here, which also turns its
// '&' into an entity. Without more to show there is no link at all.
std::string NextLink(const std::string& base, int64_t page, bool more) {
  if (!more) return "";
  return "<p class=\"next\"><a id=\"next\" rel=\"next\" href=\"" + Escape(base) +
         "page=" + std::to_string(page + 1) + "\">Next " + std::to_string(kPageSize) + "</a></p>\n";
}

// The day number of a nodelist's extension: its digits, or "" when it has
// none (a name without a number).
std::string DayNumber(const std::string& extension) {
  if (extension.empty()) return "";
  // One character that is not a digit discards the whole extension: "122" is kept, while "Z22"
  // gives "" and not "22".
  for (char c : extension) {
    if (c < '0' || c > '9') return "";
  }
  return extension;
}

// The two totals come from the index's layout, and the table from SummaryOf, which also tells
// whether each nodelist is still there and unchanged.
std::string SummaryHtml(IndexView& index, Charset charset) {
  const view::Layout& layout = index.layout();
  std::string out = "<section id=\"summary\"><h2>The index</h2>\n<p>" +
                    std::to_string(layout.node_count) + " nodes by address, " +
                    std::to_string(layout.name_count) +
                    " by sysop name.</p>\n"
                    "<div class=\"scroll\"><table><thead><tr><th>Nodelist</th><th>Day</th>"
                    "<th>Highest zone</th><th>State</th></tr></thead><tbody>\n";
  for (const view::SummaryNodelist& nodelist : view::SummaryOf(index).nodelists) {
    const TableEntryFields& entry = nodelist.entry;
    if (entry.cleared()) continue;
    // The file is cut to its name, so the host's directories do not reach the page. Being absent
    // is tested first, so a change is reported only of a list that is present.
    out += "<tr><td>" + Html(charset, ListFileName(entry.file())) + "</td><td>" +
           Html(charset, DayNumber(entry.extension)) + "</td><td>" +
           std::to_string(entry.highest_zone) + "</td><td>" +
           (!nodelist.present  ? "missing"
            : nodelist.changed ? "present, changed after the index"
                               : "present") +
           "</td></tr>\n";
  }
  return out + "</tbody></table></div></section>\n";
}

// One walk over the zones yields two things: the section returned for the body, and a feed link
// for each zone, appended to feeds for the page's head.
std::string ZonesHtml(const Settings& s, IndexView& index, std::string* feeds) {
  std::string out = "<section id=\"zones\"><h2>Zones</h2>\n<ul class=\"browse\">\n";
  for (const view::Count& zone : view::ListZones(index)) {
    const std::string z = std::to_string(zone.number);
    *feeds += FeedLink(s, z);
    out += "<li><a href=\"" + Href(s, "zone/" + z) + "\">Zone " + z + "</a> <span>" +
           Counted(zone.entries, "node") + " in the index</span></li>\n";
  }
  return out + "</ul></section>\n";
}

}  // namespace

Answer HomePage(Platform& host, const Settings& s) {
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, ""); };
  return WithIndex(
      host, s, false, false,
      [&](IndexView& index, Trust&) {
        std::string feeds;
        // Called before the page is put together because it also fills feeds, which goes in as the
        // last argument.
        const std::string zones = ZonesHtml(s, index, &feeds);
        return HtmlAnswer(s, 200, "Nodelist", "",
                          "<h1>Nodelist</h1>\n<p>Search by address (2:292/854), by net (2:292), by "
                          "the start of a sysop's name, or for any text of a node's system, "
                          "location, sysop or phone.</p>\n" +
                              LatestChangesHtml(s) + zones + DownloadsHtml(s, "") +
                              SummaryHtml(index, s.charset),
                          ListDate(index, s.charset), feeds);
      },
      fail);
}

namespace {

// The system field of a header line (a Region line's "Sweden"), or "".
std::string HeaderSystem(view::Lookup& lookup, uint16_t zone, uint16_t net) {
  // Node 0 of a net is its header line, so region 20 of zone 2 is looked up as 2:20/0. If several
  // lines share that address, the first is used.
  const std::vector<view::ListedNode> nodes = lookup.Address({zone, net, 0});
  return nodes.empty() ? "" : view::SplitRest(nodes.front().found.rest).system;
}

// A region's name from its Region line, or "" when the line names it only
// by its number ("Region 23", "REGION_23").
std::string RegionName(const std::string& system, int region) {
  // A copy in ASCII capitals with '_' as a space, used for the comparison only: "Region 23" and
  // "REGION_23" both become "REGION 23" and give "". A name that says more is returned as the list
  // spells it. Bytes outside a to z are left alone, as the text is still in the list's charset.
  std::string word;
  for (char c : system)
    word += c == '_' ? ' ' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return word == "REGION " + std::to_string(region) ? "" : system;
}

// A region's or the zone's heading's counts: its nets, and the nodes of
// them the index holds (a Pvt, Hold or Down line is not among them).
std::string CountsSpan(size_t nets, int64_t nodes) {
  return " <span>" + Counted(static_cast<int64_t>(nets), "net") + ", " + Counted(nodes, "node") +
         " in the index</span>";
}

// A zone's nets grouped by their region, each region headed by its number
// and its Region line's system field, each net by its Host line's; only
// region's when given.
std::string NetsHtml(const Settings& s, view::Lookup& lookup, uint16_t zone,
                     const std::vector<view::NetInfo>& nets, std::optional<uint16_t> only) {
  const std::string z = std::to_string(zone);
  // The map sorts by number, so the nets directly under the zone come first and the regions follow
  // in rising order. It holds pointers into nets, which must outlive it. The key is an int because
  // -1 has to differ from every 16-bit number.
  std::map<int, std::vector<const view::NetInfo*>> by_region;  // -1: under the zone
  for (const view::NetInfo& net : nets) {
    // A Region line's net belongs to the region of its own number: net 20 with that role goes
    // under region 20, whatever its region field holds. Other nets go by that field, or under -1
    // when it is empty.
    const int region = net.role == nodeline::Role::kRegion ? net.number
                       : net.region                        ? *net.region
                                                           : -1;
    // When one region is asked for, -1 never equals it, so the nets under the zone drop out. If no
    // net matches, the map stays empty and so does the result, which ZonePage answers with a 404.
    if (!only || region == *only) by_region[region].push_back(&net);
  }
  std::string out;
  for (const auto& [region, members] : by_region) {
    int64_t count = 0;
    for (const view::NetInfo* net : members) count += net->entries;
    const std::string r = std::to_string(region);
    const std::string counts = CountsSpan(members.size(), count);
    if (region < 0) {
      out += "<section><h2>Under the zone" + counts + "</h2>\n";
    } else {
      // The cast loses nothing, since the branch above has taken the negative key and the others
      // began as net or region numbers.
      const std::string name =
          RegionName(HeaderSystem(lookup, zone, static_cast<uint16_t>(region)), region);
      out += "<section id=\"region-" + r + "\"><h2><a href=\"" + Href(s, "region/" + z + ":" + r) +
             "\">Region " + r;
      if (!name.empty()) out.append(" ").append(Html(s.charset, name));
      out += "</a>" + counts + "</h2>\n";
    }
    out += "<ul class=\"browse\">\n";
    for (const view::NetInfo* net : members) {
      const std::string n = z + ":" + std::to_string(net->number);
      // Each net costs a lookup of its node 0, through the one Lookup that the whole page shares.
      const std::string name = HeaderSystem(lookup, zone, net->number);
      out += "<li><a href=\"" + Href(s, "net/" + n) + "\">" + n + "</a>";
      // Appended piece by piece: GCC 12's -Wrestrict takes " " + a moved
      // string for an overlapping copy in the release build.
      if (!name.empty()) out.append(" ").append(Html(s.charset, name));
      out += " <span>" + Counted(net->entries, "node") + " in the index</span></li>\n";
    }
    out += "</ul></section>\n";
  }
  return out;
}

}  // namespace

// Serves both a zone's page and a region's: the flag chooses the parser, the kind of query
// accepted and the wording. A zone's page adds its downloads and feed, while a region's has a link
// up to its zone and keeps only that region's nets.
Answer ZonePage(Platform& host, const Settings& s, const std::string& text, bool region) {
  view::Query query;
  std::string message;
  const bool parsed = region ? view::ParseRegionQuery(text, &query, &message)
                             : view::ParseAddressQuery(text, &query, &message);
  // Parsing alone is not enough: the address parser also accepts 2:280, which is a net and so no
  // answer to a request for a zone. The kind is read only after parsing has succeeded.
  if (!parsed || query.kind != (region ? view::QueryKind::kRegion : view::QueryKind::kZone)) {
    return HtmlFailure(
        s, {400, "", region ? "not a region: ZONE:REGION wanted" : "not a zone number"}, "");
  }
  // A region query carries its region in the address's net, so 2:20 gives zone 2 here and region
  // 20 further down.
  const uint16_t zone = query.address.zone;
  const std::string z = std::to_string(zone);
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, ""); };
  return WithIndex(
      host, s, true, false,
      [&](IndexView& index, Trust& trust) {
        // The kept listings are passed over when the list has changed, since they may have been
        // read from other bytes than it holds now.
        view::Lookup lookup(index, trust.changed() ? nullptr : s.listings);
        const std::string date = ListDate(index, s.charset);
        const std::string title = region ? "Region " + view::QueryText(query) : "Zone " + z;
        const std::vector<view::NetInfo> infos = lookup.Nets(zone);
        trust.Nets(zone, infos);
        trust.MayMissNodes();
        const std::string nets =
            NetsHtml(s, lookup, zone, infos,
                     region ? std::optional<uint16_t>(query.address.net) : std::nullopt);
        // Empty means that no net matched, as even a single one would have produced a section. The
        // list's date is still passed, so the header of the error page shows it.
        if (nets.empty()) return HtmlFailure(s, {404, "", "no " + title}, "", date);
        const std::string up =
            region ? "<p><a href=\"" + Href(s, "zone/" + z) + "\">Zone " + z + "</a></p>\n" : "";
        return HtmlAnswer(
            s, 200, title, "",
            "<h1>" + title + "</h1>\n" + up + nets + (region ? "" : DownloadsHtml(s, z)), date,
            region ? "" : FeedLink(s, z));
      },
      fail);
}

namespace {

// The hubs of a net's listing, each with the nodes under it.
std::string HubsHtml(const Settings& s, const std::vector<view::ListedNode>& listing) {
  // Two passes over the listing: the first collects the hubs in listing order, the second counts
  // the nodes under each. The pointers lead into listing, which has to stay unchanged until the
  // end.
  std::vector<std::pair<const view::ListedNode*, int>> hubs;
  std::map<std::tuple<uint16_t, uint16_t, uint16_t>, size_t> at;
  for (const view::ListedNode& node : listing) {
    const view::Entry& e = node.found.entry;
    if (node.line.role != nodeline::Role::kHub) continue;
    // Stores a position and not a pointer, because push_back may move the vector's elements. The
    // size before the push is the place the new hub takes. Should two hub lines share an address,
    // the later one gets the count.
    at[{e.zone, e.net, e.node}] = hubs.size();
    hubs.push_back({&node, 0});
  }
  // The listing is in node order: a node may come before its hub.
  for (const view::ListedNode& node : listing) {
    // A hub is not counted as a node of its own or of another. A node whose hub is not in this
    // listing is counted nowhere.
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
           Counted(count, "node") + "</span></li>\n";
  }
  return out + "</ul></section>\n";
}

// The links up from a net's page: its zone, and its region when its
// header line falls under one (a Region line's net is its region).
std::string UpLinks(const Settings& s, uint16_t zone,
                    const std::vector<view::ListedNode>& listing) {
  const std::string z = std::to_string(zone);
  std::string out = "<p class=\"up\"><a href=\"" + Href(s, "zone/" + z) + "\">Zone " + z + "</a>";
  std::optional<uint16_t> region;
  // The listing is empty on pages after the first, where NetPage does not read it, and then only
  // the zone is linked.
  if (!listing.empty()) {
    // In node order the net's header line, node 0, stands first. If the first line is neither a
    // Region nor a Host line, no region is taken from it.
    const view::ListedNode& head = listing.front();
    if (head.line.role == nodeline::Role::kRegion)
      region = head.found.entry.net;
    else if (head.line.role == nodeline::Role::kHost)
      region = head.region;
  }
  if (region) {
    const std::string r = std::to_string(*region);
    out += " <a href=\"" + Href(s, "region/" + z + ":" + r) + "\">Region " + r + "</a>";
  }
  return out + "</p>\n";
}

// How many lines a net's list holds and how many of them the index.
std::string ListedCounts(const std::vector<view::ListedNode>& listing) {
  // Lines that the index leaves out count in the total only: a list of 40 lines with 3 of them
  // left out reads "40 lines in the list, 37 of them in the index".
  int64_t indexed = 0;
  for (const view::ListedNode& node : listing) indexed += node.in_index ? 1 : 0;
  return "<p id=\"counts\">" + Counted(static_cast<int64_t>(listing.size()), "line") +
         " in the list, " + std::to_string(indexed) + " of them in the index.</p>\n";
}

}  // namespace

// Shows a net both at its own path and as the result of a search. An empty search means the
// former. Otherwise it holds what was typed, which stays in the form, on failures too, and the
// page says how it was read.
Answer NetPage(Platform& host, const Settings& s, const view::Address& a, int64_t page,
               const std::string& search) {
  const std::string n = std::to_string(a.zone) + ":" + std::to_string(a.net);
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, search); };
  return WithIndex(
      host, s, true, false,
      [&](IndexView& index, Trust& trust) {
        view::Lookup lookup(index);
        view::Query query;
        query.kind = view::QueryKind::kNet;
        query.address = a;
        const view::Result result = view::RunQuery(lookup, query, page, kPageSize);
        // The whole net is read for the first page only, where its counts, hubs and region link
        // are shown. Later pages need just the nodes that RunQuery returned for them.
        const std::vector<view::ListedNode> listing =
            page == 1 ? lookup.Net(a.zone, a.net) : std::vector<view::ListedNode>();
        trust.Nodes(result.nodes);
        trust.Nodes(listing);
        trust.MayMissNodes();
        const std::string date = ListDate(index, s.charset);
        // An empty page after the first is no 404: the net may well exist and merely have fewer
        // pages, so it gets an ordinary page with an empty table.
        if (result.Empty() && page == 1)
          return HtmlFailure(s, {404, "", "no net " + n}, search, date);
        // Ends in '?' or '&' as NextLink needs. A net reached by a search keeps the search
        // address, so the next page still has the typed text in its form.
        const std::string base =
            s.base_path +
            (search.empty() ? "net/" + n + "?" : "search?q=" + UrlEncode(search) + "&");
        return HtmlAnswer(s, 200, "Net " + n, search,
                          "<h1>Net " + n + "</h1>\n" +
                              (search.empty() ? "" : "<p id=\"understood\">Read as a net.</p>\n") +
                              UpLinks(s, a.zone, listing) +
                              (page == 1 ? ListedCounts(listing) : "") +
                              (page == 1 ? HubsHtml(s, listing) : "") + NodeTable(s, result.nodes) +
                              NextLink(base, page, result.more) + DownloadsHtml(s, n),
                          date, FeedLink(s, n));
      },
      fail);
}

namespace {

// The nodes of a sysop or text search, a page of them; a sysop search that
// finds no one on its first page is a text search instead.
Answer SearchNodes(Platform& host, const Settings& s, const std::string& q, bool by_text,
                   int64_t page) {
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, q); };
  // Typed as UTF-8, compared in the list's charset (see ApiSearch).
  view::Query query;
  query.kind = by_text ? view::QueryKind::kText : view::QueryKind::kSysop;
  // False when q holds a character that the list's charset cannot write. No line can then match,
  // so neither search is run and the result stays empty.
  const bool writable = view::FromUtf8(s.charset, q, &query.text);
  return WithIndex(
      host, s, true, false,
      [&](IndexView& index, Trust& trust) {
        view::Lookup lookup(index);
        view::Result result =
            writable ? view::RunQuery(lookup, query, page, kPageSize) : view::Result();
        // Only the first page may turn into a text search. Were a later one to do so, paging past
        // the last sysop would suddenly list nodes found in another way. Setting by_text makes the
        // heading, the explanation and the next link follow the search that was really run.
        if (!by_text && result.Empty() && page == 1) {
          query.kind = view::QueryKind::kText;
          by_text = true;
          if (writable) result = view::RunQuery(lookup, query, page, kPageSize);
        }
        trust.Nodes(result.nodes);
        trust.MayMissNodes();
        // Left as plain text because the frame escapes the title itself. The heading escapes its
        // own copy.
        const std::string title = (by_text ? "Nodes: " : "Sysops: ") + q;
        std::string out = "<h1>" + Escape(title) + "</h1>\n<p id=\"understood\">" +
                          (by_text ? "Read as text of a node's system, location, sysop or phone."
                                   : "Read as the start of a sysop's name.") +
                          "</p>\n";
        if (result.Empty()) {
          out += "<p id=\"none\">No sysop's name begins with " + Escape(q) +
                 ", and no node's system, location, sysop or phone holds it.</p>\n";
        } else {
          // A text search says so in its link, as in search?q=smith&by=text&page=2. Without that,
          // page 2 would be run as a sysop search, though page 1 had fallen back to text.
          out += NodeTable(s, result.nodes) +
                 NextLink(s.base_path + "search?q=" + UrlEncode(q) + (by_text ? "&by=text&" : "&"),
                          page, result.more);
        }
        return HtmlAnswer(s, 200, title, q, out, ListDate(index, s.charset));
      },
      fail);
}

}  // namespace

// Decides what the typed text is, in a fixed order: nothing gives the home page, a ':' or '/'
// makes it an address, a comma is refused, and the rest is a sysop's name or, failing that, any
// text. With by=text, both the address and the comma tests are passed over.
Answer SearchPage(Platform& host, const Settings& s,
                  const std::multimap<std::string, std::string>& query) {
  Failure failure;
  std::string q;
  std::string by;
  int64_t page = 1;
  // Evaluation stops at the first value that cannot be read, so failure describes that one. The
  // form is left empty, since q may be the value at fault.
  if (!QueryValue(query, "q", &q, &failure) || !QueryValue(query, "by", &by, &failure) ||
      !PageOf(query, &page, &failure)) {
    return HtmlFailure(s, failure, "");
  }
  while (!q.empty() && q.back() == ' ') q.pop_back();
  while (!q.empty() && q.front() == ' ') q.erase(0, 1);
  // Reached after the spaces at both ends are gone, so a search for blanks alone also shows the
  // home page.
  if (q.empty()) return HomePage(host, s);
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, q); };
  // The exception for by=text lets a text that contains ':' or '/' be looked for as it stands.
  if (by != "text" && (q.find(':') != std::string::npos || q.find('/') != std::string::npos)) {
    view::Query address;
    std::string message;
    // An address of a zone alone is refused as well, for the table below shows nodes and a zone
    // has a page of its own.
    if (!view::ParseAddressQuery(q, &address, &message) || address.kind == view::QueryKind::kZone) {
      return HtmlFailure(s, {400, "", "not an address: ZONE:NET/NODE or ZONE:NET"}, q);
    }
    // A net can fill several pages, so the page asked for goes along. The node lookup below always
    // takes the first.
    if (address.kind == view::QueryKind::kNet) return NetPage(host, s, address.address, page, q);
    return WithIndex(
        host, s, true, false,
        [&](IndexView& index, Trust& trust) {
          view::Lookup lookup(index);
          // The zone may be left out here, as in 280/1. Finding it takes the index, so this waits
          // until the index is open. The address is completed in place, and on failure message
          // says why.
          if (!view::ResolveZone(lookup, std::nullopt, &address, &message))
            return HtmlFailure(s, {400, "", message}, q);
          const view::Result result = view::RunQuery(lookup, address, 1, 0);
          trust.Nodes(result.nodes);
          if (result.Empty()) trust.MayMissNodes();
          // Formatted after the zone was filled in, so the page shows the complete address even
          // when a shorter one was typed.
          const std::string shown = view::QueryText(address);
          const std::string date = ListDate(index, s.charset);
          if (result.Empty()) return HtmlFailure(s, {404, "", "no node " + shown}, q, date);
          const std::string point =
              address.point
                  ? "<p id=\"point\">Point " + std::to_string(*address.point) +
                        " is not listed: points are not in a nodelist. Its boss node:</p>\n"
                  : "";
          return HtmlAnswer(s, 200, shown, q,
                            "<h1>" + shown +
                                "</h1>\n<p id=\"understood\">Read as a node's address.</p>\n" +
                                point + NodeTable(s, result.nodes),
                            date);
        },
        fail);
  }
  // Commas separate the fields of a nodelist line, so a name with one could never match. The
  // answer says so instead of running a search that finds nothing.
  if (by != "text" && q.find(',') != std::string::npos) {
    return HtmlFailure(s, {400, "", "a sysop name holds no comma"}, q);
  }
  return SearchNodes(host, s, q, by == "text", page);
}

}  // namespace kelpie::web
