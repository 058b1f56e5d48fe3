// The host settings of each program, written once: the name in its error
// reports, its directory view, the pool's rounding and default size.
#pragma once

#include "platform/platform.h"

namespace kelpie {

// kelpie: the DOS figures. 8.3 names in upper case, allocations charged in
// multiples of 8 bytes, a pool of 640 KiB.
constexpr Flavor KelpieFlavor() {
  Flavor flavor;
  flavor.program_name = "kelpie";
  flavor.dos_names = true;
  flavor.allocation_rounding = 8;
  flavor.default_pool = 655360;
  return flavor;
}

// The OS/2 figures under a program's name: long names as stored, exact
// allocations, the memory the host reports available.
constexpr Flavor Os2Flavor(const char* program_name) {
  Flavor flavor;
  flavor.program_name = program_name;
  flavor.dos_names = false;
  flavor.allocation_rounding = 1;
  flavor.default_pool = -1;
  return flavor;
}

// kelpieos2, kelpiediff and kelpieview: the OS/2 figures.
constexpr Flavor KelpieOs2Flavor() { return Os2Flavor("kelpieos2"); }
constexpr Flavor KelpieDiffFlavor() { return Os2Flavor("kelpiediff"); }
constexpr Flavor KelpieViewFlavor() { return Os2Flavor("kelpieview"); }

// kelpieconf: kelpie's 8.3 view of the directories, or kelpieos2's long
// names with --long-names.
constexpr Flavor KelpieConfFlavor(bool long_names) {
  Flavor flavor = long_names ? Os2Flavor("kelpieconf") : KelpieFlavor();
  flavor.program_name = "kelpieconf";
  return flavor;
}

}  // namespace kelpie
