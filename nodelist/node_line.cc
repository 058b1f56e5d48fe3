// A node's line taken apart: keyword, fields and flags.
#include "nodelist/node_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "nodelist/line_walk.h"
#include "platform/names.h"

namespace kelpie::nodeline {

namespace {

// Empty text gives false, so callers may hand a true result to std::stoi or std::stol without
// meeting an empty string. Signs and spaces are refused too; length is not limited here, so each
// caller checks the size before converting.
bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A port of 1 to 65535 written in digits.
bool ParsePort(const std::string& text, uint16_t* port) {
  // At most five digits reach std::stol, so the value is 99999 at most and fits a long. Without
  // the size test a long run of digits would make std::stol throw.
  if (!AllDigits(text) || text.size() > 5) return false;
  const long value = std::stol(text);
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Keeps empty parts: n separators give n + 1 parts, and empty text gives one empty part, so the
// result is never an empty vector. IsIpv4 and IsHostName rely on this to refuse doubled or
// trailing dots.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (true) {
    const size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

bool IsIpv4(const std::string& text) {
  const std::vector<std::string> parts = Split(text, '.');
  if (parts.size() != 4) return false;
  for (const std::string& part : parts) {
    // The tests run left to right: std::stoi sees only one to three digits and cannot throw.
    if (!AllDigits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
  }
  return true;
}

bool IsIpv6(const std::string& text) {
  // Two colons tell a literal from "host:port", which has just one. ParseServiceValue depends on
  // this when it tries a bare literal before looking for a port.
  if (std::count(text.begin(), text.end(), ':') < 2) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
}

bool IsHostName(const std::string& text) {
  const std::vector<std::string> labels = Split(text, '.');
  if (labels.size() < 2) return false;
  for (const std::string& label : labels) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
  }
  const std::string& top = labels.back();
  return std::all_of(top.begin(), top.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// A host as a flag writes it: brackets around an IPv6 literal taken off.
std::string BareHost(const std::string& text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    return text.substr(1, text.size() - 2);
  return text;
}

// One internet flag: its word, the service name it reports, and the port that stands when the
// flag's value gives none.
struct ServiceKind {
  const char* flag;
  const char* service;
  uint16_t port;
};
constexpr ServiceKind kServices[] = {{"IBN", "binkp", 24554},
                                     {"IFC", "ifcico", 60179},
                                     {"ITN", "telnet", 23},
                                     {"IVM", "vmodem", 3141},
                                     {"IFT", "ftp", 21}};

// An internet flag's value (after its colon): a port, a host, or both.
// False when the value cannot be read (a port out of range, a bad host).
bool ParseServiceValue(const std::string& value, std::string* host, uint16_t* port) {
  // Digits alone are a port, so *host stays empty and ServiceFlag reports no host of its own. The
  // value must not be empty, since front() is read below; ServiceFlag refuses an empty one first.
  // *host may already be written when this returns false.
  if (AllDigits(value)) return ParsePort(value, port);
  std::string port_text;
  if (value.front() == '[') {
    const size_t close = value.find(']');
    if (close == std::string::npos) return false;
    *host = value.substr(1, close - 1);
    // "[::1]" ends at its bracket and has no port; "[::1]:24555" leaves "24555" in port_text.
    // Anything but a colon after the bracket makes the value unreadable.
    if (close + 1 < value.size()) {
      if (value[close + 1] != ':') return false;
      port_text = value.substr(close + 2);
    }
    if (!IsIpv6(*host)) return false;
  } else if (IsIpv6(value)) {
    *host = value;  // a bare IPv6 literal: no port can follow it
  } else {
    const size_t colon = value.find(':');
    *host = value.substr(0, colon);
    if (colon != std::string::npos) port_text = value.substr(colon + 1);
    if (!IsIpv4(*host) && !IsHostName(*host)) return false;
  }
  // With no port text *port is left alone, so the default ServiceFlag put there from kServices
  // stands.
  return port_text.empty() || ParsePort(port_text, port);
}

// The words in these lists must be in upper case: In raises only the flag before comparing, so a
// lower-case entry would match nothing.
const char* const kModemWords[] = {
    "V21", "V22", "V29", "V32", "V32B", "V32T", "V33", "V34", "V42", "V42B", "V90C", "V90S", "X2C",
    "X2S", "HST", "H14", "H16", "H96",  "PEP",  "CSP", "MAX", "ZYX", "Z19",  "VFC",  "MNP"};
const char* const kIsdnWords[] = {"ISDN", "V110L", "V110H", "V120L", "V120H", "X75"};
const char* const kFileRequestWords[] = {"XA", "XB", "XC", "XP", "XR", "XW", "XX"};
const char* const kOperatingWords[] = {"CM", "ICM", "MO", "LO"};
const char* const kEmailTransports[] = {"ITX", "IUC", "IMI", "ISE"};

// Lists write these words in either case (V32b beside V32B).
template <size_t N>
bool In(const char* const (&words)[N], const std::string& flag) {
  const std::string upper = names::UpperAscii(flag);
  return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return upper == w; });
}

// "A" .. "X" are the hours, "a" .. "x" the same hours and 30 minutes.
// An hour as two digits, "07". Built from a buffer rather than by adding
// strings: GCC 12 at -O3 takes a prefix added to a temporary string for an
// overlapping copy (-Wrestrict).
std::string TwoDigits(int hour) {
  const char digits[3] = {static_cast<char>('0' + hour / 10 % 10),
                          static_cast<char>('0' + hour % 10), '\0'};
  return std::string(digits, 2);
}

bool HourOf(char c, std::string* time) {
  int hour = 0;
  const char* minutes = ":00";
  if (c >= 'A' && c <= 'X') {
    hour = c - 'A';
  } else if (c >= 'a' && c <= 'x') {
    hour = c - 'a';
    minutes = ":30";
  } else {
    return false;
  }
  *time = TwoDigits(hour);
  *time += minutes;
  return true;
}

// Fills online as it goes, so its contents count only when the result is true. "TCf" gives 02:00
// to 05:30.
bool OnlineFlag(const std::string& flag, Online* online) {
  online->flag = flag;
  if (flag.size() == 3 && flag[0] == 'T') {
    return HourOf(flag[1], &online->from) && HourOf(flag[2], &online->to);
  }
  // A mail hour lasts one hour from the number given: "#02" is 02:00 to 03:00. "#" and "!" give
  // the same times, and online->flag keeps which one was written.
  if (flag.size() == 3 && (flag[0] == '#' || flag[0] == '!') && AllDigits(flag.substr(1))) {
    const int hour = std::stoi(flag.substr(1));
    if (hour > 23) return false;
    online->from = TwoDigits(hour) + ":00";
    // The remainder wraps the last hour of the day: "#23" runs from 23:00 to 00:00, not 24:00.
    online->to = TwoDigits((hour + 1) % 24) + ":00";
    online->mail_hour = true;
    return true;
  }
  return false;
}

// An internet service flag, with or without its value; false when it is
// not one or its value cannot be read.
bool ServiceFlag(const std::string& flag, Service* service, bool* own_host) {
  const size_t colon = flag.find(':');
  const std::string word = flag.substr(0, colon);
  for (const ServiceKind& kind : kServices) {
    // Compared exactly, unlike the word lists, which In matches in either case.
    if (word != kind.flag) continue;
    service->service = kind.service;
    service->port = kind.port;
    service->flag = flag;
    if (colon == std::string::npos) return true;
    const std::string value = flag.substr(colon + 1);
    if (value.empty() || !ParseServiceValue(value, &service->host, &service->port)) return false;
    *own_host = !service->host.empty();
    return true;
  }
  return false;
}

// Sorts one flag (not a user flag) into its kind.
// services keeps the internet flags in their order, each with whether it
// named its own host.
void SortFlag(const std::string& flag, Flags* flags,
              std::vector<std::pair<Service, bool>>* services, std::vector<std::string>* ina) {
  // Files the flag as it was written, not in upper case. It returns nothing, so "return put(...)"
  // files the flag and ends the sorting, which puts each flag in one group only.
  auto put = [&](int kind) { flags->groups[kind].push_back(flag); };
  Service service;
  bool own_host = false;
  Online online;
  if (In(kOperatingWords, flag)) return put(kOperating);
  if (In(kModemWords, flag)) return put(kModem);
  if (In(kIsdnWords, flag)) return put(kIsdn);
  if (In(kFileRequestWords, flag)) return put(kFileRequest);
  if (flag == "MN") return put(kCompression);
  if (OnlineFlag(flag, &online)) {
    flags->online.push_back(online);
    return put(kOnlineTime);
  }
  // An INA flag whose host cannot be read gives no host and falls through the later tests to
  // kUnknown.
  if (flag.rfind("INA:", 0) == 0 && IsHostOrAddress(flag.substr(4))) {
    ina->push_back(BareHost(flag.substr(4)));
    return put(kInternet);
  }
  // A service flag with an unreadable value, such as "IBN:70000", is not filed as internet and
  // ends in kUnknown; the half-filled service is dropped.
  if (ServiceFlag(flag, &service, &own_host)) {
    services->push_back({service, own_host});
    return put(kInternet);
  }
  if (flag == "IP") return put(kInternet);
  if (flag.rfind("IEM:", 0) == 0 && flag.size() > 4) {
    flags->email.push_back(flag.substr(4));
    return put(kEmail);
  }
  if (In(kEmailTransports, flag.substr(0, flag.find(':')))) return put(kEmail);
  if (flag.size() > 1 && flag[0] == 'G' && std::all_of(flag.begin() + 1, flag.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
      })) {
    return put(kGateway);
  }
  put(kUnknown);
}

}  // namespace

const char* RoleName(Role role) {
  switch (role) {
    case Role::kZone:
      return "zone";
    case Role::kRegion:
      return "region";
    case Role::kHost:
      return "host";
    case Role::kHub:
      return "hub";
    case Role::kNode:
      break;
  }
  return "node";
}

// kind indexes the array unchecked, so it must be from 0 to kFlagKinds - 1, and the names must
// stay in the order of the kinds.
const char* FlagKindName(int kind) {
  static const char* const kNames[kFlagKinds] = {"operating",   "modem",   "isdn",   "file_request",
                                                 "compression", "gateway", "online", "internet",
                                                 "email",       "user",    "unknown"};
  return kNames[kind];
}

Role RoleOf(const std::string& keyword, std::string* listed_as) {
  const std::string word = names::UpperAscii(keyword);
  listed_as->clear();
  if (word == "ZONE") return Role::kZone;
  if (word == "REGION") return Role::kRegion;
  if (word == "HOST") return Role::kHost;
  if (word == "HUB") return Role::kHub;
  // listed_as keeps the line's own spelling. Any other keyword, the empty one included, is a plain
  // node with listed_as empty.
  if (word == "PVT" || word == "HOLD" || word == "DOWN") *listed_as = keyword;
  return Role::kNode;
}

bool StartsListing(const std::string& keyword) {
  const std::string word = names::UpperAscii(keyword);
  return word == "ZONE" || word == "REGION" || word == "HOST";
}

bool IsHostOrAddress(const std::string& text) {
  const std::string bare = BareHost(text);
  return IsIpv4(bare) || IsIpv6(bare) || IsHostName(bare);
}

// Services wait in a list until every flag is read, because an INA flag may come after the service
// flags that need its host.
Flags DecodeFlags(const std::string& text, const std::string& system) {
  Flags flags;
  std::vector<std::pair<Service, bool>> services;
  std::vector<std::string> ina;
  bool user = false;
  for (const std::string& flag : Split(text, ',')) {
    if (flag.empty()) continue;
    if (!user && flag == "U") {
      user = true;
      continue;
    }
    // Older lists run the first user flag into the U: UENC.
    if (!user && flag.size() > 1 && flag[0] == 'U' &&
        std::all_of(flag.begin() + 1, flag.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      user = true;
      flags.groups[kUser].push_back(flag.substr(1));
      continue;
    }
    // Once user flags have begun they run to the end of the text, so even a word SortFlag knows
    // goes to kUser here.
    if (user) {
      flags.groups[kUser].push_back(flag);
    } else {
      SortFlag(flag, &flags, &services, &ina);
    }
  }
  // A flag without a host of its own: the INA hosts, else the system field
  // when it names a host, else none.
  if (ina.empty() && IsHostOrAddress(system)) ina.push_back(BareHost(system));
  // A service with its own host, or with no host to be had, is stored once. Otherwise it is stored
  // once per INA host: "IBN:24555" with two INA flags gives two entries, both with port 24555.
  for (auto& [service, own_host] : services) {
    if (own_host || ina.empty()) flags.internet.push_back(service);
    if (own_host) continue;
    for (const std::string& host : ina) {
      service.host = host;
      flags.internet.push_back(service);
    }
  }
  return flags;
}

bool DecodeLine(const std::string& line, NodeLine* node) {
  *node = NodeLine();
  if (line.empty() || line[0] == ';') return false;
  const LineFieldCut cut = CutLineFields(line);
  // A line without a comma has no number field, so it is no node; *node is already reset by then.
  if (cut.count < 2) return false;
  std::string* fields[] = {&node->keyword, &node->number, &node->system, &node->location,
                           &node->sysop,   nullptr,       &node->speed,  &node->flags};
  std::string phone;
  // The phone goes to a local first, so that an unpublished one never reaches node->phone.
  fields[5] = &phone;
  // The pointers must follow the field order of CutLineFields. Fields the line lacks are empty
  // views and assign empty text.
  for (size_t f = 0; f < kLineFieldCount; ++f) fields[f]->assign(cut.field[f]);
  node->role = RoleOf(node->keyword, &node->listed_as);
  for (std::string* text : {&node->system, &node->location, &node->sysop}) {
    std::replace(text->begin(), text->end(), '_', ' ');
  }
  if (cut.count > 5 && names::UpperAscii(phone) != "-UNPUBLISHED-") node->phone = phone;
  return true;
}

ListHead DecodeListHead(const std::string& first_line) {
  ListHead head;
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  if (first_line.rfind(";A ", 0) != 0) return head;
  const size_t for_at = first_line.find(" for ");
  const size_t dash = first_line.find(" -- ");
  if (for_at == std::string::npos) return head;
  head.name = first_line.substr(3, for_at - 3);
  head.date_text = first_line.substr(
      for_at + 5, dash == std::string::npos ? std::string::npos : dash - for_at - 5);
  const size_t day_at = first_line.find("Day number ");
  if (day_at != std::string::npos) {
    // When the digits run to the line's end, find_first_not_of gives npos; the count is then huge
    // and substr stops at the end. "Day number 064" gives day 64.
    const std::string digits = first_line.substr(
        day_at + 11, first_line.find_first_not_of("0123456789", day_at + 11) - day_at - 11);
    if (AllDigits(digits) && digits.size() <= 3) head.day = std::stoi(digits);
  }
  // "Weekday, Month D, YYYY"
  const std::vector<std::string> parts = Split(head.date_text, ' ');
  // "Friday, March 5, 2027" splits into four parts, the third being "5,". A doubled space adds an
  // empty part, and the date is then left unset.
  if (parts.size() == 4 && parts[2].size() >= 2 && parts[2].back() == ',') {
    const std::string day = parts[2].substr(0, parts[2].size() - 1);
    for (int m = 0; m < 12; ++m) {
      if (parts[1] != kMonths[m] || !AllDigits(day) || day.size() > 2 || !AllDigits(parts[3]) ||
          parts[3].size() != 4) {
        continue;
      }
      const int d = std::stoi(day);
      if (d < 1 || d > 31) break;
      // Month and day are padded to two digits: March is m = 2, so "March 5, 2027" becomes
      // "2027-03-05".
      head.date = parts[3] + "-" + (m < 9 ? "0" : "") + std::to_string(m + 1) + "-" +
                  (d < 10 ? "0" : "") + std::to_string(d);
    }
  }
  // A first line that states neither a date nor a day is no list's head.
  if (head.date.empty() && head.day < 0) return ListHead();
  return head;
}

// Makes texts comparable whatever their case or underscores: "New_York" and "new york" give the
// same result. Only ASCII letters are lowered; other bytes stay as they are.
std::string Folded(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = ' ';
  }
  return out;
}

}  // namespace kelpie::nodeline
