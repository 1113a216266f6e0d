// Script menus: what ifs.system.set_menu declares, for the window's menu bar.
//
// The window inserts the menus when it is made and sends command
// kFirstMenuCommand + i for item i, which LuaMain::invoke_menu runs.
#ifndef OLM_HOST_SCRIPT_MENUS_H
#define OLM_HOST_SCRIPT_MENUS_H

#include <string>
#include <vector>

struct lua_State;

namespace olm {

// The window handles commands 1028..1284: 257 items at most.
constexpr int kFirstMenuCommand = 1028;
constexpr int kMenuCommandCount = 257;

// An item of a script menu: the function to call with the title and the
// extra value (registry references, 0 for none).
struct lua_menu_item {
  int action = 0;
  int extra = 0;
  std::string title;

  // Calls the function on L (the window thread's state) in a protected call.
  // False with the error text when it raised, or "no action" without one.
  bool invoke(lua_State* L, std::string& error) const;
};

struct ScriptMenuEntry {
  enum class Kind { item, separator, submenu };
  Kind kind = Kind::separator;
  std::string title;   // items and submenus
  int command = 0;     // items
  std::vector<ScriptMenuEntry> entries;  // submenus
};

struct ScriptMenu {
  std::string title;
  std::vector<ScriptMenuEntry> entries;
};

}  // namespace olm

#endif
