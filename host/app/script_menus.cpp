// Script menus: declaring them from Lua tables and running their items.
//
// A declaration is a list of menus; a menu is {title, entry, entry, ...};
// an entry is {title, function, extra} (an item), {title, entry, ...} (a
// submenu, its second element a table) or anything else with no function or
// table second (a separator). Item i gets the command kFirstMenuCommand + i.
#include "host/app/script_menus.h"

#include "host/lua/lua_main.h"
#include "host/lua/lua_util.h"
#include "lauxlib.h"
#include "lua.h"

namespace olm {
namespace {

// A menu table that contains itself would otherwise recurse without end.
constexpr int kMaxMenuDepth = 16;

bool read_title(lua_State* L, int table, std::string& out) {
  lua_rawgeti(L, table, 1);
  const int t = lua_type(L, -1);
  const bool ok = t == LUA_TSTRING || t == LUA_TNUMBER;
  if (ok) {
    size_t n;
    const char* s = lua_tolstring(L, -1, &n);
    out.assign(s, n);
  }
  lua_pop(L, 1);
  return ok;
}

}  // namespace

bool lua_menu_item::invoke(lua_State* L, std::string& error) const {
  if (!action) {
    error = "no action";
    return false;
  }
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, action);
  lua_pushlstring(L, title.data(), title.size());
  if (extra)
    lua_rawgeti(L, LUA_REGISTRYINDEX, extra);
  else
    lua_pushnil(L);
  const bool ok = lua_pcall(L, 2, 0, 0) == 0;
  if (!ok) error = error_text(L, -1);
  lua_settop(L, top);
  return ok;
}

void LuaMain::set_menu(lua_State* L) {
  // The items' references and the menus belong to the window's thread.
  if (L != L_) luaL_error(L, "ifs.system.set_menu works only on the window's thread");
  if (!script_menus_.empty()) return;
  const int list = lua_gettop(L);
  if (!lua_istable(L, list)) luaL_typerror(L, list, "table");
  const int n = static_cast<int>(lua_objlen(L, list));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, list, i);
    ScriptMenu menu;
    if (!lua_istable(L, -1) || !read_title(L, lua_gettop(L), menu.title)) break;
    script_menus_.push_back(std::move(menu));
    const bool filled = fill_menu(L, script_menus_.back().entries, 0);
    lua_pop(L, 1);
    if (!filled) break;
  }
  lua_settop(L, list);
}

// Fills from the menu table on top, its elements 2 and up.
bool LuaMain::fill_menu(lua_State* L, std::vector<ScriptMenuEntry>& entries, int depth) {
  if (depth > kMaxMenuDepth) return false;
  luaL_checkstack(L, 4, "menu");
  const int menu = lua_gettop(L);
  const int n = static_cast<int>(lua_objlen(L, menu));
  for (int j = 2; j <= n; ++j) {
    lua_rawgeti(L, menu, j);
    const int e = lua_gettop(L);
    if (!lua_istable(L, e)) return false;
    lua_rawgeti(L, e, 2);
    ScriptMenuEntry entry;
    if (lua_isfunction(L, -1)) {
      // The window handles a fixed range of commands: later items are refused.
      if (!read_title(L, e, entry.title) ||
          static_cast<int>(menu_items_.size()) >= kMenuCommandCount)
        return false;
      lua_menu_item item;
      item.title = entry.title;
      lua_pushvalue(L, -1);
      item.action = luaL_ref(L, LUA_REGISTRYINDEX);
      lua_rawgeti(L, e, 3);
      item.extra = lua_isnil(L, -1) ? (lua_pop(L, 1), 0) : luaL_ref(L, LUA_REGISTRYINDEX);
      menu_items_.push_back(std::move(item));
      entry.kind = ScriptMenuEntry::Kind::item;
      entry.command = kFirstMenuCommand - 1 + static_cast<int>(menu_items_.size());
    } else if (lua_istable(L, -1)) {
      if (!read_title(L, e, entry.title)) return false;
      entry.kind = ScriptMenuEntry::Kind::submenu;
      lua_pushvalue(L, e);
      const bool filled = fill_menu(L, entry.entries, depth + 1);
      if (!filled) {
        entries.push_back(std::move(entry));
        return false;
      }
      lua_pop(L, 1);
    }
    entries.push_back(std::move(entry));
    lua_settop(L, menu);
  }
  return true;
}

bool LuaMain::invoke_menu(int command, std::string& error) {
  const int i = command - kFirstMenuCommand;
  if (i < 0 || i >= static_cast<int>(menu_items_.size())) return true;
  return menu_items_[static_cast<size_t>(i)].invoke(L_, error);
}

}  // namespace olm
