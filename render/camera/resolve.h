// Turning the oversampled depth buffer into a picture (modes "grayscale" and
// "color"), and painting the background into its empty samples.
#ifndef OLM_RENDER_RESOLVE_H
#define OLM_RENDER_RESOLVE_H

#include <cstdint>
#include <functional>
#include <span>

#include "render/camera/camera_view.h"
#include "render/camera/pixel_buffer.h"

namespace olm {

class ifs_shader;
struct map_chain;

// The picture's planes, row 0 at the bottom; alpha may be null.
struct rgba_planes {
  uint8_t* r = nullptr;
  uint8_t* g = nullptr;
  uint8_t* b = nullptr;
  uint8_t* a = nullptr;
  uint32_t width = 0, height = 0;
};

enum class resolve_mode { grayscale, color };

// A colour component in 0..1 as a byte; NaN gives 0.
uint8_t to_byte(double x);

// Resolves width by height pixels of oversampling² samples each. focal is the
// picture's focal length in pixels. shaders is the render graph's table
// (index 1 first). cancelled is polled at every row and covered pixel; when
// it says so the resolve stops and gives false.
bool resolve_picture(const pixel_buffer& px, int oversampling, double focal, resolve_mode mode,
                     std::span<ifs_shader* const> shaders, const std::function<bool()>& cancelled,
                     const rgba_planes& out);

// Fills the record of every empty sample from the background's chain (a
// sample a worker fills meanwhile keeps its point's record); view holds the
// projection constants of the picture (not of the buffer). False when
// cancelled (asked at every row) before the end.
bool paint_background(pixel_buffer& px, int oversampling, const camera_view& view, const map_chain& chain,
                      const std::function<bool()>& cancelled = {});

}  // namespace olm

#endif
