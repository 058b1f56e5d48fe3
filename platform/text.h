// Bytes of a file shown in a message or a JSON string. A damaged CONFIG.SL2,
// nodelist or NODEDIFF can hold any byte; what the programs print of it stays
// one line of plain text that moves no cursor and rings no bell.
#pragma once

#include <cstdint>
#include <string>

namespace kelpie::text {

// Bytes 0x80 to 0xFF:
// - kKept: as they are, a node's fields in the nodelist's own code page
//   (CP437 and CP866 have letters at 0x80 to 0x9F);
// - kC1Escaped: 0x80 to 0x9F escaped, the rest kept: a message, which a
//   terminal may read as Latin-1, where 0x80 to 0x9F are the C1 controls
//   (0x9B is CSI, the 8-bit escape sequence), and where a UTF-8 C1 control
//   (0xC2 0x9B) is left broken and harmless;
// - kEscaped: all escaped.
enum class HighBytes { kKept, kC1Escaped, kEscaped };

// Appends text with each control byte (below 0x20, and 0x7F) as \xNN with
// two upper-case hex digits, and the bytes above 0x7F that high names too;
// every other byte as it is. The result holds no byte that it escapes, so
// escaping it again changes nothing.
void AppendEscaped(const std::string& text, HighBytes high, std::string* out);
inline std::string Escaped(const std::string& text, HighBytes high) {
  std::string out;
  AppendEscaped(text, high, &out);
  return out;
}

// The code point a byte of 0x80 or above stands for in JSON: the byte's own
// value (Latin-1) unless a charset says otherwise.
inline uint32_t Latin1(uint8_t byte) { return byte; }

// Appends text as a JSON string, in quotes: " and \ after a backslash, a
// control byte as the \u escape of its value, a byte of 0x80 or above as the
// \u escape of code_point(byte), so the text stays plain ASCII.
template <typename CodePointOf>
void AppendJsonString(const std::string& text, CodePointOf code_point, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  *out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      const uint32_t code = c < 0x80 ? c : code_point(static_cast<uint8_t>(c));
      *out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) *out += kHex[(code >> shift) & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
  *out += '"';
}
inline std::string JsonString(const std::string& text) {
  std::string out;
  AppendJsonString(text, Latin1, &out);
  return out;
}

}  // namespace kelpie::text
