// The full check of an index against its nodelists: each problem found, as
// one line of text.
#pragma once

#include <string>
#include <vector>

#include "view/index_view.h"

namespace kelpie::view {

struct CheckResult {
  std::vector<std::string> problems;
};
// Verifies the whole index against its nodelists.
CheckResult CheckIndex(IndexView& index);

}  // namespace kelpie::view
