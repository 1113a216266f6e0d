// Cameras in OpenGL: the projection and lights of the preview, the preview
// points, and the finished output drawn into the current context. Runs on the
// thread that owns the context (the script thread in a run). What each kind
// of light sets up comes from light_kind.h.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "render/camera/ifs_camera.h"
#include "render/camera/image_output.h"
#include "render/camera/light_kind.h"
#include "render/graph/render_graph.h"

namespace olm {

void ifs_camera::gl_projection(int w, int h) {
  vec3 c{0, 0, 0};
  double r = 1;
  bounding_sphere(c, r);
  camera_view v;
  {
    std::lock_guard<std::mutex> lock(view_mutex_);
    v = view;
  }
  const double d = length(sub(v.location, c));
  double near_plane = 0.5 * ((d + r) > 256 * (d - r) ? (d + r) / 256 : d - r);
  double far_plane = d + r;
  // A box at the eye gives no depth range: keep the frustum valid.
  if (!(far_plane > 0) || !std::isfinite(far_plane)) far_plane = 1;
  if (!(near_plane > 0)) near_plane = far_plane / 512;
  if (!(far_plane > near_plane)) far_plane = near_plane * 2;
  const double o = near_plane * v.tan_half_fov;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-w * o / h, w * o / h, -o, o, near_plane, far_plane);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(v.location[0], v.location[1], v.location[2], v.look_at[0], v.look_at[1], v.look_at[2],
            v.sky[0], v.sky[1], v.sky[2]);
}

void ifs_camera::gl_lights() {
  for (int i = 0; i < 8; ++i) {
    const GLenum id = GL_LIGHT0 + i;
    if (i >= static_cast<int>(lights.size())) {
      glDisable(id);
      continue;
    }
    const gl_light_setup g = gl_light_of(lights[i]->parameters());
    if (!g.on) {
      glDisable(id);
      continue;
    }
    const float zero[4] = {0, 0, 0, 0};
    glEnable(id);
    glLightfv(id, GL_AMBIENT, zero);
    glLightfv(id, GL_DIFFUSE, g.color);
    glLightfv(id, GL_SPECULAR, g.color);
    glLightfv(id, GL_POSITION, g.position);
    glLightfv(id, GL_SPOT_DIRECTION, g.spot_direction);
    glLightf(id, GL_SPOT_CUTOFF, g.spot_cutoff);
    glLightf(id, GL_SPOT_EXPONENT, g.spot_exponent);
    glLightf(id, GL_CONSTANT_ATTENUATION, g.attenuation[0]);
    glLightf(id, GL_LINEAR_ATTENUATION, g.attenuation[1]);
    glLightf(id, GL_QUADRATIC_ATTENUATION, g.attenuation[2]);
  }
  float amb[4] = {0, 0, 0, 1};
  if (ambient && ambient->chain.in_dim == 0) {
    double in[1] = {0}, out[kMaxVector];
    point_state ps(0);
    if (ambient->chain.apply(out, in, ps) && ps.length >= 3)
      amb[0] = static_cast<float>(out[0]), amb[1] = static_cast<float>(out[1]),
      amb[2] = static_cast<float>(out[2]);
  }
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
}

void ifs_camera::draw_preview(int w, int h) {
  gl_projection(w, h);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBegin(GL_LINES);
  const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& e : axes) {
    glColor3fv(e);
    glVertex3f(0, 0, 0);
    glVertex3fv(e);
  }
  glEnd();
  std::lock_guard<std::mutex> lock(preview.mutex);
  const uint32_t n = std::min(preview.fill.load(), preview.capacity());
  if (n == 0) return;
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  glPointSize(1);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, preview.positions.data());
  const bool gray = mode.load() == camera_mode::grayscale;
  if (gray) {
    glColor3f(0.5f, 0.5f, 0.5f);
  } else {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, 0, preview.colors.data());
  }
  glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(n));
  glDisableClientState(GL_VERTEX_ARRAY);
  if (!gray) glDisableClientState(GL_COLOR_ARRAY);
}

void ifs_camera::draw(int x, int y, int w, int h) {
  {
    std::lock_guard<std::mutex> lock(view_mutex_);
    view.set_image_size(w, h);
  }
  std::shared_ptr<subcam> out = output();
  // Without a set graph no image waits for a trace, so the third condition
  // of the preview (an untraced first image) cannot hold yet.
  if (!load_flag(bound) || restart_pending.load() || !out)
    draw_preview(w, h);
  else
    out->display(x, y, w, h);
}

}  // namespace olm
