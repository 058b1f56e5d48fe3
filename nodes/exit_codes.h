// kelpieview's exit codes: its own for a lookup that found nothing and an
// index that is not sound, DOS's error numbers for the rest.
#pragma once

#include "platform/options.h"
#include "platform/platform.h"

namespace kelpie::view {

constexpr int kExitOk = 0;
constexpr int kExitNoNode = 1;
constexpr int kExitNotSound = 2;
constexpr int kExitIndexNotFound = kErrFileNotFound;
constexpr int kExitDamaged = kErrInvalidData;
constexpr int kExitUsage = kExitBadCommandLine;
// A nodelist of the table was written after the index was compiled: the
// index's offsets into it no longer hold. No DOS error kelpieview reports
// is 16.
constexpr int kExitOutOfDate = 16;

}  // namespace kelpie::view
