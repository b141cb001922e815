#include "foundation/containers/large_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

void AdviseLargePages(void* memory, size_t bytes) {
  // Only whole large pages inside the range; pages already touched stay as they are.
  constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t from = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t to = (start + bytes) & ~(kLargePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void* MapAlignedSlab(size_t bytes) {
  const size_t span = 2 * bytes;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t base = (start + bytes - 1) & ~(std::uintptr_t{bytes} - 1);
  if (base > start) ::munmap(raw, base - start);
  if (const size_t tail = start + span - (base + bytes)) ::munmap(reinterpret_cast<void*>(base + bytes), tail);
  AdviseLargePages(reinterpret_cast<void*>(base), bytes);
  return reinterpret_cast<void*>(base);
}

void UnmapSlab(void* slab, size_t bytes) { ::munmap(slab, bytes); }

namespace chunk_pool {
namespace {

struct Slab {
  char* base;
  size_t used = 0;  // bytes handed out from the start, freed ones included
  size_t live = 0;  // blocks in use
};

// Slabs by base address; freed blocks by size, for the next block of that size.
struct Pool {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, Slab> slabs;
  Slab* current = nullptr;  // the slab new blocks are cut from
  std::unordered_map<size_t, std::vector<char*>> freed;
};

// Never destroyed: arrays that outlive static destruction still give their
// chunks back to it.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

size_t Rounded(size_t bytes) { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }

char* MapSlab() { return static_cast<char*>(MapAlignedSlab(kSlabBytes)); }

}  // namespace

void* Take(size_t bytes) {
  bytes = Rounded(bytes);
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  if (auto found = pool.freed.find(bytes); found != pool.freed.end() && !found->second.empty()) {
    char* block = found->second.back();
    found->second.pop_back();
    ++pool.slabs.at(reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t{kSlabBytes} - 1)).live;
    return block;
  }
  if (!pool.current || pool.current->used + bytes > kSlabBytes) {
    char* base = MapSlab();
    pool.current = &pool.slabs.emplace(reinterpret_cast<std::uintptr_t>(base), Slab{base}).first->second;
  }
  Slab& slab = *pool.current;
  char* block = slab.base + slab.used;
  slab.used += bytes;
  ++slab.live;
  return block;
}

void Give(void* block, size_t bytes) {
  if (!block) return;
  bytes = Rounded(bytes);
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  const auto base = reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t{kSlabBytes} - 1);
  auto slab = pool.slabs.find(base);
  if (slab == pool.slabs.end()) return;
  if (--slab->second.live > 0) {
    pool.freed[bytes].push_back(static_cast<char*>(block));
    return;
  }
  // The slab's last block: its freed blocks are forgotten and the slab goes
  // back to the system. The slab that new blocks are cut from stays and is
  // cut from its start again, so that an array taking and giving back one
  // block at a time (a log read pass by pass, each pass fitted when it is
  // complete) does not map, fault in and unmap a slab for every block.
  for (auto& [size, blocks] : pool.freed)
    std::erase_if(blocks, [base](char* b) { return (reinterpret_cast<std::uintptr_t>(b) & ~(std::uintptr_t{kSlabBytes} - 1)) == base; });
  if (pool.current == &slab->second) {
    slab->second.used = 0;
    return;
  }
  UnmapSlab(slab->second.base, kSlabBytes);
  pool.slabs.erase(slab);
}

size_t SlabCount() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  return pool.slabs.size();
}

}  // namespace chunk_pool
