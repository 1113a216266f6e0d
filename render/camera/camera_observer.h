// What a camera needs of the render control, and no more: whom to tell that
// its output has new data, whether a stop was asked for, and the shaders of
// the compiled scene. The render control implements it.
#ifndef OLM_RENDER_CAMERA_CAMERA_OBSERVER_H
#define OLM_RENDER_CAMERA_CAMERA_OBSERVER_H

#include <functional>
#include <span>
#include <string>

namespace olm {

class ifs_shader;
struct camera_counters;

class camera_observer {
 public:
  virtual ~camera_observer() = default;
  // The camera's output has new data. caller: the counters of the camera
  // that notifies.
  virtual void notify_update_image(const camera_counters* caller) = 0;
  virtual bool stop_requested() const = 0;
  // A pause waits for the worker that runs the camera's update.
  virtual bool pause_requested() const { return false; }
  // Runs work on the calling worker, and at the same time on the workers
  // that are free to leave their chaos game for it; returns when it has
  // returned on every thread. work hands out its own pieces.
  virtual void run_shared(const std::function<void()>& work) { work(); }
  virtual std::span<ifs_shader* const> shader_table() const = 0;
  // A camera or light refused its buffers (over the memory budget, or the
  // memory could not be had): the run ends with this message.
  virtual void refused(const std::string& why) { (void)why; }
  // Something the user should know that does not stop the render (an
  // element whose map cannot be evaluated): told once per run per key.
  virtual void notice_once(const void* key, const std::string& text) {
    (void)key;
    (void)text;
  }
  // A quality target (millions of points) that replaces whatever the scene
  // asks for, as the headless runner's --quality does; 0: none.
  virtual double quality_override() const { return 0; }
};

}  // namespace olm

#endif
