#include "memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace orthograft {

// Sanitizer builds hand every block to the general allocator, which can check
// each one's bounds; the arena could not.
#if defined(__SANITIZE_ADDRESS__)
#define ORTHO_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORTHO_PLAIN_ALLOCATION 1
#endif
#endif

namespace {

#ifndef ORTHO_PLAIN_ALLOCATION
constexpr size_t kHugePage = size_t{2} << 20;

// Maps `bytes` of zeroed memory, marked for huge pages; null when refused.
void* MapRegion(size_t bytes) {
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(region, bytes, MADV_HUGEPAGE);  // a refusal only costs speed
#endif
  return region;
}

// Blocks are multiples of kGrain bytes; larger ones than kLargestBlock are
// rare (lists of thousands of links) and come from the general allocator.
constexpr size_t kGrain = 8;  // a one-link list takes 24 bytes
constexpr size_t kLargestBlock = size_t{64} << 10;
constexpr size_t kRegionBytes = size_t{32} << 20;

struct LinkArena {
  char* next = nullptr;  // unused part of the current region
  char* end = nullptr;
  std::vector<void*> free_blocks = std::vector<void*>(kLargestBlock / kGrain + 1, nullptr);
};

// Never destroyed: lists are freed until the very end of the program.
LinkArena& Arena() {
  static LinkArena* arena = new LinkArena;
  return *arena;
}

size_t GrainsOf(size_t bytes) { return (bytes + kGrain - 1) / kGrain; }
#endif

}  // namespace

void* AllocateLinks(size_t bytes) {
#ifdef ORTHO_PLAIN_ALLOCATION
  return ::operator new(bytes);
#else
  if (bytes > kLargestBlock) return ::operator new(bytes);
  LinkArena& arena = Arena();
  const size_t grains = GrainsOf(bytes);
  if (void* block = arena.free_blocks[grains]) {
    std::memcpy(&arena.free_blocks[grains], block, sizeof(void*));
    return block;
  }
  const size_t size = grains * kGrain;
  if (static_cast<size_t>(arena.end - arena.next) < size) {
    // The rest of the old region is left unused: at most one block's worth.
    char* region = static_cast<char*>(MapRegion(kRegionBytes));
    if (!region) throw std::bad_alloc();
    arena.next = region;
    arena.end = region + kRegionBytes;
  }
  void* block = arena.next;
  arena.next += size;
  return block;
#endif
}

void FreeLinks(void* block, size_t bytes) {
#ifdef ORTHO_PLAIN_ALLOCATION
  ::operator delete(block);
  (void)bytes;
#else
  if (!block) return;
  if (bytes > kLargestBlock) {
    ::operator delete(block);
    return;
  }
  LinkArena& arena = Arena();
  const size_t grains = GrainsOf(bytes);
  std::memcpy(block, &arena.free_blocks[grains], sizeof(void*));
  arena.free_blocks[grains] = block;
#endif
}

void* AllocateLarge(size_t bytes) {
#ifndef ORTHO_PLAIN_ALLOCATION
  if (bytes >= kHugePage) {
    if (void* region = MapRegion(bytes)) return region;
    throw std::bad_alloc();
  }
#endif
  void* block = std::calloc(bytes ? bytes : 1, 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeLarge(void* block, size_t bytes) {
#ifndef ORTHO_PLAIN_ALLOCATION
  if (bytes >= kHugePage) {
    munmap(block, bytes);
    return;
  }
#endif
  (void)bytes;
  std::free(block);
}

}  // namespace orthograft
