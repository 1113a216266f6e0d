// Lua modules that stand in for the GUI, imaging and OpenGL libraries that
// scripts expect. Each opener leaves its table on the stack and sets the
// global of the same name.
#ifndef OLM_PLATFORM_LUA_MODULES_H
#define OLM_PLATFORM_LUA_MODULES_H

struct lua_State;

namespace olm::platform {

int luaopen_iup(lua_State* L);
int luaopen_im(lua_State* L);
int luaopen_gl(lua_State* L);
int luaopen_glu(lua_State* L);

}  // namespace olm::platform

#endif
