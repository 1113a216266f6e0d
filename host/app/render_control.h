// What the Lua host needs of the render control, which lives in the render
// engine (render/control/design_context.h) and is owned by the host.
#ifndef OLM_HOST_RENDER_CONTROL_H
#define OLM_HOST_RENDER_CONTROL_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/message_queue.h"

struct lua_State;

namespace olm {

class ifs;
struct app_settings;

class RenderControl {
 public:
  virtual ~RenderControl() = default;

  // Starts the script thread, whose context is a new Lua thread of L.
  virtual void start_script_thread(lua_State* L) = 0;
  // Tells the script thread to leave and joins it (stopping any run).
  virtual void exit_script_thread() = 0;
  // Adds the render control's tables (ifs.worker) to the ifs table on top.
  virtual void register_lua(lua_State* L) = 0;
  // Releases every scene node it holds; called before the state closes.
  virtual void unload() = 0;

  // The scene source of the run (ifs.get_src / ifs.set_src).
  virtual std::string source() const = 0;
  virtual void set_source(std::string text) = 0;
  // The file the source came from, when the run names its errors after it
  // (the headless runner); empty otherwise. ifs.get_src returns it second.
  virtual std::string source_name() const { return ""; }

  // ifs.update changed a node's parameters: prepare it now, or leave it to
  // the workers' next rendezvous while a render holds it.
  virtual void node_changed(ifs& node) = 0;

  // Hands a job to the script thread: only while a run is active, posted when
  // timeout_ms is 0, sent and waited for otherwise. A job that is not handed
  // over is destroyed at once. True when posted, or when the send returned
  // in time.
  virtual bool call_script(std::unique_ptr<platform::Job> job, int timeout_ms) = 0;

  // Whether a run is active, and the stop request of a run: the stop bit and
  // a quit for the script's message loop. Without a render engine there is
  // never a run.
  virtual bool run_active() const { return false; }
  virtual void request_stop() {}

  // Runs are numbered from 1; what is said once per run keys on the number.
  virtual uint64_t run_serial() const { return 0; }
  // A Lua map's call raised: the point is dropped, and the first error of
  // each map in a run is told ("a Lua map failed: ...").
  virtual void lua_map_failed(const void* map, const std::string& message) {
    (void)map;
    (void)message;
  }
  // The host's render settings, which outlive the control: the render
  // prepares nodes with them and takes its thread count from them.
  virtual void use_settings(const app_settings& settings) { (void)settings; }
};

}  // namespace olm

#endif
