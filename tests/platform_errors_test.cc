// Error numbers: the host's errno values mapped onto DOS ones, and the words
// an error stop reports for them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace kelpie {
namespace {

// Table-driven checks of the two lookups behind an error stop: host errno to DOS number, then DOS
// number to words. A value without an entry of its own gets a fallback, 31 in the first lookup and
// "unknown error" in the second.
struct ErrnoCase {
  int errno_value;
  int error;
};

TEST(ErrorsTest, HostErrorsMapToTheNearestDosNumber) {
  // Several errnos may share one number, as EACCES, EPERM, EROFS and EISDIR share 5. The last two
  // rows pin the fallback: even 0 gives 31, so the mapping cannot be used to test for success.
  const ErrnoCase cases[] = {
      {ENOENT, 2},       {ENOTDIR, 3},  {EMFILE, 4},   {ENFILE, 4},  {EACCES, 5},
      {EPERM, 5},        {EROFS, 5},    {EISDIR, 5},   {EBADF, 6},   {ENOMEM, 8},
      {EXDEV, 17},       {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101}, {EAGAIN, 32},
      {EWOULDBLOCK, 32}, {EEXIST, 80},  {EINVAL, 87},  {EINTR, 95},  {ENAMETOOLONG, 123},
      {EIO, 31},         {ENXIO, 31},   {ENODEV, 31},  {EPIPE, 31},  {EPROTO, 31},
      {0, 31},           {100000, 31},
  };
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(c.errno_value);
    EXPECT_EQ(c.error, DosErrorFromErrno(c.errno_value));
  }
}

struct WordsCase {
  int error;
  const char* words;
};

TEST(ErrorsTest, Words) {
  const WordsCase cases[] = {
      {2, "file not found"},     {3, "path not found"},          {4, "too many open files"},
      {5, "access denied"},      {13, "invalid data"},           {32, "sharing violation"},
      {87, "invalid parameter"}, {100, "read past end of file"}, {101, "disk full"},
      {103, "file not open"},    {203, "not enough memory"},     {31, "general failure"},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_STREQ(c.words, DescribeError(c.error));
  }
  // Numbers with no words, negative ones too, must still give a string; EXPECT_STREQ would fail on
  // null here.
  EXPECT_STREQ("unknown error", DescribeError(12345));
  EXPECT_STREQ("unknown error", DescribeError(-1));
}

}  // namespace
}  // namespace kelpie
