// Nodes written out for a mailer or a script: binkd's node lines, CSV
// (RFC 4180) and JSON, one node a line. The lists are read once, in list
// order; nothing is written but what write is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "nodes/query.h"

namespace kelpie::view {

enum class ExportKind { kBinkd, kCsv, kJson };
bool ParseExportKind(const std::string& text, ExportKind* kind);

struct ExportScope {
  bool whole = true;  // every list; else the zone, or the zone's net
  bool net_given = false;
  uint16_t zone = 0, net = 0;
};

// Writes the export in pieces through write; returns the nodes written.
int64_t Export(Lookup& lookup, ExportKind kind, const ExportScope& scope, const std::string& domain,
               Charset charset, const std::function<void(const std::string&)>& write);

// One node's binkd line (or its comment, or "" for a node without binkp
// or a Down node), and one CSV row; with their line ends.
std::string BinkdLine(const ListedNode& node, const std::string& domain);
std::string CsvRow(Lookup& lookup, const ListedNode& node);
extern const char kCsvHeader[];

}  // namespace kelpie::view
