// An offscreen OpenGL context for the thread that draws.
//
// GL canvases and the tests draw with the fixed-function GL 1.x calls that
// scripts and cameras use, so the context has the compatibility profile. It
// needs no display: Mesa's surfaceless EGL platform gives a context with no
// window, and it renders into a framebuffer object of its own (colour RGBA8
// and a 24-bit depth with stencil), which stays bound while it is current.
#ifndef OLM_PLATFORM_GL_CONTEXT_H
#define OLM_PLATFORM_GL_CONTEXT_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace olm::platform {

class GlContext {
 public:
  // Makes a context with a framebuffer of width by height pixels, current on
  // the calling thread. Null when none can be made, with the reason in error;
  // the calling thread may then be left with no current context.
  static std::unique_ptr<GlContext> create(int width, int height, std::string& error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Binds the context, with its framebuffer as the draw and read target, to
  // the calling thread. False when it is current on another thread.
  bool make_current();
  // Leaves the calling thread with no current context, so that another thread
  // may take this one.
  void release_current();

  // Gives the framebuffer a new size (content undefined) and sets the
  // viewport to all of it; makes the context current first. False, with the
  // size kept, when the size is below 1 or beyond what the driver allows.
  bool resize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }

  // Copies the framebuffer into rgba (4 bytes a pixel, row 0 at the bottom as
  // GL has it, rows tightly packed); makes the context current first. False
  // when rgba is smaller than width * height * 4 bytes.
  bool read_pixels(std::span<std::uint8_t> rgba);

 private:
  struct Egl;
  GlContext(std::unique_ptr<Egl> egl);

  std::unique_ptr<Egl> egl_;
  unsigned framebuffer_ = 0;
  unsigned colour_ = 0;  // renderbuffers of the framebuffer
  unsigned depth_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace olm::platform

#endif
