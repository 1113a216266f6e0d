// A window for tests: records what the host asks of it, and notes every
// call that arrives off the window's thread (the thread that made it).
#ifndef OLM_TESTS_HOST_FAKE_SHELL_H
#define OLM_TESTS_HOST_FAKE_SHELL_H

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/app/shell_interface.h"
#include "platform/iup_element.h"
#include "platform/message_queue.h"

namespace olm::testing {

// Stands in for the host's window in tests: logged methods append a short text to one list, and
// tests steer results through public fields and callbacks. The shell owns the panes it creates,
// and each pane holds the dialog put into it. One mutex guards the log, the off-thread count and
// the hosted view element. The public fields have no lock, so a test must not change them while
// another thread is using the shell.
class FakePane final : public ScriptPane {
 public:
  FakePane(std::string t, int w, int h) : title(std::move(t)), width(w), height(h) {}
  void* native_window() override { return this; }
  // A 320 by 240 pane reports 300 by 210. Nothing clamps the result, so a pane narrower than 20 or
  // lower than 30 reports a negative size.
  void client_size(int& w, int& h) override {
    w = width - 20;  // the pane's frame takes its part
    h = height - 30;
  }
  void host(std::shared_ptr<platform::iup::Element> d) override { dialog = std::move(d); }

  std::string title;
  int width, height;
  std::shared_ptr<platform::iup::Element> dialog;
};

class FakeShell final : public ShellInterface {
 public:
  explicit FakeShell(platform::MessageQueue& queue) : queue_(queue) {}

  platform::MessageQueue& window_queue() override { return queue_; }

  // A null path is logged as "start -".
  bool start_render(const std::string* path) override {
    record(std::string("start ") + (path ? *path : "-"));
    return start_result;
  }
  void stop_render() override {
    // record() has released the mutex before on_stop runs, so the callback may call calls().
    record("stop");
    if (on_stop) on_stop();
  }
  void* main_window() override { return &main_; }
  void enable_main_window(bool enable) override { record(enable ? "enable" : "disable"); }
  void* design_view_window() override { return &view_; }
  void host_in_design_view(std::shared_ptr<platform::iup::Element> dialog) override {
    record("host in view");
    // The view's resize handling: the element takes the view's size.
    dialog->set("RASTERSIZE", platform::iup::format_size(view_width, view_height));
    // Runs before the element is stored, so design_view_element() still returns the previous one
    // here. The lock comes afterwards because the mutex is not recursive, and a callback reading
    // the log would deadlock.
    if (on_view_host) on_view_host(dialog);
    std::lock_guard<std::mutex> lock(mutex_);
    view_element_ = std::move(dialog);
  }
  std::shared_ptr<platform::iup::Element> design_view_element() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return view_element_;
  }
  void design_view_size(int& w, int& h) override {
    w = view_width;
    h = view_height;
  }
  // Passing false logs the call without adding to the off-thread count.
  void set_design_resize_held(bool held) override { record(held ? "hold" : "release", false); }

  ScriptPane* create_script_pane(const std::string& title, int w, int h) override {
    record("pane " + title);
    panes.push_back(std::make_unique<FakePane>(title, w, h));
    // The pointer survives later growth of the vector, which moves the unique_ptrs and not the
    // panes.
    return panes.back().get();
  }
  void forget_pane_dialogs() override {
    record("forget");
    for (auto& p : panes) p->dialog.reset();
  }

  std::vector<LayoutEntry> layout() override {
    record("layout");
    return layout_entries;
  }
  void apply_layout(std::optional<std::vector<LayoutEntry>> entries) override {
    record("apply");
    // Empty both before any call and after a call with nullopt; only "apply" in the log tells them
    // apart.
    applied = std::move(entries);
  }

  void editor_clear_all() override {
    record("clear");
    editor.clear();
  }
  void editor_append_text(const std::string& text) override {
    record("append");
    editor += text;
  }

  // The calls in order, and how many came off the window's thread.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int off_thread_calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return off_thread_;
  }
  std::string handle_text(void* p) const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
  }
  void* main_handle() { return &main_; }
  void* view_handle() { return &view_; }

  bool start_result = true;
  std::function<void()> on_stop;
  std::function<void(const std::shared_ptr<platform::iup::Element>&)> on_view_host;
  int view_width = 320, view_height = 240;
  std::vector<std::unique_ptr<FakePane>> panes;
  std::vector<LayoutEntry> layout_entries;
  std::optional<std::vector<LayoutEntry>> applied;
  std::string editor;

 private:
  void record(std::string call, bool window_only = true) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    if (window_only && std::this_thread::get_id() != window_thread_) ++off_thread_;
  }

  platform::MessageQueue& queue_;
  const std::thread::id window_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<std::string> calls_;
  int off_thread_ = 0;
  std::shared_ptr<platform::iup::Element> view_element_;
  // Only the addresses matter: two separate members give two distinct non-null handles.
  char main_ = 0, view_ = 0;
};

}  // namespace olm::testing

#endif
