// The ifs module: the scene-node API that scripts use.
#ifndef OLM_HOST_IFS_MODULE_H
#define OLM_HOST_IFS_MODULE_H

struct lua_State;

namespace olm {

// Creates (or fetches) the global table ifs and fills it; leaves it on top.
int luaopen_ifs(lua_State* L);

}  // namespace olm

#endif
