// The full check of an index against its nodelists: each problem found, as
// one line of text, and notes on what the index leaves out soundly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/index_view.h"

namespace kelpie::view {

// At most this many problems (and notes) are kept one by one; the rest are
// only counted, so that a badly damaged index costs no more to check.
constexpr size_t kShownProblems = 100;

struct CheckResult {
  std::vector<std::string> problems;  // the first kShownProblems
  int64_t problem_count = 0;          // all of them
  std::vector<std::string> notes;     // the first kShownProblems
  int64_t note_count = 0;
};
// Verifies the whole index against its nodelists: every entry against the
// line it points at, the order of both sections, that both hold the same
// nodes, and that every line the compile indexes stands in the index.
CheckResult CheckIndex(IndexView& index);

}  // namespace kelpie::view
