// A node's address, read and written.
#include "format/address.h"

namespace kelpie {

bool ParseAddressNumber(const std::string& text, uint16_t* value) {
  // Five digits at most keep v within 99999, far from overflowing 32 bits, so the range test can
  // wait until after the loop. Leading zeros count too: "000001" is refused.
  if (text.empty() || text.size() > 5) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 65535) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

bool ParseAddress(const std::string& text, Address* address) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  size_t slash = text.find('/', colon + 1);
  // Filled in first, so a failure in a later part leaves the caller's address untouched.
  Address parsed;
  if (!ParseAddressNumber(text.substr(0, colon), &parsed.zone)) return false;
  const std::string net = slash == std::string::npos ? text.substr(colon + 1)
                                                     : text.substr(colon + 1, slash - colon - 1);
  if (!ParseAddressNumber(net, &parsed.net)) return false;
  // "2:5020" keeps node 0, but "2:5020/" fails, since an empty part is no number.
  if (slash != std::string::npos && !ParseAddressNumber(text.substr(slash + 1), &parsed.node)) {
    return false;
  }
  *address = parsed;
  return true;
}

std::string FormatAddress(uint16_t zone, uint16_t net, uint16_t node) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

}  // namespace kelpie
