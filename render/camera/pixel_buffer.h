// The oversampled depth buffer of the image and environment outputs, with
// what shading needs per sample: the background colour or the normal, and
// the shader samples of the nearest point in flat 16- and 32-bit layers.
//
// Workers write it concurrently: the depth test reads without a lock and
// takes one only to write a nearer point, testing again under it. The lock
// is one of a fixed set of stripes chosen from the pixel index: a pixel
// always has the same stripe, which makes its test and its write (depth,
// record, ids, values) one step, while workers writing elsewhere in the
// picture take other stripes. Runs of neighbouring pixels share a stripe, so
// a worker whose points cluster keeps its stripe's line in its cache. Layers
// are added under a lock of their own, made before their count is published.
// Readers (resolve, display) may run at the same time; every element is read
// and written whole through relaxed atomic accesses, so a result may mix old
// and new points but never holds a torn value.
//
// resize and clear do not take the stripes: they run only while no worker
// writes the buffer (see resize_mutex).
#ifndef OLM_RENDER_PIXEL_BUFFER_H
#define OLM_RENDER_PIXEL_BUFFER_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/cache_aligned.h"
#include "platform/relaxed.h"

namespace olm {

// One shader sample of a point, as the buffer stores it.
struct sample_ref {
  uint32_t shader_index;  // 1-based place in the render graph's shader table
  const float* values;
  uint32_t count;
};

constexpr unsigned kMaxLayers = 256;

// Arrays whose fresh pages read as zero and cost memory only once written,
// so a new buffer needs no clearing pass. From 2 MB up they are mappings of
// their own that ask for huge pages: points land all over the picture, and
// on small pages many depth tests miss the address cache.
struct zeroed_deleter {
  size_t bytes = 0;
  void operator()(void* p) const;
};
template <class T>
using zeroed_array = std::unique_ptr<T[], zeroed_deleter>;
// Null when the memory cannot be had (or n is 0).
void* allocate_zeroed(size_t bytes);
template <class T>
zeroed_array<T> make_zeroed(size_t n) {
  if (n == 0 || n > SIZE_MAX / sizeof(T)) return nullptr;
  void* p = allocate_zeroed(n * sizeof(T));
  return zeroed_array<T>(static_cast<T*>(p), zeroed_deleter{n * sizeof(T)});
}

// Bytes per sample of a buffer without shader layers: the depth and the
// record.
constexpr uint64_t kSampleBytes = 4 * sizeof(float);

class pixel_buffer {
 public:
  // Sizes the buffer to w by h; contents are emptied. False (and an empty
  // buffer) when the memory cannot be had.
  bool resize(uint32_t w, uint32_t h, bool lock = true);
  // Empties the buffer in slices, polling stop; a stopped clear leaves it
  // not clear, to be cleared again next time.
  void clear();
  // Asked between the slices of a clear; none: never stopped.
  std::function<bool()> stop;
  // Adds id layers up to a (zeroed) and value layers up to b; false past 256.
  bool reserve_layers(unsigned a, unsigned b);
  // The depth test: stores s when the pixel is empty or s is nearer, with
  // its record (a traced hit's normal, three values; none: zeros) and
  // samples. Returns the relative and the absolute improvement, (0, 0) when
  // nothing changed.
  std::pair<double, double> depth_write(size_t index, double s,
                                        std::span<const sample_ref> samples,
                                        const float* record = nullptr);
  // The background's colour as the record of a pixel that is still empty,
  // tested and stored in one step against the writers.
  void set_background(size_t i, float r, float g, float b);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  size_t size() const { return static_cast<size_t>(width_) * height_; }
  bool is_clear() const { return is_clear_.load(std::memory_order_relaxed); }

  float depth(size_t i) const { return load_relaxed(depth_[i]); }
  void prefetch(size_t i) const { __builtin_prefetch(depth_.get() + i, 1); }
  float record(size_t i, int c) const { return load_relaxed(record_[3 * i + c]); }
  // Unguarded: for a buffer no one else writes.
  void set_record(size_t i, float r, float g, float b);
  unsigned id_layer_count() const { return id_count_.load(std::memory_order_acquire); }
  unsigned value_layer_count() const { return value_count_.load(std::memory_order_acquire); }
  uint16_t id(unsigned layer, size_t i) const { return load_relaxed(id_layers_[layer][i]); }
  float value(unsigned layer, size_t i) const { return load_relaxed(value_layers_[layer][i]); }

  // Orders whole-buffer operations among themselves. They never meet a
  // writer: the leader prepares and restarts cameras at the rendezvous,
  // while every other worker waits (worker_pool.h), and an environment face
  // is sized under this mutex before its ready flag lets a point in. A
  // resize under writers would free the arrays they read, stripes or not.
  std::mutex resize_mutex;

 private:
  // A power of two; 64 pixels (a tenth of a row of a small picture) a run.
  static constexpr size_t kStripes = 128;
  static constexpr unsigned kStripeRun = 6;
  // A mutex, not a spin lock: no slower here, and a writer preempted while
  // it holds one (workers run below normal priority) leaves the others
  // asleep rather than spinning.
  struct alignas(kCacheLine) stripe {
    std::mutex mutex;
  };
  std::mutex& stripe_of(size_t index) { return stripes_[(index >> kStripeRun) & (kStripes - 1)].mutex; }

  void zero_locked();

  zeroed_array<float> depth_;
  zeroed_array<float> record_;
  std::array<zeroed_array<uint16_t>, kMaxLayers> id_layers_;
  std::array<zeroed_array<float>, kMaxLayers> value_layers_;
  std::atomic<unsigned> id_count_{0}, value_count_{0};
  std::atomic<bool> is_clear_{false};
  uint32_t width_ = 0, height_ = 0;
  std::mutex growth_mutex_;  // taken only to add a layer
  std::array<stripe, kStripes> stripes_;
};

}  // namespace olm

#endif
