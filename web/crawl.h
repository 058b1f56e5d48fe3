// What crawlers and proxies ask a site for: robots.txt, the sitemap of the
// node pages, and the health check.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "web/answer.h"

namespace kelpie::web {

// The most addresses one sitemap file holds, as the sitemaps protocol
// allows; an index of more is a sitemap index of files of this many.
constexpr size_t kSitemapUrls = 50000;

// /robots.txt: searches, the API and the downloads are not for crawlers;
// with --public-url, where the sitemap is.
Answer Robots(const Settings& s);

// /sitemap.xml: every node page of the index, at its absolute address
// (which needs --public-url: a 404 without it); a sitemap index of
// /sitemap-N.xml when there are more than kSitemapUrls. part: 0 for
// /sitemap.xml, N for /sitemap-N.xml.
Answer Sitemap(Platform& host, const Settings& s, size_t part);

// /healthz: 200 when the index can be opened and read, else 503; never kept.
Answer Health(Platform& host, const Settings& s);

}  // namespace kelpie::web
