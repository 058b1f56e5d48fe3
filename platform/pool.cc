// The memory pool's accounting, shared by every platform that keeps a pool.
#include <cstdint>

#include "platform/platform.h"

namespace kelpie {

uint64_t PoolCharge(const HostProfile& profile, uint32_t size) {
  uint64_t unit = profile.allocation_rounding == 0 ? 1 : profile.allocation_rounding;
  return (uint64_t{size} + unit - 1) / unit * unit;
}

int32_t PoolFree(int64_t pool_bytes, int64_t used_bytes) {
  int64_t free_bytes = pool_bytes - used_bytes;
  if (free_bytes < 0) return 0;
  if (free_bytes > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(free_bytes);
}

}  // namespace kelpie
