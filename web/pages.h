// kelpieweb's pages: the home page with the index's summary, a zone's and
// a region's nets, a net's nodes and hubs, a node's record, and a search.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "format/address.h"
#include "platform/platform.h"
#include "web/answer.h"

namespace kelpie::web {

Answer HomePage(Platform& host, const Settings& s);

// A zone's page (/zone/2), or a region's (/region/2:20): its nets by region.
Answer ZonePage(Platform& host, const Settings& s, const std::string& text, bool region);

// A net's page, a page of its nodes; search: the search that found it
// ("" for /net/Z:N).
Answer NetPage(Platform& host, const Settings& s, const Address& a, int64_t page,
               const std::string& search);

// A node's own page, at /node/ZONE:NET/NODE: every line at that address.
Answer NodePage(Platform& host, const Settings& s, const std::string& text);

// /search?q=...: an address, a net, a sysop's name or any text.
Answer SearchPage(Platform& host, const Settings& s,
                  const std::multimap<std::string, std::string>& query);

}  // namespace kelpie::web
