// Depth buffer with per-sample shading data.
#include "render/camera/pixel_buffer.h"

#include <sys/mman.h>

#include "render/memory_budget.h"

namespace olm {
namespace {

constexpr size_t kHugePage = size_t{1} << 21;

// Rounds up to whole huge pages: 3 MB becomes 4 MB. Near SIZE_MAX the sum wraps to a small length,
// which allocate_zeroed detects as length < bytes.
size_t mapped_length(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocate_zeroed(size_t bytes) {
  if (bytes < kHugePage) return bytes ? std::calloc(bytes, 1) : nullptr;
  const size_t length = mapped_length(bytes);
  if (length < bytes || length > SIZE_MAX - kHugePage) return nullptr;
  // One huge page more than needed, then the unaligned ends given back.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  // If the mapping starts 0.5 MB past a 2 MB boundary, aligned lies 1.5 MB further on: 1.5 MB goes
  // back in front and 0.5 MB behind. An aligned start gives back one whole huge page behind.
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned != start) munmap(raw, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + length), kHugePage - (aligned - start));
  // Only advice: without huge pages the buffer works the same.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

// Takes the byte count as requested, not rounded, because the same threshold must pick free or
// munmap as picked calloc or mmap in allocate_zeroed.
void zeroed_deleter::operator()(void* p) const {
  if (!p) return;
  if (bytes < kHugePage)
    std::free(p);
  else
    munmap(p, mapped_length(bytes));
}

// Of the layers only the first id layer is zeroed: an id of 0 ends a pixel's list, and depth_write
// sets the ids and their end anew for each point it stores. A stopped slice skips the rest and
// leaves is_clear_ false.
void pixel_buffer::zero_locked() {
  const size_t n = size();
  is_clear_ = zero_in_slices(depth_.get(), n * sizeof(float), stop) &&
              zero_in_slices(record_.get(), 3 * n * sizeof(float), stop) &&
              (id_count_ == 0 || zero_in_slices(id_layers_[0].get(), n * sizeof(uint16_t), stop));
}

bool pixel_buffer::resize(uint32_t w, uint32_t h, bool lock) {
  std::unique_lock<std::mutex> guard(resize_mutex, std::defer_lock);
  if (lock) guard.lock();
  const uint64_t n = static_cast<uint64_t>(w) * h;
  bool ok = true;
  bool fresh = false;
  // Compares sample counts, not shapes: going from 200 by 100 to 100 by 200 keeps the arrays and
  // only zeroes them.
  if (n != size()) {
    for (auto& l : id_layers_) l.reset();
    for (auto& l : value_layers_) l.reset();
    id_count_ = value_count_ = 0;
    depth_.reset();
    record_.reset();
    if (n != 0) {
      depth_ = make_zeroed<float>(n);
      record_ = n <= SIZE_MAX / 3 ? make_zeroed<float>(3 * n) : nullptr;
      fresh = true;
      if (!depth_ || !record_) {
        depth_.reset();
        record_.reset();
        w = h = 0;
        ok = false;
      }
    }
  }
  width_ = w;
  height_ = h;
  // Fresh arrays already read as zero, so only kept ones need the pass. If stop ends that pass,
  // resize still returns true and is_clear() tells the difference.
  if (size() == 0)
    is_clear_ = false;
  else if (fresh)
    is_clear_ = true;
  else
    zero_locked();
  return ok;
}

void pixel_buffer::clear() {
  std::lock_guard<std::mutex> guard(resize_mutex);
  if (!is_clear_ && size() != 0) zero_locked();
}

bool pixel_buffer::reserve_layers(unsigned a, unsigned b) {
  if (a > kMaxLayers || b > kMaxLayers) return false;
  if (id_count_.load(std::memory_order_acquire) >= a && value_count_.load(std::memory_order_acquire) >= b)
    return true;
  // Writers of other stripes may grow the layers at the same time: one at a
  // time adds them, and a layer is made before its count says it exists.
  std::lock_guard<std::mutex> guard(growth_mutex_);
  const size_t n = size();
  // The count is read again under the lock, since another worker may have added layers meanwhile.
  // Layers made before a failure stay and remain counted.
  for (unsigned i = id_count_.load(std::memory_order_relaxed); i < a; ++i) {
    id_layers_[i] = make_zeroed<uint16_t>(n);
    if (!id_layers_[i]) return false;
    id_count_.store(i + 1, std::memory_order_release);
  }
  for (unsigned i = value_count_.load(std::memory_order_relaxed); i < b; ++i) {
    value_layers_[i] = make_zeroed<float>(n);
    if (!value_layers_[i]) return false;
    value_count_.store(i + 1, std::memory_order_release);
  }
  return true;
}

void pixel_buffer::set_record(size_t i, float r, float g, float b) {
  store_relaxed(record_[3 * i], r);
  store_relaxed(record_[3 * i + 1], g);
  store_relaxed(record_[3 * i + 2], b);
}

void pixel_buffer::set_background(size_t i, float r, float g, float b) {
  // A cheap test first; the one under the stripe decides, as a worker may have stored a point in
  // between.
  if (depth(i) != 0) return;
  std::lock_guard<std::mutex> guard(stripe_of(i));
  if (depth(i) == 0) set_record(i, r, g, b);
}

std::pair<double, double> pixel_buffer::depth_write(size_t index, double s,
                                                    std::span<const sample_ref> samples,
                                                    const float* record) {
  const float f = static_cast<float>(s);
  const float a = depth(index);
  // An s that rounds to 0 as a float is refused, because 0 marks an empty pixel. While workers
  // write, a stored depth only gets nearer, so a point that loses this unlocked test could not win
  // later.
  if (f == 0 || !(a == 0 || a > f)) return {0, 0};
  std::lock_guard<std::mutex> guard(stripe_of(index));
  const float c = depth(index);
  const double d = c == 0 ? f : static_cast<double>(c) - f;
  // Also turns away a NaN, which passes the first test on an empty pixel.
  if (!(d > 0)) return {0, 0};
  store_relaxed(depth_[index], f);
  if (record)
    set_record(index, record[0], record[1], record[2]);
  else
    set_record(index, 0, 0, 0);
  // Read first: a store at every write would move the flag's line (and the
  // layer counts beside it) between the workers' caches.
  if (is_clear_.load(std::memory_order_relaxed)) is_clear_.store(false, std::memory_order_relaxed);

  unsigned values = 0;
  for (const sample_ref& r : samples) values += r.count;
  const unsigned n = static_cast<unsigned>(samples.size());
  if (!samples.empty() && reserve_layers(n, values)) {
    for (unsigned i = 0; i < n; ++i)
      store_relaxed(id_layers_[i][index], static_cast<uint16_t>(samples[i].shader_index));
    // Ends the list when layers are left over: two samples among four id layers put 0 in layer 2,
    // and layer 3 may keep an old id.
    if (id_layer_count() > n) store_relaxed(id_layers_[n][index], uint16_t{0});
    unsigned layer = 0;
    // Values lie end to end in sample order: counts of 3 and 1 fill layers 0 to 2 and then layer
    // 3.
    for (const sample_ref& r : samples)
      for (uint32_t k = 0; k < r.count; ++k) store_relaxed(value_layers_[layer++][index], r.values[k]);
  } else if (id_layer_count() > 0) {
    // Without samples, or when the layers cannot be had, the previous point's ids must not stay
    // with the new depth.
    store_relaxed(id_layers_[0][index], uint16_t{0});
  }
  // Going from depth 5 to 4 gives (0.25, 1); filling an empty pixel counts the whole depth, about
  // (1, s).
  return {d / s, d};
}

}  // namespace olm
