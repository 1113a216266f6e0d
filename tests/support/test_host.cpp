/*
 * Starts a Lua host from a script in a temporary folder and runs chunks on its state; eval() wraps
 * its expressions in a chunk for run() and reads the text back.
 */
#include "tests/support/test_host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/lua/lua_util.h"
#include "lauxlib.h"
#include "lua.h"

namespace olm::testing {

TestHost::TestHost(const std::string& startup_script)
    : host(std::make_unique<LuaMain>(std::make_unique<SourceOnlyControl>())) {
  dir.write("orbiloom.lua", startup_script);
  host->set_app_folder(dir.path());
  host->set_user_folder(dir.path() + "missing-user-folder");
  started = host->startup(startup_error);
}

TestHost::~TestHost() { host->shutdown(); }

std::string TestHost::run(const std::string& code) {
  lua_State* S = L();
  const int top = lua_gettop(S);
  const int handler = push_traceback(S);
  std::string err;
  // A failed load or call leaves its message on top, so it is read before lua_settop drops it and
  // the handler.
  if (luaL_loadstring(S, code.c_str()) != 0 || lua_pcall(S, 0, 0, handler) != 0)
    err = error_text(S, -1);
  lua_settop(S, top);
  return err;
}

std::string TestHost::eval(const std::string& expr) {
  // select('#', ...) counts nils too, so "1, nil" gives "1 nil"; the result goes through a global
  // because run() discards return values.
  const std::string err = run(
      "local function pack(...) return {n = select('#', ...), ...} end\n"
      "local r = pack(" + expr + ")\n"
      "local t = {} for i = 1, r.n do t[i] = tostring(r[i]) end\n"
      "__eval = table.concat(t, ' ')");
  if (!err.empty()) return "error: " + err.substr(0, err.find('\n'));
  lua_getglobal(L(), "__eval");
  std::string s = lua_tostring(L(), -1);
  lua_pop(L(), 1);
  return s;
}

}  // namespace olm::testing
