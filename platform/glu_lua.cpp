// The glu module: the GLU calls that set up a preview's view.
#include <GL/glu.h>

#include "lauxlib.h"
#include "lua.h"
#include "platform/gl_lua_args.h"
#include "platform/lua_modules.h"

namespace olm::platform {
namespace {

int perspective(lua_State* L) {
  const auto a = check_gl_numbers<4>(L, 1);
  gluPerspective(a[0], a[1], a[2], a[3]);
  return 0;
}

int look_at(lua_State* L) {
  const auto a = check_gl_numbers<9>(L, 1);
  gluLookAt(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
  return 0;
}

int ortho_2d(lua_State* L) {
  const auto a = check_gl_numbers<4>(L, 1);
  gluOrtho2D(a[0], a[1], a[2], a[3]);
  return 0;
}

// Takes what gl.GetError gives: an error's name or its number.
int error_string(lua_State* L) {
  push_gl_string(L, gluErrorString(check_gl_enum(L, 1)));
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"ErrorString", error_string},
    {"LookAt", look_at},
    {"Ortho2D", ortho_2d},
    {"Perspective", perspective},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_glu(lua_State* L) {
  luaL_register(L, "glu", kFunctions);
  return 1;
}

}  // namespace olm::platform
