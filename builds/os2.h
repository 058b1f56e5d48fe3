// The OS/2 build's figures: 32-bit numbers while compiling, larger tables.
#pragma once

#include <cstdint>

namespace kelpie {

struct Os2Build {
  static constexpr const char* kProgramName = "kelpieos2";
  static constexpr const char* kTitle = "Kelpie Index /2 v3.0";
  static constexpr const char* kLogTag = "KOS2";

  // Long names as stored, exact allocations, the memory the host reports
  // available (-1).
  static constexpr bool kLongNames = true;
  static constexpr uint32_t kAllocationRounding = 1;
  static constexpr int64_t kDefaultPool = -1;

  // The name pass reads a letter group's records back to back into one
  // area, each pointer carrying its record's name prefix.
  static constexpr bool kNameRecordsInOneArea = true;

  // Blocks 1 and 4 of the working memory, three times kelpie's (docs/design.md,
  // "The working memory").
  static constexpr int32_t kNetRoom = 19656;
  static constexpr int32_t kNetTableBytes = 196560;

  static constexpr int32_t kWorkCapacity = 5172;
  static constexpr int32_t kWorkBufferBytes = 196536;

  static constexpr int32_t kWorkingMemory = 524136;

  static constexpr int32_t kNameRecordCost = 38;
  static constexpr int32_t kNameBudgetCap = 49140;

  static constexpr int kRivuvPathMax = 255;

  using Number = int32_t;
  using ExcludedZone = int32_t;
  using NodelistCountType = int32_t;
};

}  // namespace kelpie
