// The ifs module: the scene-node API that scripts use.
//
// luaopen_ifs calls one opener per group of node kinds, in a fixed order,
// each with the ifs table on top. Every slot has its row in host_openers
// (node_openers.cpp), which does not build without it: the host's own kinds
// are built in; the rows of the render engine, the formula compiler and the
// transform library are empty, and those fill their slots with
// set_ifs_opener before the state opens.
#ifndef OLM_HOST_IFS_MODULE_H
#define OLM_HOST_IFS_MODULE_H

struct lua_State;

namespace olm {

enum class ifs_opener_slot : int {
  formula,
  image,
  text,
  luafunc,
  mesh,
  shaders,
  shift,
  resize,
  elements,
  affine3d,
  mobius3d,
  xd,
  noise,
  camera,
  light,
  trace,
  count
};

using ifs_opener = void (*)(lua_State* L);
void set_ifs_opener(ifs_opener_slot slot, ifs_opener opener);

// Creates the global table ifs, its metatables and functions, runs the
// openers, and leaves the table on top.
int luaopen_ifs(lua_State* L);

}  // namespace olm

#endif
