// Scene elements and their Lua constructors.
#include "host/nodes/ifs_static.h"

#include "host/lua/lua_util.h"
#include "host/nodes/ifs_shader.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"

namespace olm {
namespace {

// Builds the scene element nodes for Lua and applies the numbers that scripts later send to fog
// and ambient occlusion. A constructor holds its optional argument node twice, as a counted
// reference and as a registry entry. bind() later turns that argument into the chain, and the
// destructor gives the registry entry back. The update functions return false unless they are
// called with a single table.
constexpr double kMinNormal = 2.2250738585072014e-308;
constexpr double kMaxDouble = 1.7976931348623157e308;

bool numeric_item(lua_State* L, int table, int i, double& out) {
  lua_rawgeti(L, table, i);
  const int t = lua_type(L, -1);
  const bool ok = (t == LUA_TNUMBER || t == LUA_TSTRING) && lua_isnumber(L, -1);
  if (ok) out = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return ok;
}

// With exactly one argument the element keeps that node and its Lua value.
template <class Element>
int new_element(lua_State* L) {
  const bool with_argument = lua_gettop(L) == 1;
  ifs_base* arg = with_argument ? lua_to_ifs(L, 1) : nullptr;
  auto* e = new Element;
  push_node(L, e);
  if (arg) {
    e->argument = ref_ptr<ifs_base>(arg);
    lua_pushvalue(L, 1);
    e->argument_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  return 1;
}

}  // namespace

ifs_static::~ifs_static() { release_registry_ref(argument_ref); }

bool ifs_static::bind(map_collector* collector) {
  return build_chain(chain, argument.get(), collector);
}

bool ifs_fog::update_from_lua(lua_State* L) {
  if (lua_gettop(L) != 1 || !lua_istable(L, 1)) return false;
  for (int i = 0; i < 4; ++i) {
    double v;
    // numeric_item() must come first, since it leaves v unset on failure. The range test is
    // written so that NaN fails it; zero, negative and infinite values fail too, and the entry
    // then keeps its former value.
    if (!numeric_item(L, 1, i + 1, v) || !(v >= kMinNormal && v <= kMaxDouble)) continue;
    (i < 3 ? fog_color[i] : density).store(v, std::memory_order_relaxed);
  }
  return true;
}

bool ifs_SSAO::update_from_lua(lua_State* L) {
  if (lua_gettop(L) != 1 || !lua_istable(L, 1)) return false;
  double r = 0, s = 0;
  numeric_item(L, 1, 1, r);
  numeric_item(L, 1, 2, s);
  // An entry that is not numeric counts as 0, while one out of range becomes radius 0 or strength
  // 1: {250, 12} stores 0 and 1, {8} stores 8 and 0.
  radius.store(r >= 0 && r <= 200 ? r : 0.0, std::memory_order_relaxed);
  strength.store(s >= 0 && s <= 10 ? s : 1.0, std::memory_order_relaxed);
  return true;
}

void open_elements(lua_State* L) {
  const luaL_Reg kinds[] = {{"background", new_element<ifs_background>},
                            {"ambient", new_element<ifs_ambient>},
                            {"fog", new_element<ifs_fog>},
                            {"SSAO", new_element<ifs_SSAO>},
                            {nullptr, nullptr}};
  luaL_register(L, nullptr, kinds);
}

}  // namespace olm
