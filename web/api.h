// kelpieweb's JSON API: /api/summary, /api/zones, /api/zone/Z,
// /api/region/Z:R, /api/net/Z:N, /api/node/Z:N/F, /api/sysop?prefix= and
// /api/find?q=, each a query of the lookup layer written by its one JSON
// writer, as kelpieview --json writes it.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/json.h"
#include "nodes/query.h"
#include "platform/platform.h"
#include "web/answer.h"

namespace kelpie::web {

Answer JsonAnswer(int status, const view::Json& j);
Answer JsonFailure(const Failure& failure);

// An address of the kind wanted in text (what follows /api/zone/ and the
// like), answered a page at a time; a 400 saying wanted when it is none.
Answer ApiAddressed(Platform& host, const Settings& s, const std::string& text,
                    view::QueryKind kind, const char* wanted, int64_t page);

// A sysop (kSysop) or text (kText) search for text, a page of its nodes.
Answer ApiSearch(Platform& host, const Settings& s, view::QueryKind kind, const std::string& text,
                 int64_t page);

Answer ApiSummary(Platform& host, const Settings& s);
Answer ApiZones(Platform& host, const Settings& s);

}  // namespace kelpie::web
