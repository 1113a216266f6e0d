// ifs.mesh: one source node per group of an OBJ mesh.
#include "host/nodes/mesh_source.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/lua/thread_context.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"

namespace olm {
namespace {

// Reads an OBJ mesh once and returns a Lua table with one point source per group, all sharing the
// loaded mesh. While rendering, apply() ignores its input and draws a random point of its group
// with the worker's own generator, failing if the thread has none.
constexpr size_t kLongestPath = 260;

// ifs.mesh(source [, subdivision]): source is OBJ text when it is long or
// holds a line break, else a file name.
int mesh_fn(lua_State* L) {
  const int n = lua_gettop(L);
  if (n < 1 || n > 2) return arg_count_error(L, kConstructorArgCount);
  const int t = lua_type(L, 1);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return luaL_error(L, "Invalid arguments");
  int subdivision = 0;
  if (n == 2) {
    const double s = luaL_checknumber(L, 2);
    subdivision = s >= 10 ? 10 : (s > 0 ? static_cast<int>(s) : 0);  // NaN too: 0
  }
  size_t len = 0;
  const char* p = lua_tolstring(L, 1, &len);
  const std::string source(p, len);
  auto m = std::make_shared<mesh>();
  // A single line of up to 260 bytes is taken as a file name even when it holds OBJ text.
  const bool text = len > kLongestPath || source.find_first_of("\r\n") != std::string::npos;
  const bool ok = text ? m->read_obj_text(source) : m->read_obj_file(source);
  lua_settop(L, 0);
  lua_newtable(L);
  // A mesh that cannot be read gives an empty table, not a Lua error.
  if (!ok) return 1;
  std::shared_ptr<const mesh> shared = std::move(m);
  for (size_t g = 0; g < shared->groups.size(); ++g) {
    push_node(L, new ifs_mesh(shared, g, subdivision));
    const std::string& name = shared->groups[g].name;
    if (!name.empty()) {
      // The node is duplicated because lua_setfield and lua_rawseti each pop a value. Of groups
      // with equal names the last keeps the name, but each has its index.
      lua_pushvalue(L, -1);
      lua_setfield(L, 1, name.c_str());
    }
    lua_rawseti(L, 1, static_cast<int>(g + 1));
  }
  return 1;
}

}  // namespace

bool ifs_mesh::apply(double* out, const double*, point_state& ps) const {
  twister* gen = current_random;
  if (!gen) return false;
  // Has room for the position and three texture coordinates; out_dim decides how many are passed
  // on.
  double p[6];
  mesh_->random_point(mesh_->groups[group_], subdivision_, *gen, p);
  std::copy(p, p + out_dim, out);
  ps.length = static_cast<uint32_t>(out_dim);
  return true;
}

void open_mesh(lua_State* L) {
  lua_pushcfunction(L, guarded<mesh_fn>);
  lua_setfield(L, -2, "mesh");
}

}  // namespace olm
