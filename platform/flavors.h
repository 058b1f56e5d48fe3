// The host settings of the programs that are not builds of the compiler
// (kelpiediff, kelpieview, kelpieweb): the name in their error reports,
// long names as stored, exact allocations and the memory the host reports
// available. A build's own settings come from its traits (run/build_flavor.h).
#pragma once

#include "platform/platform.h"

namespace kelpie {

constexpr Flavor HostProgramFlavor(const char* program_name, const char* log_tag = "") {
  Flavor flavor;
  flavor.program_name = program_name;
  flavor.log_tag = log_tag;
  flavor.dos_names = false;
  flavor.allocation_rounding = 1;
  flavor.default_pool = -1;
  return flavor;
}

constexpr Flavor KelpieDiffFlavor() { return HostProgramFlavor("kelpiediff", "KDIF"); }
constexpr Flavor KelpieViewFlavor() { return HostProgramFlavor("kelpieview"); }

}  // namespace kelpie
