// How the host layer behaves for a build: its program's name in error
// reports, its directory view, the pool's rounding and default size, each
// from the build's own trait.
#pragma once

#include "builds/traits.h"
#include "platform/platform.h"

namespace kelpie {

constexpr HostProfile ProfileOf(const BuildTraits& build) {
  HostProfile profile;
  profile.program_name = build.program_name;
  profile.log_tag = build.log_tag;
  profile.dos_names = !build.long_names;
  profile.allocation_rounding = build.allocation_rounding;
  profile.default_pool = build.default_pool;
  return profile;
}

}  // namespace kelpie
