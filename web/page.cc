// The frame of every page.
#include "web/page.h"

#include <algorithm>
#include <string>
#include <vector>

#include "format/address.h"
#include "format/index_layout.h"
#include "nodes/query.h"
#include "web/html.h"

namespace kelpie::web {

using view::Charset;
using view::IndexView;
using view::Json;
namespace nodeline = kelpie::nodeline;

// A path of the site as a link: the base path, then path (no leading '/').
std::string Href(const Settings& s, const std::string& path) { return Escape(s.base_path + path); }

// The address is formatted once and used for both the target and the text. With the base path "/",
// 2:280/1 links to /node/2:280/1. The result is finished HTML and must not be escaped again.
std::string NodeLink(const Settings& s, uint16_t zone, uint16_t net, uint16_t node) {
  const std::string a = view::FormatAddress(zone, net, node);
  return "<a href=\"" + Href(s, "node/" + a) + "\">" + Escape(a) + "</a>";
}

namespace {

// The page around main; date, the list's date as the header shows it
// (empty when the index could not be read).
std::string Page(const Settings& s, const std::string& title, const std::string& search,
                 const std::string& main, const std::string& date, const std::string& head) {
  // Title and search are plain text and are escaped here. The parts main, date and head are put in
  // as they come, so the caller must already have escaped whatever they hold.
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"color-scheme\" content=\"light dark\">"
         "<title>" +
         Escape(title) + "</title><link rel=\"stylesheet\" href=\"" + Href(s, "style.css") +
         "\"><link rel=\"icon\" type=\"image/svg+xml\" href=\"" + Href(s, "favicon.svg") +
         "\">"
         "<script src=\"" +
         Href(s, "app.js") + "\" defer></script>" + head +
         "</head><body>\n"
         "<header><a class=\"home\" href=\"" +
         Href(s, "") +
         "\">Nodelist</a>"
         "<form action=\"" +
         Href(s, "search") +
         "\" method=\"get\" role=\"search\">"
         "<input type=\"search\" name=\"q\" id=\"q\" maxlength=\"100\" value=\"" +
         Escape(search) +
         "\" placeholder=\"2:292/854, 2:292, a sysop name or any text\" aria-label=\"Address, "
         "sysop or text\">"
         "<button type=\"submit\">Search</button></form>" +
         (date.empty() ? "" : "<p class=\"list\" id=\"list-date\">" + date + "</p>") +
         "</header>\n<main>\n" + main + "</main></body></html>\n";
}

}  // namespace

// Failures pass through here as well, so an error page has the same header and search form as any
// other. Title and search must be given unescaped, or they would show their entities.
Answer HtmlAnswer(const Settings& s, int status, const std::string& title,
                  const std::string& search, const std::string& main, const std::string& date,
                  const std::string& head) {
  return {status, "text/html; charset=utf-8", Page(s, title, search, main, date, head)};
}

// more: what the page shows after the error.
Answer HtmlFailure(const Settings& s, const Failure& failure, const std::string& search,
                   const std::string& date, const std::string& more) {
  // Used for the title only. The heading below tells just a 404 from the rest, so a 400 is titled
  // "Bad request: ..." but headed "Error".
  const char* what = failure.status == 404   ? "Not found"
                     : failure.status == 400 ? "Bad request"
                     : failure.status == 503 ? "Unavailable"
                                             : "Error";
  // The inner parentheses make a string of ": " and the message first; what + ": " alone would add
  // two pointers and not compile.
  return HtmlAnswer(s, failure.status, what + (": " + failure.message), search,
                    "<h1>" + std::string(failure.status == 404 ? "Not found" : "Error") +
                        "</h1>\n<p class=\"error\" id=\"error\">" + Escape(failure.message) +
                        "</p>\n" + more,
                    date);
}

// Cuts after the last backslash, slash or colon, so DOS and Unix paths both work whatever the
// host, and C:NODELIST.122 gives NODELIST.122. A name with none of them is returned whole.
std::string ListFileName(const std::string& file) {
  const size_t cut = file.find_last_of("\\/:");
  return cut == std::string::npos ? file : file.substr(cut + 1);
}

// The date of each list the index names, from its first line: "FidoNet
// nodelist of Friday, May 2, 2014, day 122"; lists of one date said once.
std::string ListDate(IndexView& index, Charset charset) {
  view::Lookup lookup(index);
  std::vector<std::string> seen;
  // Nodelists are numbered from 1, so the count itself is a valid number.
  for (int k = 1; k <= index.nodelist_count(); ++k) {
    if (index.Nodelist(k).cleared()) continue;
    const nodeline::ListHead& head = lookup.Head(k);
    if (head.name.empty()) continue;
    std::string name = head.name;
    const size_t word = name.rfind(" Nodelist");
    // Lowers the N only when the word ends the name. In "FidoNet Nodelist", 16 characters long,
    // the match is at 7, and 7 + 9 is 16, so character 8 is changed.
    if (word != std::string::npos && word + 9 == name.size()) name[word + 1] = 'n';
    // A negative day means that the first line gave none, and the text then ends with the date.
    const std::string text =
        name + " of " + head.date_text + (head.day >= 0 ? ", day " + std::to_string(head.day) : "");
    // Compared as finished text, and kept in the order of the index's table.
    if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
  }
  std::string out;
  // Escaped here, as Page puts the date into the header unchanged.
  for (const std::string& text : seen) out += (out.empty() ? "" : "; ") + Html(charset, text);
  return out;
}

}  // namespace kelpie::web
