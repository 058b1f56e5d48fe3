// The one table of what flags say.
#include "nodes/flag_meaning.h"

#include "nodelist/node_line.h"

namespace kelpie::view {

namespace {

// One row for each flag, its name without any argument; FlagMeaning and CoordinatorMeaning both
// read these rows.
struct FlagRow {
  const char* flag;
  const char* meaning;
  bool coordinator;  // a user flag that names a coordinator's role
};

// Names must be in capitals, because FlagMeaning raises a flag's letters before the search and
// Find compares exactly. Flags with a variable part, the online hours and the zone mail hours,
// have no row and are recognised in FlagMeaning.
constexpr FlagRow kFlags[] = {
    {"CM", "accepts mail at any hour", false},
    {"ICM", "internet mail at any hour", false},
    {"MO", "mail only, no BBS", false},
    {"LO", "accepts calls from listed nodes only", false},
    {"XA", "file and update requests", false},
    {"XB", "file and update requests (Bark)", false},
    {"XC", "file requests, some update requests", false},
    {"XP", "file and update requests (Bark)", false},
    {"XR", "file requests, no update requests", false},
    {"XW", "file requests (WaZOO)", false},
    {"XX", "file and update requests (WaZOO)", false},
    {"V32B", "V.32bis modem", false},
    {"V34", "V.34 modem", false},
    {"V42B", "V.42bis compression", false},
    {"V90C", "V.90 modem (client)", false},
    {"V90S", "V.90 modem (server)", false},
    {"ZYX", "Zyxel modem", false},
    {"X75", "ISDN X.75", false},
    {"IBN", "binkp over TCP/IP", false},
    {"IFC", "EMSI over TCP/IP (ifcico)", false},
    {"ITN", "telnet", false},
    {"IVM", "vmodem", false},
    {"IFT", "FTP", false},
    {"INA", "the internet host", false},
    {"IEM", "e-mail address", false},
    {"IMI", "mail over the internet", false},
    {"ITX", "TransX mail", false},
    {"ISE", "SEAdog mail", false},
    {"IUC", "uuencoded mail", false},
    {"U", "user flags follow", false},
    {"ZC", "zone coordinator", true},
    {"RC", "region coordinator", true},
    {"NC", "net coordinator", true},
    {"ZEC", "zone echomail coordinator", true},
    {"REC", "region echomail coordinator", true},
    {"NEC", "net echomail coordinator", true},
    {"PING", "answers PING and TRACE", false},
    {"ENC", "accepts encrypted mail", false},
    {"SDS", "software distribution", false},
    {"SMH", "secure mail hub", false},
    {"PN", "private network", false},
    {"MN", "no compression of mail", false},
};

// A plain search from the top: the first row of a name wins, and null means the flag is not in the
// table.
const FlagRow* Find(const std::string& name) {
  for (const FlagRow& row : kFlags) {
    if (name == row.flag) return &row;
  }
  return nullptr;
}

}  // namespace

// kind is used as an index without a check, so it must be from 0 to nodeline::kFlagKinds - 1. The
// headings must stay in the order of those kinds; too many would not compile, while too few would
// leave null pointers at the end.
const char* FlagKindHeading(int kind) {
  static const char* const kHeadings[nodeline::kFlagKinds] = {
      "Operating flags", "Modem flags", "ISDN flags",   "File requests",
      "Compression",     "Gateway",     "Online hours", "Internet flags",
      "E-mail flags",    "User flags",  "Other flags"};
  return kHeadings[kind];
}

const char* FlagMeaning(const std::string& flag) {
  // Cuts off an argument, so "ibn:24555" is looked up as IBN; without a colon the whole flag is
  // the name.
  std::string name = flag.substr(0, flag.find(':'));
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  // The size of the whole flag tells a bare INA from one with an argument, which gets the table's
  // text instead. This has to come before the search, where both would find the same row.
  if (name == "INA" && flag.size() == 3) return "an internet host flag without its host";
  // T and two more characters, as in TAB, state the hours.
  if (name.size() == 3 && name[0] == 'T') return "online hours (UTC)";
  if (!name.empty() && (name[0] == '#' || name[0] == '!')) return "zone mail hour";
  const FlagRow* row = Find(name);
  return row == nullptr ? nullptr : row->meaning;
}

// Unlike FlagMeaning this neither raises the letters nor cuts an argument: "NC" is found, "nc" is
// not. A flag that is in the table but names no coordinator, such as CM, gives null as an unknown
// one does.
const char* CoordinatorMeaning(const std::string& flag) {
  const FlagRow* row = Find(flag);
  return row != nullptr && row->coordinator ? row->meaning : nullptr;
}

}  // namespace kelpie::view
