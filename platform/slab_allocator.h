// Small blocks without a header each, for the host platform's pool. Private
// to platform/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelpie {

// The name pass takes thousands of 38-byte records: blocks of up to kSmallMax
// bytes come from slabs, each size with its own, its blocks packed end to end
// (the program reads and writes them byte by byte). A released block waits on
// its size's free list for the next allocation of that size. Only the memory
// is the allocator's; the pool's accounting stays the platform's.
class SlabAllocator {
 public:
  static constexpr uint32_t kSmallMax = 64;

  SlabAllocator() = default;
  ~SlabAllocator();  // frees every slab, live blocks too
  SlabAllocator(const SlabAllocator&) = delete;
  SlabAllocator& operator=(const SlabAllocator&) = delete;

  // A block of size bytes (1 to kSmallMax); nullptr when the host has no
  // memory for a new slab.
  void* Take(uint32_t size);
  // Gives back a block that Take made for the same size.
  void Give(void* block, uint32_t size);

 private:
  // A little under 64 KiB, so that a slab fits where a released 64 KB block
  // was (the WorkBuffer, given back just before the name pass).
  static constexpr size_t kSlabBytes = 60 * 1024;

  std::vector<void*> slabs_;
  void* free_small_[kSmallMax + 1] = {};
  char* slab_next_[kSmallMax + 1] = {};
  size_t slab_left_[kSmallMax + 1] = {};
};

}  // namespace kelpie
