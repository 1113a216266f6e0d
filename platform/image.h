// Image objects shared by scripts and the render engine.
//
// An image is width x height pixels of one element type, stored as planes:
// the colour planes (grey, or red, green, blue) and an optional alpha plane
// after them. Element (col, row) of a plane sits at row * width + col, and
// row 0 is the bottom row, as in the engine's pixel buffers and in OpenGL.
//
// Render workers write an output's picture while the script thread or the
// window reads it. Every element is therefore read and written whole through
// relaxed atomic accesses (load_element, store_element): a reader may see a
// mix of old and new pixels, never a torn one.
//
// Storage never changes under a reader: whoever touches the planes outside a
// single Lua call holds an ImageUse, and while any use is held destroy() and
// add_alpha() refuse. The shared_ptr keeps the object; the use keeps its
// planes. Width, height, colour space and type never change.
#ifndef OLM_PLATFORM_IMAGE_H
#define OLM_PLATFORM_IMAGE_H

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace olm::platform {

enum class ColorSpace : int { rgb = 0, grey = 1 };
enum class DataType : int { byte = 0, ushort = 1, int32 = 2, float32 = 3 };

// Element types of the planes, one per DataType.
template <DataType> struct ElementOf;
template <> struct ElementOf<DataType::byte> { using type = uint8_t; };
template <> struct ElementOf<DataType::ushort> { using type = uint16_t; };
template <> struct ElementOf<DataType::int32> { using type = int32_t; };
template <> struct ElementOf<DataType::float32> { using type = float; };

const char* color_space_name(ColorSpace space);  // "RGB", "GRAY"
const char* data_type_name(DataType type);       // "byte", "ushort", "int", "float"
size_t element_size(DataType type);

template <class T>
inline T load_element(const T* p) {
  return std::atomic_ref<T>(*const_cast<T*>(p)).load(std::memory_order_relaxed);
}
template <class T>
inline void store_element(T* p, T value) {
  std::atomic_ref<T>(*p).store(value, std::memory_order_relaxed);
}

// Outcome of a change to an image's storage.
enum class ImageChange { done, in_use, destroyed, no_memory };

struct ImageResult;
ImageResult create_image(int width, int height, ColorSpace space, DataType type, bool alpha);

class Image {
 public:
  static constexpr int kMaxSide = 65536;
  static constexpr int kMaxPlanes = 4;

  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  ColorSpace color_space() const { return space_; }
  DataType data_type() const { return type_; }
  // Colour planes: 1 for grey, 3 for RGB.
  int depth() const { return space_ == ColorSpace::grey ? 1 : 3; }
  // Stable while the caller holds a use.
  bool has_alpha() const { return has_alpha_; }
  int alpha_plane() const { return depth(); }
  int plane_count() const { return depth() + (has_alpha_ ? 1 : 0); }
  size_t pixel_count() const { return size_t(width_) * size_t(height_); }

  // The elements of plane i (0 <= i < plane_count()); null once destroyed.
  void* plane(int i) { return planes_[i].get(); }
  const void* plane(int i) const { return planes_[i].get(); }
  template <class T>
  T* plane_as(int i) {
    assert(sizeof(T) == element_size(type_));
    return static_cast<T*>(plane(i));
  }
  template <class T>
  const T* plane_as(int i) const {
    assert(sizeof(T) == element_size(type_));
    return static_cast<const T*>(plane(i));
  }

  // One element as a number, for scripts; the caller holds a use. set rounds
  // to the nearest integer for integer types and saturates to the type's
  // range (NaN stores 0).
  double get(int plane, int col, int row) const;
  void set(int plane, int col, int row, double value);

  // Adds an opaque alpha plane (the type's largest value, 1.0 for floats);
  // done at once when the image has one. Refused while a use is held.
  ImageChange add_alpha();
  // Frees the planes; the object stays, marked destroyed, and can no longer
  // be used. Refused while a use is held.
  ImageChange destroy();
  bool destroyed() const { return state_.load(std::memory_order_acquire) == kDestroyed; }
  // Number of uses held now (for diagnostics and tests).
  int use_count() const;

 private:
  friend class ImageUse;
  friend ImageResult create_image(int, int, ColorSpace, DataType, bool);
  struct FreeDeleter {
    void operator()(void* p) const;
  };
  using PlaneStorage = std::unique_ptr<void, FreeDeleter>;

  Image(int width, int height, ColorSpace space, DataType type);
  bool try_acquire();
  void release();
  // Takes the storage for a change: only when nobody uses it.
  ImageChange begin_change();
  void end_change(bool destroyed);

  // >= 0: uses held; kChanging while add_alpha or destroy run.
  static constexpr int kDestroyed = -1;
  static constexpr int kChanging = -2;

  int width_, height_;
  ColorSpace space_;
  DataType type_;
  bool has_alpha_ = false;
  std::atomic<int> state_{0};
  std::array<PlaneStorage, kMaxPlanes> planes_;
};

// A mark that the holder reads or writes the image's planes. Empty when the
// image is null or was destroyed. Movable, not copyable.
class ImageUse {
 public:
  ImageUse() = default;
  explicit ImageUse(std::shared_ptr<Image> image);
  ImageUse(ImageUse&& other) noexcept = default;
  ImageUse& operator=(ImageUse&& other) noexcept;
  ~ImageUse() { reset(); }

  void reset();
  Image* get() const { return image_.get(); }
  Image* operator->() const { return image_.get(); }
  Image& operator*() const { return *image_; }
  explicit operator bool() const { return image_ != nullptr; }
  const std::shared_ptr<Image>& shared() const { return image_; }

 private:
  std::shared_ptr<Image> image_;
};

// An image, or why there is none.
struct ImageResult {
  std::shared_ptr<Image> image;
  std::string error;
};

// A new image, all elements 0, without alpha; with `alpha` an alpha plane of
// zeros too, for a reader that fills it. Sides 1..kMaxSide.
ImageResult create_image(int width, int height, ColorSpace space, DataType type,
                         bool alpha = false);

// The most that the planes of a picture read from a file may take. A few
// bytes of header can declare tens of GiB; a larger picture is refused
// before anything is allocated.
constexpr size_t kMaxFilePictureBytes = size_t(1) << 31;

// Reads a PNG or JPEG file, told apart by its first bytes. PNG keeps its
// depth (16 bits give ushort, fewer give byte), palettes become RGB and
// transparency an alpha plane; JPEG gives grey or RGB bytes. Every failure,
// a refused size too, is an error text, never an exception.
ImageResult load_image(const std::string& path);
// The same from an open file, its name for the messages, with a cap of its
// own (the fuzz targets read from memory with a smaller one).
ImageResult load_image(std::FILE* file, const std::string& name,
                       size_t max_bytes = kMaxFilePictureBytes);

// Writes a byte or ushort image, grey or RGB, with its alpha plane, as PNG.
// Returns an empty string on success, else the reason. The caller holds a use.
std::string save_png(const Image& image, const std::string& path);

}  // namespace olm::platform

#endif
