// The im module's image objects as C++ sees them: reading an image argument
// and handing an image to Lua.
//
// A Lua image object holds a shared_ptr to its Image. Code that keeps an
// image beyond one call (an output's picture, an image map) keeps the
// shared_ptr and an ImageUse (platform/image.h) for as long as it reads or
// writes the planes; scripts then cannot destroy the image or add a plane to
// it. To hand the same Lua object back each time, keep a registry reference.
#ifndef OLM_PLATFORM_IM_LUA_H
#define OLM_PLATFORM_IM_LUA_H

#include <memory>

struct lua_State;

namespace olm::platform {

class Image;

// The image at index; null when the value is not an image or was destroyed.
std::shared_ptr<Image> to_image(lua_State* L, int index);
// The image at index; otherwise raises "bad argument #index to 'f' (image
// expected, got <type>)" or "(image was destroyed)".
std::shared_ptr<Image> check_image(lua_State* L, int index);
// Pushes a new Lua object for the image.
void push_image(lua_State* L, std::shared_ptr<Image> image);

}  // namespace olm::platform

#endif
