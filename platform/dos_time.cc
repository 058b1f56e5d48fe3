// Host times packed the DOS way, and back (the layout is in dos_time.h).
#include "platform/dos_time.h"

#include <ctime>

namespace kelpie {

namespace {

// 1980-01-01 00:00:00, the first moment a DOS directory can stamp.
constexpr uint32_t kEarliest = (((0u << 9) | (1u << 5) | 1u) << 16) | 0u;
// 2107-12-31 23:59:58, the last one: the largest value that is still a valid
// date and time (an all-ones word would be month 15, hour 31).
constexpr uint32_t kLatest =
    (((127u << 9) | (12u << 5) | 31u) << 16) | ((23u << 11) | (59u << 5) | 29u);

}  // namespace

uint32_t PackDosTime(int64_t seconds) {
  time_t host = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&host, &local) == nullptr) return seconds < 0 ? kEarliest : kLatest;
  int year = local.tm_year + 1900;
  if (year < 1980) return kEarliest;
  if (year > 2107) return kLatest;
  // A leap second (tm_sec 60) still fits the two-second field as 59.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                  (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                  static_cast<uint32_t>(local.tm_mday);
  uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                  (static_cast<uint32_t>(local.tm_min) << 5) | static_cast<uint32_t>(second / 2);
  return (date << 16) | time;
}

int64_t UnpackDosTime(uint32_t packed) {
  std::tm parts{};
  uint32_t date = packed >> 16;
  uint32_t time = packed & 0xffff;
  parts.tm_year = static_cast<int>((date >> 9) & 0x7f) + 80;
  parts.tm_mon = static_cast<int>((date >> 5) & 0x0f) - 1;
  parts.tm_mday = static_cast<int>(date & 0x1f);
  parts.tm_hour = static_cast<int>((time >> 11) & 0x1f);
  parts.tm_min = static_cast<int>((time >> 5) & 0x3f);
  parts.tm_sec = static_cast<int>(time & 0x1f) * 2;
  parts.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&parts));
}

}  // namespace kelpie
