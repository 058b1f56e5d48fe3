// Selects the build being compiled: the figures in which kelpie and
// kelpieos2 differ. The same sources are
// compiled twice: once with KELPIE_OS2=0 (kelpie) and once with KELPIE_OS2=1
// (kelpieos2).
#pragma once

#include "builds/dos.h"
#include "builds/os2.h"

namespace kelpie {

// The figures of one build checked against each other. Figures that both
// builds share are defined, and checked, where they are used.
template <typename B>
struct BuildChecks {
  static_assert(B::kNameBudgetCap * 4 == B::kNetTableBytes,
                "the name pass's 4-byte pointers fill block 1");
  static constexpr bool kOk = true;
};

static_assert(BuildChecks<DosBuild>::kOk && BuildChecks<Os2Build>::kOk);
// kelpie allocates at most 65520 bytes at once: one more 38-byte record
// would not fit the WorkBuffer's block.
static_assert(DosBuild::kWorkBufferBytes <= 65520 && DosBuild::kWorkBufferBytes + 38 > 65520,
              "1724 records are the most that fit one 65520-byte block");
static_assert(Os2Build::kWorkCapacity == 3 * DosBuild::kWorkCapacity);

#ifndef KELPIE_OS2
#error "KELPIE_OS2 must be defined to 0 (kelpie) or 1 (kelpieos2)"
#endif

#if KELPIE_OS2
using Build = Os2Build;
#else
using Build = DosBuild;
#endif

}  // namespace kelpie
