// The RGBA byte picture that image and environment outputs finish into. A
// registry reference gives scripts the same im object every time, and an
// ImageUse keeps them from freeing its planes while workers write them.
#ifndef OLM_RENDER_CAMERA_OUTPUT_PICTURE_H
#define OLM_RENDER_CAMERA_OUTPUT_PICTURE_H

#include "platform/image.h"

struct lua_State;

namespace olm {

class output_picture {
 public:
  output_picture() = default;
  ~output_picture() { release(); }
  output_picture(const output_picture&) = delete;
  output_picture& operator=(const output_picture&) = delete;

  // A w by h picture, made in the calling thread's Lua state; one of another
  // size is dropped first. Leaves none when it cannot be made.
  void ensure(int w, int h);
  // Pushes the picture's im object; false (nothing pushed) when there is none.
  bool push(lua_State* L) const;
  const platform::ImageUse& image() const { return image_; }

 private:
  void release();

  platform::ImageUse image_;
  int ref_ = 0;
};

}  // namespace olm

#endif
