/*
 * Draws the pixels at a raster position and leaves the changed matrices and GL state in place
 * afterwards.
 */
#include "render/camera/gl_pixels.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace olm {

void draw_rgba_pixels(int w, int h, int x, int y, int dw, int dh, const uint8_t* rgba) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0, w, 0, h);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Goes through the matrices set above; a position outside the viewport is clipped, and
  // glDrawPixels then draws nothing.
  glRasterPos2d(x, y);
  glDrawPixels(dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

}  // namespace olm
