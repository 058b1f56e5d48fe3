// The exit code of a list not taken, which kelpiehistory import and
// kelpiediff --history both end with.
#include "files/list_file.h"
#include "gtest/gtest.h"
#include "platform/platform.h"

namespace kelpie::history {
namespace {

TEST(ListReadCode, EachProblemHasItsCode) {
  struct Case {
    ListProblem problem;
    int error;
    int code;
  };
  const Case cases[] = {
      {ListProblem::kNone, 0, 0},
      {ListProblem::kReadFailed, kErrAccessDenied, kErrAccessDenied},
      {ListProblem::kReadFailed, kErrReadShort, kErrReadShort},
      {ListProblem::kNotNodelist, 0, 20},
      {ListProblem::kCrcFails, 0, 21},
      {ListProblem::kNoYear, 0, 22},
  };
  for (const Case& c : cases) {
    ListRead read;
    read.problem = c.problem;
    read.error = c.error;
    EXPECT_EQ(ListReadCode(read), c.code) << static_cast<int>(c.problem);
  }
}

}  // namespace
}  // namespace kelpie::history
