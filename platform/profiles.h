// The host profiles of the programs that are not builds of the compiler
// (kelpiediff, kelpieview, kelpieweb): the name in their error reports,
// long names as stored, exact allocations and the memory the host reports
// available. A build's own profile comes from its traits
// (run/build_profile.h).
#pragma once

#include "platform/platform.h"

namespace kelpie {

constexpr HostProfile HostProgramProfile(const char* program_name, const char* log_tag = "") {
  HostProfile profile;
  profile.program_name = program_name;
  profile.log_tag = log_tag;
  profile.dos_names = false;
  profile.allocation_rounding = 1;
  profile.default_pool = -1;
  return profile;
}

constexpr HostProfile KelpieDiffProfile() { return HostProgramProfile("kelpiediff", "KDIF"); }
constexpr HostProfile KelpieViewProfile() { return HostProgramProfile("kelpieview"); }

}  // namespace kelpie
