// robots.txt, the sitemap and the health check.
#include "web/crawl.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "format/address.h"
#include "web/html.h"
#include "web/request.h"

namespace kelpie::web {

namespace {

// Answers crawlers and monitors in plain text or XML. Robots is built from the settings alone,
// while Sitemap and Health read the index through WithIndex, whose last argument turns a failure
// into a text answer. A sitemap request collects the index's node addresses into one sorted list
// and serves it whole or a slice of it, so a part's contents hold only while the index stays the
// same.
Answer Text(int status, const std::string& text) {
  return {status, "text/plain; charset=utf-8", text};
}

Answer TextFailure(const Failure& failure) { return Text(failure.status, failure.message + "\n"); }

// Every address the index's node section holds, once each, in order.
std::vector<uint64_t> Addresses(view::IndexView& index) {
  std::vector<uint64_t> addresses;
  const std::vector<view::EntryBytes> entries = index.ReadEntries(0, index.layout().node_count);
  addresses.reserve(entries.size());
  for (const view::EntryBytes& bytes : entries) {
    const view::Entry e = view::DecodeEntry(bytes.data(), false);
    // Zone, net and node take 16 bits each, highest first, so plain integer order is address
    // order: 2:5020/100 becomes 0x2139C0064.
    addresses.push_back(uint64_t{e.zone} << 32 | uint64_t{e.net} << 16 | e.node);
  }
  std::sort(addresses.begin(), addresses.end());
  // unique drops only adjacent repeats, so the sort must come first.
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

std::string NodeUrl(const Settings& s, uint64_t a) {
  // The casts undo the packing in Addresses, each keeping the low 16 bits of its shift.
  return "<url><loc>" +
         Escape(s.public_url + "node/" +
                view::FormatAddress(static_cast<uint16_t>(a >> 32), static_cast<uint16_t>(a >> 16),
                                    static_cast<uint16_t>(a))) +
         "</loc></url>\n";
}

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char kSitemapNs[] = " xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";

}  // namespace

Answer Robots(const Settings& s) {
  std::string text = "User-agent: *\n";
  for (const char* path : {"search", "api/", "download/"})
    text += "Disallow: " + s.base_path + path + "\n";
  if (!s.public_url.empty()) text += "Sitemap: " + s.public_url + "sitemap.xml\n";
  return Text(200, text);
}

Answer Sitemap(Platform& host, const Settings& s, size_t part) {
  if (s.public_url.empty()) {
    return Text(
        404,
        "no sitemap: its addresses must be absolute, and kelpieweb was given no --public-url\n");
  }
  return WithIndex(
      host, s, false, false,
      [&](view::IndexView& index, Trust&) {
        const std::vector<uint64_t> addresses = Addresses(index);
        // Rounds up: no addresses give 0 parts, kSitemapUrls give 1, and one more gives 2.
        const size_t parts = (addresses.size() + kSitemapUrls - 1) / kSitemapUrls;
        // Part 0 is the unnumbered sitemap, which lists the numbered ones once the addresses
        // overflow a single part.
        if (part == 0 && parts > 1) {
          std::string xml = std::string(kXmlHead) + "<sitemapindex" + kSitemapNs;
          for (size_t n = 1; n <= parts; ++n) {
            xml += "<sitemap><loc>" +
                   Escape(s.public_url + "sitemap-" + std::to_string(n) + ".xml") +
                   "</loc></sitemap>\n";
          }
          return Answer{200, "application/xml", xml + "</sitemapindex>\n"};
        }
        // Numbered parts exist only when there are at least two; the upper bound also keeps first
        // inside the list.
        if (part > 0 && (parts < 2 || part > parts)) return Text(404, "no such sitemap\n");
        const size_t first = part == 0 ? 0 : (part - 1) * kSitemapUrls;
        const size_t last = std::min(addresses.size(), first + kSitemapUrls);
        std::string xml = std::string(kXmlHead) + "<urlset" + kSitemapNs;
        for (size_t i = first; i < last; ++i) xml += NodeUrl(s, addresses[i]);
        return Answer{200, "application/xml", xml + "</urlset>\n"};
      },
      TextFailure);
}

// A failure is reported as 503 whatever status it carries, unlike in TextFailure.
Answer Health(Platform& host, const Settings& s) {
  Answer answer = WithIndex(
      host, s, false, false,
      [&](view::IndexView& index, Trust&) {
        // The index's entries are read, not only its front.
        if (index.layout().entry_count > 0) index.ReadEntry(0);
        return Text(200, "ok\n");
      },
      [](const Failure& failure) { return Text(503, "unavailable: " + failure.message + "\n"); });
  // Set after WithIndex returns, so it covers success and failure alike.
  answer.keep = Keep::kNever;
  return answer;
}

}  // namespace kelpie::web
