// What the Lua host needs of the window: Run and Stop, the main window, the
// design view, script panes, the pane layout and the source editor.
//
// The window (shell/) implements it and attaches itself with
// LuaMain::set_shell; tests attach a fake. Without a shell the application
// API does nothing, or gives what it gives when there is no window.
//
// Every function but the design view's size, hosted element and resize-held
// flag is called on the window's thread: the host sends calls made on other
// threads to window_queue() and waits for them, except Run and Stop, which it
// posts (Stop waits for the run, so the script thread must never wait for
// Stop).
#ifndef OLM_HOST_SHELL_INTERFACE_H
#define OLM_HOST_SHELL_INTERFACE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olm {

namespace platform {
class MessageQueue;
namespace iup {
class Element;
}
}  // namespace platform

// One pane of the layout that ifs.ui.get_layout reports and ifs.ui.set_layout
// applies: the title, the rectangle relative to the free area, and the flags.
struct LayoutEntry {
  std::string title;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool visible = false;
  bool docked = false;
  bool tabbed = false;
};

// A dockable pane that the window made for a script's dialog; it lives until
// the end of the run.
class ScriptPane {
 public:
  virtual ~ScriptPane() = default;
  virtual void* native_window() = 0;
  virtual void client_size(int& width, int& height) = 0;
  // The pane shows the dialog and sizes it with its own size from now on.
  virtual void host(std::shared_ptr<platform::iup::Element> dialog) = 0;
};

class ShellInterface {
 public:
  virtual ~ShellInterface() = default;

  // The queue that the window's thread dispatches.
  virtual platform::MessageQueue& window_queue() = 0;

  // The main frame's Run with a run path (none: the stored one); true when a
  // run started. Stop runs the stop dialog until the run has ended, serving
  // window_queue() meanwhile: the script thread may be waiting in a send.
  virtual bool start_render(const std::string* run_path) = 0;
  virtual void stop_render() = 0;

  // The main window: its native handle; disabled while a script's modal
  // dialog is its child, enabled and brought to the front again after.
  virtual void* main_window() = 0;
  virtual void enable_main_window(bool enable) = 0;

  // The design view: its native handle, and the element it shows from now
  // on (it runs its resize handling once).
  virtual void* design_view_window() = 0;
  virtual void host_in_design_view(std::shared_ptr<platform::iup::Element> dialog) = 0;
  // Any thread: the element the design view shows (or none), its client size
  // as last measured, and the flag that keeps the view from resizing the
  // element while a layout is applied.
  virtual std::shared_ptr<platform::iup::Element> design_view_element() = 0;
  virtual void design_view_size(int& width, int& height) = 0;
  virtual void set_design_resize_held(bool held) = 0;

  // Script panes: a new one (or none when it cannot be made); every pane
  // forgets the dialog it shows.
  virtual ScriptPane* create_script_pane(const std::string& title, int width, int height) = 0;
  virtual void forget_pane_dialogs() = 0;

  // The pane layout: the free area first (title "Window"), then one entry per
  // script pane. Applying takes the entries over (none: apply the stored ones).
  virtual std::vector<LayoutEntry> layout() = 0;
  virtual void apply_layout(std::optional<std::vector<LayoutEntry>> entries) = 0;

  // The source editor.
  virtual void editor_clear_all() = 0;
  virtual void editor_append_text(const std::string& text) = 0;
};

// The layout as Lua text: one table constructor and a comma per entry, so
// that the text in braces is a table ifs.ui.set_layout takes back. Titles are
// quoted and escaped, so a pane title cannot turn the text into code.
std::string format_layout_text(const std::vector<LayoutEntry>& entries);

// Gives an element the design view's size: RASTERSIZE and a refresh (which
// calls its resize_cb), only when the size differs. The view's resize job
// runs it on the script thread, and ifs.ui.set_layout after a layout. True
// when the size changed.
bool apply_raster_size(const std::shared_ptr<platform::iup::Element>& element, int width, int height);

}  // namespace olm

#endif
