// Cameras: the node at the end of a branch that receives every point the
// chaos game carries to it, counts them, fires at checkpoints, runs the
// phases of its output, keeps a preview and carries the view.
//
// All workers call apply() of a camera at once. The per-point path takes no
// lock in the common case: the count and the box are relaxed atomic loads and
// stores (a lost update only delays a checkpoint), the preview buffer has its
// own try-lock, and checkpoints are decided again under counters_mutex.
// update_mutex lets exactly one worker compute an update while the others
// iterate on. The output is replaced only by prepare(), which the rendezvous
// leader runs while the workers wait; the script thread reads it through a
// shared reference taken under output_mutex.
#ifndef OLM_RENDER_IFS_CAMERA_H
#define OLM_RENDER_IFS_CAMERA_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "host/nodes/ifs_static.h"
#include "host/scene/ifs_node.h"
#include "platform/cache_aligned.h"
#include "render/camera/camera_counters.h"
#include "render/camera/camera_view.h"
#include "render/camera/ifs_light.h"
#include "render/camera/subcam.h"
#include "render/sets/fset.h"

struct lua_State;

namespace olm {

class camera_observer;
class ifs_shader;

enum class camera_mode : int { grayscale = 0, color = 1, full = 2 };

// Points that cameras queue while the chaos game runs a block of steps: a
// camera projects each one at once and prefetches its pixel, and the game
// has them all taken after the block's walks, so that the buffer loads
// overlap instead of each stalling its own step. Taking them in the order
// they came gives the same results as taking each at once.
struct deferred_point {
  ifs_camera* camera;
  shader_sample_list* samples;  // one use held
  vec3 p;
  point_locus locus;
  uint32_t step;  // the step of the block that made it
  uint8_t not_recorded;
  uint8_t located;  // locus holds where p lands in the output
};

struct deferred_points {
  static constexpr uint32_t kCapacity = 256;
  uint32_t count = 0;
  uint32_t step = 0;  // the step now walking
  // Takes the queued points; cameras call it when the queue is full and
  // before a point they take at once.
  void (*flush)(void* owner) = nullptr;
  void* owner = nullptr;
  deferred_point items[kCapacity];
};

// Points drawn while no finished output exists; sized once.
struct preview_buffer {
  std::vector<float> positions;  // 3 per point
  std::vector<float> colors;     // 3 per point
  std::mutex mutex;
  std::atomic<uint32_t> fill{0};
  uint32_t capacity() const { return static_cast<uint32_t>(positions.size() / 3); }
};

class ifs_camera : public ifs {
 public:
  ifs_camera();
  ~ifs_camera() override;

  bool update_from_lua(lua_State* L) override;
  bool prepare(const app_settings& settings) override;
  bool bind(map_collector* collector) override;
  bool apply(double* out, const double* in, point_state& ps) const override;

  // For the render-graph compiler.
  void collect_element(ifs* map);
  void unique_lights();
  void release_elements();
  // For the rendezvous leader.
  virtual void request_restart();
  virtual void restart();
  void request_update(bool background);
  void clear_preview();
  void reset_point_box();
  void light_changed(ifs_light* light);
  void set_observer(camera_observer* observer);

  // For the script thread.
  void draw(int x, int y, int w, int h);
  void gl_projection(int w, int h);
  void gl_lights();
  // Centre of the point box and its half diagonal; false while it is empty.
  bool bounding_sphere(vec3& centre, double& radius) const;
  // q millions of points, clamped to 0..1000000; 0 clears the target.
  void set_quality(double q);
  // The world point seen at a pixel of the depth buffer.
  bool pixel_to_world(int x, int y, vec3& p) const;
  // The view as the last draw sized it.
  camera_view view_for_drawing() const;
  std::shared_ptr<subcam> output() const;

  // A point that take_point queued, taken now; ps receives its samples and
  // the weight signal.
  void take_deferred(const deferred_point& d, point_state& ps);

  // Hands this thread's batched point counts to their cameras; a worker
  // calls it before every rendezvous.
  static void flush_point_counts();

  // For the outputs.
  bool stop_requested() const;
  // The output's buffers cannot be had: marks the output failed and ends
  // the run with the message (without a render control, the console has it).
  void refuse(const std::string& why);
  // A stop or a pause was asked for: long work gives up, so that the
  // workers can meet and pause.
  bool interrupt_requested() const;
  // Runs work here and on the workers that are free to help (see
  // camera_observer::run_shared).
  void run_shared(const std::function<void()>& work) const;
  std::span<ifs_shader* const> shader_table() const;
  // Tells the observer, once per run per key (camera_observer::notice_once).
  void notice_once(const void* key, const std::string& text) const;

  // Read for every point by every worker and rarely written: kept together,
  // away from what the points write.
  alignas(kCacheLine) std::atomic<uint8_t> restart_pending{0};
  std::atomic<uint8_t> update_requested{0}, busy{0}, background_needed{0}, trace_needed{0};
  std::atomic<camera_mode> mode{camera_mode::full};
  std::atomic<uint8_t> output_failed{0};  // the render's last prepare could not allocate the output
  std::atomic<uint64_t> count_epoch{0};  // see take_point
  camera_counters counters;  // checkpoint and target, then the point count on its own line
  uint8_t flat = 0, wireframe = 0;
  preview_buffer preview;
  std::mutex update_mutex;
  ref_ptr<ifs_static> background, ambient;
  ref_ptr<ifs_fog> fog;
  ref_ptr<ifs_SSAO> ssao;
  std::vector<ref_ptr<ifs_light>> lights;
  std::mutex counters_mutex;
  camera_view view;  // under view_mutex
  // The camera's piece of the set graph, into which the ray pass casts; the
  // leader sets and drops it while the workers wait.
  fset_ref camera_set;

 private:
  // Its fused loop takes plain points as take_point would, inline.
  friend class chaos_game;
  void take_point(const double* in, point_state& ps, const deferred_point* d = nullptr);
  void take_preview_point(const vec3& p, const point_state& ps);
  void record_point(const vec3& p, point_state& ps, const deferred_point* d);
  void count_point();
  // count_point with this thread's batch for the current epoch at hand.
  void count_point(uint64_t& pending) {
    const uint64_t seen = counters.point_count.load(std::memory_order_relaxed);
    const uint64_t next_check = counters.next_checkpoint.load(std::memory_order_relaxed);
    const uint64_t room = next_check > seen ? next_check - seen : 0;
    uint64_t count = seen;
    if (++pending >= kCountBatch || room <= kCountBatch * 64) {
      count = counters.point_count.fetch_add(pending, std::memory_order_relaxed) + pending;
      pending = 0;
    }
    if (count >= next_check) pass_checkpoint();
  }
  void pass_checkpoint();
  // This thread's batch of points not yet added to the count.
  uint64_t& pending_count(uint64_t epoch);
  void add_pending_count(uint64_t epoch, uint64_t n);
  void run_update();
  void extend_box(const vec3& p);
  void draw_preview(int w, int h);

  alignas(kCacheLine) std::atomic<double> box_min_[3], box_max_[3];
  subcam* worker_output_ = nullptr;  // output_ for workers; changes only while they wait
  alignas(kCacheLine) mutable std::mutex output_mutex_;
  std::shared_ptr<subcam> output_;  // under output_mutex_
  mutable std::mutex view_mutex_;
  std::atomic<camera_observer*> observer_{nullptr};
  // Set when the camera joins its first render: the next prepare sizes the
  // preview by the settings.
  std::atomic<uint8_t> preview_wanted_{0};
};

void open_camera(lua_State* L);

}  // namespace olm

#endif
