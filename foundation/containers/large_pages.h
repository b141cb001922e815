// Memory in large (2 MB) pages where the system offers them.
//
// Touching fresh memory costs a page fault per 4 KB page; a large page costs
// one per 2 MB. Long arrays that fill at once (the vertices of a log read
// from a card) take their chunks from the shared chunk pool below, which
// keeps them in slabs that ask for large pages.
#pragma once

#include <cstddef>

// Asks the system to back the untouched whole 2 MB pages of a range of
// memory with large pages, so that filling it takes few page faults.
void AdviseLargePages(void* memory, size_t bytes);

// Fresh memory of `bytes` (a power of two) aligned to its size, mapped on
// its own and asked for large pages; throws std::bad_alloc when the system
// has no memory left. UnmapSlab gives it back.
void* MapAlignedSlab(size_t bytes);
void UnmapSlab(void* slab, size_t bytes);

namespace chunk_pool {

// Each slab: 4 MB, aligned to its size, given back to the system when its
// last block is freed.
constexpr size_t kSlabBytes = 4 * 1024 * 1024;
// Blocks of kSmallestBlock to kLargestBlock bytes, aligned to at most
// kAlignment, come from the pool; smaller ones are better off in the heap.
constexpr size_t kSmallestBlock = 16 * 1024;
constexpr size_t kLargestBlock = kSlabBytes / 4;
constexpr size_t kAlignment = 64;
constexpr bool IsPooled(size_t bytes, size_t alignment) {
  return bytes >= kSmallestBlock && bytes <= kLargestBlock && alignment <= kAlignment;
}

// A block of a pooled size, aligned to kAlignment; throws std::bad_alloc
// when the system has no memory left.
void* Take(size_t bytes);
// Returns a block taken with the same size.
void Give(void* block, size_t bytes);

// Slabs mapped now (for tests).
size_t SlabCount();

}  // namespace chunk_pool
