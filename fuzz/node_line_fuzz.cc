// Fuzzes the decoding of a node's line as kelpieview and kelpieweb show it:
// its fields, its flags sorted into their kinds, each internet service with
// its host and port, the online hours, and a list's first line.
//
// Input: the node line up to the first LF; the bytes after it are a list's
// first line for DecodeListHead.
//
// What is checked:
// - DecodeLine refuses exactly an empty line, a comment and a line without
//   a comma; a line it takes, written again from its fields (blanks as
//   '_', no phone as -Unpublished-), decodes to the same fields; the mark
//   is the keyword's own word, and only a Zone, Region or Host line starts
//   a listing;
// - every flag written (but the U that starts the user flags) is in one
//   kind, as written, once; the flags written again kind by kind, the user
//   flags after a U, sort into the same kinds with the same services,
//   e-mail addresses and hours;
// - every service is one of the five, with a port of 1 to 65535: the one
//   its flag writes, else the service's own; its host is empty or a host
//   name or an IP literal made only of letters, digits, '.', '-' and ':'
//   (no brackets, blanks, commas or control bytes: the host goes into
//   binkd lines, links and JSON);
// - hours are HH:MM, HH 00 to 23 and MM 00 or 30; a mail hour lasts one
//   hour on the hour;
// - a list head states a date YYYY-MM-DD of a month 01-12 and a day 01-31,
//   or none, a day of -1 to 999, and is read only from a line that starts
//   ";A ";
// - the text search's folding keeps the length and leaves no capital
//   letter and no '_'.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "nodelist/node_line.h"

namespace {

using kelpie::fuzz::Require;
namespace nl = kelpie::nodeline;

KELPIE_FUZZ_UNTRACED std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    pieces.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return pieces;
    at = comma + 1;
  }
}

KELPIE_FUZZ_UNTRACED std::string Underscored(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

// The line written again from what was decoded.
KELPIE_FUZZ_UNTRACED std::string Encode(const nl::NodeLine& n) {
  std::string line = n.keyword + "," + n.number + "," + Underscored(n.system) + "," +
                     Underscored(n.location) + "," + Underscored(n.sysop) + "," +
                     (n.phone ? *n.phone : std::string("-Unpublished-")) + "," + n.speed;
  if (!n.flags.empty()) line += "," + n.flags;
  return line;
}

KELPIE_FUZZ_UNTRACED bool SameLine(const nl::NodeLine& a, const nl::NodeLine& b) {
  return a.keyword == b.keyword && a.role == b.role && a.listed_as == b.listed_as &&
         a.number == b.number && a.system == b.system && a.location == b.location &&
         a.sysop == b.sysop && a.phone == b.phone && a.speed == b.speed && a.flags == b.flags;
}

// Whether the line was taken.
KELPIE_FUZZ_UNTRACED bool CheckLine(const std::string& line, nl::NodeLine* node) {
  const bool taken = nl::DecodeLine(line, node);
  const bool expected = !line.empty() && line[0] != ';' && line.find(',') != std::string::npos;
  Require(taken == expected, "a line is refused only when empty, a comment or without a comma");
  if (!taken) return false;
  for (const std::string* text : {&node->system, &node->location, &node->sysop}) {
    Require(text->find('_') == std::string::npos, "a field shows its underscores as blanks");
  }
  nl::NodeLine again;
  Require(nl::DecodeLine(Encode(*node), &again) && SameLine(*node, again),
          "the line written again from its fields decodes to the same fields");
  const std::string word = kelpie::fuzz::ModelUpperAscii(node->keyword);
  if (!node->listed_as.empty()) {
    Require(node->listed_as == node->keyword && node->role == nl::Role::kNode &&
                (word == "PVT" || word == "HOLD" || word == "DOWN"),
            "the mark is a node's keyword Pvt, Hold or Down");
  }
  const bool listing = node->role == nl::Role::kZone || node->role == nl::Role::kRegion ||
                       node->role == nl::Role::kHost;
  Require(nl::StartsListing(node->keyword) == listing, "Zone, Region and Host start a listing");
  return true;
}

// The flags as the kinds hold them: each flag written, but the U before the
// user flags (which a U run into the first of them, UENC, gives up too).
KELPIE_FUZZ_UNTRACED std::vector<std::string> WrittenFlags(const std::string& text) {
  std::vector<std::string> flags;
  bool user = false;
  for (const std::string& flag : Pieces(text)) {
    if (flag.empty()) continue;
    if (!user && flag == "U") {
      user = true;
      continue;
    }
    if (!user && flag.size() > 1 && flag[0] == 'U' &&
        std::all_of(flag.begin() + 1, flag.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      user = true;
      flags.push_back(flag.substr(1));
      continue;
    }
    flags.push_back(flag);
  }
  return flags;
}

KELPIE_FUZZ_UNTRACED bool HostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':';
}

// The port the flag writes: its value's digits after the last colon, or
// all of it; 0 when it writes none.
KELPIE_FUZZ_UNTRACED long WrittenPort(const std::string& flag) {
  const size_t colon = flag.find(':');
  if (colon == std::string::npos) return 0;
  const std::string value = flag.substr(colon + 1);
  auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 5 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (digits(value)) return std::stol(value);
  // A bare IPv6 literal takes no port; one in brackets takes it after "]:".
  if (value[0] == '[') {
    const size_t close = value.find("]:");
    return close != std::string::npos && digits(value.substr(close + 2))
               ? std::stol(value.substr(close + 2))
               : 0;
  }
  if (std::count(value.begin(), value.end(), ':') != 1) return 0;
  const std::string port = value.substr(value.find(':') + 1);
  return digits(port) ? std::stol(port) : 0;
}

KELPIE_FUZZ_UNTRACED void CheckService(const nl::Service& s, const nl::Flags& flags) {
  static const struct {
    const char* name;
    const char* flag;
    long port;
  } kKnown[] = {{"binkp", "IBN", 24554},
                {"ifcico", "IFC", 60179},
                {"telnet", "ITN", 23},
                {"vmodem", "IVM", 3141},
                {"ftp", "IFT", 21}};
  long own_port = 0;
  bool known = false;
  for (const auto& k : kKnown) {
    if (s.service == k.name && s.flag.compare(0, 3, k.flag) == 0) {
      known = true;
      own_port = k.port;
    }
  }
  Require(known, "a service is one of the five, named by its flag");
  Require(s.port >= 1, "a service's port is 1 to 65535");
  const long written = WrittenPort(s.flag);
  Require(s.port == (written != 0 ? written : own_port),
          "a service's port is the one its flag writes, else the service's own");
  const auto& internet = flags.groups[nl::kInternet];
  Require(std::find(internet.begin(), internet.end(), s.flag) != internet.end(),
          "a service's flag is an internet flag");
  Require(std::all_of(s.host.begin(), s.host.end(), HostByte),
          "a host holds only letters, digits, '.', '-' and ':'");
  Require(s.host.empty() || nl::IsHostOrAddress(s.host), "a host is a host name or an IP literal");
}

KELPIE_FUZZ_UNTRACED bool Time(const std::string& t, int* hour) {
  if (t.size() != 5 || t[2] != ':' || (t.substr(3) != "00" && t.substr(3) != "30")) return false;
  if (t[0] < '0' || t[0] > '2' || t[1] < '0' || t[1] > '9') return false;
  *hour = (t[0] - '0') * 10 + (t[1] - '0');
  return *hour < 24;
}

KELPIE_FUZZ_UNTRACED void CheckOnline(const nl::Online& o, const nl::Flags& flags) {
  int from = 0, to = 0;
  Require(Time(o.from, &from) && Time(o.to, &to), "hours are HH:MM, 00:00 to 23:30");
  const auto& group = flags.groups[nl::kOnlineTime];
  Require(std::find(group.begin(), group.end(), o.flag) != group.end(),
          "an online time's flag is of its kind");
  if (o.mail_hour) {
    Require((o.flag[0] == '#' || o.flag[0] == '!') && o.from.substr(3) == "00" &&
                o.to.substr(3) == "00" && to == (from + 1) % 24,
            "a mail hour lasts one hour on the hour");
  } else {
    Require(o.flag[0] == 'T', "online hours other than a mail hour are a T flag's");
  }
}

KELPIE_FUZZ_UNTRACED bool SameService(const nl::Service& a, const nl::Service& b) {
  return a.service == b.service && a.host == b.host && a.port == b.port && a.flag == b.flag;
}

KELPIE_FUZZ_UNTRACED bool SameFlags(const nl::Flags& a, const nl::Flags& b) {
  for (int kind = 0; kind < nl::kFlagKinds; ++kind) {
    if (a.groups[kind] != b.groups[kind]) return false;
  }
  if (a.email != b.email || a.internet.size() != b.internet.size()) return false;
  for (size_t i = 0; i < a.internet.size(); ++i) {
    if (!SameService(a.internet[i], b.internet[i])) return false;
  }
  if (a.online.size() != b.online.size()) return false;
  for (size_t i = 0; i < a.online.size(); ++i) {
    const nl::Online& x = a.online[i];
    const nl::Online& y = b.online[i];
    if (x.flag != y.flag || x.from != y.from || x.to != y.to || x.mail_hour != y.mail_hour) {
      return false;
    }
  }
  return true;
}

KELPIE_FUZZ_UNTRACED void CheckFlags(const std::string& text, const std::string& system) {
  const nl::Flags flags = nl::DecodeFlags(text, system);
  std::vector<std::string> all;
  std::string again;
  for (int kind = 0; kind < nl::kFlagKinds; ++kind) {
    all.insert(all.end(), flags.groups[kind].begin(), flags.groups[kind].end());
    if (kind == nl::kUser) continue;
    for (const std::string& flag : flags.groups[kind]) again += flag + ",";
  }
  if (!flags.groups[nl::kUser].empty()) again += "U";
  for (const std::string& flag : flags.groups[nl::kUser]) again += "," + flag;
  std::vector<std::string> written = WrittenFlags(text);
  std::sort(all.begin(), all.end());
  std::sort(written.begin(), written.end());
  Require(all == written, "every flag written is in one kind, as written");
  for (const nl::Service& s : flags.internet) CheckService(s, flags);
  for (const nl::Online& o : flags.online) CheckOnline(o, flags);
  for (const std::string& mail : flags.email)
    Require(!mail.empty(), "an e-mail address is not empty");
  Require(SameFlags(flags, nl::DecodeFlags(again, system)),
          "the flags written again kind by kind decode to the same");
}

KELPIE_FUZZ_UNTRACED bool Digits(const std::string& t, size_t from, size_t n) {
  for (size_t i = from; i < from + n; ++i) {
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

KELPIE_FUZZ_UNTRACED void CheckHead(const std::string& first_line) {
  const nl::ListHead head = nl::DecodeListHead(first_line);
  Require(head.day >= -1 && head.day <= 999, "a list's day is -1 to 999");
  if (head.date.empty() && head.day < 0) {
    Require(head.name.empty() && head.date_text.empty(), "no head without a date or a day");
    return;
  }
  Require(first_line.compare(0, 3, ";A ") == 0, "a head comes from a line starting \";A \"");
  Require(first_line.compare(3, head.name.size(), head.name) == 0 &&
              first_line.find(head.date_text) != std::string::npos,
          "a head's name and date are the line's own text");
  if (head.date.empty()) return;
  const std::string& d = head.date;
  Require(d.size() == 10 && Digits(d, 0, 4) && d[4] == '-' && Digits(d, 5, 2) && d[7] == '-' &&
              Digits(d, 8, 2),
          "a date is YYYY-MM-DD");
  const int month = std::stoi(d.substr(5, 2));
  const int day = std::stoi(d.substr(8, 2));
  Require(month >= 1 && month <= 12 && day >= 1 && day <= 31, "a date's month and day exist");
}

KELPIE_FUZZ_UNTRACED void CheckFolded(const std::string& text) {
  const std::string folded = nl::Folded(text);
  Require(folded.size() == text.size(), "folding keeps the length");
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char want = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c == '_' ? ' ' : c;
    Require(folded[i] == want, "folding lowers letters and makes '_' a blank, nothing else");
  }
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  const std::string line = input.substr(0, lf);
  nl::NodeLine node;
  // A line that is refused still has flags to sort: all of it.
  if (CheckLine(line, &node)) {
    CheckFlags(node.flags, node.system);
  } else {
    CheckFlags(line, "");
  }
  CheckFolded(line);
  if (lf != std::string::npos) CheckHead(input.substr(lf + 1));
  return 0;
}
