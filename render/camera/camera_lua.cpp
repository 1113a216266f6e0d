// The camera table reader and the Lua side of cameras: ifs.camera and the
// methods render, get_bounding_sphere, set_quality, get_pixel, get_image.
#include <cmath>
#include <cstring>
#include <string>

#include "host/lua/lua_main.h"
#include "host/lua/lua_util.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "render/camera/camera_observer.h"
#include "render/camera/env_output.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/image_output.h"

namespace olm {
namespace {

constexpr double kMinNormal = 2.2250738585072014e-308;
constexpr double kMaxDouble = 1.7976931348623157e308;
// Turns degrees into half the angle in radians (pi / 360): a fov of 90 gives 0.7854, whose tangent
// is 1.
constexpr double kHalfDegree = 0.008726646259971648;

bool numeric(lua_State* L, int index) {
  const int t = lua_type(L, index);
  return (t == LUA_TNUMBER || t == LUA_TSTRING) && lua_isnumber(L, index);
}

// A flag field: a number (or numeric string) counts, true when it equals 1;
// anything else leaves the flag alone.
bool read_flag(lua_State* L, const char* name, uint8_t& flag) {
  lua_getfield(L, -1, name);
  bool changed = false;
  if (numeric(L, -1)) {
    const uint8_t v = lua_tonumber(L, -1) == 1 ? 1 : 0;
    changed = v != flag;
    flag = v;
  }
  lua_pop(L, 1);
  return changed;
}

// Up to three numbers of a named list; a non-table raises the argument error.
void read_vec3(lua_State* L, const char* name, vec3& v, int& flags, int bit) {
  // The camera table must be on top of the stack. Only the first n components are replaced, so
  // when n is 1 the other two keep their values.
  lua_getfield(L, -1, name);
  if (!lua_isnil(L, -1)) {
    double x[3] = {v[0], v[1], v[2]};
    const int n = lua_read_numbers(L, x, 3, (std::string("camera ") + name).c_str());
    for (int i = 0; i < n; ++i) v[i] = x[i];
    flags |= bit;
  }
  lua_pop(L, 1);
}

// Null for a non-table as well as for a table whose node is no camera; the methods answer that by
// returning nothing instead of raising an error.
ifs_camera* camera_arg(lua_State* L, int index) {
  if (!lua_istable(L, index)) return nullptr;
  return dynamic_cast<ifs_camera*>(node_of_table(L, index));
}

// Reads integer i of the table at index: a number or numeric string,
// truncated, within [lo, hi].
bool int_item(lua_State* L, int index, int i, double lo, double hi, int& out) {
  lua_rawgeti(L, index, i);
  const bool ok = numeric(L, -1);
  const double v = ok ? std::trunc(lua_tonumber(L, -1)) : 0;
  lua_pop(L, 1);
  // Compared as doubles before the cast, since converting NaN or a value beyond int is undefined.
  // With lo at 0, -0.5 passes, as it was truncated to zero first.
  if (!ok || !(v >= lo && v <= hi)) return false;
  out = static_cast<int>(v);
  return true;
}

// A wrong argument count or a non-table raises an error, but a rectangle out of range just draws
// nothing. Width and height start at 1 because the preview's projection divides by the height.
int camera_render(lua_State* L) {
  if (lua_gettop(L) != 2) return arg_count_error(L, 2);
  if (!lua_istable(L, 2)) return luaL_typerror(L, 2, "table");
  ifs_camera* cam = camera_arg(L, 1);
  if (!cam) return 0;
  int x, y, w, h;
  if (!int_item(L, 2, 1, 0, 65536, x) || !int_item(L, 2, 2, 0, 65536, y) ||
      !int_item(L, 2, 3, 1, 65536, w) || !int_item(L, 2, 4, 1, 65536, h))
    return 0;
  cam->draw(x, y, w, h);
  return 0;
}

int camera_get_bounding_sphere(lua_State* L) {
  ifs_camera* cam = camera_arg(L, 1);
  vec3 c;
  double r;
  if (!cam || !cam->bounding_sphere(c, r)) return 0;
  for (double v : c) lua_pushnumber(L, v);
  lua_pushnumber(L, r);
  return 4;
}

// The render control, as cameras know it: the host's, when it has one.
const camera_observer* observer_of(lua_State* L) {
  LuaMain* host = LuaMain::of(L);
  return host ? dynamic_cast<const camera_observer*>(&host->render()) : nullptr;
}

// The script's number is checked first, so a missing one raises an error even under an override.
// An override above 0 wins: with 2000 forced, set_quality(500) sets 2000.
int camera_set_quality(lua_State* L) {
  double q = luaL_checknumber(L, 2);
  if (const camera_observer* o = observer_of(L))
    if (const double forced = o->quality_override(); forced > 0) q = forced;
  if (ifs_camera* cam = camera_arg(L, 1)) cam->set_quality(q);
  return 0;
}

int camera_get_pixel(lua_State* L) {
  if (lua_gettop(L) != 2 || !lua_istable(L, 2)) return 0;
  ifs_camera* cam = camera_arg(L, 1);
  int x, y;
  if (!cam || !int_item(L, 2, 1, 0, 2147483647, x) || !int_item(L, 2, 2, 0, 2147483647, y)) return 0;
  vec3 p;
  if (!cam->pixel_to_world(x, y, p)) return 0;
  for (double v : p) lua_pushnumber(L, v);
  return 3;
}

int camera_get_image(lua_State* L) {
  ifs_camera* cam = camera_arg(L, 1);
  if (!cam) return 0;
  // This reference keeps the output alive while its image is pushed, even if the camera drops it
  // meanwhile.
  std::shared_ptr<subcam> out = cam->output();
  if (!out) return 0;
  switch (out->type()) {
    case camera_type::image:
      return static_cast<subcam2d*>(out.get())->push_image(L) ? 1 : 0;
    case camera_type::env:
      return static_cast<subcam_env*>(out.get())->push_image(L) ? 1 : 0;
    case camera_type::volume:  // a mesh, not a picture
    case camera_type::unset:
      return 0;
  }
  return 0;
}

// Reads the camera table inside the constructor's protected frame.
int read_camera_table(lua_State* L) {
  static_cast<ifs_camera*>(static_cast<ifs_base*>(lua_touserdata(L, lua_upvalueindex(1))))->update_from_lua(L);
  return 0;
}

int new_camera(lua_State* L) {
  push_node_read_args(L, new ifs_camera, guarded<read_camera_table>);
  const luaL_Reg methods[] = {{"render", guarded<camera_render>},
                              {"get_bounding_sphere", guarded<camera_get_bounding_sphere>},
                              {"set_quality", guarded<camera_set_quality>},
                              {"get_pixel", guarded<camera_get_pixel>},
                              {"get_image", guarded<camera_get_image>},
                              {nullptr, nullptr}};
  // With a null name luaL_register fills the table on top of the stack, so push_node_read_args
  // must leave the node's table there.
  luaL_register(L, nullptr, methods);
  return 1;
}

}  // namespace

// Works on a private copy of the view and swaps it in at the end, so an error raised by a bad list
// leaves the shared view as it was; flat, wireframe and mode are written at once. True asks the
// caller for a restart; false means that an update request or nothing was enough, or that the view
// makes no frame.
bool ifs_camera::update_from_lua(lua_State* L) {
  if (lua_gettop(L) != 1) return arg_count_error(L, 1) != 0;
  if (!lua_istable(L, 1)) luaL_typerror(L, 1, "table");
  camera_view copy, stored;
  {
    std::lock_guard<std::mutex> lock(view_mutex_);
    copy = stored = view;
  }
  bool restart = stored.changed, update = false;
  // Only the copy gets the default: stored.type stays unset, so step 2 sees a new type, and a
  // fresh camera restarts with the default size.
  if (copy.type == camera_type::unset) copy.type = camera_type::image;

  // 1. type, with its flags and oversampling
  camera_type type = copy.type;
  lua_getfield(L, 1, "type");
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
      const std::string name = lua_tostring(L, -1);
      if (name == "image") type = camera_type::image;
      else if (name == "volume") type = camera_type::volume;
      else if (name == "env") type = camera_type::env;
    }
    // Popped before the flags are read, because read_flag looks in the table on top of the stack.
    lua_pop(L, 1);
    if (read_flag(L, "flat", flat)) update = true;
    if (read_flag(L, "colors", copy.colors)) restart = true;
    read_flag(L, "wireframe", wireframe);
    int o;
    if (lua_read_int_field(L, "oversampling", o, 1, 4) && o != copy.oversampling) {
      copy.oversampling = o;
      restart = true;
    }
  }
  lua_pop(L, 1);

  // 2. a new type takes its default size
  const app_settings defaults;
  const app_settings& set = LuaMain::of(L) ? LuaMain::of(L)->settings : defaults;
  // A new type drops the old size: going from an image of 800 by 600 to env gives env_size and a
  // height of 0. A size in the table can still replace this in step 3.
  if (type != stored.type || copy.width == 0) {
    if (type != stored.type) restart = true;
    copy.type = type;
    if (type == camera_type::image) {
      copy.width = set.image_width;
      copy.height = set.image_height;
    } else {
      copy.width = type == camera_type::volume ? set.volume_size : set.env_size;
      copy.height = 0;
    }
  }

  // 3. size, written back as it is in effect
  lua_getfield(L, 1, "size");
  if (lua_istable(L, -1)) {
    unsigned w = static_cast<unsigned>(copy.width), h = static_cast<unsigned>(copy.height);
    lua_read_uint_item(L, 1, w, 32768);
    if (type == camera_type::image) {
      lua_read_uint_item(L, 2, h, 32768);
      if (static_cast<int>(w) != copy.width || static_cast<int>(h) != copy.height) {
        copy.width = static_cast<int>(w);
        copy.height = static_cast<int>(h);
        restart = true;
      }
    } else if (static_cast<int>(w) != copy.width) {
      copy.width = static_cast<int>(w);
      restart = true;
    }
    lua_pushinteger(L, copy.width);
    lua_rawseti(L, -2, 1);
    if (type == camera_type::image)
      lua_pushinteger(L, copy.height);
    else
      lua_pushnil(L);
    lua_rawseti(L, -2, 2);
  }
  lua_pop(L, 1);

  // 4. mode, stored at once
  lua_getfield(L, 1, "mode");
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    const std::string name = lua_tostring(L, -1);
    // Any other name, even a misspelt one, means full; a field that is neither string nor number
    // keeps the present mode.
    const camera_mode m = name == "grayscale" ? camera_mode::grayscale
                         : name == "color"   ? camera_mode::color
                                              : camera_mode::full;
    if (m != mode.load()) {
      mode = m;
      update = true;
    }
  }
  lua_pop(L, 1);

  // 5.-8. fov, the three vectors, redraw; every read marks them present
  lua_pushvalue(L, 1);
  lua_read_double_field(L, "fov", copy.fov, kMinNormal, kMaxDouble);
  read_vec3(L, "location", copy.location, copy.flags, view_location);
  read_vec3(L, "look_at", copy.look_at, copy.flags, view_look_at);
  read_vec3(L, "sky", copy.sky, copy.flags, view_sky);
  int redraw;
  // Only the presence of a readable redraw counts; its value is not used.
  if (lua_read_int_field(L, "redraw", redraw, INT32_MIN, INT32_MAX)) update = true;
  lua_pop(L, 1);
  copy.flags |= view_location | view_look_at | view_sky | view_fov;

  // 9. what the changes of the view mean for each type
  const bool image = type == camera_type::image, env = type == camera_type::env;
  // A volume takes every point whatever the view.
  const bool turned = copy.fov != stored.fov || copy.look_at != stored.look_at || copy.sky != stored.sky;
  // An image restarts on any change of the view; an env camera restarts only when it is moved,
  // while a turn just asks for an update.
  if (turned && image) restart = true;
  if (turned && env) update = true;
  if (copy.location != stored.location && (image || env)) restart = true;

  // 10. the frame
  copy.tan_half_fov = std::tan(copy.fov * kHalfDegree);
  copy.flags &= ~view_frame;  // the old frame does not fit a view that makes none
  // A fov of 200 gives a tangent of about -5.7, so make_frame() is not even tried.
  const bool framed = copy.tan_half_fov > 0 && copy.make_frame();

  // 11. the swap
  {
    std::lock_guard<std::mutex> lock(view_mutex_);
    // The lock was free since the first copy, so a restart marked meanwhile by another thread is
    // picked up before the view is overwritten.
    if (view.changed) restart = true;
    // Stored even when no frame was made and false is returned: a later read that finds it still
    // set in stored.changed asks for the restart then.
    copy.changed = restart ? 1 : 0;
    view = copy;
  }

  // 12.
  if (!framed) return false;
  if (restart) return true;
  if (update) request_update(false);
  return false;
}

// Expects the table that is to hold the constructor on top of the stack and leaves it there.
void open_camera(lua_State* L) {
  lua_pushcfunction(L, guarded<new_camera>);
  lua_setfield(L, -2, "camera");
}

}  // namespace olm
