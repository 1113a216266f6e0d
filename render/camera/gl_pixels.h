// Drawing a finished RGBA picture into the current GL viewport.
#ifndef OLM_RENDER_CAMERA_GL_PIXELS_H
#define OLM_RENDER_CAMERA_GL_PIXELS_H

#include <cstdint>

namespace olm {

// Sets up a pixel-exact 2-D projection of a w x h viewport (no depth test,
// no lighting) and draws the dw x dh bytes of rgba with their lower left
// corner at (x, y).
void draw_rgba_pixels(int w, int h, int x, int y, int dw, int dh, const uint8_t* rgba);

}  // namespace olm

#endif
