// Nodes written out for a mailer or a script: binkd's node lines, CSV
// (RFC 4180) and JSON, one node a line. The lists are read once, in list
// order; nothing is written but what write is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "nodes/query.h"

namespace kelpie::view {

// The formats of an export, a row each: kelpieview's --export and its
// usage text, and kelpieweb's downloads, read them from kExportFormats.
struct ExportFormat {
  const char* name;          // as --export KIND and /download/KIND take it
  const char* usage;         // what the usage text says of it
  const char* link;          // the text of kelpieweb's link to it
  const char* link_note;     // written after the link, or ""
  const char* content_type;  // of the download
  bool charset_in_type;      // the content type names the nodelists' charset
  const char* head;          // written before the first node
  // What is written of one node, with its line end; "" leaves it out.
  std::string (*node)(Lookup& lookup, const ListedNode& node, const std::string& domain,
                      Charset charset);
};
extern const ExportFormat kExportFormats[3];
// The format of that name, or null.
const ExportFormat* FindExportFormat(const std::string& name);
// The formats' names joined: "binkd|csv|json" with "|" alone, "binkd, csv
// or json" with ", " and " or ".
std::string ExportNames(const char* between, const char* last = nullptr);

struct ExportScope {
  bool whole = true;  // every list; else the zone, or the zone's net
  bool net_given = false;
  uint16_t zone = 0, net = 0;
};

// Writes the export in pieces through write; returns the nodes written.
// Each node's domain is its list's (Lookup::Domain). Each address is
// written once: a second line of it in the same domain (a zone's Region
// line after its Zone line, a node listed twice) is left out, the first
// kept.
int64_t Export(Lookup& lookup, const ExportFormat& format, const ExportScope& scope,
               Charset charset, const std::function<void(const std::string&)>& write);

// One node's binkd line (or its comment, or "" for a node without binkp
// or a Down node), and one CSV row; with their line ends.
std::string BinkdLine(const ListedNode& node, const std::string& domain);
std::string CsvRow(Lookup& lookup, const ListedNode& node);
extern const char kCsvHeader[];

}  // namespace kelpie::view
