// Image objects: planar storage, element access and the use marks that keep
// storage fixed while others read it.
#include "platform/image.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>

namespace olm::platform {
namespace {

// Integers are clamped first and then rounded, halves away from zero: for a byte, 300 gives 255,
// -7 gives 0 and 2.5 gives 3. A NaN stays NaN in a float plane.
template <class T>
T saturate(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    // Out-of-range conversion to float is undefined; go to the infinities.
    if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<T>(v);
  } else {
    // Must come before the clamp, which passes NaN through; converting NaN to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<T>::min();
    constexpr double hi = std::numeric_limits<T>::max();
    return static_cast<T>(std::round(std::clamp(v, lo, hi)));
  }
}

// Calls f with a null pointer to the element type of t.
template <class F>
decltype(auto) with_element_type(DataType t, F&& f) {
  // float32 leaves the switch so that a return follows it on every path. f must return the same
  // type for all four element types.
  switch (t) {
    case DataType::byte: return f(static_cast<uint8_t*>(nullptr));
    case DataType::ushort: return f(static_cast<uint16_t*>(nullptr));
    case DataType::int32: return f(static_cast<int32_t*>(nullptr));
    case DataType::float32: break;
  }
  return f(static_cast<float*>(nullptr));
}

// Plain writes, not atomic ones, so only for a plane that no other thread can reach yet.
template <class T>
void fill(void* plane, size_t n, T value) {
  T* p = static_cast<T*>(plane);
  for (size_t i = 0; i < n; ++i) p[i] = value;
}

}  // namespace

const char* color_space_name(ColorSpace space) {
  return space == ColorSpace::grey ? "GRAY" : "RGB";
}

const char* data_type_name(DataType type) {
  switch (type) {
    case DataType::byte: return "byte";
    case DataType::ushort: return "ushort";
    case DataType::int32: return "int";
    case DataType::float32: return "float";
  }
  return "?";
}

size_t element_size(DataType type) {
  switch (type) {
    case DataType::byte: return 1;
    case DataType::ushort: return 2;
    case DataType::int32:
    case DataType::float32: return 4;
  }
  return 0;
}

// Planes come from malloc or calloc, so they must go back through free.
void Image::FreeDeleter::operator()(void* p) const { std::free(p); }

Image::Image(int width, int height, ColorSpace space, DataType type)
    : width_(width), height_(height), space_(space), type_(type) {}

Image::~Image() = default;

double Image::get(int plane, int col, int row) const {
  // Widened before multiplying, since 65536 * 65536 overflows int. With width 4, column 1 of row 2
  // is element 9. Nothing here checks the ranges.
  const size_t i = size_t(row) * size_t(width_) + size_t(col);
  return with_element_type(type_, [&]<class T>(T*) -> double {
    return load_element(plane_as<T>(plane) + i);
  });
}

void Image::set(int plane, int col, int row, double value) {
  const size_t i = size_t(row) * size_t(width_) + size_t(col);
  with_element_type(type_, [&]<class T>(T*) {
    store_element(plane_as<T>(plane) + i, saturate<T>(value));
  });
}

// Fails at once, without waiting, when the state is negative: destroyed or being changed. Acquire
// pairs with the store in end_change, so the new holder sees the finished planes.
bool Image::try_acquire() {
  int v = state_.load(std::memory_order_relaxed);
  while (v >= 0) {
    // A failed exchange reloads v, so the sign is tested again before the next try.
    if (state_.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                     std::memory_order_relaxed))
      return true;
  }
  return false;
}

// Call once per successful try_acquire; one too many would turn 0 into -1, which is kDestroyed.
// Release order makes the holder's accesses finish before a later begin_change succeeds.
void Image::release() { state_.fetch_sub(1, std::memory_order_release); }

int Image::use_count() const { return std::max(state_.load(std::memory_order_relaxed), 0); }

ImageChange Image::begin_change() {
  int expected = 0;
  // Only a count of 0 can be taken. The strong form matters because there is no retry: a spurious
  // failure would be reported as in_use, as a change already running is.
  if (state_.compare_exchange_strong(expected, kChanging, std::memory_order_acquire))
    return ImageChange::done;
  return expected == kDestroyed ? ImageChange::destroyed : ImageChange::in_use;
}

// Every path after a successful begin_change must end here, or the state stays kChanging and all
// later uses and changes are refused.
void Image::end_change(bool destroyed) {
  state_.store(destroyed ? kDestroyed : 0, std::memory_order_release);
}

ImageChange Image::add_alpha() {
  // An image that has its alpha plane needs no change, even while in use.
  if (try_acquire()) {
    const bool had = has_alpha_;
    // Given back before begin_change, which would otherwise be refused because of this very use.
    release();
    if (had) return ImageChange::done;
  }
  if (ImageChange c = begin_change(); c != ImageChange::done) return c;
  // Another thread may have added the plane between the release and begin_change.
  if (has_alpha_) {
    end_change(false);
    return ImageChange::done;
  }
  const size_t n = pixel_count();
  PlaneStorage alpha(std::malloc(n * element_size(type_)));
  if (!alpha) {
    end_change(false);
    return ImageChange::no_memory;
  }
  // Opaque: the type's largest value, 1 for floats.
  with_element_type(type_, [&]<class T>(T*) {
    fill<T>(alpha.get(), n, std::is_floating_point_v<T> ? T(1) : std::numeric_limits<T>::max());
  });
  planes_[alpha_plane()] = std::move(alpha);
  has_alpha_ = true;
  end_change(false);
  return ImageChange::done;
}

ImageChange Image::destroy() {
  if (ImageChange c = begin_change(); c != ImageChange::done) return c;
  // The state is still kChanging here, so no new use can start while the planes are freed.
  for (PlaneStorage& p : planes_) p.reset();
  has_alpha_ = false;
  end_change(true);
  return ImageChange::done;
}

ImageUse::ImageUse(std::shared_ptr<Image> image) {
  // The pointer is kept only once the mark is taken, so a non-null image_ always means one mark to
  // release.
  if (image && image->try_acquire()) image_ = std::move(image);
}

ImageUse& ImageUse::operator=(ImageUse&& other) noexcept {
  if (this != &other) {
    reset();
    // The mark moves along with the pointer; other is left null and releases nothing.
    image_ = std::move(other.image_);
  }
  return *this;
}

void ImageUse::reset() {
  // Before the pointer is dropped, since that may delete the image.
  if (image_) image_->release();
  image_.reset();
}

ImageResult create_image(int width, int height, ColorSpace space, DataType type, bool alpha) {
  ImageResult r;
  if (width < 1 || height < 1 || width > Image::kMaxSide || height > Image::kMaxSide) {
    r.error = "image size " + std::to_string(width) + " x " + std::to_string(height) +
              " outside 1.." + std::to_string(Image::kMaxSide);
    return r;
  }
  std::shared_ptr<Image> image;
  try {
    // Plain new, as make_shared cannot reach the private constructor. A bad_alloc leaves image
    // null and ends in the same error as a failed plane.
    image.reset(new Image(width, height, space, type));
  } catch (const std::bad_alloc&) {
  }
  // calloc leaves large planes as untouched zero pages until they are written.
  const size_t n = image ? image->pixel_count() : 0;
  const int planes = image ? image->depth() + (alpha ? 1 : 0) : 0;
  for (int i = 0; image && i < planes; ++i) {
    image->planes_[i].reset(std::calloc(n, element_size(type)));
    // Dropping the image frees the planes already allocated and ends the loop through its
    // condition.
    if (!image->planes_[i]) image.reset();
  }
  if (image) image->has_alpha_ = alpha;
  if (!image) {
    r.error = "not enough memory for a " + std::to_string(width) + " x " +
              std::to_string(height) + " image";
    return r;
  }
  r.image = std::move(image);
  return r;
}

}  // namespace olm::platform
