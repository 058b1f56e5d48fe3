// NameKey, the order of the name section: the sysop name byte by byte (the
// shorter first where one is the start of the other), then zone, net and
// node, compared on two WorkRecords.
#pragma once

#include <cstdint>
#include <cstring>

#include "format/bytes.h"
#include "format/work_record.h"

namespace kelpie {

// Eight bytes read as a big-endian number, so that numbers order as the
// bytes do.
inline uint64_t BigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

// Names are compared byte by byte over the shorter one's length, and the
// shorter is less when those agree. The work records keep zeros after a
// name, so comparing the whole 25-byte room does the same in four steps:
// a name that ends early meets zeros, which are below or equal to any byte,
// and where the rooms agree the lengths decide.
inline bool NameKeyLess(const uint8_t* a, const uint8_t* b) {
  using namespace work_record;
  const uint8_t* na = a + kSysopName + 1;
  const uint8_t* nb = b + kSysopName + 1;
  for (int at = 0; at < 24; at += 8) {
    const uint64_t x = BigEndian64(na + at), y = BigEndian64(nb + at);
    if (x != y) return x < y;
  }
  if (na[24] != nb[24]) return na[24] < nb[24];
  const uint8_t la = a[kSysopName], lb = b[kSysopName];
  if (la != lb) return la < lb;
  uint16_t x = GetU16(a + kZone), y = GetU16(b + kZone);
  if (x != y) return x < y;
  x = GetU16(a + kNet);
  y = GetU16(b + kNet);
  if (x != y) return x < y;
  return GetU16(a + kNode) < GetU16(b + kNode);
}

static_assert(work_record::kSysopNameMax == 25, "NameKeyLess compares a 25-byte room");

}  // namespace kelpie
