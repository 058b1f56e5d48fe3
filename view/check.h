// The full check of an index against its nodelists: each problem found, as
// one line of text, and notes on what the index leaves out soundly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nodes/index_view.h"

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
// names_at_once bounds the whole names held at once where the first bytes
// of neighbouring names agree (0: as many as the entries' room allows); the
// findings do not depend on it.
CheckResult CheckIndex(IndexView& index, size_t names_at_once = 0);

}  // namespace kelpie::view
