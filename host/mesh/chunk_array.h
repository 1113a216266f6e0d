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
#include <vector>

// The OBJ fuzz target builds with small chunks, so that its tiny inputs
// cross chunk boundaries and each run allocates little.
#ifndef OLM_CHUNK_BITS
#define OLM_CHUNK_BITS 16
#endif

namespace olm {

template <class T>
class chunk_array {
 public:
  static constexpr uint32_t kChunkBits = OLM_CHUNK_BITS;
  static constexpr uint64_t kChunkSize = uint64_t{1} << kChunkBits;
  static constexpr uint64_t kMaxChunks = uint64_t{1} << 16;  // capacity 2^32 (16-bit chunks)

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
    const uint64_t c = size_ >> kChunkBits;
    if (c == index_.size()) {
      index_.reserve(c + 1);  // first, so that a failure leaves no empty chunk
      index_.emplace_back(new T[kChunkSize]);
    }
    return index_[c][size_++ & (kChunkSize - 1)];
  }
  void push_back(const T& v) { append() = v; }

  // Keeps the first n elements; frees the chunks behind them.
  void truncate(uint64_t n) {
    if (n >= size_) return;
    size_ = n;
    index_.resize(n == 0 ? 0 : ((n - 1) >> kChunkBits) + 1);
    if (n == 0) index_.shrink_to_fit();
  }
  void free() { truncate(0); }

 private:
  // The chunks in order; only as many as the elements need, so that a small
  // array costs one chunk and not an index of every chunk it might have.
  std::vector<std::unique_ptr<T[]>> index_;
  uint64_t size_ = 0;
};

}  // namespace olm

#endif
