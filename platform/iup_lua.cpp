// The iup module: elements, attributes, callbacks, images, GL canvases and
// the message loop of the thread that runs the script.
//
//   iup.dialog{child; title = ..., ...}, iup.vbox{...}, iup.hbox{...},
//   iup.label{...}, iup.button{...}, iup.text{...}, iup.toggle{...},
//   iup.val{...}, iup.list{...}, iup.canvas{...}, iup.glcanvas{...}
//       array items are the children; string keys are attributes, or
//       callbacks when the value is a function
//   h.title = "x", h.title, h.action = function(self, ...) end
//   iup.SetAttribute(h, name, value), iup.GetAttribute(h, name)
//   iup.Show(h), iup.ShowXY(h, x, y), iup.Hide(h), iup.Refresh(h),
//   iup.Popup(h)       shows h and runs the loop until it quits (iup.Close)
//   iup.Append(parent, child), iup.Destroy(h), iup.GetClassName(h)
//   iup.Redraw(h), iup.Update(h)      calls the element's action callback
//   iup.ImageRGBA(w, h, pixels), iup.ImageRGB(w, h, pixels)
//       pixels: a string of bytes or a table of numbers, rows top first
//   iup.GLMakeCurrent(canvas), iup.GLSwapBuffers(canvas)
//   iup.MainLoop(), iup.LoopStep(), iup.LoopStepWait(), iup.ExitLoop()
//
// Elements live until iup.Destroy, as in the toolkit: the module keeps every
// handle in a registry table. Callbacks live in the handle's environment
// table, so they go with it. Scenes keep a loop running (iup.MainLoop, or
// LoopStep in their own loop) so that the jobs sent to the script thread
// (image updates, queued calls, callbacks, the quit of Stop) are dispatched.
#include "platform/iup_lua.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "platform/lua_modules.h"
#include "platform/message_queue.h"

namespace olm::platform {
namespace iup {
namespace {

constexpr int kNoError = 0;
constexpr int kIgnore = -1;
constexpr int kDefault = -2;
constexpr int kClose = -3;
constexpr int kContinue = -4;

const char* const kHandleMeta = "olm.iup.handle";
const char* const kHandles = "olm.iup.handles";  // light userdata -> handle

struct Handle {
  std::shared_ptr<Element> element;  // null once destroyed
};

Handle* handle_at(lua_State* L, int index) {
  auto* h = static_cast<Handle*>(lua_touserdata(L, index));
  if (!h || !lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kHandleMeta);
  const bool ok = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return ok ? h : nullptr;
}

void push_handles(lua_State* L) { lua_getfield(L, LUA_REGISTRYINDEX, kHandles); }

// Pushes the handle of an element that has one, or nil.
void push_existing(lua_State* L, const Element* e) {
  push_handles(L);
  lua_pushlightuserdata(L, const_cast<Element*>(e));
  lua_rawget(L, -2);
  lua_remove(L, -2);
}

std::string lower(const char* s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Attribute text of a Lua value: strings and numbers.
std::string value_text(lua_State* L, int index, int arg) {
  const int t = lua_type(L, index);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) luaL_typerror(L, arg, "string");
  size_t n;
  const char* s = lua_tolstring(L, index, &n);
  return std::string(s, n);
}

// Sets key = value of a handle at index: functions are callbacks, nil
// removes the attribute and the callback, handles are kept by name (a
// button's image), anything else is an attribute.
void set_field(lua_State* L, int handle, int key, int value) {
  const std::shared_ptr<Element> e = check_element(L, handle);
  const char* name = luaL_checkstring(L, key);
  const std::string cb = lower(name);
  const int t = lua_type(L, value);
  lua_getfenv(L, handle);
  if (t == LUA_TFUNCTION || t == LUA_TNIL) {
    lua_pushvalue(L, value);
    lua_setfield(L, -2, cb.c_str());
  }
  lua_pop(L, 1);
  if (t == LUA_TNIL)
    e->set(name, "");
  else if (std::shared_ptr<Element> other = to_element(L, value))
    e->set_handle(name, std::move(other));
  else if (t != LUA_TFUNCTION)
    e->set(name, value_text(L, value, value));
}

int handle_index(lua_State* L) {
  const std::shared_ptr<Element> e = check_element(L, 1);
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  lua_getfenv(L, 1);
  lua_getfield(L, -1, lower(lua_tostring(L, 2)).c_str());
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 2);
  if (!e->has(lua_tostring(L, 2))) return 0;
  if (std::shared_ptr<Element> other = e->get_handle(lua_tostring(L, 2))) {
    push_element(L, other);
    return 1;
  }
  const std::string v = e->get(lua_tostring(L, 2));
  lua_pushlstring(L, v.data(), v.size());
  return 1;
}

int handle_newindex(lua_State* L) {
  set_field(L, 1, 2, 3);
  return 0;
}

int handle_tostring(lua_State* L) {
  Handle* h = handle_at(L, 1);
  if (h && h->element)
    lua_pushfstring(L, "IUP(%s): %p", h->element->kind().c_str(), static_cast<void*>(h->element.get()));
  else
    lua_pushliteral(L, "IUP(destroyed)");
  return 1;
}

int handle_gc(lua_State* L) {
  if (Handle* h = handle_at(L, 1)) h->~Handle();
  return 0;
}

std::shared_ptr<Element> new_element(lua_State* L, const char* kind) {
  auto e = std::make_shared<Element>(kind, MessageQueue::current(), L);
  push_element(L, e);
  return e;
}

// iup.<kind>{children...; attributes and callbacks}
int construct(lua_State* L) {
  const char* kind = lua_tostring(L, lua_upvalueindex(1));
  const bool has_table = lua_istable(L, 1);
  if (!has_table && !lua_isnoneornil(L, 1)) luaL_typerror(L, 1, "table");
  // Children are checked before the element exists.
  std::vector<std::shared_ptr<Element>> children;
  if (has_table) {
    const int n = static_cast<int>(lua_objlen(L, 1));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, 1, i);
      std::shared_ptr<Element> c = to_element(L, -1);
      if (!c) luaL_argerror(L, 1, lua_pushfstring(L, "item %d is no iup handle", i));
      children.push_back(std::move(c));
      lua_pop(L, 1);
    }
  }
  const std::shared_ptr<Element> e = new_element(L, kind);
  const int self = lua_gettop(L);
  for (const auto& c : children) e->append(c);
  if (has_table) {
    lua_pushnil(L);
    while (lua_next(L, 1)) {
      if (lua_type(L, -2) == LUA_TSTRING) set_field(L, self, lua_gettop(L) - 1, lua_gettop(L));
      lua_pop(L, 1);
    }
  }
  lua_settop(L, self);
  return 1;
}

int set_attribute(lua_State* L) {
  check_element(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 3);
  set_field(L, 1, 2, 3);
  return 0;
}

int get_attribute(lua_State* L) {
  const std::shared_ptr<Element> e = check_element(L, 1);
  const char* name = luaL_checkstring(L, 2);
  if (!e->has(name)) {
    lua_pushnil(L);
    return 1;
  }
  const std::string v = e->get(name);
  lua_pushlstring(L, v.data(), v.size());
  return 1;
}

int show_xy(lua_State* L) {
  const std::shared_ptr<Element> e = check_element(L, 1);
  if (lua_gettop(L) >= 3) {
    e->set("X", std::to_string(luaL_checkinteger(L, 2)));
    e->set("Y", std::to_string(luaL_checkinteger(L, 3)));
  }
  e->set("VISIBLE", "YES");
  lua_pushinteger(L, kNoError);
  return 1;
}

// A modal dialog: shown, then the calling thread's loop runs until it quits
// (iup.ExitLoop, a callback returning iup.CLOSE, or Stop's quit).
int popup(lua_State* L) {
  const std::shared_ptr<Element> e = check_element(L, 1);
  e->set("VISIBLE", "YES");
  if (MessageQueue* q = MessageQueue::current()) q->run();
  e->set("VISIBLE", "NO");
  lua_pushinteger(L, kNoError);
  return 1;
}

int hide(lua_State* L) {
  check_element(L, 1)->set("VISIBLE", "NO");
  lua_pushinteger(L, kNoError);
  return 1;
}

int refresh_element(lua_State* L) {
  refresh(check_element(L, 1));
  return 0;
}

int append(lua_State* L) {
  const std::shared_ptr<Element> parent = check_element(L, 1);
  const std::shared_ptr<Element> child = check_element(L, 2);
  parent->append(child);
  lua_pushvalue(L, 1);
  return 1;
}

void destroy_tree(lua_State* L, const std::shared_ptr<Element>& e) {
  for (const auto& c : e->children()) destroy_tree(L, c);
  push_existing(L, e.get());
  if (Handle* h = handle_at(L, -1)) {
    lua_newtable(L);
    lua_setfenv(L, -2);  // the callbacks go
    h->element.reset();
  }
  lua_pop(L, 1);
  push_handles(L);
  lua_pushlightuserdata(L, e.get());
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

int destroy(lua_State* L) {
  const std::shared_ptr<Element> e = check_element(L, 1);
  e->detach();
  destroy_tree(L, e);
  return 0;
}

int get_class_name(lua_State* L) {
  lua_pushstring(L, check_element(L, 1)->kind().c_str());
  return 1;
}

// Runs the action callback now when this is the element's thread.
int redraw(lua_State* L) {
  call_callback(check_element(L, 1), "action", {0.0, 0.0});
  return 0;
}

int image(lua_State* L, int bytes_per_pixel) {
  const lua_Integer w = luaL_checkinteger(L, 1);
  const lua_Integer h = luaL_checkinteger(L, 2);
  if (w < 1 || h < 1 || w > 4096 || h > 4096) return luaL_error(L, "invalid image size");
  ImageData d;
  d.width = static_cast<int>(w);
  d.height = static_cast<int>(h);
  d.bytes_per_pixel = bytes_per_pixel;
  const size_t n = size_t(w) * size_t(h) * size_t(bytes_per_pixel);
  if (lua_type(L, 3) == LUA_TSTRING) {
    size_t len;
    const char* s = lua_tolstring(L, 3, &len);
    if (len != n) return luaL_argerror(L, 3, "wrong number of bytes");
    d.pixels.assign(s, s + len);
  } else {
    luaL_checktype(L, 3, LUA_TTABLE);
    if (lua_objlen(L, 3) != n) return luaL_argerror(L, 3, "wrong number of bytes");
    d.pixels.resize(n);
    for (size_t i = 0; i < n; ++i) {
      lua_rawgeti(L, 3, static_cast<int>(i + 1));
      const lua_Number v = lua_tonumber(L, -1);
      d.pixels[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      lua_pop(L, 1);
    }
  }
  push_image(L, std::move(d));
  return 1;
}

int image_rgba(lua_State* L) { return image(L, 4); }
int image_rgb(lua_State* L) { return image(L, 3); }

std::shared_ptr<Element> check_canvas(lua_State* L) {
  std::shared_ptr<Element> e = check_element(L, 1);
  if (e->kind() != "glcanvas") luaL_argerror(L, 1, "GL canvas expected");
  if (e->owner_thread() != std::this_thread::get_id())
    luaL_argerror(L, 1, "the canvas draws on the thread that made it");
  return e;
}

int gl_make_current(lua_State* L) {
  const std::shared_ptr<Element> e = check_canvas(L);
  std::string error;
  if (!e->gl_make_current(error)) return luaL_error(L, "no OpenGL context: %s", error.c_str());
  return 0;
}

int gl_swap_buffers(lua_State* L) {
  check_canvas(L)->gl_swap_buffers();
  return 0;
}

int main_loop(lua_State* L) {
  if (MessageQueue* q = MessageQueue::current()) q->run();
  lua_pushinteger(L, kNoError);
  return 1;
}

int loop_step(lua_State* L, bool wait) {
  MessageQueue* q = MessageQueue::current();
  const bool quit = q && q->step(wait) == MessageQueue::Step::quit;
  lua_pushinteger(L, quit || !q ? kClose : kDefault);
  return 1;
}

int loop_step_nowait(lua_State* L) { return loop_step(L, false); }
int loop_step_wait(lua_State* L) { return loop_step(L, true); }

int exit_loop(lua_State* L) {
  if (MessageQueue* q = MessageQueue::current()) q->quit();
  return 0;
}

const luaL_Reg kFunctions[] = {
    {"SetAttribute", guarded<set_attribute>},
    {"StoreAttribute", guarded<set_attribute>},
    {"GetAttribute", guarded<get_attribute>},
    {"Show", guarded<show_xy>},
    {"ShowXY", guarded<show_xy>},
    {"Hide", guarded<hide>},
    {"Popup", guarded<popup>},
    {"Refresh", guarded<refresh_element>},
    {"Append", guarded<append>},
    {"Destroy", guarded<destroy>},
    {"GetClassName", guarded<get_class_name>},
    {"Redraw", guarded<redraw>},
    {"Update", guarded<redraw>},
    {"ImageRGBA", guarded<image_rgba>},
    {"ImageRGB", guarded<image_rgb>},
    {"GLMakeCurrent", guarded<gl_make_current>},
    {"GLSwapBuffers", guarded<gl_swap_buffers>},
    {"MainLoop", main_loop},
    {"LoopStep", loop_step_nowait},
    {"LoopStepWait", loop_step_wait},
    {"ExitLoop", exit_loop},
    {"Close", exit_loop},
    {nullptr, nullptr},
};

const char* const kKinds[] = {"dialog", "vbox",   "hbox", "label",  "button",  "text",
                              "toggle", "val",    "list", "canvas", "glcanvas"};

std::mutex g_gates_mutex;
std::map<MessageQueue*, std::function<bool()>> g_gates;

bool gate_open(MessageQueue* queue) {
  if (!queue) return true;
  std::function<bool()> gate;
  {
    std::lock_guard<std::mutex> lock(g_gates_mutex);
    auto it = g_gates.find(queue);
    if (it == g_gates.end()) return true;
    gate = it->second;
  }
  return gate();
}

// On the owner's thread, with its state.
void run_callback(lua_State* L, const std::shared_ptr<Element>& e, const std::string& name,
                  const std::vector<Arg>& args) {
  const int top = lua_gettop(L);
  push_existing(L, e.get());
  if (!handle_at(L, -1)) {
    lua_settop(L, top);
    return;
  }
  const int self = lua_gettop(L);
  lua_getfenv(L, self);
  lua_getfield(L, -1, name.c_str());
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return;
  }
  lua_pushvalue(L, self);
  for (const Arg& a : args) {
    if (const double* d = std::get_if<double>(&a))
      lua_pushnumber(L, *d);
    else
      lua_pushlstring(L, std::get<std::string>(a).data(), std::get<std::string>(a).size());
  }
  if (lua_pcall(L, static_cast<int>(args.size()) + 1, 1, 0) != 0) {
    // Reported through the program's print, which writes to the console.
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error in callback";
    lua_getglobal(L, "print");
    if (lua_isfunction(L, -1)) {
      lua_pushfstring(L, "%s\n", text.c_str());
      lua_pcall(L, 1, 0, 0);
    }
  } else if (lua_isnumber(L, -1) && lua_tointeger(L, -1) == kClose) {
    if (MessageQueue* q = MessageQueue::current()) q->quit();
  }
  lua_settop(L, top);
}

}  // namespace

std::shared_ptr<Element> to_element(lua_State* L, int index) {
  Handle* h = handle_at(L, index);
  return h ? h->element : nullptr;
}

std::shared_ptr<Element> check_element(lua_State* L, int arg) {
  std::shared_ptr<Element> e = to_element(L, arg);
  if (!e) luaL_typerror(L, arg, "iuphandle");
  return e;
}

void push_element(lua_State* L, const std::shared_ptr<Element>& element) {
  push_existing(L, element.get());
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  void* mem = lua_newuserdata(L, sizeof(Handle));
  new (mem) Handle{element};
  luaL_getmetatable(L, kHandleMeta);
  lua_setmetatable(L, -2);
  lua_newtable(L);
  lua_setfenv(L, -2);
  push_handles(L);
  lua_pushlightuserdata(L, element.get());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

std::shared_ptr<Element> push_image(lua_State* L, ImageData data) {
  const std::shared_ptr<Element> e = new_element(L, "image");
  e->set("WIDTH", std::to_string(data.width));
  e->set("HEIGHT", std::to_string(data.height));
  e->set("BPP", std::to_string(data.bytes_per_pixel * 8));
  e->set_image(std::move(data));
  return e;
}

void call_callback(const std::shared_ptr<Element>& element, std::string name,
                   std::vector<Arg> args) {
  if (!element) return;
  MessageQueue* owner = element->owner();
  const bool here = element->owner_thread() == std::this_thread::get_id();
  if (!gate_open(owner)) return;
  if (here) {
    run_callback(element->owner_state(), element, name, args);
  } else if (owner) {
    owner->post(make_job([element, name = std::move(name), args = std::move(args)] {
      if (gate_open(element->owner())) run_callback(element->owner_state(), element, name, args);
    }));
  }
}

void refresh(const std::shared_ptr<Element>& element) {
  element->refresh();
  int w, h;
  if (parse_size(element->get("RASTERSIZE"), w, h) && element->take_size(w, h))
    call_callback(element, "resize_cb", {double(w), double(h)});
}

void set_callback_gate(MessageQueue* queue, std::function<bool()> gate) {
  std::lock_guard<std::mutex> lock(g_gates_mutex);
  if (gate)
    g_gates[queue] = std::move(gate);
  else
    g_gates.erase(queue);
}

}  // namespace iup

int luaopen_iup(lua_State* L) {
  using namespace iup;
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kHandles);
  luaL_newmetatable(L, kHandleMeta);
  const luaL_Reg meta[] = {{"__index", guarded<handle_index>},
                           {"__newindex", guarded<handle_newindex>},
                           {"__tostring", handle_tostring},
                           {"__gc", handle_gc},
                           {nullptr, nullptr}};
  luaL_register(L, nullptr, meta);
  lua_pop(L, 1);

  luaL_register(L, "iup", kFunctions);
  for (const char* kind : kKinds) {
    lua_pushstring(L, kind);
    lua_pushcclosure(L, guarded<construct>, 1);
    lua_setfield(L, -2, kind);
  }
  const struct {
    const char* name;
    int value;
  } constants[] = {{"NOERROR", kNoError}, {"IGNORE", kIgnore}, {"DEFAULT", kDefault},
                   {"CLOSE", kClose},     {"CONTINUE", kContinue}};
  for (const auto& c : constants) {
    lua_pushinteger(L, c.value);
    lua_setfield(L, -2, c.name);
  }
  return 1;
}

}  // namespace olm::platform
