// Memory for the run's two largest kinds of structures: the link lists and the
// identifier map. General-purpose allocation serves them badly: millions of
// small lists grow one link at a time, and a map of hundreds of megabytes is
// touched at random, a page miss on almost every look-up.
#pragma once

#include <cstddef>

namespace orthograft {

// Storage for link lists and the other small records made by the million (list
// headers, first-link indexes): blocks cut from large regions, a freed block kept for the next
// request of its size. Only the thread that runs main may use it.
void* AllocateLinks(size_t bytes);
void FreeLinks(void* block, size_t bytes);

// Storage for large arrays (identifier maps, blocks of genes): from a few
// megabytes on, mapped on their own and asked to be backed by huge pages where
// the system grants them on request. The memory comes zeroed either way.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block, size_t bytes);

// A standard-library allocator drawing on one of the two.
template <typename T, void* (*Allocate)(size_t), void (*Free)(void*, size_t)>
struct StorageAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = StorageAllocator<U, Allocate, Free>;
  };
  StorageAllocator() = default;
  template <typename U>
  StorageAllocator(const StorageAllocator<U, Allocate, Free>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* block, size_t n) noexcept { Free(block, n * sizeof(T)); }
  friend bool operator==(const StorageAllocator&, const StorageAllocator&) { return true; }
};

template <typename T>
using LinkAllocator = StorageAllocator<T, AllocateLinks, FreeLinks>;
template <typename T>
using LargeAllocator = StorageAllocator<T, AllocateLarge, FreeLarge>;

}  // namespace orthograft
