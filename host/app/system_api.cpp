// ifs.system and the source functions: what scripts reach of the application.
#include "host/lua/lua_main.h"
#include "host/lua/lua_util.h"
#include "lauxlib.h"
#include "lua.h"

namespace olm {
namespace {

LuaMain& host(lua_State* L) {
  LuaMain* h = LuaMain::of(L);
  if (!h) luaL_error(L, "no host");
  return *h;
}

int system_update_settings(lua_State* L) {
  host(L).update_settings(L);
  return 0;
}

int system_get_version(lua_State* L) {
  // The project's version, from the build.
  const int version[] = {OLM_VERSION_MAJOR, OLM_VERSION_MINOR, OLM_VERSION_PATCH, OLM_VERSION_TWEAK};
  lua_createtable(L, 4, 0);
  for (int i = 0; i < 4; ++i) {
    lua_pushinteger(L, version[i]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

// The function runs later on the script thread, alone, with errors ignored.
int system_async_call(lua_State* L) {
  if (!lua_isfunction(L, -1)) return 0;
  // Looked up before the reference is made, because the error host() can raise would leave a
  // reference that nothing releases.
  LuaMain& h = host(L);
  lua_pushvalue(L, -1);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  // Released on whichever thread destroys the job, run or not.
  struct Owner {
    int ref;
    explicit Owner(int r) : ref(r) {}
    // The source gives up its reference, so of all the moved copies of the closure only the last
    // one releases it.
    Owner(Owner&& o) noexcept : ref(o.ref) { o.ref = LUA_NOREF; }
    ~Owner() {
      if (ref != LUA_NOREF && current_lua_state)
        luaL_unref(current_lua_state, LUA_REGISTRYINDEX, ref);
    }
  };
  // The 0 posts the job, so the script goes on without waiting. When no run is active the job is
  // destroyed at once and its Owner releases the reference.
  h.render().call_script(platform::make_job([owner = Owner(ref)]() {
                           lua_State* S = current_lua_state;
                           const int top = lua_gettop(S);
                           lua_rawgeti(S, LUA_REGISTRYINDEX, owner.ref);
                           lua_pcall(S, 0, 0, 0);
                           // Also drops the error message that a failed call leaves on the stack.
                           lua_settop(S, top);
                         }),
                         0);
  return 0;
}

int get_src(lua_State* L) {
  const std::string src = host(L).render().source();
  lua_pushlstring(L, src.data(), src.size());
  const std::string name = host(L).render().source_name();
  if (name.empty()) return 1;
  lua_pushlstring(L, name.data(), name.size());
  return 2;
}

int set_src(lua_State* L) {
  // Only the last argument counts; a number is taken as its text, and other types leave the source
  // unchanged.
  const int t = lua_type(L, -1);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    size_t n;
    const char* s = lua_tolstring(L, -1, &n);
    host(L).render().set_source(std::string(s, n));
  }
  return 0;
}

const luaL_Reg kSystem[] = {
    {"update_settings", system_update_settings},
    {"get_version", system_get_version},
    {"async_call", system_async_call},
    {nullptr, nullptr},
};

void set_folder_field(lua_State* L, const char* name, const std::string& folder) {
  if (folder.empty())
    lua_pushnil(L);
  else
    lua_pushlstring(L, folder.data(), folder.size());
  lua_setfield(L, -2, name);
}

}  // namespace

// Expects the ifs table on top; leaves it there.
void LuaMain::register_system_api() {
  lua_State* L = L_;
  lua_newtable(L);
  luaL_register(L, nullptr, kSystem);
  set_folder_field(L, "app_folder", app_folder());
  set_folder_field(L, "user_folder", user_folder());
  lua_setfield(L, -2, "system");
  lua_pushcfunction(L, get_src);
  lua_setfield(L, -2, "get_src");
  lua_pushcfunction(L, set_src);
  lua_setfield(L, -2, "set_src");
}

}  // namespace olm
