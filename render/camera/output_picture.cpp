/*
 * Keeps one picture behind two holds taken and dropped together: a slot in the Lua registry and an
 * ImageUse. ensure swaps both when the size changes, and push looks the object up by its slot.
 */
#include "render/camera/output_picture.h"

#include "host/lua/lua_util.h"
#include "host/lua/thread_context.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/im_lua.h"

namespace olm {

void output_picture::release() {
  release_registry_ref(ref_);
  image_.reset();
}

void output_picture::ensure(int w, int h) {
  if (image_ && (image_->width() != w || image_->height() != h)) release();
  lua_State* L = current_lua_state;
  // Tested after the drop above, so a zero size still gets rid of the old picture.
  if (w <= 0 || h <= 0 || image_ || !L) return;
  platform::ImageResult made =
      platform::create_image(w, h, platform::ColorSpace::rgb, platform::DataType::byte);
  if (!made.image || made.image->add_alpha() != platform::ImageChange::done) return;
  platform::push_image(L, made.image);
  ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
  image_ = platform::ImageUse(made.image);
}

bool output_picture::push(lua_State* L) const {
  if (!image_ || ref_ == 0) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  return true;
}

}  // namespace olm
