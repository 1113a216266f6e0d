// The offscreen GL context: it comes up with no display, the fixed-function
// calls that cameras use draw into its framebuffer, and it moves between
// threads.
#include "platform/gl_context.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <thread>
#include <vector>

#include "tests/platform/gl_testing.h"

namespace olm::platform {
namespace {

TEST(GlContext, ComesUpWithoutADisplay) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string error;
  auto gl = GlContext::create(64, 32, error);
  ASSERT_TRUE(gl) << error;
  EXPECT_EQ(gl->width(), 64);
  EXPECT_EQ(gl->height(), 32);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 64);
  EXPECT_EQ(viewport[3], 32);
  // Fixed-function calls need the compatibility profile.
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << profile;
}

TEST(GlContext, ClearAndOrthoQuadReadBack) {
  auto gl = make_context(16, 8);
  draw_reference_quad();
  const Pixels pixels = read_all(*gl);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(pixel_at(pixels, 16, x, y), reference_quad_pixel(x, y)) << "at " << x << ", " << y;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The nearer quad wins whichever is drawn last, so the framebuffer has a depth
// buffer and a perspective projection reaches it.
TEST(GlContext, DepthTestUnderFrustum) {
  auto gl = make_context(8, 8);
  for (bool near_first : {true, false}) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    auto quad = [](double z, GLubyte r, GLubyte g) {
      glColor3ub(r, g, 0);
      glBegin(GL_QUADS);
      glVertex3d(-5, -5, z);
      glVertex3d(5, -5, z);
      glVertex3d(5, 5, z);
      glVertex3d(-5, 5, z);
      glEnd();
    };
    if (near_first) quad(-2, 255, 0);
    quad(-5, 0, 255);
    if (!near_first) quad(-2, 255, 0);
    const Pixels pixels = read_all(*gl);
    EXPECT_EQ(pixel_at(pixels, 8, 3, 4), (Rgba{255, 0, 0, 255})) << "near quad drawn first: " << near_first;
    glDisable(GL_DEPTH_TEST);
  }
}

// How an image output shows its picture: raster position and pixel copy
// under a 2-D projection.
TEST(GlContext, DrawPixelsAtRasterPosition) {
  auto gl = make_context(6, 4);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0, 6, 0, 4);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLubyte image[2][3][4] = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}},
                                  {{13, 14, 15, 16}, {17, 18, 19, 20}, {21, 22, 23, 24}}};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glRasterPos2d(2, 1);
  glDrawPixels(3, 2, GL_RGBA, GL_UNSIGNED_BYTE, image);
  const Pixels pixels = read_all(*gl);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      const GLubyte* p = inside ? image[y - 1][x - 2] : nullptr;
      const Rgba expected = p ? Rgba{p[0], p[1], p[2], p[3]} : Rgba{0, 0, 0, 0};
      EXPECT_EQ(pixel_at(pixels, 6, x, y), expected) << "at " << x << ", " << y;
    }
}

TEST(GlContext, ResizeChangesFramebufferAndViewport) {
  auto gl = make_context(4, 4);
  ASSERT_TRUE(gl->resize(5, 3));
  EXPECT_EQ(gl->width(), 5);
  EXPECT_EQ(gl->height(), 3);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 5);
  EXPECT_EQ(viewport[3], 3);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const Pixels pixels = read_all(*gl);
  ASSERT_EQ(pixels.size(), 5u * 3u * 4u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel_at(pixels, 5, x, y), (Rgba{0, 255, 0, 255}));
}

TEST(GlContext, RefusesBadSizes) {
  auto gl = make_context(4, 4);
  const std::pair<int, int> sizes[] = {{0, 3}, {3, 0}, {-1, 5}, {1 << 20, 4}, {4, 1 << 20}};
  for (auto [w, h] : sizes) {
    EXPECT_FALSE(gl->resize(w, h)) << w << " by " << h;
    EXPECT_EQ(gl->width(), 4);
    EXPECT_EQ(gl->height(), 4);
    std::string error;
    EXPECT_FALSE(GlContext::create(w, h, error)) << w << " by " << h;
    EXPECT_NE(error.find("cannot make a framebuffer of " + std::to_string(w) + " by " + std::to_string(h)),
              std::string::npos)
        << error;
  }
  // The context that stayed still draws.
  ASSERT_TRUE(gl->make_current());
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(pixel_at(read_all(*gl), 4, 3, 3), (Rgba{255, 255, 255, 255}));
}

TEST(GlContext, ReadPixelsRefusesShortBuffer) {
  auto gl = make_context(4, 2);
  std::vector<std::uint8_t> rgba(4 * 2 * 4 - 1, 7);
  EXPECT_FALSE(gl->read_pixels(rgba));
  EXPECT_EQ(rgba, std::vector<std::uint8_t>(4 * 2 * 4 - 1, 7));
}

// The display is shared: one context going must not end it for the others.
TEST(GlContext, ContextsAreIndependent) {
  auto red = make_context(2, 2);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    auto blue = make_context(3, 3);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel_at(read_all(*blue), 3, 2, 2), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel_at(read_all(*red), 2, 1, 1), (Rgba{255, 0, 0, 255}));
  }
  ASSERT_TRUE(red->make_current());
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(pixel_at(read_all(*red), 2, 0, 0), (Rgba{0, 255, 0, 255}));
  std::string error;
  EXPECT_TRUE(GlContext::create(1, 1, error)) << error;
}

// A GL canvas is made on one thread and drawn on the script thread.
TEST(GlContext, MovesBetweenThreads) {
  auto gl = make_context(2, 2);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  std::thread([&] { EXPECT_FALSE(gl->make_current()) << "current on two threads at once"; }).join();
  gl->release_current();
  std::thread([&] {
    ASSERT_TRUE(gl->make_current());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel_at(read_all(*gl), 2, 1, 0), (Rgba{0, 0, 255, 255}));
    gl->release_current();
  }).join();
  EXPECT_EQ(pixel_at(read_all(*gl), 2, 0, 1), (Rgba{0, 0, 255, 255}));
}

// Without Mesa's EGL (here: glvnd pointed at no vendor) the reason is told.
TEST(GlContextDeathTest, ReportsWhyNoContextCanBeMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/vendor.json", 1);
        std::string error;
        const bool made = GlContext::create(4, 4, error) != nullptr;
        std::fprintf(stderr, "error: %s\n", error.c_str());
        std::exit(made ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "error: EGL offers no surfaceless platform");
}

}  // namespace
}  // namespace olm::platform
