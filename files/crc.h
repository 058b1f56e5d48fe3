// The CRC of a nodelist and what its first line states: the CRC-16
// (polynomial 0x1021, initial value 0, not reflected) over the bytes from the
// start of the second line up to a Ctrl-Z, and the stated CRC and day number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelpie::nodediff {

constexpr char kCtrlZ = '\x1a';

// CRC-16, polynomial 0x1021, not reflected, no final xor; start from 0.
uint16_t Crc16(uint16_t crc, const void* data, size_t size);

// Follows a nodelist's bytes as they come: keeps its first line (without the
// line end) and the CRC of everything after it up to the first Ctrl-Z.
class ListCrc {
 public:
  void Feed(const void* data, size_t size);
  uint16_t crc() const { return crc_; }
  const std::string& first_line() const { return first_line_; }
  bool ended() const { return state_ == State::kEnded; }  // a Ctrl-Z was seen

 private:
  enum class State { kFirstLine, kBody, kEnded };
  State state_ = State::kFirstLine;
  uint16_t crc_ = 0;
  std::string first_line_;
};

// The CRC a first line states: the decimal number (at most five digits, at
// most 65535) after its last colon, blanks around it allowed. False when
// there is none.
bool ParseStatedCrc(std::string_view first_line, uint16_t* crc);

// The number after "Day number" (any case) in a first line, when it is 1 to
// 366; else 0.
int ParseDayNumber(std::string_view first_line);

// "02616": a CRC as the first line writes it.
std::string FormatCrc(uint16_t crc);

}  // namespace kelpie::nodediff
