// Text for pages and feeds, escaped.
#include "web/html.h"

namespace kelpie::web {

using view::Charset;

// Goes byte by byte: in a multi-byte UTF-8 character each byte is 0x80 or above, so none matches a
// case. Not for text already escaped, whose & would be escaped again.
std::string Escape(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Html(Charset charset, const std::string& text) {
  std::string utf8;
  // Unsigned, since as a signed char 0xE9 is negative and would pass for a control byte.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      view::AppendUtf8(0xFFFD, &utf8);
    } else {
      view::AppendUtf8(view::CodePoint(charset, c), &utf8);
    }
  }
  // Escaped last, so the charset's mapping sees the original bytes.
  return Escape(utf8);
}

}  // namespace kelpie::web
