// Small Lua helpers shared by the bindings: error text, traceback handler,
// number readers and the console print.
#ifndef OLM_HOST_LUA_UTIL_H
#define OLM_HOST_LUA_UTIL_H

#include <string>

struct lua_State;

namespace olm {

// Stores debug.traceback in the registry so that scripts that change the
// debug table cannot take the handler away. Called once per state.
void keep_traceback(lua_State* L);
// Pushes the traceback handler; returns its absolute stack index.
int push_traceback(lua_State* L);
// Remembers the start-up script's file, whose frames the scene's traceback
// leaves out.
void keep_startup_chunk(lua_State* L, const std::string& path);
// Pushes the handler of the scene run: the traceback without the start-up
// script's frames below the scene. Returns its absolute stack index.
int push_scene_traceback(lua_State* L);

// The text of an error value: a string as is, a number as "%.14g", anything
// else "(error object is a <type> value)".
std::string error_text(lua_State* L, int index);

// Reads up to n numbers (or numeric strings) from the table on top into out,
// stopping at the first other value; nil gives 0; another type raises
// "table expected, got <type>". Returns how many were stored.
// With what given ("camera location") the error names the field instead:
// "<what>: table expected, got <type>".
int lua_read_numbers(lua_State* L, double* out, int n, const char* what = nullptr);
// True when the top value is a number, or a numeric string, equal to x.
bool lua_top_equals(lua_State* L, double x);

// Readers of one value of the table on top: a number or numeric string,
// truncated toward zero and stored only when within range. The stack is left
// as it was. True when stored.
bool lua_read_uint_field(lua_State* L, const char* name, unsigned& out, unsigned min,
                         unsigned max);
bool lua_read_uint_item(lua_State* L, int i, unsigned& out, unsigned max);
bool lua_read_int_field(lua_State* L, const char* name, int& out, int min, int max);
bool lua_read_double_field(lua_State* L, const char* name, double& out, double min, double max);

// Releases a registry reference in the calling thread's state (0 and
// LUA_NOREF are none) and sets it to 0.
void release_registry_ref(int& ref);

// The print that replaces Lua's: each argument with no separator and no line
// end, numbers as "%.14g", other non-strings as their type name.
int lua_print(lua_State* L);

}  // namespace olm

#endif
