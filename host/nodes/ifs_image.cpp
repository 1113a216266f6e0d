// ifs.image and ifs.image_hdr.
#include "host/nodes/ifs_image.h"

#include <cmath>
#include <string>

#include "host/images/radiance.h"
#include "host/lua/lua_util.h"
#include "host/scene/ifs_lua.h"
#include "host/scene/point_state.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/im_lua.h"
#include "platform/lua_boundary.h"

namespace olm {
namespace {

// Builds image nodes from Lua arguments and swaps their pictures while a scene is in use.
// update_from_lua only queues a binding in pending, under the mutex; prepare later moves it into
// current through take, and apply reads current without locking. A binding does not release its
// registry reference by itself, so each one must be handed on or passed to release_binding.
int normalised_filter(lua_State* L, int index) {
  int f = 0;
  if (lua_type(L, index) == LUA_TNUMBER || lua_type(L, index) == LUA_TSTRING) {
    const double v = lua_tonumber(L, index);
    // The range test comes before the cast, which is undefined for values an int cannot hold. The
    // 7 lies outside -2 to 2, so such input ends as bilinear, while 1.9 truncates to 1.
    f = std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int>(std::trunc(v)) : 7;
  }
  return (f >= -2 && f <= 2) ? f : filter_bilinear;
}

void release_binding(image_binding& b) {
  release_registry_ref(b.image_ref);
  b.image.reset();
}

int new_image(lua_State* L) {
  if (lua_gettop(L) < 1) return arg_count_error(L, kConstructorArgCount);
  // Read before the node is allocated, because a userdata that is no image raises an error here.
  image_binding b = read_image_arguments(L);
  auto* node = new ifs_image();
  push_node(L, node);  // owns the node; the binding moves in after
  node->take(std::move(b));
  return 1;
}

// A bad argument or an unreadable file returns no value instead of raising an error.
int image_hdr(lua_State* L) {
  if (lua_gettop(L) < 1) return 0;
  const int t = lua_type(L, 1);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return 0;
  // On this system paths are already bytes in the locale's encoding.
  const std::string path = lua_tostring(L, 1);
  auto image = read_radiance(path);
  if (!image) return 0;
  platform::push_image(L, std::move(image));
  return 1;
}

}  // namespace

image_binding read_image_arguments(lua_State* L) {
  image_binding b;
  const int n = lua_gettop(L);
  // Any other type leaves the binding without a picture, and apply then returns false.
  if (lua_type(L, 1) == LUA_TUSERDATA) {
    b.image = platform::ImageUse(platform::check_image(L, 1));
    lua_pushvalue(L, 1);
    b.image_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  b.filter = n >= 2 ? normalised_filter(L, 2) : filter_bilinear;
  b.environment = n >= 3 && lua_type(L, 3) == LUA_TNUMBER && lua_tonumber(L, 3) == 1;
  return b;
}

ifs_image::~ifs_image() {
  release_binding(current);
  release_binding(pending);
}

void ifs_image::take(image_binding b) {
  release_binding(current);
  current = std::move(b);
  // The input dimension and the layout both depend on the binding, so they change together with
  // it.
  in_dim = current.environment ? 3 : 2;
  const platform::Image* im = current.image.get();
  layout = compute_image_layout(im ? im->width() : 0, im ? im->height() : 0, current.environment);
}

bool ifs_image::update_from_lua(lua_State* L) {
  if (lua_gettop(L) < 1) return false;
  image_binding b = read_image_arguments(L);
  std::lock_guard lock(pending_mutex);
  auto same = [&](const image_binding& o) {
    return o.image.get() == b.image.get() && o.filter == b.filter;
  };
  // A changed environment flag is refused because take would change in_dim. A refused binding
  // already holds a registry reference, which has to be released.
  if (b.environment != current.environment || same(current) ||
      (pending.image && same(pending))) {
    release_binding(b);
    return false;
  }
  release_binding(pending);
  pending = std::move(b);
  return true;
}

bool ifs_image::prepare(const app_settings&) {
  std::lock_guard lock(pending_mutex);
  if (pending.image || pending.image_ref) {
    take(std::move(pending));
    // Moving copies the integer image_ref, so without this reset pending would still name a
    // reference that current now owns, and it would be released twice.
    pending = image_binding{};
  }
  return true;
}

bool ifs_image::apply(double* out, const double* in, point_state&) const {
  const platform::Image* im = current.image.get();
  if (!im) return false;
  return image_map_lookup(*im, layout, current.filter, in, out);
}

void open_image(lua_State* L) {
  lua_pushcfunction(L, guarded<new_image>);
  lua_setfield(L, -2, "image");
  lua_pushcfunction(L, guarded<image_hdr>);
  lua_setfield(L, -2, "image_hdr");
}

}  // namespace olm
