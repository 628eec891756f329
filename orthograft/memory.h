// Memory for the run's two largest kinds of structures: the link lists and the
// identifier map. General-purpose allocation serves them badly: millions of
// small lists grow one link at a time, and a map of hundreds of megabytes is
// touched at random, a page miss on almost every look-up.
#pragma once

#include <cstddef>

// Storage for link lists and the other small records made by the million (genes,
// list headers): blocks cut from large regions, a freed block kept for the next
// request of its size. Only the thread that runs main may use it.
void* AllocateLinks(size_t bytes);
void FreeLinks(void* block, size_t bytes);

template <typename T>
struct LinkAllocator {
  using value_type = T;
  LinkAllocator() = default;
  template <typename U>
  LinkAllocator(const LinkAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateLinks(n * sizeof(T))); }
  void deallocate(T* block, size_t n) noexcept { FreeLinks(block, n * sizeof(T)); }
  friend bool operator==(const LinkAllocator&, const LinkAllocator&) { return true; }
};

// Storage for large arrays: from a few megabytes on, mapped on their own and
// asked to be backed by huge pages where the system grants them on request.
// The memory comes zeroed either way.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block, size_t bytes);

template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* block, size_t n) noexcept { FreeLarge(block, n * sizeof(T)); }
  friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};
