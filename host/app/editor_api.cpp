// The class ifs.editor: objects that act on the window's source editor.
//
//   local e = ifs.editor()        (or ifs.editor:new())
//   e:ClearAll()                  clears the editor
//   e:AppendText(text)            appends a string or number at the end
//
// The editor belongs to the window's thread: calls from other threads are
// sent there and waited for. Without a window they do nothing.
#include <string>

#include "host/app/window_call.h"
#include "host/lua/lua_main.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"

namespace olm {
namespace {

const char* const kEditorMeta = "editor";

// An editor object has no state of its own: every object acts on the one
// source editor.
struct Editor {};

Editor* check_editor(lua_State* L) {
  return *static_cast<Editor**>(luaL_checkudata(L, 1, kEditorMeta));
}

LuaMain& host(lua_State* L) {
  LuaMain* h = LuaMain::of(L);
  if (!h) luaL_error(L, "no host");
  return *h;
}

int clear_all(lua_State* L) {
  check_editor(L);
  call_window(host(L), [](ShellInterface& s) { s.editor_clear_all(); });
  return 0;
}

int append_text(lua_State* L) {
  check_editor(L);
  size_t n;
  const char* s = luaL_checklstring(L, 2, &n);
  const std::string text(s, n);
  call_window(host(L), [&](ShellInterface& shell) { shell.editor_append_text(text); });
  return 0;
}

// Makes an object, records it in the metatable's weak userdata table, pushes it.
int new_editor(lua_State* L) {
  auto** box = static_cast<Editor**>(lua_newuserdata(L, sizeof(Editor*)));
  *box = nullptr;
  luaL_getmetatable(L, kEditorMeta);
  lua_setmetatable(L, -2);
  *box = new Editor;
  luaL_getmetatable(L, kEditorMeta);
  lua_getfield(L, -1, "userdata");
  lua_pushlightuserdata(L, *box);
  lua_pushvalue(L, -4);
  lua_rawset(L, -3);
  lua_pop(L, 2);
  return 1;
}

// ifs.editor(...) and ifs.editor:new(...): the class table comes first.
int call_class(lua_State* L) { return new_editor(L); }

int editor_tostring(lua_State* L) {
  lua_pushfstring(L, "%s (%p)", kEditorMeta, static_cast<void*>(check_editor(L)));
  return 1;
}

int editor_gc(lua_State* L) {
  auto** box = static_cast<Editor**>(luaL_checkudata(L, 1, kEditorMeta));
  delete *box;
  *box = nullptr;
  return 0;
}

}  // namespace

// Pushes the class table.
void open_editor_class(lua_State* L) {
  lua_newtable(L);  // the class
  const int cls = lua_gettop(L);
  const struct {
    const char* name;
    lua_CFunction f;
  } methods[] = {{"ClearAll", guarded<clear_all>}, {"AppendText", guarded<append_text>}};
  for (const auto& m : methods) {
    lua_pushstring(L, m.name);
    lua_pushcclosure(L, m.f, 1);  // each method carries its name
    lua_setfield(L, cls, m.name);
  }
  lua_pushcfunction(L, guarded<call_class>);
  lua_setfield(L, cls, "new");
  lua_newtable(L);
  lua_pushcfunction(L, guarded<call_class>);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, cls);

  luaL_newmetatable(L, kEditorMeta);
  lua_pushvalue(L, cls);
  lua_setfield(L, -2, "__metatable");
  lua_pushvalue(L, cls);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, editor_tostring);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, editor_gc);
  lua_setfield(L, -2, "__gc");
  lua_newtable(L);  // object -> its one userdata, weak values
  lua_newtable(L);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "userdata");
  lua_pop(L, 1);
}

}  // namespace olm
