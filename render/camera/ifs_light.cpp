// Lights: preparation, restarts and the shadow samples.
#include "render/camera/ifs_light.h"

#include <algorithm>
#include <cmath>

#include "host/lua/console.h"
#include "render/memory_budget.h"

namespace olm {
namespace {

// Keeps a light's parameters in two stages: store() holds what the script last gave, and prepare()
// normalises a copy, sizes the shadow cube and publishes the result for readers. Workers then send
// points through apply(), which fills the cube and tells the observer whenever the sample count
// reaches a checkpoint. request_restart() raises a flag that stops the filling until restart()
// empties the cube and sets both counters back.
constexpr uint64_t kFirstLightCheckpoint = 65536;

}  // namespace

void normalise_direction(double v[3]) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0)
    for (int i = 0; i < 3; ++i) v[i] /= len;
}

void ifs_light::store(const light_params& p) {
  std::lock_guard<std::mutex> lock(params_mutex_);
  stored_ = p;
}

light_params ifs_light::stored() const {
  std::lock_guard<std::mutex> lock(params_mutex_);
  return stored_;
}

bool ifs_light::prepare(const app_settings& settings) {
  light_params p = stored();
  normalise_direction(p.direction);
  bool cube = p.shadows && light_has_position(p.type);
  cube_.position[0] = p.location[0];
  cube_.position[1] = p.location[1];
  cube_.position[2] = p.location[2];
  if (cube) {
    cube_.n = static_cast<uint32_t>(std::clamp(settings.shadow_size, 128, 8192));
    // Six square faces of n by n depths, computed in 64 bits: at 8 bytes a depth, n = 8192 needs 3
    // GiB.
    const uint64_t need = 6 * uint64_t{cube_.n} * cube_.n * sizeof(std::atomic<double>);
    if (need > memory_budget()) {
      const std::string why =
          over_budget_message("light with shadows of " + std::to_string(cube_.n) + " pixels a face", need);
      cube_.n = 0;
      cube = false;
      if (light_observer* o = observer_.load())
        o->refused(why);
      else
        console_write("Light: " + why + "\n");
    }
  } else {
    cube_.n = 0;
  }
  cube_on_.store(cube ? 1 : 0, std::memory_order_relaxed);
  publish(p);
  tell_cameras();
  return false;
}

void ifs_light::publish(const light_params& p) {
  std::lock_guard<std::mutex> lock(params_mutex_);
  prepared_ = p;
}

light_params ifs_light::parameters() const {
  std::lock_guard<std::mutex> lock(params_mutex_);
  return prepared_;
}

void ifs_light::tell_cameras() {
  if (light_observer* o = observer_.load()) o->light_changed(this);
}

bool ifs_light::apply(double*, const double* in, point_state& ps) const {
  if (!ps.warmed || !cube_on_.load(std::memory_order_relaxed) ||
      restart_flag_.load(std::memory_order_relaxed))
    return true;
  double p[3] = {0, 0, 0};
  // Coordinates the point lacks stay 0, so (0.5, 0.25) enters the cube as (0.5, 0.25, 0).
  const uint32_t n = in ? std::min<uint32_t>(ps.length, 3) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!std::isfinite(in[i])) return false;
    p[i] = in[i];
  }
  cube_.insert(p);
  const uint64_t count = count_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (count < checkpoint_.load(std::memory_order_relaxed)) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t c = checkpoint_.load(std::memory_order_relaxed);
    // Another worker may have moved the checkpoint before this one got the lock; the second test
    // lets one worker report each crossing. A count of 65536 moves it to 131072.
    if (count < c) return true;
    while (c <= count) c *= 2;
    checkpoint_.store(c, std::memory_order_relaxed);
  }
  // Called after mutex_ is released, so an observer that calls request_restart() from here does
  // not deadlock.
  const_cast<ifs_light*>(this)->tell_cameras();
  return true;
}

void ifs_light::request_restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  restart_flag_.store(1, std::memory_order_release);
}

void ifs_light::restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!restart_flag_.load(std::memory_order_relaxed)) return;
  count_.store(0, std::memory_order_relaxed);
  checkpoint_.store(kFirstLightCheckpoint, std::memory_order_relaxed);
  cube_.reset();
  // Lowered last and with release, so a reader that sees 0 through restarting() also sees the
  // emptied cube.
  restart_flag_.store(0, std::memory_order_release);
}

}  // namespace olm
