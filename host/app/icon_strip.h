// The program's icon strip: square images side by side, handed to scripts as
// IUP images by ifs.system.get_iup_image.
#ifndef OLM_HOST_ICON_STRIP_H
#define OLM_HOST_ICON_STRIP_H

#include <cstdint>
#include <span>
#include <vector>

namespace olm {

class IconStrip {
 public:
  // The program's own strip: 11 icons of 16 by 16 pixels, drawn in code.
  static IconStrip builtin();

  // Takes a strip as bitmaps store it: rows bottom first, BGR or BGRA
  // (24 or 32 bits a pixel), width a multiple of the height. Each image is
  // then kept on its own, top row first, in RGB(A). False, with no images,
  // for any other form.
  bool load(int width, int height, int bits_per_pixel, std::span<const std::uint8_t> pixels);

  int count() const { return count_; }
  int size() const { return size_; }  // the side of one image
  int bytes_per_pixel() const { return bytes_per_pixel_; }
  // The pixels of image i (size * size * bytes_per_pixel bytes).
  std::span<const std::uint8_t> image(int i) const;

 private:
  int count_ = 0;
  int size_ = 0;
  int bytes_per_pixel_ = 4;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace olm

#endif
