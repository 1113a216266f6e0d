// Scene nodes as Lua objects: a table whose field "&" holds a userdata with
// the node, both with the registry metatable "ifs". Any other table given
// where a node is expected becomes a structure node in place.
#ifndef OLM_HOST_IFS_LUA_H
#define OLM_HOST_IFS_LUA_H

#include "host/scene/ifs_node.h"
#include "host/scene/ifs_struct.h"

struct lua_State;

namespace olm {

// Makes the table at index the node's Lua object, taking over the node's
// first reference.
void ifs_to_lua(ifs_base* node, lua_State* L, int index);
// The node of the table at index, or null.
ifs_base* node_of_table(lua_State* L, int index);
// Converts the value at index to a node (no new reference); raises
// "invalid argument" for anything that is no table or a foreign object.
ifs_base* lua_to_ifs(lua_State* L, int index);
// Converts the plain table at index into a structure node.
ifs_struct* lua_to_struct(lua_State* L, int index);

// Pushes a new Lua object for a new per-point map, reads its parameters from
// the call's last argument and prepares it when it has any.
int push_formula_node(ifs_formula* node, lua_State* L);
// Checks argument 1 of a constructor against the number of parameters.
void check_param_count(lua_State* L, int count);

// Pushes a new object for any new node (its first reference is taken over).
void push_node(lua_State* L, ifs_base* node);
// A constructor's body: pushes the object for node, then calls read with the
// node (as ifs_base*) as upvalue 1 and the constructor's arguments. The
// object owns the node first, so an error in read leaves nothing behind.
// Leaves the object on top.
void push_node_read_args(lua_State* L, ifs_base* node, int (*read)(lua_State*));

}  // namespace olm

#endif
