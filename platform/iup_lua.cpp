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
//   iup.val{"VERTICAL"; ...}, iup.list{"item 1", "item 2"; ...}
//       for these two the array items are the orientation and the items
//   iup.Show(h), iup.ShowXY(h, x, y), iup.Hide(h), iup.Refresh(h),
//   iup.Popup(h)       shows h and runs the loop until h is hidden (its
//                      close box, iup.Hide) or the loop quits (iup.ExitLoop,
//                      a callback's iup.CLOSE, Stop)
//   iup.Append(parent, child), iup.Destroy(h), iup.GetClassName(h)
//   iup.Redraw(h), iup.Update(h)      calls the element's action callback
//   iup.ImageRGBA(w, h, pixels), iup.ImageRGB(w, h, pixels)
//       pixels: a string of bytes or a table of numbers, rows top first
//   iup.GLMakeCurrent(canvas), iup.GLSwapBuffers(canvas)
//   iup.MainLoop(), iup.LoopStep(), iup.LoopStepWait(), iup.ExitLoop()
//   iup.isshift(status), iup.iscontrol, iup.isbutton1..3, iup.isdouble,
//   iup.isalt: the flags of a mouse callback's status text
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
constexpr int kError = 1;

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
    e->set_has_callback(cb, t == LUA_TFUNCTION);
  }
  lua_pop(L, 1);
  if (t == LUA_TNIL)
    write_attribute(*e, name, "");
  else if (std::shared_ptr<Element> other = to_element(L, value))
    e->set_handle(name, std::move(other));
  else if (t != LUA_TFUNCTION)
    write_attribute(*e, name, value_text(L, value, value));
}

int handle_index(lua_State* L) {
  const std::shared_ptr<Element> e = check_element(L, 1);
  // Numbers name a list's items: l[2] is l["2"].
  if (lua_type(L, 2) != LUA_TSTRING && lua_type(L, 2) != LUA_TNUMBER) return 0;
  lua_getfenv(L, 1);
  lua_getfield(L, -1, lower(lua_tostring(L, 2)).c_str());
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 2);
  if (std::shared_ptr<Element> other = e->get_handle(lua_tostring(L, 2))) {
    push_element(L, other);
    return 1;
  }
  std::string v;
  if (!read_attribute(*e, lua_tostring(L, 2), v)) return 0;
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
    lua_pushfstring(L, "IUP(%s): %p", h->element->kind_name(), static_cast<void*>(h->element.get()));
  else
    lua_pushliteral(L, "IUP(destroyed)");
  return 1;
}

int handle_gc(lua_State* L) {
  if (Handle* h = handle_at(L, 1)) h->~Handle();
  return 0;
}

std::shared_ptr<Element> new_element(lua_State* L, element_kind kind) {
  auto e = std::make_shared<Element>(kind, MessageQueue::current(), L);
  push_element(L, e);
  return e;
}

// iup.<kind>{children...; attributes and callbacks}
int construct(lua_State* L) {
  const element_kind kind = static_cast<element_kind>(lua_tointeger(L, lua_upvalueindex(1)));
  const bool has_table = lua_istable(L, 1);
  if (!has_table && !lua_isnoneornil(L, 1)) luaL_typerror(L, 1, "table");
  // Children are checked before the element exists.
  std::vector<std::shared_ptr<Element>> children;
  std::vector<std::string> texts;  // a val's orientation, a list's items
  const bool takes_texts = element_kind_takes_texts(kind);
  if (has_table) {
    const int n = static_cast<int>(lua_objlen(L, 1));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, 1, i);
      const int t = lua_type(L, -1);
      if (takes_texts && (t == LUA_TSTRING || t == LUA_TNUMBER)) {
        texts.push_back(value_text(L, -1, 1));
      } else {
        std::shared_ptr<Element> c = to_element(L, -1);
        if (!c) luaL_argerror(L, 1, lua_pushfstring(L, "item %d is no iup handle", i));
        children.push_back(std::move(c));
      }
      lua_pop(L, 1);
    }
  }
  const std::shared_ptr<Element> e = new_element(L, kind);
  const int self = lua_gettop(L);
  for (const auto& c : children) e->append(c);
  if (kind == element_kind::val && !texts.empty()) e->set("ORIENTATION", texts[0]);
  if (kind == element_kind::list)
    for (size_t i = 0; i < texts.size(); ++i) e->set(std::to_string(i + 1), texts[i]);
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
  std::string v;
  if (!read_attribute(*e, name, v)) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushlstring(L, v.data(), v.size());
  return 1;
}

std::mutex g_presenter_mutex;
DialogPresenter g_presenter;  // under g_presenter_mutex

// Tells the window of a dialog that it shows on its own.
void present(const std::shared_ptr<Element>& e) {
  if (e->kind() != element_kind::dialog || e->get("CONTROL") == "YES") return;
  std::lock_guard<std::mutex> lock(g_presenter_mutex);
  if (g_presenter) g_presenter(e);
}

std::mutex g_loops_mutex;
std::map<MessageQueue*, ModalLoop> g_loops;  // under g_loops_mutex

ModalLoop modal_loop(MessageQueue* queue) {
  std::lock_guard<std::mutex> lock(g_loops_mutex);
  auto it = g_loops.find(queue);
  return it == g_loops.end() ? nullptr : it->second;
}

void set_visible(const std::shared_ptr<Element>& e, bool visible) {
  e->set("VISIBLE", visible ? "YES" : "NO");
  present(e);
}

// Position arguments of ShowXY and Popup; omitted ones keep the dialog
// where it is (iup.CURRENT).
void take_position(lua_State* L, Element& e) {
  if (lua_gettop(L) >= 2 && !lua_isnil(L, 2)) e.set("X", std::to_string(luaL_checkinteger(L, 2)));
  if (lua_gettop(L) >= 3 && !lua_isnil(L, 3)) e.set("Y", std::to_string(luaL_checkinteger(L, 3)));
}

int show_xy(lua_State* L) {
  const std::shared_ptr<Element> e = check_element(L, 1);
  take_position(L, *e);
  set_visible(e, true);
  lua_pushinteger(L, kNoError);
  return 1;
}

// A modal dialog: shown, then the calling thread's loop runs until the
// dialog is hidden (its close box, iup.Hide) or the loop quits (iup.ExitLoop,
// a callback returning iup.CLOSE, or Stop's quit). Without a queue there is
// no loop to run, and the dialog is hidden again at once.
int popup(lua_State* L) {
  const std::shared_ptr<Element> e = check_element(L, 1);
  if (e->get("MODAL") == "YES") {  // already up: only moves
    take_position(L, *e);
    lua_pushinteger(L, kNoError);
    return 1;
  }
  take_position(L, *e);
  e->set("MODAL", "YES");
  set_visible(e, true);
  if (MessageQueue* q = MessageQueue::current()) {
    if (const ModalLoop loop = modal_loop(q)) {
      loop([&] { return e->get("VISIBLE") != "YES"; });
    } else {
      while (e->get("VISIBLE") == "YES")
        if (q->step(true) == MessageQueue::Step::quit) break;
    }
  }
  e->set("MODAL", "NO");
  set_visible(e, false);
  lua_pushinteger(L, kNoError);
  return 1;
}

int hide(lua_State* L) {
  set_visible(check_element(L, 1), false);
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
  if (e->get("VISIBLE") == "YES") set_visible(e, false);
  e->detach();
  destroy_tree(L, e);
  return 0;
}

int get_class_name(lua_State* L) {
  lua_pushstring(L, check_element(L, 1)->kind_name());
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
  if (e->kind() != element_kind::glcanvas) luaL_argerror(L, 1, "GL canvas expected");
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

// The status text of mouse callbacks: one slot per flag, a space when off.
template <int Slot, char Flag>
int status_flag(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  lua_pushboolean(L, n > size_t(Slot) && s[Slot] == Flag);
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"isshift", status_flag<0, 'S'>},
    {"iscontrol", status_flag<1, 'C'>},
    {"isbutton1", status_flag<2, '1'>},
    {"isbutton2", status_flag<3, '2'>},
    {"isbutton3", status_flag<4, '3'>},
    {"isdouble", status_flag<5, 'D'>},
    {"isalt", status_flag<6, 'A'>},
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

std::mutex g_error_mutex;
std::function<void(const std::string&)> g_error_handler;  // under g_error_mutex

void report_error(lua_State* L, const std::string& text) {
  {
    // Called under the mutex, so a handler removed is never called after.
    std::lock_guard<std::mutex> lock(g_error_mutex);
    if (g_error_handler) {
      g_error_handler(text);
      return;
    }
  }
  // Through the program's print, which writes to the console.
  lua_getglobal(L, "print");
  if (lua_isfunction(L, -1)) {
    lua_pushfstring(L, "%s\n", text.c_str());
    lua_pcall(L, 1, 0, 0);
  } else {
    lua_pop(L, 1);
  }
}

// On the owner's thread, with its state: the callback's result, iup.DEFAULT
// when it has none, returns no number or fails.
int run_callback(lua_State* L, const std::shared_ptr<Element>& e, const std::string& name,
                 const std::vector<Arg>& args) {
  const int top = lua_gettop(L);
  push_existing(L, e.get());
  if (!handle_at(L, -1)) {
    lua_settop(L, top);
    return kDefault;
  }
  const int self = lua_gettop(L);
  lua_getfenv(L, self);
  lua_getfield(L, -1, name.c_str());
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return kDefault;
  }
  lua_pushvalue(L, self);
  for (const Arg& a : args) {
    if (const double* d = std::get_if<double>(&a))
      lua_pushnumber(L, *d);
    else
      lua_pushlstring(L, std::get<std::string>(a).data(), std::get<std::string>(a).size());
  }
  int result = kDefault;
  if (lua_pcall(L, static_cast<int>(args.size()) + 1, 1, 0) != 0) {
    const std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error in callback";
    lua_settop(L, top);
    report_error(L, text);
  } else if (lua_isnumber(L, -1)) {
    result = static_cast<int>(lua_tointeger(L, -1));
    if (result == kClose)
      if (MessageQueue* q = MessageQueue::current()) q->quit();
  }
  lua_settop(L, top);
  return result;
}

// Runs f on the element's thread: at once there, else posted to its queue.
// Dropped while its queue's gate is closed.
template <class F>
void on_owner_thread(const std::shared_ptr<Element>& element, F f) {
  MessageQueue* owner = element->owner();
  if (!gate_open(owner)) return;
  if (element->owner_thread() == std::this_thread::get_id()) {
    f();
  } else if (owner) {
    owner->post(make_job([element, f = std::move(f)] {
      if (gate_open(element->owner())) f();
    }));
  }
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
  const std::shared_ptr<Element> e = new_element(L, element_kind::image);
  e->set("WIDTH", std::to_string(data.width));
  e->set("HEIGHT", std::to_string(data.height));
  e->set("BPP", std::to_string(data.bytes_per_pixel * 8));
  e->set_image(std::move(data));
  return e;
}

void call_callback(const std::shared_ptr<Element>& element, std::string name,
                   std::vector<Arg> args) {
  if (!element) return;
  on_owner_thread(element, [element, name = std::move(name), args = std::move(args)] {
    run_callback(element->owner_state(), element, name, args);
  });
}

void request_close(const std::shared_ptr<Element>& dialog) {
  if (!dialog) return;
  if (!gate_open(dialog->owner())) {
    // No scene code runs now (between runs): the box simply closes.
    set_visible(dialog, false);
    return;
  }
  on_owner_thread(dialog, [dialog] {
    if (run_callback(dialog->owner_state(), dialog, "close_cb", {}) != kIgnore)
      set_visible(dialog, false);
  });
}

void set_dialog_presenter(DialogPresenter presenter) {
  std::lock_guard<std::mutex> lock(g_presenter_mutex);
  g_presenter = std::move(presenter);
}

void set_modal_loop(MessageQueue* queue, ModalLoop loop) {
  std::lock_guard<std::mutex> lock(g_loops_mutex);
  if (loop)
    g_loops[queue] = std::move(loop);
  else
    g_loops.erase(queue);
}

void set_callback_error_handler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(g_error_mutex);
  g_error_handler = std::move(handler);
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
  for (int k = 0; k < static_cast<int>(element_kind::count); ++k) {
    const element_kind kind = static_cast<element_kind>(k);
    if (!element_kind_constructed(kind)) continue;
    lua_pushinteger(L, k);
    lua_pushcclosure(L, guarded<construct>, 1);
    lua_setfield(L, -2, element_kind_name(kind));
  }
  const struct {
    const char* name;
    int value;
  } constants[] = {{"NOERROR", kNoError}, {"IGNORE", kIgnore},     {"DEFAULT", kDefault},
                   {"CLOSE", kClose},     {"CONTINUE", kContinue}, {"ERROR", kError},
                   {"INVALID", kIgnore},  {"CENTER", 65535},       {"LEFT", 65534},
                   {"TOP", 65534},        {"RIGHT", 65533},        {"BOTTOM", 65533},
                   {"MOUSEPOS", 65532},   {"CURRENT", 65531},      {"CENTERPARENT", 65530},
                   {"BUTTON1", '1'},      {"BUTTON2", '2'},        {"BUTTON3", '3'}};
  for (const auto& c : constants) {
    lua_pushinteger(L, c.value);
    lua_setfield(L, -2, c.name);
  }
  return 1;
}

}  // namespace olm::platform
