// An allocator for the per-worker buffers of the hot loop: every block
// starts on a cache line and fills whole lines, so buffers that different
// workers allocate side by side never share a line.
#ifndef OLM_PLATFORM_CACHE_ALIGNED_H
#define OLM_PLATFORM_CACHE_ALIGNED_H

#include <cstddef>
#include <new>
#include <vector>

namespace olm {

constexpr size_t kCacheLine = 64;

template <class T>
struct cache_aligned_allocator {
  using value_type = T;
  cache_aligned_allocator() = default;
  template <class U>
  cache_aligned_allocator(const cache_aligned_allocator<U>&) {}

  static size_t bytes(size_t n) { return (n * sizeof(T) + kCacheLine - 1) / kCacheLine * kCacheLine; }
  T* allocate(size_t n) {
    return static_cast<T*>(::operator new(bytes(n), std::align_val_t(kCacheLine)));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(kCacheLine)); }
  template <class U>
  bool operator==(const cache_aligned_allocator<U>&) const { return true; }
};

template <class T>
using aligned_vector = std::vector<T, cache_aligned_allocator<T>>;

}  // namespace olm

#endif
