#pragma once
// Storage for the large arrays of a run (the global system, its pattern, the
// solver's copy of the matrix): a block of 2 MiB or more is mapped on its own
// and advised to use transparent huge pages. A run touches several hundred MB
// of fresh memory once; with 4 KiB pages the page faults and TLB misses of
// the numbering, assembly and reduction cost two to four times their work on
// this kind of machine. Smaller blocks come from the usual heap.
#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace support {

template <class T>
struct LargeAllocator {
  using value_type = T;
  static constexpr std::size_t kLargeBytes = std::size_t{2} << 20;

  LargeAllocator() = default;
  template <class U>
  explicit LargeAllocator(const LargeAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) return std::allocator<T>{}.allocate(n);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without it the pages are small
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) {
      std::allocator<T>{}.deallocate(p, n);
    } else {
      munmap(p, bytes);
    }
  }
  friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace support
