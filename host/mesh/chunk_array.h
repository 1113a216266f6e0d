// Growable arrays of up to 2^32 elements that never move their elements.
//
// Element i lives at slot i & 0xFFFF of chunk i >> 16; a chunk holds 65536
// elements and is allocated when its first element is appended. A mesh of
// many millions of triangles therefore grows without copying, and a
// reference to an element stays valid while the array grows.
#ifndef OLM_HOST_MESH_CHUNK_ARRAY_H
#define OLM_HOST_MESH_CHUNK_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace olm {

template <class T>
class chunk_array {
 public:
  static constexpr uint32_t kChunkBits = 16;
  static constexpr uint64_t kChunkSize = uint64_t{1} << kChunkBits;
  static constexpr uint64_t kMaxChunks = uint64_t{1} << 16;  // capacity 2^32

  chunk_array() = default;
  chunk_array(const chunk_array&) = delete;
  chunk_array& operator=(const chunk_array&) = delete;
  chunk_array(chunk_array&& o) noexcept { swap(o); }
  chunk_array& operator=(chunk_array&& o) noexcept {
    free();
    swap(o);
    return *this;
  }
  ~chunk_array() { free(); }

  void swap(chunk_array& o) noexcept {
    std::swap(index_, o.index_);
    std::swap(size_, o.size_);
  }

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](uint64_t i) { return index_[i >> kChunkBits][i & (kChunkSize - 1)]; }
  const T& operator[](uint64_t i) const { return index_[i >> kChunkBits][i & (kChunkSize - 1)]; }

  // The new last element, default-initialised. Throws std::bad_alloc at the
  // capacity or when memory runs out.
  T& append() {
    if (size_ >= kMaxChunks * kChunkSize) throw std::bad_alloc();
    if (!index_) index_.reset(new std::unique_ptr<T[]>[kMaxChunks]);
    const uint64_t c = size_ >> kChunkBits;
    if (!index_[c]) index_[c].reset(new T[kChunkSize]);
    return index_[c][size_++ & (kChunkSize - 1)];
  }
  void push_back(const T& v) { append() = v; }

  // Keeps the first n elements; frees the chunks behind them.
  void truncate(uint64_t n) {
    if (n >= size_) return;
    size_ = n;
    if (n == 0) {
      index_.reset();
      return;
    }
    for (uint64_t c = ((n - 1) >> kChunkBits) + 1; c < kMaxChunks && index_[c]; ++c) index_[c].reset();
  }
  void free() { truncate(0); }

 private:
  std::unique_ptr<std::unique_ptr<T[]>[]> index_;
  uint64_t size_ = 0;
};

}  // namespace olm

#endif
