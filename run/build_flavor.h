// How the host layer behaves for a build: its program's name in error
// reports, its directory view, the pool's rounding and default size, each
// from the build's own trait.
#pragma once

#include "builds/traits.h"
#include "platform/platform.h"

namespace kelpie {

constexpr Flavor FlavorOf(const BuildTraits& build) {
  Flavor flavor;
  flavor.program_name = build.program_name;
  flavor.log_tag = build.log_tag;
  flavor.dos_names = !build.long_names;
  flavor.allocation_rounding = build.allocation_rounding;
  flavor.default_pool = build.default_pool;
  return flavor;
}

}  // namespace kelpie
