// KELPIE_MEMORY's form: decimal digits, optionally followed by K (1024) or
// M (1048576), nothing else.
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kelpie {

bool ParseMemorySetting(const std::string& text, int64_t* bytes) {
  constexpr int64_t kLimit = int64_t{1} << 62;
  size_t digits = text.size();
  int64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = 1024;
        --digits;
        break;
      case 'M':
      case 'm':
        unit = 1048576;
        --digits;
        break;
      default:
        break;
    }
  }
  // Catches both empty text and a bare suffix such as "K", whose digits count has dropped from 1
  // to 0.
  if (digits == 0) return false;
  int64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    int digit = c - '0';
    // Tested before the multiplication, so value never passes 2^62 and the signed arithmetic can't
    // overflow.
    if (value > (kLimit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // With M the bound is 2^62 / 2^20 = 2^42: that value passes, 2^42 + 1 fails.
  if (value > kLimit / unit) return false;
  *bytes = value * unit;
  return true;
}

}  // namespace kelpie
