/*
 * Hands out small blocks from slabs kept per size, reusing released ones first. The size indexes
 * all three tables directly, so Give must get the size that Take had.
 */
#include "platform/slab_allocator.h"

#include <cstdlib>
#include <cstring>

namespace kelpie {

SlabAllocator::~SlabAllocator() {
  for (void* slab : slabs_) std::free(slab);
}

void* SlabAllocator::Take(uint32_t size) {
  // A block has room for the free list's link.
  const uint32_t cls = size;
  const size_t bytes = size < sizeof(void*) ? sizeof(void*) : size;
  if (void* block = free_small_[cls]) {
    // Packed blocks, of 38 bytes say, may not be aligned for a pointer, so the link is copied
    // bytewise.
    std::memcpy(&free_small_[cls], block, sizeof(void*));
    return block;
  }
  // The old slab's tail is left unused: 1616 blocks of 38 bytes leave 32 of 61440.
  if (slab_left_[cls] < bytes) {
    char* slab = static_cast<char*>(std::malloc(kSlabBytes));
    if (slab == nullptr) return nullptr;
    slabs_.push_back(slab);
    slab_next_[cls] = slab;
    slab_left_[cls] = kSlabBytes;
  }
  void* block = slab_next_[cls];
  slab_next_[cls] += bytes;
  slab_left_[cls] -= bytes;
  return block;
}

void SlabAllocator::Give(void* block, uint32_t size) {
  const uint32_t cls = size;
  std::memcpy(block, &free_small_[cls], sizeof(void*));
  free_small_[cls] = block;
}

}  // namespace kelpie
