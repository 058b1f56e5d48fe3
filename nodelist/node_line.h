// A node's line taken apart as a sysop reads it: the keyword's role and
// mark, the fields with their blanks, and the flags sorted into their kinds,
// with every internet service resolved to a host and a port. Pure text
// work: the reading of lists and their context (zone, region, net, hub) is
// the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelpie::nodeline {

// The line's place in its list, from its keyword (any case).
enum class Role { kZone, kRegion, kHost, kHub, kNode };
const char* RoleName(Role role);

// One way to reach a node over the internet. host is empty when neither the
// flag, an INA flag nor the system field names one.
struct Service {
  std::string service;  // binkp, ifcico, telnet, vmodem, ftp
  std::string host;     // an IPv6 literal without its brackets
  uint16_t port = 0;
  std::string flag;  // the flag as written
};

// A Txy, #nn or !nn flag: online from..to, UTC hours as "HH:MM".
struct Online {
  std::string flag, from, to;
  bool mail_hour = false;  // #nn and !nn: the zone mail hour
};

// The kinds of flag, in the order the JSON writes them.
enum FlagKind {
  kOperating,
  kModem,
  kIsdn,
  kFileRequest,
  kCompression,
  kGateway,
  kOnlineTime,
  kInternet,
  kEmail,
  kUser,
  kUnknown,
  kFlagKinds
};
const char* FlagKindName(int kind);

struct Flags {
  std::vector<std::string> groups[kFlagKinds];  // each flag as written
  std::vector<Service> internet;
  std::vector<std::string> email;  // IEM addresses
  std::vector<Online> online;
};

struct NodeLine {
  std::string keyword;  // as written
  Role role = Role::kNode;
  std::string listed_as;                // Pvt, Hold or Down as written, else empty
  std::string number;                   // the number field as written
  std::string system, location, sysop;  // '_' as a blank
  std::optional<std::string> phone;     // none for -Unpublished-
  std::string speed;
  std::string flags;  // everything after the speed's comma
};

// The keyword of a line as the list writes it: its role and, for Pvt, Hold
// and Down, the mark (else empty).
Role RoleOf(const std::string& keyword, std::string* listed_as);
// Whether a keyword starts a net's listing (Host, Region, Zone).
bool StartsListing(const std::string& keyword);

// Decodes one line (no line end); false for a comment, an empty line or a
// line without a number field. Its flags stay as written: FlagsOf takes
// them apart when they are wanted.
bool DecodeLine(const std::string& line, NodeLine* node);
// The flags alone, with the system field for a host name (its blanks as
// the list's underscores: neither is in a host name).
Flags DecodeFlags(const std::string& flags, const std::string& system);
inline Flags FlagsOf(const NodeLine& node) { return DecodeFlags(node.flags, node.system); }
// Whether text is a host name (dotted labels with a top-level name of
// letters) or an IPv4 or IPv6 literal (IPv6 bare or in brackets).
bool IsHostOrAddress(const std::string& text);

// What a list's first line states: ";A FidoNet Nodelist for Friday, May 2,
// 2014 -- Day number 122 : 22374".
struct ListHead {
  std::string name;       // "FidoNet Nodelist"
  std::string date_text;  // "Friday, May 2, 2014"
  std::string date;       // "2014-05-02", empty when not a date
  int day = -1;           // -1 when not stated
};
ListHead DecodeListHead(const std::string& first_line);

// Text folded for the text search: ASCII letters in lower case, '_' as a
// blank; other bytes as they are.
std::string Folded(const std::string& text);

}  // namespace kelpie::nodeline
