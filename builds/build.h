// Selects the figures of the build being compiled. The same sources are
// compiled twice: once with KELPIE_OS2=0 (kelpie) and once with KELPIE_OS2=1
// (kelpieos2).
#pragma once

#include "builds/dos.h"
#include "builds/os2.h"

namespace kelpie {

template <typename F>
struct FigureChecks {
  static_assert(F::kNetRoom * F::kNetEntrySize == F::kNetTableBytes,
                "the NetTable fills block 1");
  static_assert(F::kWorkCapacity * F::kNodeRecordSize == F::kWorkBufferBytes,
                "WorkCapacity records fill the WorkBuffer");
  static_assert(F::kOutputCapacity * F::kIndexEntrySize == F::kTextBufferBytes,
                "the OutputBuffer fills block 2");
  static_assert(F::kLettersPerBlock + 4 == F::kChainBlockBytes,
                "a chain block holds its letters and a 4-byte link");
  static_assert(F::kNetTableBytes + F::kTextBufferBytes + F::kChainBlockBytes +
                        F::kWorkBufferBytes ==
                    F::kWorkingMemory,
                "the memory test is the sum of the four blocks");
  static_assert(F::kNameBudgetCap * 4 == F::kNetTableBytes,
                "the name pass's 4-byte pointers fill block 1");
  static constexpr bool kOk = true;
};

static_assert(FigureChecks<DosFigures>::kOk && FigureChecks<Os2Figures>::kOk);
static_assert((DosFigures::kNodeRecordSize + 7) / 8 * 8 == DosFigures::kNameRecordCost,
              "a DOS record costs its size rounded to the pool's 8 bytes");
static_assert(DosFigures::kWorkBufferBytes + DosFigures::kNodeRecordSize >
                  DosFigures::kChainBlockBytes,
              "1724 records are the most that fit one 65520-byte block");
static_assert(Os2Figures::kWorkCapacity == 3 * DosFigures::kWorkCapacity);

#ifndef KELPIE_OS2
#error "KELPIE_OS2 must be defined to 0 (kelpie) or 1 (kelpieos2)"
#endif

#if KELPIE_OS2
using Build = Os2Figures;
#else
using Build = DosFigures;
#endif

}  // namespace kelpie
