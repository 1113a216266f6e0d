// Lights: the parameters the shading reads and, with shadows on, a consumer
// of the iterated points that fills the light's shadow cube.
//
// The script thread rewrites the parameters (ifs.update) while workers and
// the shading read them, so readers take a whole copy under params_mutex_
// (parameters()); a set is never seen half old, half new. The cube and the
// shadows switch change only in prepare() and restart(), which the
// rendezvous leader runs while the workers wait.
#ifndef OLM_RENDER_IFS_LIGHT_H
#define OLM_RENDER_IFS_LIGHT_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/scene/ifs_node.h"
#include "render/camera/light_kind.h"
#include "render/camera/shadow_cube.h"
#include "render/sets/fset.h"

struct lua_State;

namespace olm {

class ifs_light;

// Whom a light tells that the pictures of the cameras that see it are stale.
class light_observer {
 public:
  virtual ~light_observer() = default;
  virtual void light_changed(ifs_light* light) = 0;
  // The light's buffers cannot be had: the run ends with the message.
  virtual void refused(const std::string& why) { (void)why; }
};

class ifs_light : public ifs {
 public:
  ifs_light() : ifs(0, 0, mode_leading, node_kind::light) {}

  // Reads the light's table (light_lua.cpp); true when the change needs a
  // restart of the shadow data.
  bool update_from_lua(lua_State* L) override;
  // Publishes the stored parameters and sizes the cube; always false.
  bool prepare(const app_settings& settings) override;
  bool bind(map_collector*) override { return true; }
  // A point reaching the light goes into its shadow cube; false for a
  // non-finite point.
  bool apply(double* out, const double* in, point_state& ps) const override;

  // The leader asks for a new start of the light's data at the next restart.
  virtual void request_restart();
  // Called by the leader after each rendezvous: empties the cube when asked.
  virtual void restart();

  // A consistent copy of the prepared parameters.
  light_params parameters() const;
  // The parameters as last read from Lua.
  light_params stored() const;
  // While a restart is pending the cube is stale: no shadow test.
  bool restarting() const { return restart_flag_.load(std::memory_order_acquire) != 0; }
  // The cube is filled and read only with shadows on and a position to look
  // from: a directional light has none, so it casts no cube shadows.
  bool has_shadow_cube() const { return cube_on_.load(std::memory_order_relaxed) != 0; }
  shadow_cube& cube() const { return cube_; }
  uint64_t sample_count() const { return count_.load(std::memory_order_relaxed); }

  // Set by the render control when it loads a scene.
  void set_observer(light_observer* o) { observer_.store(o); }

  // The light's piece of the set graph; the leader sets and drops it while
  // the workers wait.
  fset_ref set;

 private:
  void store(const light_params& p);
  void publish(const light_params& p);
  void tell_cameras();

  light_params stored_;    // under params_mutex_
  light_params prepared_;  // under params_mutex_
  mutable std::mutex params_mutex_;
  mutable shadow_cube cube_;
  std::atomic<uint8_t> cube_on_{0};
  mutable std::atomic<uint64_t> count_{0};
  mutable std::atomic<uint64_t> checkpoint_{65536};  // written under mutex_
  std::atomic<uint8_t> restart_flag_{0};
  mutable std::mutex mutex_;
  std::atomic<light_observer*> observer_{nullptr};
};

// v at unit length; a zero or non-finite length leaves it as it is.
void normalise_direction(double v[3]);

void open_light(lua_State* L);

}  // namespace olm

#endif
