// The character sets of nodelists: the bytes above 0x7F as the code points
// they stand for, and text of a nodelist turned into UTF-8.
#include "nodes/charset.h"

#include "platform/text.h"

namespace kelpie::view {

namespace {

// Bytes 0x80 to 0xFF, in order, as Unicode code points.
const char16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// Same layout as the table above: the entry for a byte stands at byte - 0x80. The small Cyrillic
// letters are in two runs, bytes 0xA0 to 0xAF and 0xE0 to 0xEF, with the same shade and box
// characters between them as in kCp437, so 0xE0 (entry 96) gives 0x0440.
const char16_t kCp866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

}  // namespace

// Names match exactly, in lower case. For any other name *charset keeps its old value, so the
// caller must look at the result before using it.
bool ParseCharset(const std::string& name, Charset* charset) {
  if (name == "cp437") {
    *charset = Charset::kCp437;
  } else if (name == "cp866") {
    *charset = Charset::kCp866;
  } else if (name == "latin1") {
    *charset = Charset::kLatin1;
  } else {
    return false;
  }
  return true;
}

// Bytes below 0x80 are returned before any table is read, which keeps byte - 0x80 within 0 to 127.
// In kCp437 byte 0x81 reads entry 1, 0x00FC.
uint32_t CodePoint(Charset charset, uint8_t byte) {
  if (byte < 0x80) return byte;
  switch (charset) {
    case Charset::kCp437:
      return kCp437[byte - 0x80];
    case Charset::kCp866:
      return kCp866[byte - 0x80];
    case Charset::kLatin1:
      // Latin-1 needs no table: its bytes have the same values as their code points.
      break;
  }
  return byte;
}

// A plain function pointer cannot carry the charset with it, so each table has its own lambda with
// the charset fixed inside; the lambdas must stay without captures to convert to the pointer.
uint32_t (*CodePointsOf(Charset charset))(uint8_t byte) {
  switch (charset) {
    case Charset::kCp437:
      return [](uint8_t byte) { return CodePoint(Charset::kCp437, byte); };
    case Charset::kCp866:
      return [](uint8_t byte) { return CodePoint(Charset::kCp866, byte); };
    case Charset::kLatin1:
      break;
  }
  return text::Latin1;
}

// Writes one to three bytes, enough for code points up to 0xFFFF, which covers whatever the
// char16_t tables hold. 0xFC becomes C3 BC and 0x2591 becomes E2 96 91.
void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    *out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out += static_cast<char>(0xC0 | (code_point >> 6));
    *out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (code_point >> 12));
    *out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string ToUtf8(Charset charset, const std::string& text) {
  std::string out;
  // Only a lower bound: a byte above 0x7F grows to two or three.
  out.reserve(text.size());
  for (unsigned char c : text) AppendUtf8(CodePoint(charset, c), &out);
  return out;
}

namespace {

// The next code point of UTF-8 text at *at, moving past it; -1 for a byte
// that does not begin a well-formed sequence (overlong forms, surrogates
// and values past U+10FFFF are not well formed), moving past that byte.
int32_t NextCodePoint(const std::string& text, size_t* at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t first = byte(*at);
  // Moved on before any check, so even a failure uses up one byte and the loop in FromUtf8 comes
  // to its end.
  ++*at;
  if (first < 0x80) return first;
  int more = 0;
  int32_t value = 0, least = 0;
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to -1, as do stray
  // continuation bytes and 0xF5 upwards.
  if (first >= 0xC2 && first <= 0xDF) {
    more = 1, value = first & 0x1F, least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    more = 2, value = first & 0x0F, least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    more = 3, value = first & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  // The continuation bytes are read through a copy, and *at takes it over only on success. With E2
  // 96 followed by 'A', E2 and 96 each give -1 and 'A' is still read as itself.
  size_t i = *at;
  for (int k = 0; k < more; ++k, ++i) {
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return -1;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below its least of 0x800,
  // and ED A0 80 to the surrogate 0xD800.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  *at = i;
  return value;
}

}  // namespace

// The reverse of ToUtf8, with '?' for whatever the charset lacks; false if that happened at least
// once. utf8 and *bytes must be different strings, since *bytes is emptied before utf8 is read.
bool FromUtf8(Charset charset, const std::string& utf8, std::string* bytes) {
  bytes->clear();
  bool whole = true;
  for (size_t at = 0; at < utf8.size();) {
    const int32_t code_point = NextCodePoint(utf8, &at);
    int found = -1;
    if (code_point >= 0 && code_point < 0x80) {
      found = code_point;
    } else if (code_point >= 0x80) {
      // Searches the upper half through CodePoint, so both directions share one set of tables;
      // U+00FC in cp437 is found at 0x81.
      for (int b = 0x80; b <= 0xFF && found < 0; ++b) {
        if (CodePoint(charset, static_cast<uint8_t>(b)) == static_cast<uint32_t>(code_point)) {
          found = b;
        }
      }
    }
    // Reached by malformed input (-1) and by characters without a byte in the charset. A '?' in
    // the text itself was found above and leaves whole true.
    if (found < 0) {
      whole = false;
      found = '?';
    }
    *bytes += static_cast<char>(found);
  }
  return whole;
}

}  // namespace kelpie::view
