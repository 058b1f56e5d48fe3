// Host times and the DOS packed form: the date in the upper 16 bits (bits
// 9-15 years since 1980, 5-8 month, 0-4 day), the time in the lower 16 (bits
// 11-15 hour, 5-10 minute, 0-4 seconds in two-second steps), in local time.
#pragma once

#include <cstdint>

namespace kelpie {

// Packs a host time (seconds since the epoch) into the DOS form in local
// time; before 1980 gives 1980-01-01 00:00:00, after 2107 the largest value.
// Cannot fail.
uint32_t PackDosTime(int64_t seconds);

// A DOS packed time (local time) as seconds since the epoch; the inverse of
// PackDosTime for any even second from 1980 to 2107. A value that is no
// valid date is normalized as mktime does; -1 when mktime cannot represent it.
int64_t UnpackDosTime(uint32_t packed);

}  // namespace kelpie
