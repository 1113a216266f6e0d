// The window's side of the application API: script menus, the parent
// window, Run and Stop, the icon strip (in ifs.system), the pane layout
// (ifs.ui) and the hosting of script dialogs (ifs.iup).
//
// The functions run on the calling thread; what the window must do is sent
// to its thread and waited for, except Run and Stop from other threads:
// Stop waits for the run to end, so the script thread only asks for it and
// returns.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "host/app/window_call.h"
#include "host/lua/lua_main.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/iup_lua.h"
#include "platform/lua_boundary.h"

namespace olm {
namespace {

using platform::iup::Element;

LuaMain& host(lua_State* L) {
  LuaMain* h = LuaMain::of(L);
  if (!h) luaL_error(L, "no host");
  return *h;
}

// How a native window travels in an IUP attribute.
std::string handle_text(void* handle) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", handle);
  return buf;
}

void show_at_origin(Element& e) {
  e.set("X", "0");
  e.set("Y", "0");
  e.set("VISIBLE", "YES");
}

int system_set_menu(lua_State* L) {
  host(L).set_menu(L);
  return 0;
}

// ifs.system.set_parent_wnd(dialog): the dialog becomes the main window's
// modal child; without one the main window is enabled again.
int system_set_parent_wnd(lua_State* L) {
  LuaMain& h = host(L);
  if (lua_isnoneornil(L, 1)) {
    call_window(h, [](ShellInterface& s) { s.enable_main_window(true); });
    return 0;
  }
  const std::shared_ptr<Element> dialog = platform::iup::check_element(L, 1);
  void* parent = nullptr;
  if (call_window(h, [&](ShellInterface& s) {
        s.enable_main_window(false);
        parent = s.main_window();
      }))
    dialog->set("NATIVEPARENT", handle_text(parent));
  return 0;
}

// ifs.system.start([path]): true when a run started. Off the window's thread
// the start is posted, and nothing is returned.
int system_start(lua_State* L) {
  LuaMain& h = host(L);
  std::optional<std::string> path;
  if (const int t = lua_type(L, 1); t == LUA_TSTRING || t == LUA_TNUMBER) path = lua_tostring(L, 1);
  if (!h.shell()) return 0;
  if (h.on_window_thread()) {
    if (!h.shell()->start_render(path ? &*path : nullptr)) return 0;
    lua_pushboolean(L, 1);
    return 1;
  }
  if (h.render().run_active()) return 0;
  post_window(h, [path](ShellInterface& s) { s.start_render(path ? &*path : nullptr); });
  return 0;
}

// ifs.system.stop(): the main frame's Stop. Its stop dialog waits for the
// run to end, so off the window's thread (the script thread above all, whose
// run it would wait for) the stop is requested and Stop is posted.
int system_stop(lua_State* L) {
  LuaMain& h = host(L);
  if (h.on_window_thread()) {
    h.shell()->stop_render();
    return 0;
  }
  if (h.render().run_active()) h.render().request_stop();
  post_window(h, [](ShellInterface& s) { s.stop_render(); });
  return 0;
}

// ifs.system.get_iup_image(index, size): image index of the icon strip.
int system_get_iup_image(lua_State* L) {
  const lua_Integer index = luaL_checkinteger(L, 1);
  const lua_Integer size = luaL_checkinteger(L, 2);
  lua_settop(L, 0);
  const IconStrip& strip = host(L).icon_strip();
  if (size != 16 || strip.size() != 16 || index < 0 || index >= strip.count()) return 0;
  const auto pixels = strip.image(static_cast<int>(index));
  platform::iup::ImageData data;
  data.width = data.height = strip.size();
  data.bytes_per_pixel = strip.bytes_per_pixel();
  data.pixels.assign(pixels.begin(), pixels.end());
  platform::iup::push_image(L, std::move(data));
  return 1;
}

int ui_get_layout(lua_State* L) {
  std::vector<LayoutEntry> entries;
  if (!call_window(host(L), [&](ShellInterface& s) { entries = s.layout(); })) {
    lua_pushnil(L);
    return 1;
  }
  const std::string text = format_layout_text(entries);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int32_t to_int32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(std::trunc(x));
}

// Reads the entry table on top; the first field of the wrong type ends the
// reading of the whole list (false). The entry keeps what was read.
bool read_layout_entry(lua_State* L, LayoutEntry& entry, bool& titled) {
  const int t = lua_gettop(L);
  lua_rawgeti(L, t, 1);
  const int tt = lua_type(L, -1);
  if (tt != LUA_TSTRING && tt != LUA_TNUMBER) return false;
  size_t n;
  const char* title = lua_tolstring(L, -1, &n);
  entry.title.assign(title, n);
  titled = true;
  int32_t* rect[] = {&entry.left, &entry.top, &entry.right, &entry.bottom};
  for (int k = 0; k < 4; ++k) {
    lua_rawgeti(L, t, 2 + k);
    if (!is_numeric(L, -1)) return false;
    *rect[k] = to_int32(lua_tonumber(L, -1));
  }
  bool* flags[] = {&entry.visible, &entry.docked, &entry.tabbed};
  for (int k = 0; k < 3; ++k) {
    lua_rawgeti(L, t, 6 + k);
    if (!is_numeric(L, -1)) return false;
    *flags[k] = lua_tonumber(L, -1) == 1;
  }
  return true;
}

// ifs.ui.set_layout(entries or nil)
int ui_set_layout(lua_State* L) {
  if (lua_gettop(L) != 1) return arg_count_error(L, 1);
  std::optional<std::vector<LayoutEntry>> entries;
  if (!lua_isnil(L, 1)) {
    if (!lua_istable(L, 1)) return luaL_typerror(L, 1, "table");
    entries.emplace();
    const int n = static_cast<int>(lua_objlen(L, 1));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, 1, i);
      if (!lua_istable(L, -1))
        return value_type_error(L, -1, "table");
      LayoutEntry entry;
      bool titled = false;
      const bool whole = read_layout_entry(L, entry, titled);
      lua_settop(L, 1);
      // An entry without a title would end the list the window gets anyway.
      if (titled) entries->push_back(std::move(entry));
      if (!whole) break;
    }
  }
  LuaMain& h = host(L);
  ShellInterface* shell = h.shell();
  if (!shell) return 0;
  shell->set_design_resize_held(true);
  call_window(h, [&](ShellInterface& s) { s.apply_layout(std::move(entries)); });
  // The layout may have resized the design view while it held back.
  if (const std::shared_ptr<Element> e = shell->design_view_element()) {
    int w = 0, hgt = 0;
    shell->design_view_size(w, hgt);
    apply_raster_size(e, w, hgt);
  }
  shell->set_design_resize_held(false);
  return 0;
}

// ifs.iup([dialog [, mode]]): hosts a script's dialog in a pane ("p"), the
// design view ("v") or the main window (anything else).
int iup_host(lua_State* L) {
  LuaMain& h = host(L);
  const int n = lua_gettop(L);
  if (n == 0) {
    call_window(h, [](ShellInterface& s) { s.forget_pane_dialogs(); });
    return 0;
  }
  if (n > 2) return arg_count_error(L, 1, 2);
  const std::shared_ptr<Element> dialog = platform::iup::check_element(L, 1);
  char mode = 0;
  if (const int t = lua_type(L, 2); t == LUA_TSTRING || t == LUA_TNUMBER) mode = lua_tostring(L, 2)[0];
  switch (mode) {
    case 'p': {
      const std::string title = dialog->get("TITLE");
      call_window(h, [&](ShellInterface& s) {
        ScriptPane* pane = s.create_script_pane(title, 200, 200);
        if (!pane) return;
        int w = 0, hgt = 0;
        pane->client_size(w, hgt);
        dialog->set("NATIVEPARENT", handle_text(pane->native_window()));
        dialog->set("CONTROL", "YES");
        dialog->set("RASTERSIZE", platform::iup::format_size(w, hgt));
        show_at_origin(*dialog);
        pane->host(dialog);
      });
      break;
    }
    case 'v':
      call_window(h, [&](ShellInterface& s) {
        dialog->set("NATIVEPARENT", handle_text(s.design_view_window()));
        dialog->set("CONTROL", "YES");
        show_at_origin(*dialog);
        s.host_in_design_view(dialog);
      });
      break;
    default:
      call_window(h, [&](ShellInterface& s) { dialog->set("NATIVEPARENT", handle_text(s.main_window())); });
  }
  return 0;
}

const luaL_Reg kSystem[] = {
    {"set_menu", guarded<system_set_menu>},
    {"set_parent_wnd", guarded<system_set_parent_wnd>},
    {"start", guarded<system_start>},
    {"stop", guarded<system_stop>},
    {"get_iup_image", guarded<system_get_iup_image>},
    {nullptr, nullptr},
};

const luaL_Reg kUi[] = {
    {"get_layout", guarded<ui_get_layout>},
    {"set_layout", guarded<ui_set_layout>},
    {nullptr, nullptr},
};

// Lua's own escapes, so the text reads back as the same bytes.
void append_quoted(std::string& out, const std::string& s) {
  out += '\'';
  for (const unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 32 || c == 127) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03u", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '\'';
}

}  // namespace

void open_editor_class(lua_State* L);

bool apply_raster_size(const std::shared_ptr<Element>& element, int width, int height) {
  int w = -1, h = -1;
  platform::iup::parse_size(element->get("RASTERSIZE"), w, h);
  if (w == width && h == height) return false;
  element->set("RASTERSIZE", platform::iup::format_size(width, height));
  platform::iup::refresh(element);
  return true;
}

bool LuaMain::on_window_thread() const {
  ShellInterface* s = shell();
  return s && platform::MessageQueue::current() == &s->window_queue();
}

std::string format_layout_text(const std::vector<LayoutEntry>& entries) {
  std::string text;
  for (const LayoutEntry& e : entries) {
    text += '{';
    append_quoted(text, e.title);
    char buf[96];
    std::snprintf(buf, sizeof buf, ",%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 ",%d,%d,%d,},\n",
                  e.left, e.top, e.right, e.bottom, e.visible ? 1 : 0, e.docked ? 1 : 0,
                  e.tabbed ? 1 : 0);
    text += buf;
  }
  return text;
}

// Expects the ifs table with its system table on top; leaves it there.
void LuaMain::register_app_api() {
  lua_State* L = L_;
  lua_getfield(L, -1, "system");
  luaL_register(L, nullptr, kSystem);
  lua_pop(L, 1);
  lua_newtable(L);
  luaL_register(L, nullptr, kUi);
  lua_setfield(L, -2, "ui");
  lua_pushcfunction(L, guarded<iup_host>);
  lua_setfield(L, -2, "iup");
  open_editor_class(L);
  lua_setfield(L, -2, "editor");
}

}  // namespace olm
