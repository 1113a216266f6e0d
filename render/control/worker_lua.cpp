// The Lua table ifs.worker: start, stop, pause and update the render, and
// hand it the scene and the active camera.
//
//   ifs.worker.start()        -> 1 when workers were started, else 0
//   ifs.worker.stop()
//   ifs.worker.update()       the leader applies queued node updates
//   ifs.worker.pause()        returns once the workers have paused
//   ifs.worker.set_ifs(node)  a camera becomes the active camera; any other
//                             node becomes the scene -> 1
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "render/camera/ifs_camera.h"
#include "render/control/design_context.h"
#include "render/control/render_worker.h"

namespace olm {

namespace {

// Maps run on the workers, and a map that starts, stops, pauses or swaps the
// render would wait for its own worker.
worker_pool& pool_off_worker(lua_State* L, const char* what) {
  if (on_render_worker()) luaL_error(L, "ifs.worker.%s cannot be called from a render worker", what);
  return design_context(L).pool;
}

int worker_start(lua_State* L) {
  worker_pool& pool = pool_off_worker(L, "start");
  lua_pushinteger(L, !pool.has_workers() && pool.start_workers() ? 1 : 0);
  return 1;
}

int worker_stop(lua_State* L) {
  pool_off_worker(L, "stop").stop_workers();
  return 0;
}

int worker_update(lua_State* L) {
  design_context(L).pool.update_workers();
  return 0;
}

int worker_pause(lua_State* L) {
  pool_off_worker(L, "pause").pause_workers();
  return 0;
}

int worker_set_ifs(lua_State* L) {
  if (lua_gettop(L) != 1) return arg_count_error(L, 1);
  worker_pool& pool = pool_off_worker(L, "set_ifs");
  ifs_base* node = lua_to_ifs(L, 1);
  if (node->kind() == node_kind::camera) {
    pool.set_active_camera(static_cast<ifs_camera*>(node));
  } else {
    lua_pushvalue(L, 1);
    pool.set_scene(node, luaL_ref(L, LUA_REGISTRYINDEX));
  }
  lua_pushinteger(L, 1);
  return 1;
}

const luaL_Reg kWorkerFunctions[] = {
    {"start", guarded<worker_start>},
    {"stop", guarded<worker_stop>},
    {"update", guarded<worker_update>},
    {"pause", guarded<worker_pause>},
    {"set_ifs", guarded<worker_set_ifs>},
    {nullptr, nullptr},
};

}  // namespace

void open_worker(lua_State* L) {
  lua_newtable(L);
  luaL_register(L, nullptr, kWorkerFunctions);
  lua_setfield(L, -2, "worker");
}

}  // namespace olm
