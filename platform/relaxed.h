// Whole-element access to data that one thread rewrites while others read
// it: each element is read and written as one relaxed atomic, so a reader
// sees the old or the new value, never a torn one. On x86-64 these are plain
// moves.
#ifndef OLM_PLATFORM_RELAXED_H
#define OLM_PLATFORM_RELAXED_H

#include <atomic>
#include <cstddef>

namespace olm {

template <class T>
inline T load_relaxed(const T& x) {
  return std::atomic_ref<T>(const_cast<T&>(x)).load(std::memory_order_relaxed);
}
template <class T>
inline void store_relaxed(T& x, T v) {
  std::atomic_ref<T>(x).store(v, std::memory_order_relaxed);
}
// Copies n elements, each whole.
template <class T>
inline void store_relaxed(T* dst, const T* src, size_t n) {
  for (size_t i = 0; i < n; ++i) store_relaxed(dst[i], src[i]);
}
template <class T>
inline void load_relaxed(T* dst, const T* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = load_relaxed(src[i]);
}

// A value that one thread rewrites while others read it, used like a plain
// one: every read and write is whole.
template <class T>
class relaxed_value {
 public:
  relaxed_value(T v = T()) : v_(v) {}
  relaxed_value(const relaxed_value& o) : v_(static_cast<T>(o)) {}
  relaxed_value& operator=(const relaxed_value& o) { return *this = static_cast<T>(o); }
  relaxed_value& operator=(T v) {
    store_relaxed(v_, v);
    return *this;
  }
  operator T() const { return load_relaxed(v_); }

 private:
  T v_;
};

}  // namespace olm

#endif
