// The Lua host: start-up, the start-up script, global snapshots and hooks.
#include "host/lua/lua_main.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/lua/console.h"
#include "host/lua/lua_util.h"
#include "host/scene/ifs_module.h"
#include "host/text/text.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace olm {
namespace {

const char kHostKey[] = "olm.LuaMain";
LuaMain* g_lua_main = nullptr;

std::string with_slash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

// The text under which a key of _G or package.loaded is remembered; false for
// keys of other types. Number keys are converted from a copy, so a traversal
// with lua_next is not disturbed.
bool key_text(lua_State* L, int index, std::string& out) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      size_t n;
      const char* s = lua_tolstring(L, index, &n);
      out.assign(s, n);
      return true;
    }
    case LUA_TNUMBER:
      out = format_number(lua_tonumber(L, index));
      return true;
    default:
      return false;
  }
}

void snapshot_table(lua_State* L, std::unordered_set<std::string>& into) {
  into.clear();
  if (!lua_istable(L, -1)) return;
  std::string text;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    lua_pop(L, 1);
    if (key_text(L, -1, text)) into.insert(text);
  }
}

// Setting an existing field to nil is allowed during a traversal.
void restore_table(lua_State* L, const std::unordered_set<std::string>& keep) {
  if (!lua_istable(L, -1)) return;
  std::string text;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    lua_pop(L, 1);
    if (key_text(L, -1, text) && keep.count(text)) continue;
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    lua_rawset(L, -4);
  }
}

// Calls visit(false) with the globals table at the top of the stack, then
// visit(true) with package.loaded there (when package is a table); leaves
// the stack as it was.
template <class Visit>
void for_global_tables(lua_State* L, Visit visit) {
  const int top = lua_gettop(L);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  visit(false);
  lua_pop(L, 1);
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaded");
    visit(true);
  }
  lua_settop(L, top);
}

// Runs inside a protected call: looks the hook up and calls it, so that a
// scene that broke ifs or ifs.system gives an error instead of a panic.
// Upvalues: hook name, table name (or nil).
int call_hook_protected(lua_State* L) {
  lua_getglobal(L, "ifs");
  if (!lua_istable(L, -1)) return 0;
  if (!lua_isnil(L, lua_upvalueindex(2))) {
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_gettable(L, -2);
    if (!lua_istable(L, -1)) return 0;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_gettable(L, -2);
  if (!lua_isfunction(L, -1)) return 0;
  lua_call(L, 0, 0);
  return 0;
}

// Protected: ifs.system.import_file(path), two results.
int call_import_protected(lua_State* L) {
  lua_getglobal(L, "ifs");
  lua_getfield(L, -1, "system");
  lua_getfield(L, -1, "import_file");
  lua_pushvalue(L, 1);
  lua_call(L, 1, 2);
  return 2;
}

void report(std::string text, std::string* error) {
  if (error)
    *error = std::move(text);
  else
    console_write(text);
}

}  // namespace

LuaMain::LuaMain(std::unique_ptr<RenderControl> render) : render_(std::move(render)) {
  if (render_) render_->use_settings(settings);
}

LuaMain::~LuaMain() { shutdown(); }

LuaMain* LuaMain::of(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kHostKey);
  auto* host = static_cast<LuaMain*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return host;
}

bool LuaMain::startup(std::string& error) {
  icon_strip_ = IconStrip::builtin();
  open_state();
  lua_pushlightuserdata(L_, this);
  lua_setfield(L_, LUA_REGISTRYINDEX, kHostKey);
  ui_context_.reset(new thread_context(L_));
  publish_thread_context(ui_context_.get());
  render_->start_script_thread(L_);
  script_thread_started_ = true;
  if (chdir(user_folder().c_str()) != 0) {
    // The user folder need not exist; the current folder stays.
  }
  error.clear();
  reset_workspace = run_startup_script(app_folder() + "orbiloom.lua", error);
  return error.empty();
}

void LuaMain::shutdown() {
  if (!L_) return;
  if (script_thread_started_) {
    if (chdir(user_folder().c_str()) != 0) {
    }
    call_lua_hook("on_exit", nullptr, "system");
    render_->exit_script_thread();
    script_thread_started_ = false;
  }
  // Nodes that hold Lua references must go while the state still exists.
  render_->unload();
  // The state goes, and every reference with it.
  menu_items_.clear();
  script_menus_.clear();
  ui_context_.reset();
  publish_thread_context(nullptr);
  close_state();
}

void LuaMain::install_print() {
  lua_pushcfunction(L_, lua_print);
  lua_setglobal(L_, "print");
}

bool LuaMain::run_startup_script(const std::string& path, std::string& error) {
  lua_State* L = L_;
  install_print();
  luaopen_ifs(L);  // leaves ifs on top
  register_system_api();
  register_app_api();
  render_->register_lua(L);
  lua_settop(L, 0);

  keep_startup_chunk(L, path);
  const int handler = push_traceback(L);
  error.clear();
  bool result = false;
  if (luaL_loadfile(L, path.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, handler) != 0) {
    error = error_text(L, -1);
    if (error.empty()) error = "error";
  } else {
    result = lua_gettop(L) > handler && lua_toboolean(L, -1);
  }
  lua_settop(L, 0);
  snapshot_globals();
  return result;
}

void LuaMain::snapshot_globals() {
  for_global_tables(L_, [this](bool loaded) {
    snapshot_table(L_, loaded ? loaded_snapshot_ : globals_snapshot_);
  });
}

void LuaMain::restore_globals() {
  lua_State* L = current_lua_state ? current_lua_state : L_;
  for_global_tables(L, [&](bool loaded) {
    restore_table(L, loaded ? loaded_snapshot_ : globals_snapshot_);
  });
  lua_gc(L, LUA_GCCOLLECT, 0);
}

void LuaMain::update_settings(lua_State* L) {
  if (!lua_istable(L, -1)) return;
  app_settings& s = settings;
  unsigned v;
  lua_getfield(L, -1, "resolution");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "image");
    if (lua_istable(L, -1)) {
      v = static_cast<unsigned>(s.image_width);
      if (lua_read_uint_item(L, 1, v, 8192)) s.image_width = static_cast<int32_t>(v);
      v = static_cast<unsigned>(s.image_height);
      if (lua_read_uint_item(L, 2, v, 8192)) s.image_height = static_cast<int32_t>(v);
    }
    lua_pop(L, 1);
    if (lua_read_uint_field(L, "volume", v, 32, 2048)) s.volume_size = static_cast<int32_t>(v);
    if (lua_read_uint_field(L, "shadows", v, 128, 8192)) s.shadow_size = static_cast<int32_t>(v);
    if (s.shadow_size < 256) {
      s.shadow_size = 128;
    } else {
      int32_t p = 256;
      while (p * 2 <= s.shadow_size) p *= 2;
      s.shadow_size = p;
    }
  }
  lua_pop(L, 1);
  // Only the low 8 bits of the truncated value are compared.
  lua_getfield(L, -1, "check_for_updates");
  if (lua_isnumber(L, -1)) {
    const double x = lua_tonumber(L, -1);
    if (x == x && x > -9.2e18 && x < 9.2e18) {
      const auto low = static_cast<uint8_t>(static_cast<int64_t>(x) & 0xFF);
      if (low <= 1) s.check_for_updates = low;
    }
  }
  lua_pop(L, 1);
  if (lua_read_uint_field(L, "points_in_preview", v, 10, 10000))
    s.preview_points = static_cast<int32_t>(v) * 1000;
  if (lua_read_uint_field(L, "number_of_threads", v, 0, 64))
    s.thread_count = static_cast<int32_t>(v);
}

const std::string& LuaMain::user_folder() {
  if (user_folder_.empty()) {
    std::string docs;
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg)
      docs = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
      docs = std::string(home) + "/Documents";
    user_folder_ = with_slash(docs) + "Orbiloom/";
  }
  return user_folder_;
}

const std::string& LuaMain::app_folder() {
  if (app_folder_.empty()) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) app_folder_ = directory_of(std::string_view(buf, static_cast<size_t>(n)));
  }
  return app_folder_;
}

void LuaMain::set_app_folder(std::string folder) { app_folder_ = with_slash(std::move(folder)); }
void LuaMain::set_user_folder(std::string folder) { user_folder_ = with_slash(std::move(folder)); }

LuaMain* lua_main() { return g_lua_main; }

LuaMain& init_lua_main(std::unique_ptr<RenderControl> render) {
  delete g_lua_main;
  g_lua_main = new LuaMain(std::move(render));
  return *g_lua_main;
}

void exit_lua_main() {
  delete g_lua_main;
  g_lua_main = nullptr;
}

bool call_lua_hook(const char* name, std::string* error, const char* table) {
  lua_State* L = current_lua_state;
  if (!L) return true;
  const int top = lua_gettop(L);
  // The scene's run shows the scene's frames, not the start-up script's.
  const bool scene_run = table && std::strcmp(table, "system") == 0 && std::strcmp(name, "run") == 0;
  const int handler = scene_run ? push_scene_traceback(L) : push_traceback(L);
  lua_pushstring(L, name);
  if (table)
    lua_pushstring(L, table);
  else
    lua_pushnil(L);
  lua_pushcclosure(L, call_hook_protected, 2);
  const bool ok = lua_pcall(L, 0, 0, handler) == 0;
  if (!ok) report(error_text(L, -1), error);
  lua_settop(L, top);
  return ok;
}

bool call_import_file(const char* path, std::string* text, bool* run) {
  lua_State* L = current_lua_state;
  if (!L) return false;
  const int top = lua_gettop(L);
  const int handler = push_traceback(L);
  lua_pushcfunction(L, call_import_protected);
  if (path)
    lua_pushstring(L, path);
  else
    lua_pushnil(L);
  bool ok = false;
  if (lua_pcall(L, 1, 2, handler) != 0) {
    report(error_text(L, -1), text);
  } else if (lua_type(L, -2) == LUA_TSTRING || lua_type(L, -2) == LUA_TNUMBER) {
    if (text) *text = error_text(L, -2);
    if (run) *run = lua_toboolean(L, -1);
    ok = true;
  }
  lua_settop(L, top);
  return ok;
}

}  // namespace olm
