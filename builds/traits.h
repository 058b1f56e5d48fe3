// What a build is, trait by trait, for the code that needs a build's
// behaviour at run time or for a build other than its own: a program asks
// for the behaviour it needs (long names, the pool), never which build it
// is. Every build is listed once, in kBuilds.
#pragma once

#include <cstdint>

#include "builds/all.h"

namespace kelpie {

struct BuildTraits {
  const char* program_name;
  const char* log_tag;           // the program's tag in the run log
  bool long_names;               // long names as stored, or 8.3 in upper case
  uint32_t allocation_rounding;  // what an allocation is rounded up to
  int64_t default_pool;          // bytes; -1: what the host reports available
  int rivuv_path_max;            // the longest path built from RIVUV
};

template <typename B>
constexpr BuildTraits TraitsOf() {
  return {B::kProgramName,        B::kLogTag,      B::kLongNames,
          B::kAllocationRounding, B::kDefaultPool, B::kRivuvPathMax};
}

template <typename... B>
struct BuildList {
  static constexpr BuildTraits traits[] = {TraitsOf<B>()...};
};

// Every build, in the order of the table of builds.
inline constexpr const auto& kBuilds = BuildList<KELPIE_ALL_BUILDS>::traits;

// The first build listed whose names are long (or 8.3), for a program that
// writes names either build must read.
constexpr const BuildTraits& BuildWithNames(bool long_names) {
  for (const BuildTraits& build : kBuilds) {
    if (build.long_names == long_names) return build;
  }
  return kBuilds[0];
}

}  // namespace kelpie
