// A node's address as the sysop writes it: ZONE:NET/NODE, each part a
// decimal number of 0 to 65535.
#pragma once

#include <cstdint>
#include <string>

namespace kelpie {

struct Address {
  uint16_t zone = 0, net = 0, node = 0;
};

// One part: one to five decimal digits, 0 to 65535, nothing else.
bool ParseAddressNumber(const std::string& text, uint16_t* value);
// "ZONE:NET/NODE" or "ZONE:NET" (node 0).
bool ParseAddress(const std::string& text, Address* address);
std::string FormatAddress(uint16_t zone, uint16_t net, uint16_t node);

}  // namespace kelpie
