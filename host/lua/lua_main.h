// The Lua host: the one object that owns the scripting engine.
//
// It opens the shared state, runs the start-up script orbiloom.lua, calls the
// script hooks, holds the render settings and the render control, and after
// every run removes the globals and loaded packages that the run added.
#ifndef OLM_HOST_LUA_MAIN_H
#define OLM_HOST_LUA_MAIN_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/app/app_settings.h"
#include "host/app/icon_strip.h"
#include "host/app/render_control.h"
#include "host/app/script_menus.h"
#include "host/app/shell_interface.h"
#include "host/lua/lua_context.h"
#include "host/lua/thread_context.h"

namespace olm {

class LuaMain : public LuaContext {
 public:
  explicit LuaMain(std::unique_ptr<RenderControl> render);
  ~LuaMain() override;

  // Opens the state, publishes the calling thread's context, starts the script
  // thread, makes the user folder current and runs the start-up script. False
  // (with the error text) means the program must not start.
  bool startup(std::string& error);
  // Leaves: on_exit hook, script thread joined, contexts released, nodes
  // dropped, state closed. Safe to call twice.
  void shutdown();

  // Registers the API, runs the file and returns the value for
  // reset_workspace; a non-empty error text means failure.
  bool run_startup_script(const std::string& path, std::string& error);
  void install_print();
  void snapshot_globals();
  void restore_globals();
  // Applies an ifs.system.update_settings table (on top of the stack).
  void update_settings(lua_State* L);

  // Folders as scripts see them, each ending with '/'.
  const std::string& user_folder();
  const std::string& app_folder();
  void set_app_folder(std::string folder);  // before startup; '/' appended
  void set_user_folder(std::string folder);

  RenderControl& render() { return *render_; }

  // The window, when one is attached; any thread may ask.
  void set_shell(ShellInterface* shell) { shell_.store(shell); }
  ShellInterface* shell() const { return shell_.load(); }
  // True on the thread whose queue the attached shell dispatches.
  bool on_window_thread() const;

  // ifs.system.set_menu with the list of menus on top of L's stack; only
  // the first declaration that makes a menu counts.
  void set_menu(lua_State* L);
  const std::vector<ScriptMenu>& script_menus() const { return script_menus_; }
  const std::vector<lua_menu_item>& menu_items() const { return menu_items_; }
  // The window's menu command (kFirstMenuCommand + i), on the window's
  // thread. A command beyond the items does nothing. False with the error
  // text when the item's function raised.
  bool invoke_menu(int command, std::string& error);

  const IconStrip& icon_strip() const { return icon_strip_; }
  app_settings settings;
  bool reset_workspace = true;

  // The host that owns a state (null when none).
  static LuaMain* of(lua_State* L);

 private:
  void register_system_api();
  void register_app_api();  // the window's side: ifs.system's, ifs.ui, ifs.iup, ifs.editor
  bool fill_menu(lua_State* L, std::vector<ScriptMenuEntry>& entries, int depth);
  std::vector<lua_menu_item> menu_items_;
  std::vector<ScriptMenu> script_menus_;
  IconStrip icon_strip_;
  std::atomic<ShellInterface*> shell_{nullptr};
  std::unordered_set<std::string> globals_snapshot_;
  std::unordered_set<std::string> loaded_snapshot_;
  std::unique_ptr<RenderControl> render_;
  std::string user_folder_, app_folder_;
  thread_context_ptr ui_context_;
  bool script_thread_started_ = false;
};

// The process's host: made by init_lua_main, gone after exit_lua_main.
LuaMain* lua_main();
LuaMain& init_lua_main(std::unique_ptr<RenderControl> render);
void exit_lua_main();

// Calls ifs[table][name] (or ifs[name]) with no arguments under the traceback
// handler on the calling thread's state. A missing hook counts as success. On
// error the text goes to error when given, else to the console.
bool call_lua_hook(const char* name, std::string* error, const char* table = nullptr);

// Calls ifs.system.import_file(path). On success text is its first result
// (a string, or a number's text) and run the truth of the second. On error the
// text goes to text when given, else to the console.
bool call_import_file(const char* path, std::string* text, bool* run);

}  // namespace olm

#endif
