// The memory pool and the KELPIE_MEMORY setting that sizes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/profiles.h"
#include "tests/test_util.h"

namespace kelpie {
namespace {

// Checks how the size of the memory pool is chosen and how requests are charged against it.
// Setting texts go straight through ParseMemorySetting, while the sizing tests build a platform
// from HostOptions and read FreeMemory back. The other tests get a pool of known size from
// MakeWithPool, whose empty environment map keeps a KELPIE_MEMORY in the process out of the
// result. They follow the free count through Allocate and Release, passing Release the size that
// was asked for, not the rounded charge.
std::unique_ptr<Platform> MakeWithPool(const HostProfile& profile, int64_t pool_bytes) {
  static const std::map<std::string, std::string> kNoEnvironment;
  return test::MakeTestHost("", &kNoEnvironment, pool_bytes, profile);
}

struct SettingCase {
  const char* text;
  bool valid;
  int64_t bytes;
};

// The largest size taken is 2^62 bytes, and the limit holds for the product, not the digits:
// 4503599627370496K is 2^52 times 2^10, just at the limit, and one kilobyte more is refused.
TEST(MemorySettingTest, Forms) {
  const SettingCase cases[] = {
      {"0", true, 0},
      {"655360", true, 655360},
      {"00640K", true, 655360},
      {"640k", true, 655360},
      {"2M", true, 2097152},
      {"2m", true, 2097152},
      {"4611686018427387904", true, int64_t{1} << 62},
      {"4503599627370496K", true, int64_t{1} << 62},
      {"4398046511104M", true, int64_t{1} << 62},
      {"4611686018427387905", false, 0},
      {"4503599627370497K", false, 0},
      {"4398046511105M", false, 0},
      {"99999999999999999999999999", false, 0},
      {"", false, 0},
      {"K", false, 0},
      {"M", false, 0},
      {"640KB", false, 0},
      {"1KK", false, 0},
      {"2G", false, 0},
      {" 640K", false, 0},
      {"640K ", false, 0},
      {"640 K", false, 0},
      {"+640", false, 0},
      {"-640", false, 0},
      {"1.5M", false, 0},
      {"0x100", false, 0},
      {"1e6", false, 0},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // No row expects -7, so a text that is accepted without a size being stored fails the
    // comparison below.
    int64_t bytes = -7;
    EXPECT_EQ(c.valid, ParseMemorySetting(c.text, &bytes));
    // For a refused text only the result is checked; what becomes of bytes is left open.
    if (c.valid) {
      EXPECT_EQ(c.bytes, bytes);
    }
  }
}

struct PoolCase {
  const char* label;
  const char* setting;  // KELPIE_MEMORY; nullptr for unset
  // -2 leaves the size to the setting or the default, while 0 is a real size, an empty pool.
  int64_t pool_bytes;   // HostOptions::pool_bytes
  int made;             // MakeHostPlatform's result
  // The count stops at INT32_MAX, so 3072M, which is 3221225472 bytes, reads as 2147483647. Not
  // compared when no platform is made.
  int32_t free_memory;
};

TEST(MemoryPoolTest, PoolSize) {
  const PoolCase cases[] = {
      {"the DOS default", nullptr, -2, kOk, 655360},
      {"the setting", "1M", -2, kOk, 1048576},
      {"the setting over 2 GiB", "3072M", -2, kOk, 2147483647},
      {"the option over the setting", "1M", 4096, kOk, 4096},
      {"the option over a bad setting", "lots", 0, kOk, 0},
      {"a malformed setting", "640KB", -2, kErrInvalidParameter, 0},
      {"an empty setting", "", -2, kErrInvalidParameter, 0},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::map<std::string, std::string> env;
    // Unset and empty differ: nullptr leaves the variable out and gives the default, while "" goes
    // into the map and is refused as malformed.
    if (c.setting != nullptr) env["KELPIE_MEMORY"] = c.setting;
    HostOptions options;
    options.env = &env;
    options.pool_bytes = c.pool_bytes;
    std::unique_ptr<Platform> platform;
    ASSERT_EQ(c.made, MakeHostPlatform(options, &platform));
    if (c.made != kOk) {
      EXPECT_EQ(nullptr, platform);
      continue;
    }
    EXPECT_EQ(c.free_memory, platform->FreeMemory());
  }
}

TEST(MemoryPoolTest, Os2DefaultIsWhatTheHostHasAvailable) {
  std::map<std::string, std::string> env;
  HostOptions options;
  options.profile = test::LongNamesProfile();
  options.env = &env;
  std::unique_ptr<Platform> platform;
  ASSERT_EQ(kOk, MakeHostPlatform(options, &platform));
  // Far more than conventional memory on any host these tests run on.
  EXPECT_GT(platform->FreeMemory(), 16 * 1024 * 1024);
  // And what the host reports, not the 64 MiB taken when it reports
  // nothing: MemAvailable, as the test reads it (it moves a little meanwhile).
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kilobytes = -1;
  while (meminfo >> key && key != "MemAvailable:") meminfo.ignore(1 << 10, '\n');
  // Also fails when the loop ran out of lines without finding the key, since the stream is then in
  // a failed state.
  ASSERT_TRUE(meminfo >> kilobytes);
  const int64_t available = std::min<int64_t>(kilobytes * 1024, INT32_MAX);
  // Half of 256 MiB is 128 MiB, so from here up a 64 MiB pool cannot pass the lower bound below.
  if (available < 256 * 1024 * 1024)
    GTEST_SKIP() << "too little memory available to tell it from 64 MiB";
  EXPECT_GT(platform->FreeMemory(), available / 2);
  EXPECT_LT(platform->FreeMemory(), available + available / 2 + 1);
}

struct ChargeCase {
  uint32_t rounding;
  uint32_t size;
  int32_t charge;
};

// The charge is the size rounded up to a multiple of the rounding: 38 at rounding 8 costs 40 and
// leaves 99960 of 100000. A size of 0 costs nothing but must still give a block that is not null.
TEST(MemoryPoolTest, AllocationsAreChargedRounded) {
  const ChargeCase cases[] = {
      {8, 38, 40},       {8, 40, 40}, {8, 1, 8}, {8, 0, 0}, {8, 65520, 65520},
      {8, 65513, 65520}, {1, 38, 38}, {1, 1, 1}, {1, 0, 0}, {16, 17, 32},
  };
  for (const ChargeCase& c : cases) {
    SCOPED_TRACE("rounding " + std::to_string(c.rounding) + " size " + std::to_string(c.size));
    HostProfile profile;
    profile.allocation_rounding = c.rounding;
    auto platform = MakeWithPool(profile, 100000);
    void* block = nullptr;
    ASSERT_EQ(kOk, platform->Allocate(c.size, &block));
    ASSERT_NE(nullptr, block);
    std::memset(block, 0x5A, c.size);  // the memory is really there
    EXPECT_EQ(100000 - c.charge, platform->FreeMemory());
    // Releasing 38 has to give back the 40 charged, or the pool would shrink with each round trip.
    platform->Release(block, c.size);
    EXPECT_EQ(100000, platform->FreeMemory());
  }
}

TEST(MemoryPoolTest, AllocationLargerThanTheFreeMemoryFails) {
  auto platform = MakeWithPool(HostProfile(), 100);
  void* first = nullptr;
  ASSERT_EQ(kOk, platform->Allocate(90, &first));  // 96 taken
  EXPECT_EQ(4, platform->FreeMemory());
  // Starts out non-null, so the check below proves that a refused request clears the pointer.
  void* refused = &first;
  EXPECT_EQ(kErrNoMemory, platform->Allocate(1, &refused));  // 8 wanted
  EXPECT_EQ(nullptr, refused);
  EXPECT_EQ(4, platform->FreeMemory());
  platform->Release(first, 90);
  void* exact = nullptr;
  // 96 is already a multiple of 8 and is the most this pool of 100 can grant; 97 would be charged
  // as 104.
  ASSERT_EQ(kOk, platform->Allocate(100 - 4, &exact));
  EXPECT_EQ(4, platform->FreeMemory());
  platform->Release(exact, 96);

  auto exact_pool = MakeWithPool(test::LongNamesProfile(), 100);
  // This profile does not round up to 8: 100 would then cost 104 and be refused.
  ASSERT_EQ(kOk, exact_pool->Allocate(100, &exact));
  EXPECT_EQ(0, exact_pool->FreeMemory());
  EXPECT_EQ(kErrNoMemory, exact_pool->Allocate(1, &refused));
  exact_pool->Release(exact, 100);
}

TEST(MemoryPoolTest, FreeMemoryIsA32BitCount) {
  const int64_t pool = int64_t{INT32_MAX} + 100;
  auto platform = MakeWithPool(test::LongNamesProfile(), pool);
  EXPECT_EQ(INT32_MAX, platform->FreeMemory());
  void* block = nullptr;
  ASSERT_EQ(kOk, platform->Allocate(300, &block));
  // Charged against the real pool, not against the capped count.
  EXPECT_EQ(INT32_MAX - 200, platform->FreeMemory());
  // A pool above the cap counts as the cap: nothing larger is ever granted.
  void* huge = nullptr;
  auto big = MakeWithPool(test::LongNamesProfile(), int64_t{3} << 30);
  // 2^31 is one more than INT32_MAX, so it is refused although the pool holds 3 GiB.
  EXPECT_EQ(kErrNoMemory, big->Allocate(uint32_t{1} << 31, &huge));
  EXPECT_EQ(nullptr, huge);
  platform->Release(block, 300);
  EXPECT_EQ(INT32_MAX, platform->FreeMemory());
}

TEST(MemoryPoolTest, ManyRecordsComeAndGo) {
  // The sysop-name pass: one small record each, thousands of them.
  auto platform = MakeWithPool(HostProfile(), 655360);
  std::vector<void*> records;
  void* block = nullptr;
  while (platform->Allocate(38, &block) == kOk) {
    std::memset(block, 0, 38);
    records.push_back(block);
  }
  // Each 38-byte record costs 40, so 16384 of them use up the pool exactly and the loop ends with
  // nothing left over.
  EXPECT_EQ(655360u / 40, records.size());
  EXPECT_EQ(0, platform->FreeMemory());
  for (void* record : records) platform->Release(record, 38);
  EXPECT_EQ(655360, platform->FreeMemory());
}

}  // namespace
}  // namespace kelpie
