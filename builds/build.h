// Selects the build being compiled: the figures in which the compilers
// differ. The same sources are compiled once per build, each with
// KELPIE_BUILD naming its figures' struct (CMakeLists.txt's table of
// builds, which also lists every build in builds/all.h).
#pragma once

#include "builds/all.h"
#include "builds/traits.h"

namespace kelpie {

// The figures of one build checked against each other. Figures that all
// builds share are defined, and checked, where they are used.
template <typename B>
struct BuildChecks {
  static_assert(B::kNameBudgetCap * 4 == B::kNetTableBytes,
                "the name pass's 4-byte pointers fill block 1");
  static_assert(B::kLongNames || B::kRivuvPathMax <= 79,
                "an 8.3 view builds its paths within DOS's 79 characters");
  static constexpr bool kOk = true;
};

template <typename... B>
constexpr bool AllBuildsChecked() {
  return (BuildChecks<B>::kOk && ...);
}
static_assert(AllBuildsChecked<KELPIE_ALL_BUILDS>());

// kelpie allocates at most 65520 bytes at once: one more 38-byte record
// would not fit the WorkBuffer's block.
static_assert(DosBuild::kWorkBufferBytes <= 65520 && DosBuild::kWorkBufferBytes + 38 > 65520,
              "1724 records are the most that fit one 65520-byte block");
static_assert(Os2Build::kWorkCapacity == 3 * DosBuild::kWorkCapacity);

#ifndef KELPIE_BUILD
#error "KELPIE_BUILD must name the figures of the build being compiled (DosBuild, Os2Build)"
#endif

using Build = KELPIE_BUILD;

// The table of builds says what the figures say.
static_assert(sizeof(Build::Number) * 8 == KELPIE_BUILD_NUMBER_BITS,
              "the build's numbers are as wide as its row in the table of builds says");
static_assert(Build::kLongNames == (KELPIE_BUILD_LONG_NAMES != 0),
              "the build's names are those its row in the table of builds names");

}  // namespace kelpie
