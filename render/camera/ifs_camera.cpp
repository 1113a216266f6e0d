// Cameras: taking points, checkpoints, updates, the preview and drawing.
#include "render/camera/ifs_camera.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "host/lua/console.h"
#include "host/lua/lua_main.h"
#include "host/lua/thread_context.h"
#include "host/nodes/ifs_shader.h"
#include "host/scene/shader_sample.h"
#include "render/camera/camera_observer.h"
#include "render/camera/env_output.h"
#include "render/camera/image_output.h"
#include "render/camera/volume_output.h"
#include "render/graph/node_kind_traits.h"
#include "render/graph/render_graph.h"
#include "render/memory_budget.h"
#include "render/render_limits.h"

namespace olm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A worker adds its points to the shared count in batches, so that the count's
// cache line is not written by every worker for every point. Near a
// checkpoint every point goes straight through, so checkpoints fire on time.
// Pending points belong to one counting epoch of one camera (epochs are
// unique across cameras): a restart starts a new epoch and drops them. A
// worker keeps a few cameras' batches at once, so points that alternate
// between cameras are all counted, and hands every batch over before it
// meets the others at the rendezvous, while the cameras surely exist.
struct count_batch {
  ifs_camera* camera = nullptr;
  uint64_t epoch = 0;
  uint64_t pending = 0;
};
thread_local std::array<count_batch, kCountSlots> t_counts;
thread_local size_t t_next_evicted = 0;

std::atomic<uint64_t> g_next_epoch{1};
// Traces of all cameras run one at a time: they share the set graph and
// its plain reference counts.
std::mutex g_trace_mutex;

}  // namespace

ifs_camera::ifs_camera() : ifs(0, 0, mode_leading, node_kind::camera) {
  count_epoch.store(g_next_epoch.fetch_add(1), std::memory_order_relaxed);
  for (int i = 0; i < 3; ++i) {
    box_min_[i].store(kInf, std::memory_order_relaxed);
    box_max_[i].store(-kInf, std::memory_order_relaxed);
  }
  view.location = {0, 0, 1};
  view.look_at = {0, 0, 0};
  view.sky = {0, 1, 0};
}

ifs_camera::~ifs_camera() = default;

void ifs_camera::add_pending_count(uint64_t epoch, uint64_t n) {
  if (n != 0 && count_epoch.load(std::memory_order_relaxed) == epoch)
    counters.point_count.fetch_add(n, std::memory_order_relaxed);
}

void ifs_camera::flush_point_counts() {
  for (count_batch& b : t_counts) {
    if (b.camera) b.camera->add_pending_count(b.epoch, b.pending);
    b = {};
  }
}

uint64_t& ifs_camera::pending_count(uint64_t epoch) {
  for (count_batch& b : t_counts)
    if (b.epoch == epoch && b.camera == this) return b.pending;
  count_batch& b = t_counts[t_next_evicted++ % kCountSlots];
  if (b.camera) b.camera->add_pending_count(b.epoch, b.pending);
  b = {this, epoch, 0};
  return b.pending;
}

// ---- elements

void ifs_camera::collect_element(ifs* map) {
  switch (traits_of(map->kind()).slot) {
    case camera_slot::light:
      lights.emplace_back(static_cast<ifs_light*>(map));
      break;
    case camera_slot::background:
      background = ref_ptr<ifs_static>(static_cast<ifs_background*>(map));
      break;
    case camera_slot::ambient:
      ambient = ref_ptr<ifs_static>(static_cast<ifs_ambient*>(map));
      break;
    case camera_slot::fog:
      fog = ref_ptr<ifs_fog>(static_cast<ifs_fog*>(map));
      break;
    case camera_slot::ssao:
      ssao = ref_ptr<ifs_SSAO>(static_cast<ifs_SSAO*>(map));
      break;
    case camera_slot::none:
      break;
  }
}

void ifs_camera::unique_lights() {
  std::sort(lights.begin(), lights.end(),
            [](const ref_ptr<ifs_light>& a, const ref_ptr<ifs_light>& b) { return a.get() < b.get(); });
  lights.erase(std::unique(lights.begin(), lights.end()), lights.end());
}

void ifs_camera::release_elements() {
  background.reset();
  ambient.reset();
  fog.reset();
  ssao.reset();
  lights.clear();
}

// ---- joining and leaving a render

bool ifs_camera::bind(map_collector* collector) {
  if (collector) {
    if (preview.capacity() == 0) preview_wanted_.store(1);
    counters.phase = phase_calculating;
    counters.progress = 0.0;
    background_needed = 1;
    trace_needed = 1;
    restart_pending = 0;
    return true;
  }
  observer_.store(nullptr);
  preview_wanted_.store(0);
  {
    std::lock_guard<std::mutex> lock(output_mutex_);
    output_.reset();
    worker_output_ = nullptr;
  }
  release_elements();
  return true;
}

namespace {

std::shared_ptr<subcam> make_output(camera_type type, ifs_camera* cam) {
  switch (type) {
    case camera_type::volume:
      return std::make_shared<subcam3d>(cam);
    case camera_type::env:
      return std::make_shared<subcam_env>(cam);
    case camera_type::image:
    case camera_type::unset:
      return std::make_shared<subcam2d>(cam);
  }
  return std::make_shared<subcam2d>(cam);
}

}  // namespace

bool ifs_camera::prepare(const app_settings& settings) {
  if (preview_wanted_.exchange(0)) {
    const uint32_t n = static_cast<uint32_t>(std::max(settings.preview_points, 0));
    std::lock_guard<std::mutex> lock(preview.mutex);
    preview.positions.assign(static_cast<size_t>(n) * 3, 0.f);
    preview.colors.assign(static_cast<size_t>(n) * 3, 0.f);
  }
  camera_view v;
  {
    std::lock_guard<std::mutex> lock(view_mutex_);
    v = view;
    view.changed = 0;
  }
  const camera_type type = v.type == camera_type::unset ? camera_type::image : v.type;
  std::shared_ptr<subcam> out = output();
  // A picture of another size is a new output: the script thread may be
  // drawing or reading the old one through its own reference, so its buffer
  // and picture are never replaced in place.
  const auto* held = output_as<subcam2d>(out.get());
  const bool resized =
      held && (held->oversampling != v.oversampling ||
               held->pixels.width() != static_cast<uint64_t>(std::max(v.width, 0)) * v.oversampling ||
               held->pixels.height() != static_cast<uint64_t>(std::max(v.height, 0)) * v.oversampling);
  if (!out || out->type() != type || resized) out = make_output(type, this);
  output_failed.store(0);
  const uint64_t w = static_cast<uint64_t>(std::max(v.width, 0));
  const uint64_t h = static_cast<uint64_t>(std::max(v.height, 0));
  const uint64_t o = static_cast<uint64_t>(std::clamp(v.oversampling, 1, 4));
  const uint64_t budget = memory_budget();
  switch (out->type()) {
    case camera_type::volume: {
      auto* vol = static_cast<subcam3d*>(out.get());
      vol->resolution = static_cast<uint32_t>(w);
      vol->channels = v.colors ? 3 : 0;
      vol->clear();
      break;
    }
    case camera_type::env: {
      auto* env = static_cast<subcam_env*>(out.get());
      env->location = v.location;
      // Six faces of samples and a picture six faces wide.
      const uint64_t need = 6 * (w * o) * (w * o) * kSampleBytes + 6 * w * w * kPictureBytes;
      const bool fits = need <= budget;
      if (!fits)
        refuse(over_budget_message("environment camera of " + std::to_string(w) + " pixels a face at oversampling " +
                                       std::to_string(o),
                                   need));
      env->resize_faces(fits ? static_cast<uint32_t>(w) : 0, static_cast<uint32_t>(o));
      env->make_image(fits ? v.width : 0);
      break;
    }
    case camera_type::image: {
      auto* img = static_cast<subcam2d*>(out.get());
      const std::string what = describe_picture(w, h, o);
      const uint64_t need = (w * o) * (h * o) * kSampleBytes + w * h * kPictureBytes;
      if (need > budget) {
        refuse(over_budget_message(what, need));
        img->set_view(v, 0, 0, v.oversampling);
        img->make_image(0, 0);
      } else {
        if (!img->set_view(v, v.width, v.height, v.oversampling)) refuse("not enough memory for the " + what);
        img->make_image(v.width, v.height);
      }
      break;
    }
    case camera_type::unset:  // make_output never gives it
      break;
  }
  std::lock_guard<std::mutex> lock(output_mutex_);
  output_ = out;
  worker_output_ = out.get();
  return false;
}

std::shared_ptr<subcam> ifs_camera::output() const {
  std::lock_guard<std::mutex> lock(output_mutex_);
  return output_;
}

// ---- restarts and update requests

void ifs_camera::request_restart() {
  std::lock_guard<std::mutex> lock(counters_mutex);
  restart_pending = 1;
}

void ifs_camera::restart() {
  std::lock_guard<std::mutex> lock(counters_mutex);
  if (!restart_pending) return;
  restart_pending = 0;
  const uint64_t target = counters.quality_target.load();
  counters.next_checkpoint = target ? target : kFirstCheckpoint;
  counters.point_count = 0;
  counters.quality_reached = 0;
  count_epoch.store(g_next_epoch.fetch_add(1), std::memory_order_relaxed);
  if (worker_output_) worker_output_->clear();
  background_needed = 1;
  trace_needed = 1;
}

void ifs_camera::request_update(bool with_background) {
  std::lock_guard<std::mutex> lock(update_mutex);
  update_requested = 1;
  if (with_background) background_needed = 1;
}

void ifs_camera::clear_preview() { preview.fill = 0; }

void ifs_camera::reset_point_box() {
  for (int i = 0; i < 3; ++i) {
    box_min_[i].store(kInf, std::memory_order_relaxed);
    box_max_[i].store(-kInf, std::memory_order_relaxed);
  }
}

void ifs_camera::light_changed(ifs_light* light) {
  if (std::find(lights.begin(), lights.end(), ref_ptr<ifs_light>(light)) == lights.end()) return;
  // A mesh is lit when it is drawn: a new light needs a redraw, not a new mesh.
  if (worker_output_ && worker_output_->type() == camera_type::volume) {
    if (camera_observer* o = observer_.load()) o->notify_update_image(&counters);
    return;
  }
  const uint64_t target = counters.quality_target.load();
  if (!(target != 0 && counters.quality_reached.load() == target)) update_requested = 1;
}

void ifs_camera::set_quality(double q) {
  if (!(q > 0)) q = 0;  // NaN too
  q = std::min(q, 1000000.0);
  const uint64_t target = static_cast<uint64_t>(q * 1000000.0);
  counters.quality_target = target;
  if (target != 0) counters.next_checkpoint = target;
}

void ifs_camera::refuse(const std::string& why) {
  // Outside a render (an ifs.update before the workers start) only a note:
  // the render prepares the camera again and refuses it then. The reason
  // goes before the flag, so whoever sees the flag can read it.
  camera_observer* o = observer_.load();
  if (!o) {
    console_write("Camera: " + why + "\n");
    return;
  }
  o->refused(why);
  output_failed.store(1);
}

bool ifs_camera::stop_requested() const {
  camera_observer* o = observer_.load();
  return o && o->stop_requested();
}

bool ifs_camera::interrupt_requested() const {
  camera_observer* o = observer_.load();
  return o && (o->stop_requested() || o->pause_requested());
}

void ifs_camera::run_shared(const std::function<void()>& work) const {
  if (camera_observer* o = observer_.load()) o->run_shared(work);
  else work();
}

std::span<ifs_shader* const> ifs_camera::shader_table() const {
  camera_observer* o = observer_.load();
  if (!o) return {};
  return o->shader_table();
}

void ifs_camera::notice_once(const void* key, const std::string& text) const {
  if (camera_observer* o = observer_.load()) o->notice_once(key, text);
}

// ---- points

void ifs_camera::extend_box(const vec3& p) {
  for (int i = 0; i < 3; ++i) {
    if (p[i] < box_min_[i].load(std::memory_order_relaxed)) box_min_[i].store(p[i], std::memory_order_relaxed);
    if (p[i] > box_max_[i].load(std::memory_order_relaxed)) box_max_[i].store(p[i], std::memory_order_relaxed);
  }
}

bool ifs_camera::bounding_sphere(vec3& centre, double& radius) const {
  vec3 lo, hi;
  for (int i = 0; i < 3; ++i) {
    lo[i] = box_min_[i].load(std::memory_order_relaxed);
    hi[i] = box_max_[i].load(std::memory_order_relaxed);
  }
  if (!(lo[0] < kInf)) return false;
  centre = scale(add(lo, hi), 0.5);
  radius = length(sub(centre, lo));
  return true;
}

// Workers share the camera; its counters and buffers are built for that.
bool ifs_camera::apply(double*, const double* in, point_state& ps) const {
  const_cast<ifs_camera*>(this)->take_point(in, ps);
  return true;
}

void ifs_camera::take_point(const double* in, point_state& ps, const deferred_point* d) {
  if (!ps.warmed) return;
  if (deferred_points* q = ps.deferred) {
    subcam* out = worker_output_;
    if (ps.may_defer && out && out->defers_points()) {
      if (q->count == deferred_points::kCapacity) q->flush(q->owner);
      deferred_point& item = q->items[q->count++];
      item.camera = this;
      item.samples = use_samples(ps.samples);
      // Copied one component at a time: a point built on the stack and
      // copied whole would be read back before its stores can forward.
      for (uint32_t c = 0; c < 3; ++c) item.p[c] = c < ps.length ? in[c] : 0.0;
      item.step = q->step;
      item.not_recorded = ps.not_recorded;
      item.located = out->locate(item.p, item.locus);
      return;
    }
    // Taken at once: the queued points come first.
    if (q->count) q->flush(q->owner);
  }
  const vec3 p{ps.length > 0 ? in[0] : 0.0, ps.length > 1 ? in[1] : 0.0, ps.length > 2 ? in[2] : 0.0};
  const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
  if (restart_pending.load(std::memory_order_relaxed)) {
    // After a change, during the leader's solo slice: only the preview.
    if (finite) take_preview_point(p, ps);
    return;
  }
  // Points that pass a traced edge are not recorded, but they count toward
  // the target like the rest: a camera that sees only traced branches must
  // still reach its checkpoints, whose updates trace and finish the picture.
  if (finite) {
    const uint64_t target = counters.quality_target.load(std::memory_order_relaxed);
    // Past the target nothing is recorded, but a pending update still runs:
    // it may be the one that finishes the picture.
    if (target == 0 || counters.quality_reached.load(std::memory_order_relaxed) < target) {
      if (!ps.not_recorded) record_point(p, ps, d);
      else count_point();
    }
  }
  if (update_requested.load(std::memory_order_relaxed) && !busy.load(std::memory_order_relaxed))
    run_update();
}

void ifs_camera::take_deferred(const deferred_point& d, point_state& ps) {
  ps.samples = d.samples;
  ps.not_recorded = d.not_recorded;
  ps.warmed = 1;
  ps.deferred = nullptr;
  ps.length = 3;
  take_point(d.p.data(), ps, &d);
}

void ifs_camera::take_preview_point(const vec3& p, const point_state& ps) {
  if (preview.fill.load(std::memory_order_relaxed) >= preview.capacity()) return;
  float rgb[3] = {1, 1, 1};
  if (mode.load(std::memory_order_relaxed) != camera_mode::grayscale && ps.samples &&
      !ps.samples->samples.empty()) {
    const shader_sample* s = ps.samples->samples.front();
    double out[kMaxVector];
    uint32_t n = 0;
    if (s->shader && s->shader->shader_type() == shader_phong &&
        s->shader->eval_chain(s->values.data(), static_cast<uint32_t>(s->values.size()), out, n) &&
        n >= 3)
      rgb[0] = static_cast<float>(out[0]), rgb[1] = static_cast<float>(out[1]),
      rgb[2] = static_cast<float>(out[2]);
  }
  if (preview.mutex.try_lock()) {
    const uint32_t i = preview.fill.load(std::memory_order_relaxed);
    if (i < preview.capacity()) {
      for (int c = 0; c < 3; ++c) {
        preview.positions[3 * i + c] = static_cast<float>(p[c]);
        preview.colors[3 * i + c] = rgb[c];
      }
      preview.fill.store(i + 1, std::memory_order_relaxed);
    }
    preview.mutex.unlock();
  }
  extend_box(p);
}

void ifs_camera::record_point(const vec3& p, point_state& ps, const deferred_point* d) {
  extend_box(p);
  // The relative improvement tells the chaos game which paths pay.
  if (subcam* out = worker_output_) {
    const double gain = d && d->located ? out->add_located(d->locus, ps.samples, ps).first
                                        : out->add_point(p, ps.samples, ps).first;
    ps.weight_signal = std::max(ps.weight_signal, gain);
  }
  count_point();
}

void ifs_camera::set_observer(camera_observer* observer) {
  observer_.store(observer);
}

void ifs_camera::count_point() { count_point(pending_count(count_epoch.load(std::memory_order_relaxed))); }

void ifs_camera::pass_checkpoint() {
  std::lock_guard<std::mutex> lock(counters_mutex);
  const uint64_t now = counters.point_count.load(std::memory_order_relaxed);
  uint64_t next = counters.next_checkpoint.load(std::memory_order_relaxed);
  const uint64_t target = counters.quality_target.load(std::memory_order_relaxed);
  if (now < next) return;
  if (target != 0) {
    if (counters.quality_reached.load() < target) {
      counters.quality_reached = target;
      request_update(false);
    }
  } else {
    while (next <= now && next < (uint64_t{1} << 62)) next *= 2;
    counters.next_checkpoint = next;
    request_update(false);
  }
}

void ifs_camera::run_update() {
  {
    std::lock_guard<std::mutex> lock(update_mutex);
    if (!update_requested || busy) return;
    update_requested = 0;
    const uint64_t target = counters.quality_target.load();
    if (target != 0 && counters.quality_reached.load() < target) return;  // dropped
    busy = 1;
  }
  subcam* out = worker_output_;
  if (out) {
    const bool tracing = trace_needed && camera_set;
    if (background_needed || tracing) {
      counters.phase = phase_building;
      counters.progress = 0.0;
    }
    // A step cut short by a pause stays to do: the pool pauses only once
    // this worker is back, and the update runs again after the resume.
    if (background_needed) {
      if (background) out->paint_background(background->chain);
      if (!interrupt_requested()) background_needed = 0;
    }
    if (tracing && !interrupt_requested()) {
      // One trace at a time for all cameras: each uses the set graph.
      std::lock_guard<std::mutex> lock(g_trace_mutex);
      out->trace(camera_set.get());
      if (!interrupt_requested()) trace_needed = 0;
    }
    bool fresh = false;
    if (!interrupt_requested()) {
      counters.phase = phase_rendering;
      counters.progress = 0.0;
      fresh = out->compute();
    }
    counters.phase = phase_calculating;
    counters.progress = 0.0;
    if (fresh) {
      if (camera_observer* o = observer_.load()) o->notify_update_image(&counters);
    } else if (camera_observer* o = observer_.load(); o && o->pause_requested() && !o->stop_requested()) {
      std::lock_guard<std::mutex> lock(update_mutex);
      update_requested = 1;
    }
  }
  busy = 0;
}

camera_view ifs_camera::view_for_drawing() const {
  std::lock_guard<std::mutex> lock(view_mutex_);
  return view;
}

bool ifs_camera::pixel_to_world(int x, int y, vec3& p) const {
  std::shared_ptr<subcam> out = output();
  auto* img = output_as<subcam2d>(out.get());
  if (!img || x < 0 || y < 0 || static_cast<uint32_t>(x) >= img->pixels.width() ||
      static_cast<uint32_t>(y) >= img->pixels.height())
    return false;
  const float depth = img->pixels.depth(static_cast<size_t>(y) * img->pixels.width() + x);
  if (depth == 0) return false;
  camera_view v;
  {
    std::lock_guard<std::mutex> lock(view_mutex_);
    v = view;
  }
  // The depths were made with the picture's projection, not with that of the
  // last drawing (whose size may differ, or which may never have happened):
  // project with the picture's size and turn samples into picture pixels.
  const double o = std::max(v.oversampling, 1);
  v.set_image_size(v.width, v.height);
  p = v.pixel_to_world(x / o, y / o, depth);
  return true;
}

}  // namespace olm
