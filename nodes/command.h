// kelpieview's command line: what to show, of which index, and how; and the
// node addresses it is given and prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/address.h"
#include "nodes/charset.h"
#include "nodes/domain.h"

namespace kelpie::view {

// "ZONE:NET/NODE" or "ZONE:NET" (node 0), each number 0 to 65535.
using kelpie::Address;
using kelpie::FormatAddress;
using kelpie::ParseAddress;

struct ExportFormat;  // nodes/export.h

enum class Action {
  kSummary,
  kAddress,
  kSysop,
  kFind,
  kRegion,
  kExport,
  kCheck,
  kUserList,
  kHelp,
  kVersion
};

struct ViewCommand {
  Action action = Action::kSummary;
  std::string index_path;  // --index; empty: found as kelpie finds it
  bool json = false;
  Charset charset = Charset::kCp437;  // --charset: of the bytes above 0x7F, for --json
  Address address;
  std::string sysop;
  std::string userlist = "FIDOUSER.LST";  // --userlist FILE
  std::string target;                     // the address as written (kAddress), the region (kRegion)
  std::string find;                       // --find TEXT
  const ExportFormat* export_format = nullptr;  // --export KIND
  std::string export_scope;                     // its ZONE or ZONE:NET, or empty for every list
  bool zone_given = false;                      // --zone ZONE: of an address written NET/NODE
  uint16_t zone = 0;
  std::vector<DomainSetting> domains;  // --domain [LIST=]DOMAIN, in the order given
};

// False with a message for a malformed command line.
bool ParseViewCommand(const std::vector<std::string>& args, ViewCommand* command,
                      std::string* message);
std::string UsageText();

}  // namespace kelpie::view
