// The DOS build's figures: 16-bit numbers while compiling, 64 KB blocks.
#pragma once

#include <cstdint>

namespace kelpie {

struct DosBuild {
  static constexpr const char* kProgramName = "kelpie";
  static constexpr const char* kTitle = "Kelpie Index v3.0";
  static constexpr const char* kLogTag = "KLPI";  // in the run log

  // How the host layer behaves: 8.3 names in upper case, allocations
  // charged in multiples of 8 bytes, a pool of 640 KiB.
  static constexpr bool kLongNames = false;
  static constexpr uint32_t kAllocationRounding = 8;
  static constexpr int64_t kDefaultPool = 655360;

  // The name pass keeps each record of a letter group in an allocation of
  // its own, the pointers beside them.
  static constexpr bool kNameRecordsInOneArea = false;

  // The blocks of the working memory are drawn in docs/design.md ("The
  // working memory"). Block 1: the NetTable while compiling, the name
  // pass's pointers after.
  static constexpr int32_t kNetRoom = 6552;
  static constexpr int32_t kNetTableBytes = 65520;

  // Block 4: the WorkBuffer, also the limit of nodes in one net.
  static constexpr int32_t kWorkCapacity = 1724;
  static constexpr int32_t kWorkBufferBytes = 65512;

  // The one test of free memory before compiling: the four blocks together.
  static constexpr int32_t kWorkingMemory = 262072;

  // The sysop-name pass: what one record costs the pool, and the budget's cap.
  static constexpr int32_t kNameRecordCost = 40;
  static constexpr int32_t kNameBudgetCap = 16380;

  // Paths built from RIVUV.
  static constexpr int kRivuvPathMax = 79;

  // Zone, net and node numbers while compiling, and the excluded zones.
  using Number = uint16_t;
  using ExcludedZone = uint16_t;
  using NodelistCountType = uint16_t;
};

}  // namespace kelpie
