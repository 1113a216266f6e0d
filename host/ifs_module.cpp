// The ifs table; the node kinds register themselves into it.
#include "host/ifs_module.h"

#include "lauxlib.h"
#include "lua.h"

namespace olm {
namespace {
const luaL_Reg kNone[] = {{nullptr, nullptr}};
}

int luaopen_ifs(lua_State* L) {
  luaL_register(L, "ifs", kNone);
  return 1;
}

}  // namespace olm
