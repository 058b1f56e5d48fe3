// The nodelist CRC and what a nodelist's first line states.
#include "files/crc.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kelpie::nodediff {

namespace {

// Computes a list's CRC as its bytes arrive and reads what its first line states. ListCrc::Feed
// moves one way through its states, from first line to body to ended, and hands only the body's
// bytes to Crc16, which steps through a table built at compile time. The parsing functions hold no
// state and work on a first line whose line end is already gone.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    uint16_t crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      // The cast drops the bit shifted out of the top. For byte 1, 0x0100 becomes 0x8000 after
      // seven shifts, and the eighth leaves 0x1021, so table[1] is 0x1021.
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// A first line longer than this is not a nodelist's; only this much is kept.
constexpr size_t kFirstLineMax = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

uint16_t Crc16(uint16_t crc, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    // The result of one call can be passed to the next, so a list fed in pieces gets the same CRC
    // as one fed whole.
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xff]);
  }
  return crc;
}

void ListCrc::Feed(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  const char* end = bytes + size;
  while (bytes < end && state_ != State::kEnded) {
    if (state_ == State::kFirstLine) {
      const char* stop = bytes;
      while (stop < end && *stop != '\n' && *stop != kCtrlZ) ++stop;
      // At the cap room is 0 and the rest of the line is dropped, but stop still runs to the
      // line's end, so the body starts at the right byte.
      size_t room = kFirstLineMax - std::min(kFirstLineMax, first_line_.size());
      first_line_.append(bytes, std::min(room, static_cast<size_t>(stop - bytes)));
      bytes = stop;
      if (bytes == end) break;
      if (*bytes == kCtrlZ) {
        // A Ctrl-Z within the first line leaves no body, and the CRC stays 0.
        state_ = State::kEnded;
      } else {
        state_ = State::kBody;
        ++bytes;  // the LF
      }
      // The CR is taken off once the line's end is found, not as bytes arrive, because CR and LF
      // may come in separate calls.
      if (!first_line_.empty() && first_line_.back() == '\r') first_line_.pop_back();
      continue;
    }
    const char* stop = bytes;
    while (stop < end && *stop != kCtrlZ) ++stop;
    crc_ = Crc16(crc_, bytes, static_cast<size_t>(stop - bytes));
    bytes = stop;
    if (bytes < end) state_ = State::kEnded;
  }
}

bool ParseStatedCrc(std::string_view first_line, uint16_t* crc) {
  size_t colon = first_line.rfind(':');
  if (colon == std::string_view::npos) return false;
  size_t at = colon + 1;
  while (at < first_line.size() && IsBlank(first_line[at])) ++at;
  uint32_t value = 0;
  size_t digits = 0;
  while (at < first_line.size() && first_line[at] >= '0' && first_line[at] <= '9') {
    value = value * 10 + static_cast<uint32_t>(first_line[at] - '0');
    ++at;
    // A sixth digit fails even when the value is small: "002616" is refused. This also keeps value
    // far from overflowing.
    if (++digits > 5) return false;
  }
  while (at < first_line.size() && IsBlank(first_line[at])) ++at;
  // Text after the number fails it, and so does a CR, which IsBlank does not pass over. "65536"
  // has five digits but fails the range.
  if (digits == 0 || at != first_line.size() || value > 0xffff) return false;
  *crc = static_cast<uint16_t>(value);
  return true;
}

int ParseDayNumber(std::string_view first_line) {
  static constexpr std::string_view kWords = "day number";
  for (size_t start = 0; start + kWords.size() <= first_line.size(); ++start) {
    size_t i = 0;
    while (i < kWords.size() && Lower(first_line[start + i]) == kWords[i]) ++i;
    if (i < kWords.size()) continue;
    size_t at = start + kWords.size();
    while (at < first_line.size() && IsBlank(first_line[at])) ++at;
    int day = 0;
    size_t digits = 0;
    while (at < first_line.size() && first_line[at] >= '0' && first_line[at] <= '9' && digits < 4) {
      day = day * 10 + (first_line[at] - '0');
      ++at;
      ++digits;
    }
    // The loop stops after four digits, so "00123" leaves a digit over and gives 0 instead of 12.
    bool more_digits = at < first_line.size() && first_line[at] >= '0' && first_line[at] <= '9';
    if (digits > 0 && !more_digits && day >= 1 && day <= 366) return day;
    // The first "day number" decides; a later one in the line is not tried.
    return 0;
  }
  return 0;
}

std::string FormatCrc(uint16_t crc) {
  char text[8];
  std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(crc));
  return text;
}

}  // namespace kelpie::nodediff
