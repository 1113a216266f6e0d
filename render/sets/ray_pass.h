// The ray pass: rays cast into a lazily refined hierarchy of bounding
// spheres around a set of the analysed set graph.
//
// A state is one node of the hierarchy: a set (a union's image under the
// accumulated maps) with its bounding sphere, its share w of the measure and
// the singular values of its accumulated linear part. States are made only
// where some ray needs them and are walked depth-first, nearest first, so
// that near hits come early and prune the rest. Rays travel in bundles: a
// state's rays are split into those that may meet it (refined further) and
// those that go on to the next state. Every pass adds the weight of the
// states it finishes to the progress and gives up on a stop request.
#ifndef OLM_RENDER_SETS_RAY_PASS_H
#define OLM_RENDER_SETS_RAY_PASS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "render/camera/camera_view.h"
#include "render/sets/fset.h"
#include "render/sets/set_analysis.h"

namespace olm {

struct ray {
  vec3 origin;     // the eye, then the hit point
  vec3 dir;        // unit length
  double hit;      // distance of the nearest hit found; −1 none
  double travelled;  // ≥ 0: distance so far; −1 the ray left the set
  vec3 normal;     // accumulated in double, unit after estimate_normals
  float footprint;  // 1/|d| of the pixel direction d: a pixel's angular size
  ray* next;
};

// A list of records linked through their `next`: rays, and the normal
// pass's compact copies of them.
template <class T>
struct linked_list {
  T* head = nullptr;
  T* tail = nullptr;
  size_t size = 0;
  void push(T* r) {
    r->next = nullptr;
    (tail ? tail->next : head) = r;
    tail = r;
    ++size;
  }
  void append(linked_list& o) {
    if (!o.head) return;
    (tail ? tail->next : head) = o.head;
    tail = o.tail;
    size += o.size;
    o = {};
  }
};
using ray_list = linked_list<ray>;

class state : public fast_obj {
 public:
  // Adopts one reference to s. A set without bound gives valid 0.
  explicit state(fset* s);
  ~state() { set->release(); }
  state(const state&) = delete;
  state& operator=(const state&) = delete;

  state* next = nullptr;
  fset* set;
  ray_list parked;
  double w = 1;
  double sigma[3] = {1, 1, 1};
  int depth = 0;
  vec3 centre{0, 0, 0};
  double r = 0;
  double valid = 0;
};

// A list of states, linked through state::next; owns them.
struct state_list {
  state* head = nullptr;
  state_list() = default;
  state_list(const state_list&) = delete;
  state_list& operator=(const state_list&) = delete;
  state_list(state_list&& o) noexcept : head(o.head) { o.head = nullptr; }
  state_list& operator=(state_list&& o) noexcept {
    std::swap(head, o.head);
    return *this;
  }
  ~state_list() { clear(); }
  void clear();
  void push_front(state* s) {
    s->next = head;
    head = s;
  }
  state* pop_front() {
    state* s = head;
    if (s) head = s->next, s->next = nullptr;
    return s;
  }
  state* last() const;
  size_t size() const;
  double weight_sum() const;
};

struct ray_pass {
  double cast_factor = 2.0;
  double normal_factor = 2.0;
  double footprint_scale = 0.7;
  std::atomic<double>* progress = nullptr;  // the camera's building progress
  double progress_weight = 0.5;
  fset_ref root_set;
  stop_poll stop;
  // States below this radius, or deeper than kMaxStateDepth, are leaves.
  double min_radius = 0;

  void release_set() { root_set.reset(); }
  bool stopped() const { return stop && stop(); }
  void add_progress(double w) const;
  // Sets min_radius from the root set's bound; false without one.
  bool prepare();
};

// The children of s, each with depth + 1 and s's weight; the first element
// is the last child.
state_list expand_state(const state& s);
// Expands s, and every valid child that contains the query sphere q
// entirely, until more than one state results; weights by area (r²) or by
// split_weight. Invalid states are dropped.
state_list refine_states(const ray_pass& p, const state& s, const sphere& q, bool by_area);
// Shares parent's weight among children by their expected share of the
// measure (dimension and weights of the unions).
void split_weight(state_list& children, const state& parent);
// Orders the list by increasing distance of the centres from p.
void sort_states_by_distance(state_list& list, const vec3& p);
// Mean origin and twice the spread of the origins (one ray: radius 0).
sphere ray_bundle_sphere(const ray_list& rays);

// The rays of the w by h pixels from column x0, row y0 on, row by row.
void make_tile_rays(ray* rays, const camera_view& view, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h);
// The rays that hit, their origins moved to the hit points; the others get
// travelled −1.
ray_list cast_rays(const ray_pass& p, ray_list rays);
// Unit normals of the hit rays: the direction in which Σ w_i/|x − c_i|⁴
// over the pieces falls fastest. False when stopped.
bool estimate_normals(const ray_pass& p, ray_list& rays);

// The primary rays of a w by h buffer cast, and their normals found, tile by
// tile: the tiles are independent (primary rays share the eye, and a
// tile's normals depend on its own rays only), so any number of threads may
// take them, each drawing its states from its own pool, and the result is
// the same whichever thread traced which tile. The root set must be shared
// (shared_set_graph) while more than one thread runs.
class tiled_trace {
 public:
  // Side of a tile in samples.
  static constexpr uint32_t kTraceTile = 32;
  // Receives each hit: its sample index, squared distance from the eye and
  // unit normal. Called from every thread that runs tiles.
  using hit_sink = std::function<void(size_t index, double distance2, const vec3& normal)>;

  // The view is given its image size w by h; the pass's progress weight is
  // shared among the tiles.
  tiled_trace(const ray_pass& p, const camera_view& view, uint32_t w, uint32_t h, hit_sink sink);
  tiled_trace(const tiled_trace&) = delete;
  tiled_trace& operator=(const tiled_trace&) = delete;

  // Takes tiles until none is left, or the pass is stopped (which ends the
  // other threads' runs at their next tile too). Safe on several threads.
  void run();
  // Every tile was traced.
  bool finished() const { return done_.load() == tiles_; }
  uint64_t tile_count() const { return tiles_; }

 private:
  bool trace_tile(uint64_t t, ray* rays) const;

  ray_pass pass_;
  camera_view view_;
  uint32_t width_, height_;
  uint64_t columns_ = 0, tiles_ = 0;
  hit_sink sink_;
  std::atomic<uint64_t> next_{0}, done_{0};
  std::atomic<bool> cut_{false};
};

}  // namespace olm

#endif
