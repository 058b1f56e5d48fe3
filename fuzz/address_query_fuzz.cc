// Fuzzes the reading of an address as the site's visitors and kelpieview's
// users type it: ParseAddressQuery (ZONE, ZONE:NET, ZONE:NET/NODE,
// NET/NODE, each with .POINT and @DOMAIN where they fit), ParseRegionQuery
// (ZONE:REGION), and beneath them ParseAddress and ParseAddressNumber.
//
// Input: the text typed, all of it.
//
// What is checked:
// - a number part is taken exactly when it is one to five digits of at
//   most 65535;
// - an address taken, printed again in its own form (the zone only when it
//   was typed, the point and the domain when they were), is taken again
//   as the same query: kind, zone, net, node, point, domain; what the
//   pages show of it (QueryText) reads back as the same place;
// - what is taken holds only digits, ':', '/', '.' and '@' before its
//   domain, a domain of letters, digits and -_. of 1 to 32 bytes, a
//   point only on a node (never on a zone or a net), node 0 on a net and
//   net and node 0 on a zone;
// - a text refused gets a message naming it;
// - a region taken has a colon and no slash, and ZONE:REGION printed again
//   reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/address.h"
#include "fuzz/fuzz_util.h"
#include "nodes/query.h"

namespace {

using kelpie::fuzz::Require;
using kelpie::view::Query;
using kelpie::view::QueryKind;

KELPIE_FUZZ_UNTRACED bool IsNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoul(text) <= 65535;
}

KELPIE_FUZZ_UNTRACED void CheckNumber(const std::string& text) {
  uint16_t value = 0;
  const bool taken = kelpie::ParseAddressNumber(text, &value);
  Require(taken == IsNumber(text), "a number part is 1 to 5 digits, at most 65535");
  if (taken) Require(value == std::stoul(text), "a number part is read as its digits say");
}

// The query in its own form, as a visitor would type it again.
KELPIE_FUZZ_UNTRACED std::string Printed(const Query& q) {
  const kelpie::Address& a = q.address;
  std::string text;
  switch (q.kind) {
    case QueryKind::kZone:
      text = std::to_string(a.zone);
      break;
    case QueryKind::kNet:
    case QueryKind::kRegion:
      text = std::to_string(a.zone) + ":" + std::to_string(a.net);
      break;
    default:
      text = (q.zone_given ? std::to_string(a.zone) + ":" : std::string()) + std::to_string(a.net) +
             "/" + std::to_string(a.node);
  }
  if (q.point) text += "." + std::to_string(*q.point);
  if (!q.domain.empty()) text += "@" + q.domain;
  return text;
}

KELPIE_FUZZ_UNTRACED bool Same(const Query& a, const Query& b) {
  return a.kind == b.kind && a.address.zone == b.address.zone && a.address.net == b.address.net &&
         a.address.node == b.address.node && a.zone_given == b.zone_given && a.point == b.point &&
         a.domain == b.domain;
}

KELPIE_FUZZ_UNTRACED bool DomainByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

KELPIE_FUZZ_UNTRACED void CheckTaken(const std::string& text, const Query& q) {
  const size_t at = text.find('@');
  const std::string address = text.substr(0, at);
  for (char c : address) {
    Require((c >= '0' && c <= '9') || c == ':' || c == '/' || c == '.',
            "an address holds only digits, ':', '/' and '.' before its domain");
  }
  Require((at == std::string::npos) == q.domain.empty(), "a domain is there when it was typed");
  Require(q.domain.size() <= 32 && std::all_of(q.domain.begin(), q.domain.end(), DomainByte),
          "a domain is letters, digits and -_. of at most 32 bytes");
  Require(q.kind == QueryKind::kAddress || q.kind == QueryKind::kNet || q.kind == QueryKind::kZone,
          "an address is a node's, a net's or a zone's");
  Require(!q.point || q.kind == QueryKind::kAddress, "a point is a node's only");
  Require(q.kind == QueryKind::kAddress || q.address.node == 0, "a net or a zone has node 0");
  Require(q.kind != QueryKind::kZone || q.address.net == 0, "a zone has net 0");
  Require(q.zone_given || q.kind == QueryKind::kAddress, "only NET/NODE leaves out the zone");

  Query again;
  std::string message;
  Require(kelpie::view::ParseAddressQuery(Printed(q), &again, &message) && Same(q, again),
          "an address printed and typed again is the same address");
  // The place the pages name it by: without its point and domain.
  if (q.zone_given) {
    Query shown;
    Require(kelpie::view::ParseAddressQuery(kelpie::view::QueryText(q), &shown, &message) &&
                shown.kind == q.kind && shown.address.zone == q.address.zone &&
                shown.address.net == q.address.net && shown.address.node == q.address.node,
            "the text a page shows of an address reads back as the same place");
  }
}

KELPIE_FUZZ_UNTRACED void CheckRegion(const std::string& text) {
  Query q;
  std::string message;
  if (!kelpie::view::ParseRegionQuery(text, &q, &message)) {
    Require(message.find(text) != std::string::npos, "a region refused is named in the message");
    return;
  }
  Require(q.kind == QueryKind::kRegion && text.find(':') != std::string::npos &&
              text.find('/') == std::string::npos && q.address.node == 0,
          "a region is ZONE:REGION");
  Query again;
  Require(kelpie::view::ParseRegionQuery(Printed(q), &again, &message) && Same(q, again),
          "a region printed and typed again is the same region");
}

KELPIE_FUZZ_UNTRACED void CheckPlain(const std::string& text) {
  kelpie::Address a;
  if (!kelpie::ParseAddress(text, &a)) return;
  kelpie::Address again;
  Require(kelpie::ParseAddress(kelpie::FormatAddress(a.zone, a.net, a.node), &again) &&
              again.zone == a.zone && again.net == a.net && again.node == a.node,
          "ZONE:NET/NODE printed reads back the same");
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Query q;
  std::string message;
  if (kelpie::view::ParseAddressQuery(text, &q, &message)) {
    CheckTaken(text, q);
  } else {
    Require(message.find(text) != std::string::npos, "an address refused is named in the message");
  }
  CheckRegion(text);
  CheckPlain(text);
  // The parts between the separators, as numbers.
  size_t from = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':' || text[i] == '/' || text[i] == '.' || text[i] == '@') {
      CheckNumber(text.substr(from, i - from));
      from = i + 1;
    }
  }
  return 0;
}
