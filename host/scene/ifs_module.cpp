// The ifs table: node objects, conversions, ifs.to_function, ifs.update,
// ifs.eq, and the openers of the node kinds.
#include "host/scene/ifs_module.h"

#include <array>
#include <cstring>
#include <string>

#include "host/lua/lua_main.h"
#include "host/scene/ifs_lua.h"
#include "host/scene/map_chain.h"
#include "host/scene/node_openers.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "platform/lua_lock.h"

namespace olm {
namespace {

// Moves scene nodes between C++ and Lua. Constructors hand a new node to push_node, and when a
// script passes the table back, lua_to_ifs finds the node in it or converts a plain table,
// recursing through its members. Ownership follows the garbage collector: node_gc drops the
// reference that the userdata took over. ifs_to_function flattens a node into a map chain that Lua
// can call. luaopen_ifs has to run before the rest, because it registers the two metatables they
// look up, and it runs only the openers set by then.
const char kNodeMeta[] = "ifs";
const char kEvalMeta[] = "ifs_eval";

// The host's own kinds are listed here; the other subsystems set theirs.
std::array<ifs_opener, static_cast<size_t>(ifs_opener_slot::count)>& openers() {
  // Built on the first call, whether from set_ifs_opener or luaopen_ifs, so the host's rows are in
  // place before a subsystem sets its own slot.
  static std::array<ifs_opener, static_cast<size_t>(ifs_opener_slot::count)> table = [] {
    std::array<ifs_opener, static_cast<size_t>(ifs_opener_slot::count)> t{};
    for (const host_opener& o : host_openers()) t[static_cast<size_t>(o.kind)] = o.open;
    return t;
  }();
  return table;
}

bool is_node_userdata(lua_State* L, int index) {
  // lua_getmetatable pushes nothing when it returns false, so this exit leaves the stack balanced.
  // Past it two metatables lie on the stack, which the pop of 2 removes.
  if (!lua_isuserdata(L, index) || !lua_getmetatable(L, index)) return false;
  luaL_getmetatable(L, kNodeMeta);
  const bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}

int node_gc(lua_State* L) {
  // The node's table shares this metatable, and for a table lua_touserdata gives null. Clearing
  // the pointer makes a second call do nothing instead of releasing twice.
  if (auto** p = static_cast<ifs_base**>(lua_touserdata(L, 1)); p && *p) {
    (*p)->release();
    *p = nullptr;
  }
  return 0;
}

int node_tostring(lua_State*) { return 0; }

// ifs_eval: a map chain callable from Lua.
struct eval_object {
  map_chain chain;
  std::vector<double> args, results;
};

eval_object* check_eval(lua_State* L) {
  return static_cast<eval_object*>(luaL_checkudata(L, 1, kEvalMeta));
}

int eval_gc(lua_State* L) {
  // Lua owns the block itself, so only the destructor runs here, to free what the chain and the
  // vectors hold.
  check_eval(L)->~eval_object();
  return 0;
}

int eval_call(lua_State* L) {
  eval_object* e = check_eval(L);
  const int n = lua_gettop(L) - 1;
  // Fewer arguments than the chain reads are refused; extra ones are allowed and count as tail
  // components.
  if (n < e->chain.in_dim || n > static_cast<int>(kMaxVector))
    return arg_count_error(L, kNodeArgCount);
  e->args.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) e->args[i] = is_numeric(L, i + 2) ? lua_tonumber(L, i + 2) : 0.0;
  // The tail keeps its size while the head changes: with in_dim 2, out_dim 3 and 4 arguments, 3 +
  // 4 - 2 = 5 results are expected.
  const int out_n = e->chain.out_dim + n - e->chain.in_dim;
  // The buffers never shrink below the largest vector a chain may write.
  e->results.resize(std::max<size_t>(kMaxVector, static_cast<size_t>(std::max(out_n, 0))));
  point_state ps(static_cast<uint32_t>(n));
  if (!e->chain.apply(e->results.data(), e->args.data(), ps)) return 0;
  // The chain reports the real output length in ps.length; the clamp keeps the loop below inside
  // the buffer.
  const int count = static_cast<int>(std::min<uint32_t>(ps.length, e->results.size()));
  luaL_checkstack(L, count, kNodeArgCount);
  for (int i = 0; i < count; ++i) lua_pushnumber(L, e->results[i]);
  return count;
}

// A structure's members are alive as long as their Lua values are: the
// structure keeps them in the environment of its node's userdata (the table
// on top, popped), where a script that edits the table itself (t[1] = nil)
// cannot take them away while the list still names them.
void set_member_anchor(lua_State* L, int table) {
  // table must be an absolute index, since the key is pushed before it is used. The insert puts
  // the userdata below the anchor, because lua_setfenv takes the environment from the top.
  lua_pushliteral(L, "&");
  lua_rawget(L, table);
  lua_insert(L, -2);
  lua_setfenv(L, -2);
  lua_pop(L, 1);
}

int ifs_call(lua_State* L) {
  lua_remove(L, 1);  // the ifs table
  // A nil first argument gives no result rather than an error, whatever follows it.
  if (lua_gettop(L) >= 1 && lua_isnil(L, 1)) return 0;
  if (lua_gettop(L) != 1) return arg_count_error(L, kNodeArgCount);
  lua_to_ifs(L, 1);
  return 1;
}

int ifs_check(lua_State* L) {
  // Only looks for a node: unlike lua_to_ifs, it leaves a plain table unconverted and raises
  // nothing for other values.
  lua_pushboolean(L, lua_gettop(L) >= 1 && lua_istable(L, 1) && node_of_table(L, 1) != nullptr);
  return 1;
}

int ifs_to_function(lua_State* L) {
  if (lua_gettop(L) < 1) return arg_count_error(L, kNodeArgCount);
  ifs_base* node = lua_to_ifs(L, 1);
  auto* e = static_cast<eval_object*>(lua_newuserdata(L, sizeof(eval_object)));
  // Constructed before the metatable is attached, so eval_gc can never meet raw memory. From then
  // on an error in append_maps leaves the object to the collector.
  new (e) eval_object();
  luaL_getmetatable(L, kEvalMeta);
  lua_setmetatable(L, -2);
  if (!node->append_maps(e->chain)) return luaL_error(L, "type error");
  return e->chain.validate() ? 1 : 0;
}

int ifs_update(lua_State* L) {
  ifs* node = dynamic_cast<ifs*>(lua_to_ifs(L, 1));
  if (!node) return 0;
  // With the node gone, the parameter table becomes argument 1, where update_from_lua expects it.
  lua_remove(L, 1);
  // Unchanged parameters end here, so the render is told only of real changes.
  if (!node->update_from_lua(L)) return 0;
  if (LuaMain* host = LuaMain::of(L))
    host->render().node_changed(*node);
  else
    node->prepare(app_settings{});
  return 0;
}

int ifs_eq(lua_State* L) {
  if (lua_gettop(L) != 2) return arg_count_error(L, 2);
  auto* s = lua_istable(L, 1) ? dynamic_cast<ifs_struct*>(lua_to_ifs(L, 1)) : nullptr;
  if (!s) return luaL_error(L, "invalid 1st argument");
  if (!lua_istable(L, 2)) return luaL_error(L, "invalid 2nd argument");
  // Converted before the list is touched, so an invalid second argument leaves the structure's
  // members as they were.
  ifs_base* a = lua_to_ifs(L, 2);
  // List and anchor change together under the lock: whoever reads the list
  // under it finds every member's Lua value still held.
  platform::LuaLockGuard lock;
  s->set_members({a});
  lua_createtable(L, 1, 0);
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, 1);
  set_member_anchor(L, 1);
  // The old length is taken before slot 1 is written, so the loop can clear what followed: a table
  // {a, b, "+"} ends as {new}. The node keeps the kind it was created with, although its marker is
  // gone.
  const int n = static_cast<int>(lua_objlen(L, 1));
  lua_pushvalue(L, 2);
  lua_rawseti(L, 1, 1);
  for (int i = 2; i <= n; ++i) {
    lua_pushnil(L);
    lua_rawseti(L, 1, i);
  }
  lua_settop(L, 2);
  return 1;
}

}  // namespace

void set_ifs_opener(ifs_opener_slot slot, ifs_opener opener) {
  openers()[static_cast<size_t>(slot)] = opener;
}

void ifs_to_lua(ifs_base* node, lua_State* L, int index) {
  // Made absolute, because the pushes below would shift a negative index.
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  auto** p = static_cast<ifs_base**>(lua_newuserdata(L, sizeof(ifs_base*)));
  *p = node;
  // The metatable comes after the pointer is stored, so node_gc never reads an unset slot.
  luaL_getmetatable(L, kNodeMeta);
  lua_setmetatable(L, -2);
  lua_pushliteral(L, "&");
  lua_insert(L, -2);
  lua_rawset(L, index);
  luaL_getmetatable(L, kNodeMeta);
  lua_setmetatable(L, index);
}

void push_node(lua_State* L, ifs_base* node) {
  lua_newtable(L);
  ifs_to_lua(node, L, -1);
}

namespace {

// Whether an error text starts with a place ("scene.olm:8: ..."): a first
// ": " preceded by a colon and digits.
bool has_position(const char* text) {
  // In "scene.olm:8: bad" the first ": " follows the 8; p steps back over the digit and finds the
  // colon before it. In "bad value: x" p does not move, so the result is false.
  const char* end = std::strstr(text, ": ");
  if (!end) return false;
  const char* p = end;
  while (p > text && p[-1] >= '0' && p[-1] <= '9') --p;
  return p < end && p > text && p[-1] == ':';
}

}  // namespace

void push_node_read_args(lua_State* L, ifs_base* node, int (*read)(lua_State*)) {
  const int n = lua_gettop(L);
  push_node(L, node);
  const int object = lua_gettop(L);
  lua_pushlightuserdata(L, node);
  lua_pushcclosure(L, read, 1);
  // The arguments are copied above the closure, so read sees them from index 1, while the
  // originals and the object stay below for the return.
  for (int i = 1; i <= n; ++i) lua_pushvalue(L, i);
  if (lua_pcall(L, n, 0, 0) != 0) {
    // The reader runs below the constructor, so its errors name no place in
    // the scene: give them the constructor's caller's, as argument errors.
    if (lua_type(L, -1) == LUA_TSTRING && !has_position(lua_tostring(L, -1))) {
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    lua_error(L);
  }
  lua_settop(L, object);
}

ifs_base* node_of_table(lua_State* L, int index) {
  if (!lua_istable(L, index)) return nullptr;
  lua_pushliteral(L, "&");
  // The pushed key moves relative indices down by one, so -1 becomes -2; absolute and
  // pseudo-indices stay as they are.
  lua_rawget(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
  ifs_base* node = nullptr;
  if (is_node_userdata(L, -1)) node = *static_cast<ifs_base**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return node;
}

ifs_base* lua_to_ifs(lua_State* L, int index) {
  // Nested structures recurse through here with values left on the stack at each level, so room is
  // claimed per call.
  if (!lua_checkstack(L, 4)) luaL_error(L, "stack overflow");
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  if (!lua_istable(L, index)) luaL_error(L, "invalid argument");
  ifs_base* node = node_of_table(L, index);
  if (!node) return lua_to_struct(L, index);
  // Holding a node under "&" is not enough: the table must carry the node metatable too, so a
  // plain table with a copied "&" field is refused.
  bool ok = lua_getmetatable(L, index);
  if (ok) {
    luaL_getmetatable(L, kNodeMeta);
    ok = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
  }
  if (!ok) luaL_error(L, "invalid argument");
  return node;
}

ifs_struct* lua_to_struct(lua_State* L, int index) {
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  const int n = static_cast<int>(lua_objlen(L, index));
  char marker = 0;
  if (n > 0) {
    // The last entry picks the kind: {a, b, "+"} is a union, "," gives a product and "?" a case.
    // Without such a marker the result is a composition.
    lua_rawgeti(L, index, n);
    const int t = lua_type(L, -1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
      const char* s = lua_tostring(L, -1);
      marker = s ? s[0] : 0;
    }
    lua_pop(L, 1);
  }
  ifs_struct* node;
  switch (marker) {
    case '+': node = new ifs_union; break;
    case ',': node = new ifs_product; break;
    case '?': node = new ifs_case; break;
    default: node = new ifs_compos; break;
  }
  // This also ends recursion on cyclic tables: a member that refers back to this table now finds
  // its node instead of converting it again.
  ifs_to_lua(node, L, index);  // the object owns it before anything can fail
  // The members are published once all converted: a conversion that fails
  // half-way leaves the structure without members, never with holes.
  std::vector<ifs_base*> members;
  members.reserve(static_cast<size_t>(n));
  if (!lua_checkstack(L, 4)) luaL_error(L, "stack overflow");
  lua_createtable(L, n, 0);
  const int anchor = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, i);
    const int t = lua_type(L, -1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
      size_t len = 0;
      lua_tolstring(L, -1, &len);
      lua_pop(L, 1);
      // Non-empty text, and so any number, ends the member list; this is how the marker is left
      // out.
      if (len != 0) break;
      // An empty string stands for the structure itself, so it can be recursive. Its anchor slot
      // stays empty, as the node need not hold its own table.
      members.push_back(node);
      continue;
    }
    // Converts nested plain tables in place; a nil hole in the list raises "invalid argument".
    members.push_back(lua_to_ifs(L, -1));
    lua_rawseti(L, anchor, static_cast<int>(members.size()));
  }
  set_member_anchor(L, index);
  node->set_members(std::move(members));
  return node;
}

int push_formula_node(ifs_formula* node, lua_State* L) {
  // Without arguments this is 0, which read_params takes as a request for param_count() zeros.
  const int last = lua_gettop(L);
  push_node(L, node);
  node->read_params(L, last);
  if (!node->params.empty()) {
    const LuaMain* host = LuaMain::of(L);
    node->prepare(host ? host->settings : app_settings{});
  }
  return 1;
}

void check_param_count(lua_State* L, int count) {
  if (lua_gettop(L) == 0) return;
  if (is_numeric(L, 1)) {
    const double n = lua_tonumber(L, 1);
    // Written as a negated range so that NaN fails too; counts from 0 to 256 pass.
    if (!(n >= 0 && n < 257)) luaL_error(L, "Invalid argument");
    if (static_cast<int>(n) != count) arg_count_error(L, kNodeArgCount);
    return;
  }
  if (lua_istable(L, 1)) {
    if (static_cast<int>(lua_objlen(L, 1)) != count) arg_count_error(L, kNodeArgCount);
    return;
  }
  luaL_error(L, "Invalid argument");
}

int luaopen_ifs(lua_State* L) {
  lua_settop(L, 0);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "ifs");
  // Entering the table in package.loaded lets require "ifs" return it; a state without the package
  // library skips this.
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaded");
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 1);
      lua_setfield(L, -2, "ifs");
    }
  }
  lua_settop(L, 1);

  luaL_newmetatable(L, kNodeMeta);
  // With __metatable set, a script's getmetatable sees the ifs table and its setmetatable on a
  // node fails. __index makes the module's functions callable as node methods.
  lua_pushvalue(L, 1);
  lua_setfield(L, -2, "__metatable");
  lua_pushvalue(L, 1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, node_gc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, node_tostring);
  lua_setfield(L, -2, "__tostring");
  lua_pop(L, 1);

  luaL_newmetatable(L, kEvalMeta);
  lua_pushcfunction(L, eval_gc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, eval_call);
  lua_setfield(L, -2, "__call");
  lua_pop(L, 1);

  lua_pushcfunction(L, guarded<ifs_to_function>);
  lua_setfield(L, 1, "to_function");
  lua_newtable(L);
  lua_pushcfunction(L, guarded<ifs_call>);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, 1);
  const luaL_Reg functions[] = {
      {"check", guarded<ifs_check>},
      {"update", guarded<ifs_update>},
      {"eq", guarded<ifs_eq>},
      {nullptr, nullptr}};
  lua_pushvalue(L, 1);
  luaL_register(L, nullptr, functions);
  lua_pop(L, 1);

  // Runs in the order of the slots. Cutting the stack back to 1 gives each opener the ifs table on
  // top, whatever the previous one left.
  for (ifs_opener open : openers()) {
    if (!open) continue;
    open(L);
    lua_settop(L, 1);
  }
  return 1;
}

}  // namespace olm
