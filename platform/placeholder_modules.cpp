// Tables for the imaging and OpenGL modules, which scripts may look up by
// name; their functions come with the image objects and the GL drawing.
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_modules.h"

namespace olm::platform {
namespace {
const luaL_Reg kNone[] = {{nullptr, nullptr}};
}

int luaopen_im(lua_State* L) {
  luaL_register(L, "im", kNone);
  return 1;
}

int luaopen_gl(lua_State* L) {
  luaL_register(L, "gl", kNone);
  lua_pushliteral(L, "1.6");
  lua_setfield(L, -2, "_VERSION");
  return 1;
}

int luaopen_glu(lua_State* L) {
  luaL_register(L, "glu", kNone);
  return 1;
}

}  // namespace olm::platform
