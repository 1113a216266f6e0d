// The script thread: waits for Run, calls ifs.system.run with a Lua thread of
// its own, serves the jobs posted to it while a run lasts, and ends the run.
#ifndef OLM_RENDER_CONTROL_SCRIPT_THREAD_H
#define OLM_RENDER_CONTROL_SCRIPT_THREAD_H

#include <atomic>
#include <memory>
#include <thread>

#include "host/lua/thread_context.h"
#include "platform/message_queue.h"
#include "platform/threads.h"

struct lua_State;

namespace olm {

class DesignContext;

class script_thread {
 public:
  explicit script_thread(DesignContext& dc) : dc_(dc) {}
  ~script_thread() { exit(); }
  script_thread(const script_thread&) = delete;
  script_thread& operator=(const script_thread&) = delete;

  // Starts the thread; its Lua thread is made from L, on the calling thread.
  void start(lua_State* L);
  // Asks the thread to leave (stop, quit, interrupt) and joins it.
  void exit();
  // Wakes the thread for a run.
  void wake() { run_event_.set(); }
  bool run_active() const { return run_active_.load(); }
  // The running script waits in its message loop with nothing to do.
  bool idle_in_message_loop() const { return run_active() && queue_.idle_in_loop(); }
  // Posts (timeout_ms 0) or sends a job; false when no run is active. A job
  // taken from the queue after its run ended is destroyed unrun.
  bool call(std::unique_ptr<platform::Job> job, int timeout_ms);
  // Ends the innermost message loop of the running script.
  void quit_loop();
  // "Stop Now": the running script raises "Interrupted" at its next
  // instruction while the stop bit is set.
  void install_interrupt_hook();

 private:
  void loop();

  DesignContext& dc_;
  platform::MessageQueue queue_;
  platform::AutoResetEvent run_event_;
  std::atomic<bool> run_active_{false};
  thread_context_ptr context_;
  std::thread thread_;
};

}  // namespace olm

#endif
