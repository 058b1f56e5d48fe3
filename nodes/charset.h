// The character sets a nodelist's bytes above 0x7F may be in, and their
// conversion to Unicode for JSON and the web.
#pragma once

#include <cstdint>
#include <string>

namespace kelpie::view {

// CP437 (the IBM PC's, the usual one of FidoNet lists), CP866 (Russian
// DOS) and Latin-1 (ISO 8859-1).
enum class Charset { kCp437, kCp866, kLatin1 };

// "cp437", "cp866" or "latin1"; false for any other name.
bool ParseCharset(const std::string& name, Charset* charset);
// The code point of a byte: itself below 0x80, else the set's.
uint32_t CodePoint(Charset charset, uint8_t byte);
// The same as a function of the byte alone, for the JSON writer.
uint32_t (*CodePointsOf(Charset charset))(uint8_t byte);
// A code point below 0x10000 as UTF-8.
void AppendUtf8(uint32_t code_point, std::string* out);
// Every byte of text as its code point, in UTF-8.
std::string ToUtf8(Charset charset, const std::string& text);
// UTF-8 text as the set's bytes, in *bytes; false when the text is not
// UTF-8 or holds a character the set has not (each such one a '?').
bool FromUtf8(Charset charset, const std::string& utf8, std::string* bytes);

}  // namespace kelpie::view
