// The downloads: the user list and the exports, of the index as it stands.
#include "web/downloads.h"

#include <algorithm>
#include <string>
#include <vector>

#include "nodes/export.h"
#include "nodes/query.h"
#include "nodes/userlist.h"
#include "web/page.h"
#include "web/request.h"

namespace kelpie::web {

using view::Charset;
using view::IndexView;
using view::Json;
namespace nodeline = kelpie::nodeline;

// Writes the links to the downloads and answers the requests they lead to. DownloadsHtml puts the
// page's scope at the end of each export's path, and Download takes such a path apart again, the
// kind first and then the scope. The user list and the exports are both made inside a WithIndex
// callback, which calls trust.Whole() before reading out the data and returns an empty Answer when
// a problem is reported.
std::string DownloadsHtml(const Settings& s, const std::string& scope) {
  const std::string tail = scope.empty() ? "" : "/" + scope;
  std::string out = "<section id=\"downloads\"><h2>Downloads</h2>\n<ul>\n";
  // The user list has no form for a zone or a net: Download matches its name exactly, so only the
  // links for the whole index show it.
  if (scope.empty()) {
    out += "<li><a href=\"" + Href(s, "download/FIDOUSER.LST") +
           "\">FIDOUSER.LST</a>, the user list "
           "of a mail editor</li>\n";
  }
  for (const view::ExportFormat& format : view::kExportFormats) {
    out += "<li><a href=\"" + Href(s, std::string("download/") + format.name + tail) + "\">" +
           format.link + "</a>" + format.link_note + "</li>\n";
  }
  return out + "</ul></section>\n";
}

namespace {

// The charset's name for a Content-Type.
std::string CharsetLabel(Charset charset) {
  switch (charset) {
    case Charset::kCp866:
      return "IBM866";
    case Charset::kLatin1:
      return "ISO-8859-1";
    default:
      return "IBM437";
  }
}

}  // namespace

Answer Download(Platform& host, const Settings& s, const std::string& rest) {
  auto fail = [&](const Failure& f) { return HtmlFailure(s, f, ""); };
  if (rest == "FIDOUSER.LST") {
    return WithIndex(
        host, s, true, false,
        [&](IndexView& index, Trust& trust) {
          trust.Whole();
          if (!trust.problem().empty()) return Answer();
          return Answer{200, "text/plain; charset=" + CharsetLabel(s.charset),
                        view::UserListText(index, s.charset)};
        },
        fail);
  }
  const size_t slash = rest.find('/');
  // Without a slash, find gives npos and substr takes all of rest. The kind is looked up before
  // the scope is parsed, so an unknown kind is a 404 whatever follows it.
  const view::ExportFormat* format = view::FindExportFormat(rest.substr(0, slash));
  if (format == nullptr) return HtmlFailure(s, {404, "", "no such download"}, "");
  view::ExportScope scope;
  if (slash != std::string::npos) {
    view::Query query;
    std::string message;
    // The zone must be given and a domain must not; a query of any kind but zone or net is a 400
    // too.
    if (!view::ParseAddressQuery(rest.substr(slash + 1), &query, &message) || !query.zone_given ||
        !query.domain.empty() ||
        (query.kind != view::QueryKind::kZone && query.kind != view::QueryKind::kNet)) {
      return HtmlFailure(s, {400, "", "not a zone or a net: ZONE or ZONE:NET wanted"}, "");
    }
    scope = {false, query.kind == view::QueryKind::kNet, query.address.zone, query.address.net};
  }
  return WithIndex(
      host, s, true, false,
      [&](IndexView& index, Trust& trust) {
        // Checked before the export, so that a scope the index lacks is a 404. For 2:5020, net
        // 5020 must be among the nets of zone 2; for zone 2 alone, one net is enough.
        if (!scope.whole) {
          const std::vector<view::Count> nets = view::ListNets(index, scope.zone);
          const bool known =
              scope.net_given
                  ? std::any_of(nets.begin(), nets.end(),
                                [&](const view::Count& net) { return net.number == scope.net; })
                  : !nets.empty();
          if (!known)
            return HtmlFailure(s, {404, "", "no such zone or net"}, "", ListDate(index, s.charset));
        }
        trust.Whole();
        if (!trust.problem().empty()) return Answer();
        view::Lookup lookup(index);
        std::string body;
        view::Export(lookup, *format, scope, s.charset,
                     [&](const std::string& text) { body += text; });
        return Answer{200,
                      format->content_type +
                          (format->charset_in_type ? "; charset=" + CharsetLabel(s.charset) : ""),
                      body};
      },
      fail);
}

}  // namespace kelpie::web
