// Helpers of the GL tests: a context that must come up, and pixels read back.
#ifndef OLM_TESTS_PLATFORM_GL_TESTING_H
#define OLM_TESTS_PLATFORM_GL_TESTING_H

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gl_context.h"

namespace olm::platform {

using Rgba = std::array<std::uint8_t, 4>;
using Pixels = std::vector<std::uint8_t>;

// A context current on the calling thread; the test fails with the reason
// when none can be made.
inline std::unique_ptr<GlContext> make_context(int width, int height) {
  std::string error;
  auto gl = GlContext::create(width, height, error);
  if (!gl) throw std::runtime_error("no GL context: " + error);
  return gl;
}

inline Pixels read_all(GlContext& gl) {
  Pixels pixels(std::size_t(gl.width()) * std::size_t(gl.height()) * 4);
  if (!gl.read_pixels(pixels)) throw std::runtime_error("read_pixels failed");
  return pixels;
}

// Row 0 is the bottom row.
inline Rgba pixel_at(const Pixels& pixels, int width, int x, int y) {
  const std::uint8_t* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// On 16 by 8 pixels: blue, with a red quad over columns 4-11 and rows 2-5.
inline void draw_reference_quad() {
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 16, 0, 8, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3d(1, 0, 0);
  glBegin(GL_QUADS);
  glVertex2d(4, 2);
  glVertex2d(12, 2);
  glVertex2d(12, 6);
  glVertex2d(4, 6);
  glEnd();
}

inline Rgba reference_quad_pixel(int x, int y) {
  const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
  return inside ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
}

}  // namespace olm::platform

#endif
