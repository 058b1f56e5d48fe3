// Bytes of a file shown in a message.
#include "platform/text.h"

namespace kelpie::text {

void AppendEscaped(const std::string& text, HighBytes high, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    // c is unsigned, so high bytes compare as 0x80 to 0xFF and not as negative values. Under
    // kC1Escaped 0x9B becomes \x9B, while 0xA0 stays as it is.
    const bool escaped = c < 0x20 || c == 0x7F ||
                         (c >= 0x80 && (high == HighBytes::kEscaped ||
                                        (high == HighBytes::kC1Escaped && c <= 0x9F)));
    if (escaped) {
      *out += "\\x";
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
}

}  // namespace kelpie::text
