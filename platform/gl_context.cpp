// The offscreen OpenGL context: EGL on Mesa's surfaceless platform.
//
// EGL has one display per platform in a process, shared by all contexts.
#include "platform/gl_context.h"

// Makes an offscreen GL context and reads back what is drawn in it. The EGL handles sit in a small
// owner struct, so an early return from create releases what was made so far. Creation goes from
// shared display to config, context, framebuffer, storage and attachments, in that order.
// Afterwards resize and read_pixels each make the context current themselves before they touch GL.
// The macro below must precede glext.h, which declares the framebuffer functions only when it is
// set.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace olm::platform {
namespace {

const char* egl_error_name(EGLint code) {
  switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

// eglGetError reports on the thread's latest EGL call and resets it, so this must run directly
// after the call that failed, with no other EGL call between.
std::string egl_failure(const char* what) {
  return std::string(what) + " failed (" + egl_error_name(eglGetError()) + ")";
}

// Extension strings are names separated by spaces; a plain substring search
// would take a longer name for a shorter one.
bool has_extension(const char* list, std::string_view name) {
  // eglQueryString returns null when it fails, for instance where client extensions are not
  // supported; that counts as having none.
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t end = rest.find(' ');
    // For the last name, end is npos and substr takes all that remains. Looking for "A_b" in
    // "A_b_c A_b", the first round compares "A_b_c" and fails, the second matches.
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Initialised at the first context and never terminated: terminating
// unloads the driver, which the next context would load and set up again.
EGLDisplay surfaceless_display(std::string& error) {
  static std::mutex mutex;
  static EGLDisplay display = EGL_NO_DISPLAY;
  std::lock_guard lock(mutex);
  // The static is set only after every check below has passed, so a failed attempt is not
  // remembered and the next call tries again.
  if (display != EGL_NO_DISPLAY) return display;
  if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
    error = "EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless): is Mesa's EGL installed?";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay candidate = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (candidate == EGL_NO_DISPLAY) {
    error = egl_failure("eglGetPlatformDisplay on the surfaceless platform");
    return EGL_NO_DISPLAY;
  }
  if (!eglInitialize(candidate, nullptr, nullptr)) {
    error = egl_failure("eglInitialize on the surfaceless platform");
    return EGL_NO_DISPLAY;
  }
  if (!has_extension(eglQueryString(candidate, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    eglTerminate(candidate);
    error = "the EGL display cannot make a context current without a surface (EGL_KHR_surfaceless_context)";
    return EGL_NO_DISPLAY;
  }
  display = candidate;
  return display;
}

// The current context and the API of new contexts are per thread and, by the
// letter of EGL, per client API; every entry point names desktop GL first.
bool bind_desktop_gl() { return eglBindAPI(EGL_OPENGL_API); }

// Needs a current context. A size must fit both the renderbuffer limit and the viewport limits:
// 16384 with a viewport of 32768 by 16384 gives 16384. If the queries write nothing, the zeros
// remain and resize refuses every size.
int max_framebuffer_side() {
  GLint renderbuffer = 0;
  GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  return std::min({renderbuffer, viewport[0], viewport[1]});
}

}  // namespace

// Owns the context but not the display, which other contexts share. An instance whose context was
// never created has nothing to release.
struct GlContext::Egl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;

  ~Egl() {
    if (context != EGL_NO_CONTEXT) {
      // EGL puts off destroying a context that is still current, so it is released from this
      // thread first. Another context that is current here is left alone.
      if (bind_desktop_gl() && eglGetCurrentContext() == context)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
    }
  }
};

std::unique_ptr<GlContext> GlContext::create(int width, int height, std::string& error) {
  auto egl = std::make_unique<Egl>();
  egl->display = surfaceless_display(error);
  if (egl->display == EGL_NO_DISPLAY) return nullptr;

  if (!bind_desktop_gl()) {
    error = egl_failure("eglBindAPI (desktop OpenGL)");
    return nullptr;
  }
  // EGL_SURFACE_TYPE defaults to window surfaces, which the surfaceless platform does not have, so
  // pbuffer support is asked for instead. No pbuffer is ever created.
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n_configs = 0;
  // eglChooseConfig also succeeds when nothing matches, so the count has to be checked as well.
  if (!eglChooseConfig(egl->display, config_attributes, &config, 1, &n_configs) || n_configs < 1) {
    error = "EGL has no configuration for desktop OpenGL";
    return nullptr;
  }
  const EGLint context_attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                       EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  egl->context = eglCreateContext(egl->display, config, EGL_NO_CONTEXT, context_attributes);
  if (egl->context == EGL_NO_CONTEXT) {
    error = egl_failure("eglCreateContext (OpenGL compatibility profile)");
    return nullptr;
  }
  if (!eglMakeCurrent(egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl->context)) {
    error = egl_failure("eglMakeCurrent");
    return nullptr;
  }

  // The constructor is private, out of reach of make_unique. From here on gl owns the context, and
  // a failed return destroys it through gl.
  std::unique_ptr<GlContext> gl(new GlContext(std::move(egl)));
  glGenFramebuffers(1, &gl->framebuffer_);
  glGenRenderbuffers(1, &gl->colour_);
  glGenRenderbuffers(1, &gl->depth_);
  // Bound by hand because the make_current inside resize finds the context already current and
  // returns before its own bind.
  glBindFramebuffer(GL_FRAMEBUFFER, gl->framebuffer_);
  // Resize comes before the attachments: a generated renderbuffer name becomes an object only when
  // first bound, which resize does, and GL refuses to attach a name that is not yet one.
  if (!gl->resize(width, height)) {
    error = "cannot make a framebuffer of " + std::to_string(width) + " by " + std::to_string(height) +
            " pixels (the sides must be 1 to " + std::to_string(max_framebuffer_side()) + ")";
    return nullptr;
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gl->colour_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gl->depth_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error = "the offscreen framebuffer is incomplete";
    return nullptr;
  }
  return gl;
}

GlContext::GlContext(std::unique_ptr<Egl> egl) : egl_(std::move(egl)) {}

// The framebuffer and renderbuffers go with the context.
GlContext::~GlContext() = default;

bool GlContext::make_current() {
  bind_desktop_gl();
  // The early return spares a context switch when one thread makes many calls in a row.
  if (eglGetCurrentContext() == egl_->context) return true;
  if (!eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context)) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  return true;
}

void GlContext::release_current() {
  bind_desktop_gl();
  if (eglGetCurrentContext() == egl_->context)
    eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GlContext::resize(int width, int height) {
  if (!make_current()) return false;
  const int limit = max_framebuffer_side();
  // Checked before any GL state or member changes, so a refused size leaves the old storage,
  // viewport and dimensions in place.
  if (width < 1 || height < 1 || width > limit || height > limit) return false;
  glBindRenderbuffer(GL_RENDERBUFFER, colour_);
  // New storage for the same renderbuffer keeps its attachment, so later resizes need not attach
  // again.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glViewport(0, 0, width, height);
  width_ = width;
  height_ = height;
  return true;
}

bool GlContext::read_pixels(std::span<std::uint8_t> rgba) {
  // Widened to size_t before multiplying, since large sides would overflow int. A 640 by 480
  // framebuffer needs 1228800 bytes; a larger span is accepted and its tail left untouched.
  if (rgba.size() < size_t(width_) * size_t(height_) * 4 || !make_current()) return false;
  // Whatever packing the drawing left set, the caller gets tight rows.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  // With an alignment of 8, a row of 3 pixels (12 bytes) would be padded to 16 and run past a
  // tightly sized buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // Puts back the pixel store settings that the drawing code had, so reading has no side effect on
  // later transfers.
  glPopClientAttrib();
  return true;
}

}  // namespace olm::platform
