// Bytes of a file shown in a message or a JSON string. A damaged CONFIG.SL2,
// nodelist or NODEDIFF can hold any byte; what the programs print of it stays
// one line of plain text that moves no cursor and rings no bell.
#pragma once

#include <cstdint>
#include <string>

namespace kelpie::text {

// Bytes 0x80 to 0xFF: as they are (a name in the sysop's own code page) or
// escaped like the control bytes.
enum class HighBytes { kKept, kEscaped };

// Appends text with each control byte (below 0x20, and 0x7F) as \xNN with
// two upper-case hex digits, and bytes 0x80 to 0xFF too when high says so;
// every other byte as it is.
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
