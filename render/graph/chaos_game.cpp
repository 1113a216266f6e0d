// The chaos game: walking the render graph, applying edges, adapting the
// edge probabilities.
//
// Workers play in blocks of 64 steps (run): a plain camera on the root's edge
// queues its points, projected with their pixel prefetched, and the game
// takes them in order after the block's walks and only then smooths that
// block's rewards, so results equal step-by-step play (flushed before
// adaptation and before any point a camera takes at once). Edges made only of
// ifs.affine3d maps fold into one matrix, read again at every begin_round
// (maps change only while workers wait); a lone Moebius map and a plain camera
// are called without the chain.
// The common shape {camera, U} with U = {{maps, U}, ..., "+"} (every edge of
// U a folded affine loop) is found at refresh_maps and played by fused_block:
// a whole block of picks, affine steps and projections (the image output's
// find_sample, inline) in one loop, its points then taken inline, with what
// the camera checks per point looked at once per block when no point of the
// block can change it.
// Anything else (warm-up, adaptation, resets, stop requests, traced edges,
// samples, a pending restart, a reached target, non-image outputs, a map
// object shared by several members) goes through the general walk or the
// camera's take_deferred, so results equal it bit for bit; general_only
// forces the general walk for the tests that compare the two.
#include "render/graph/chaos_game.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <type_traits>

#include <typeinfo>

#include "host/lua/thread_context.h"
#include "host/nodes/map_nodes.h"
#include "platform/relaxed.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/image_output.h"
#include "render/graph/node_kind_traits.h"
#include "render/render_limits.h"

namespace olm {
namespace {

// Walking deeper to refresh a used vector stops at kMaxPath edges: a cycle
// whose maps failed (or that has no maps) would otherwise recurse without
// end, since nothing on it changes.
constexpr size_t kPathReserve = kMaxPath + 1;


// Inlined: a draw is a few instructions but for the generator's refill.
[[gnu::always_inline]] inline uint32_t random32() { return static_cast<uint32_t>((*current_random)()); }

// (2^32 + 1) / 2^64: maps a 32-bit value into [0, 1).
[[gnu::always_inline]] inline double uniform(twister& g) {
  return static_cast<uint32_t>(g()) * 2.3283064370807974e-10;
}
[[gnu::always_inline]] inline double uniform() { return uniform(*current_random); }

// A folded affine edge on a vector of 3. Reads the whole input before
// writing: a loop needs no copy.
[[gnu::always_inline]] inline void apply_affine(const affine_map& a, const double* in, double* out) {
  const double x = in[0], y = in[1], z = in[2];
  out[0] = a.m[0] * x + a.m[1] * y + a.m[2] * z + a.t[0];
  out[1] = a.m[3] * x + a.m[4] * y + a.m[5] * z + a.t[1];
  out[2] = a.m[6] * x + a.m[7] * y + a.m[8] * z + a.t[2];
}

// Components that edge e writes into its source node.
int64_t edge_width(const graph_edge& e) {
  return static_cast<int64_t>(e.target->size) + e.chain.out_dim -
         static_cast<int64_t>(e.input_offset) - e.chain.in_dim;
}

bool adapts(const graph_node& n) { return n.edges.size() >= 2 && n.kind != gk_case; }

// The path that apply_edge could take for this map alone.
edge_path path_of(const ifs& m) {
  const edge_path path = traits_of(m.kind()).path;
  // Only the camera's own apply() is inlined.
  if (path == ep_camera && typeid(m) != typeid(ifs_camera)) return ep_general;
  return path;
}

}  // namespace

size_t case_edge(double h, size_t count) {
  if (count == 0 || !(h > 0)) return 0;
  if (h > static_cast<double>(count - 1)) return count - 1;
  return static_cast<size_t>(std::ceil(h));
}

void chaos_game::resize_buffers() {
  adapted = 0;
  edge_stats_.resize(graph_->edge_count);
  states_.resize(graph_->nodes.size());
  if (values_.size() != graph_->buffer_size) values_.assign(graph_->buffer_size, 0.0);
  path_.reserve(kPathReserve);
  block_rewards_.reserve(kBlockSteps * 4);
  smooths_ = false;
  for (const auto& n : graph_->nodes) smooths_ = smooths_ || (adapts(*n) && graph_->levels[n->level].single_internal);
  size_t most_edges = 0;
  for (const auto& n : graph_->nodes) most_edges = std::max(most_edges, n->edges.size());
  weights_.resize(most_edges);
  ps_.free_samples = &free_samples_;
  ps_.free_lists = &free_lists_;
  refresh_maps();
}

void chaos_game::refresh_maps() {
  fast_.assign(graph_->edge_count, edge_fast{});
  for (const auto& n : graph_->nodes)
    for (const graph_edge& e : n->edges) {
      edge_fast& f = fast_[e.index];
      const auto& maps = e.chain.maps;
      if (maps.empty()) continue;
      if (maps.size() == 1 && path_of(*maps[0]) == ep_camera) {
        f.path = ep_camera;
        f.camera = static_cast<ifs_camera*>(maps[0].get());
        continue;
      }
      if (e.target->size - e.input_offset != 3) continue;
      if (maps.size() == 1 && path_of(*maps[0]) == ep_mobius) {
        f.path = ep_mobius;
        f.mobius = static_cast<const ifs_mobius*>(maps[0].get());
        continue;
      }
      bool affine = true;
      for (const ref_ptr<ifs>& m : maps) affine = affine && path_of(*m) == ep_affine;
      if (!affine) continue;
      f.path = ep_affine;
      for (size_t i = 0; i < maps.size(); ++i) {
        const affine_map& a = static_cast<const ifs_affine&>(*maps[i]).map;
        affine_map m;
        for (int k = 0; k < 9; ++k) m.m[k] = load_relaxed(a.m[k]);
        for (int k = 0; k < 3; ++k) m.t[k] = load_relaxed(a.t[k]);
        if (i == 0)
          f.map = m;
        else
          affine_compose(f.map, m, f.map);
      }
    }
  loops_.assign(graph_->nodes.size(), 0);
  for (const auto& n : graph_->nodes) {
    bool loops = n->kind == gk_choice && n->edges.size() >= 2 && n.get() != graph_->nodes.front().get();
    for (const graph_edge& e : n->edges) loops = loops && e.target == n.get() && fast_[e.index].path == ep_affine;
    loops_[n->index] = loops;
  }
  // The common shape: {camera, U} with U a union of affine maps over U.
  // Its traced edges, samples and other cameras would need the general walk.
  fused_ = false;
  fused_rewards_ = false;
  const graph_node& root = *graph_->nodes.front();
  if (root.kind == gk_choice && root.edges.size() == 1) {
    const graph_edge& re = root.edges.front();
    const graph_node& t = *re.target;
    bool plain = fast_[re.index].path == ep_camera && loops_[t.index] && !re.traced && re.input_offset == 0 &&
                 t.size == 3 && re.output_offset + uint64_t{3} <= root.size;
    // fused_block keeps the loop's vector in registers: every edge maps all
    // of it onto all of it.
    for (const graph_edge& e : t.edges) plain = plain && !e.traced && e.input_offset == 0 && e.output_offset == 0;
    fused_ = plain;
    fused_rewards_ = plain && smooths_ && graph_->levels[root.level].single_internal &&
                     graph_->levels[t.level].single_internal && adapts(t);
  }
}

void chaos_game::start() {
  perturbation_ = 0;
  if (adapted)
    adapt_weights(false);
  else
    uniform_weights();
  for (const auto& n : graph_->nodes) {
    if (n->edges.empty()) continue;
    states_[n->index].member_index = 0;
    for (const graph_edge& e : n->edges) edge_stats_[e.index].sums = point_sums{};
  }
  reset_nodes();
  steps_since_reset = 1;
  steps_since_adaptation = 1;
  adaptation_count = 0;
  adapted = 1;
}

void chaos_game::begin_step() {
  if (++steps_since_adaptation >= kAdaptSteps) {
    // Adaptation reads the rewards: the block so far is finished first.
    if (block_steps_ != 0 || queue_.count != 0) {
      uint64_t accepted = 0;
      finish_block(accepted);
      pending_accepted_ += accepted;
    }
    adapt_weights(adaptation_count >= kPerturbAfter);
    ++adaptation_count;
  }
  if (++steps_since_reset >= kResetSteps) {
    steps_since_reset = 1;
    reset_nodes();
  }
  path_.clear();
}

bool chaos_game::step() {
  begin_step();
  const graph_node& root = *graph_->nodes.front();
  if (!walk(root) || states_[root.index].visits < kWarmVisits) return false;
  smooth_weights(ps_.weight_signal);
  return ps_.weight_signal > 0;
}

uint32_t chaos_game::run(uint32_t n, const std::atomic<uint32_t>* requests, uint64_t& accepted,
                         const work_offer& offer) {
  const graph_node& root = *graph_->nodes.front();
  queue_.flush = &chaos_game::take_queued;
  queue_.owner = this;
  ps_.deferred = &queue_;
  pending_accepted_ = 0;
  // The outputs change only while no game runs.
  fused_camera_ = nullptr;
  fused_image_ = nullptr;
  if (fused_ && !general_only) {
    fused_camera_ = fast_[root.edges.front().index].camera;
    fused_image_ = output_as<subcam2d>(fused_camera_->worker_output_);
  }
  uint32_t done = 0;
  while (done < n) {
    if (requests && requests->load(std::memory_order_relaxed)) break;
    if (block_steps_ == 0) {
      if (offer.open()) break;
      if (fused_image_) {
        if (const uint32_t made = fused_block(std::min(kBlockSteps, n - done))) {
          done += made;
          continue;
        }
      }
    }
    ++done;
    begin_step();
    const uint32_t s = block_steps_;
    queue_.step = s;
    block_signal_[s] = 0;
    const bool ok = walk(root) && states_[root.index].visits >= kWarmVisits;
    block_ok_[s] = ok;
    if (ok) {
      block_signal_[s] = std::max(block_signal_[s], ps_.weight_signal);
      // The rewards smooth_weights would update, kept for the block's end.
      const graph_node* at = smooths_ ? &root : nullptr;
      for (const graph_edge* e : path_) {
        if (!at || !graph_->levels[at->level].single_internal) break;
        if (adapts(*at)) block_rewards_.push_back(&edge_stats_[e->index].reward);
        at = e->target;
      }
    }
    block_reward_start_[s + 1] = static_cast<uint32_t>(block_rewards_.size());
    if (++block_steps_ == kBlockSteps) finish_block(accepted);
  }
  finish_block(accepted);
  accepted += fused_accepted_;
  fused_accepted_ = 0;
  ps_.deferred = nullptr;
  fused_camera_ = nullptr;
  fused_image_ = nullptr;
  accepted += pending_accepted_;
  return done;
}

// A block of up to n steps as begin_step, walk(root), walk_loops and
// apply_edge with the camera make them in the steady state, with the same
// draws, and what run() keeps of them; then the block's points are taken
// and its rewards smoothed. 0 (nothing done) outside the steady state, and
// at the block's start its whole length must stay inside it: before the
// next adaptation and reset, with warm, fresh and plain vectors, which the
// block's own steps keep so. Requests and the stop word are looked at once
// per block: nothing in the block's walks sets them.
uint32_t chaos_game::fused_block(uint32_t n) {
  const graph_node& root = *graph_->nodes.front();
  const graph_edge& re = root.edges.front();
  const graph_node& t = *re.target;
  node_state& rs = states_[root.index];
  node_state& ts = states_[t.index];
  edge_stats& res = edge_stats_[re.index];
  if (steps_since_adaptation + 1 >= kAdaptSteps || steps_since_reset + 1 >= kResetSteps ||
      ts.visits < kWarmVisits || res.target_stamp != ts.stamp || ts.traced || ts.samples || rs.samples ||
      queue_.count != 0 || (stop_ && (stop_->load(std::memory_order_relaxed) & stop_mask_)))
    return 0;
  n = std::min({n, kAdaptSteps - 1 - steps_since_adaptation, kResetSteps - 1 - steps_since_reset});
  // The picks are read straight from the generator's buffer: a block ends
  // where the buffer does.
  twister& generator = *current_random;
  uint32_t ready;
  const uint32_t* draws = generator.buffered(ready);
  n = std::min(n, ready);

  // A node's edges are numbered consecutively.
  const size_t count = t.edges.size();
  const size_t first = t.edges.front().index;
  edge_stats* stats = edge_stats_.data() + first;
  const edge_fast* fast = fast_.data() + first;
  double* v = values_.data() + t.offset;
  double* r = values_.data() + root.offset + re.output_offset;
  const double* q = values_.data() + root.offset;
  const camera_view& view = fused_image_->view;
  const double over = fused_image_->oversampling;
  const double width = fused_image_->pixels.width(), height = fused_image_->pixels.height();
  const size_t row = fused_image_->pixels.width();
  pixel_buffer& pixels = fused_image_->pixels;
  uint64_t clock = clock_, stamp = ts.stamp;
  uint32_t tcount = ts.sample_counter, rcount = rs.sample_counter;
  // The loop's vector, written back at the block's end.
  double x = v[0], y = v[1], z = v[2];
  // The points' box, and whether every point is finite: then their
  // squared distances from the eye are all below infinity (a NaN or an
  // infinite coordinate makes that distance NaN or infinite). Scalars, not
  // arrays, whose address take_fused would take: they stay in registers.
  double low_x = kInf, low_y = kInf, low_z = kInf, high_x = -kInf, high_y = -kInf, high_z = -kInf;
  bool finite = true;
  const uint64_t first_stamp = stamp, first_clock = clock;
  // The loop, made once for each common edge count: its halving search is
  // then unrolled, over a copy of the cumulative probabilities (nothing in
  // the block changes them).
  auto play = [&](auto edges) __attribute__((always_inline)) {
    constexpr bool small = !std::is_same_v<decltype(edges), size_t>;
    double cum[4];  // the small counts: 2, 3 and 4
    if constexpr (small)
      for (size_t k = 0; k < edges; ++k) cum[k] = stats[k].cumulative;
    for (uint32_t s = 0; s < n; ++s) {
      // pick_edge for a warm node: the first edge whose cumulative
      // probability reaches u.
      const double u = draws[s] * 2.3283064370807974e-10;
      size_t lo = 0;
      for (size_t len = edges; len > 1;) {
        const size_t half = len / 2;
        if constexpr (small)
          lo += cum[lo + half - 1] < u ? half : 0;
        else
          lo += stats[lo + half - 1].cumulative < u ? half : 0;
        len -= half;
      }
      fused_point& f = fused_points_[s];
      // The edge's target stamp is set after the loop, from its last pick.
      f.edge = static_cast<uint32_t>(lo);
      const affine_map& a = fast[lo].map;
      const double nx = a.m[0] * x + a.m[1] * y + a.m[2] * z + a.t[0];
      const double ny = a.m[3] * x + a.m[4] * y + a.m[5] * z + a.t[1];
      const double nz = a.m[6] * x + a.m[7] * y + a.m[8] * z + a.t[2];
      x = nx, y = ny, z = nz;
      stamp = clock;
      clock += 2;  // the node's stamp, then the root's
      if (++tcount > 10) {
        stats[lo].sums.add(vec3{x, y, z});
        tcount = 0;
      }
      if (++rcount > 10) {
        r[0] = x, r[1] = y, r[2] = z;
        res.sums.add(vec3{q[0], root.size > 1 ? q[1] : 0.0, root.size > 2 ? q[2] : 0.0});
        rcount = 0;
      }
      f.p = {x, y, z};
      low_x = std::min(low_x, x), low_y = std::min(low_y, y), low_z = std::min(low_z, z);
      high_x = std::max(high_x, x), high_y = std::max(high_y, y), high_z = std::max(high_z, z);
      // find_sample, inline.
      bool inside = false;
      const vec3 d{x - view.location[0], y - view.location[1], z - view.location[2]};
      const double d2 = length_squared(d);
      finite = finite && d2 < kInf;
      const double dz = dot(d, view.forward);
      if (dz > 0) {
        const double k = view.focal / dz;
        const double px = (dot(d, view.right) * k - view.offset_x) * over;
        const double py = (dot(d, view.up) * k - view.offset_y) * over;
        if (px >= 0 && py >= 0 && px < width && py < height) {
          inside = true;
          // Both are below the picture's size: a signed conversion is exact.
          f.index = static_cast<size_t>(static_cast<int64_t>(py)) * row + static_cast<size_t>(static_cast<int64_t>(px));
          f.distance2 = d2;
          pixels.prefetch(f.index);
        }
      }
      f.inside = inside;
    }
  };
  switch (count) {
    case 2: play(std::integral_constant<size_t, 2>{}); break;
    case 3: play(std::integral_constant<size_t, 3>{}); break;
    case 4: play(std::integral_constant<size_t, 4>{}); break;
    default: play(count);
  }
  generator.advance(n);
  // Each picked edge's target stamp: the node's stamp before its last pick,
  // found from the block's end (the stamp before step s is the first one
  // for s = 0, then the clock before step s - 1).
  auto stamp_before = [&](uint32_t s) { return s == 0 ? first_stamp : first_clock + 2 * uint64_t{s - 1}; };
  if (count <= 64) {
    const uint64_t all = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    uint64_t seen = 0;
    for (uint32_t s = n; s-- > 0 && seen != all;) {
      const uint32_t e = fused_points_[s].edge;
      if (seen >> e & 1) continue;
      seen |= uint64_t{1} << e;
      stats[e].target_stamp = stamp_before(s);
    }
  } else {
    for (uint32_t s = 0; s < n; ++s) stats[fused_points_[s].edge].target_stamp = stamp_before(s);
  }
  fused_stats_ = stats;
  v[0] = x, v[1] = y, v[2] = z;
  r[0] = x, r[1] = y, r[2] = z;
  clock_ = clock;
  ts.stamp = stamp;
  ts.visits += n;
  ts.sample_counter = tcount;
  res.target_stamp = stamp;
  rs.stamp = stamp + 1;
  rs.visits = ts.visits + 1;
  rs.sample_counter = rcount;
  rs.traced = 0;
  steps_since_adaptation += n;
  steps_since_reset += n;
  path_.clear();
  if (finite)
    take_fused(n, {low_x, low_y, low_z}, {high_x, high_y, high_z});
  else
    take_fused(n);
  return n;
}

// take_deferred of the fused block's points, in order, through take_plain:
// for a block with non-finite points, or whenever what the camera checks
// per point may change within the block.
void chaos_game::take_fused(uint32_t n) {
  point_state ps;
  ps.free_samples = &free_samples_;
  ps.free_lists = &free_lists_;
  deferred_point d;
  d.camera = fused_camera_;
  d.samples = nullptr;
  d.not_recorded = 0;
  d.located = 1;
  for (uint32_t s = 0; s < n; ++s) {
    const fused_point& f = fused_points_[s];
    d.p = f.p;
    d.step = s;
    d.locus.inside = f.inside;
    if (f.inside) {
      d.locus.index = f.index;
      d.locus.distance2 = f.distance2;
    }
    ps.weight_signal = 0;
    if (!take_plain(d, ps)) fused_camera_->take_deferred(d, ps);
    // Points never read rewards: each is smoothed once its point is taken.
    const double signal = std::max(0.0, ps.weight_signal);
    if (fused_rewards_) smooth(fused_stats_[f.edge].reward, signal);
    fused_accepted_ += signal > 0;
  }
  fused_pending_ = nullptr;
  flush_box();
}

// The same for a block of finite points within the box lo..hi. What may
// change between two points (the camera's restart, a reached target, an
// update asked for, a checkpoint) is looked at once, before the points,
// when none of it is pending and the count cannot reach a checkpoint
// within the block: then nothing but the points' own depth tests differs
// from one point to the next.
void chaos_game::take_fused(uint32_t n, const vec3& lo, const vec3& hi) {
  ifs_camera& c = *fused_camera_;
  const uint64_t target = c.counters.quality_target.load(std::memory_order_relaxed);
  const uint64_t seen = c.counters.point_count.load(std::memory_order_relaxed);
  const uint64_t next_check = c.counters.next_checkpoint.load(std::memory_order_relaxed);
  uint64_t& pending = c.pending_count(c.count_epoch.load(std::memory_order_relaxed));
  if (c.restart_pending.load(std::memory_order_relaxed) ||
      (target != 0 && c.counters.quality_reached.load(std::memory_order_relaxed) >= target) ||
      c.update_requested.load(std::memory_order_relaxed) || next_check <= seen ||
      next_check - seen <= kCountBatch * 64 + kCountBatch + pending + n) {
    take_fused(n);
    return;
  }
  pixel_buffer& pixels = fused_image_->pixels;
  const bool rewards = fused_rewards_;
  uint64_t accepted = 0;
  for (uint32_t s = 0; s < n; ++s) {
    const fused_point& f = fused_points_[s];
    double signal = 0;
    if (f.inside) {
      // The depth test's first look, which mostly refuses, before its call.
      const float fd = static_cast<float>(f.distance2);
      const float old = pixels.depth(f.index);
      if (fd != 0 && (old == 0 || old > fd))
        signal = std::max(0.0, pixels.depth_write(f.index, f.distance2, {}).first);
    }
    if (rewards) smooth(fused_stats_[f.edge].reward, signal);
    accepted += signal > 0;
  }
  fused_accepted_ += accepted;
  c.extend_box(lo);
  c.extend_box(hi);
  // No checkpoint within reach: the points join the thread's batch.
  pending += n;
  if (pending >= kCountBatch) {
    c.counters.point_count.fetch_add(pending, std::memory_order_relaxed);
    pending = 0;
  }
  if (c.update_requested.load(std::memory_order_relaxed) && !c.busy.load(std::memory_order_relaxed))
    c.run_update();
}

bool chaos_game::take_plain(const deferred_point& d, point_state& ps) {
  ifs_camera& c = *d.camera;
  if (&c != fused_camera_ || d.samples || d.not_recorded || !d.located) return false;
  const vec3& p = d.p;
  if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) ||
      c.restart_pending.load(std::memory_order_relaxed))
    return false;
  const uint64_t target = c.counters.quality_target.load(std::memory_order_relaxed);
  if (target != 0 && c.counters.quality_reached.load(std::memory_order_relaxed) >= target) return false;
  // The box grows once per batch of points (flush_box): the same box.
  for (int i = 0; i < 3; ++i) {
    box_lo_[i] = std::min(box_lo_[i], p[i]);
    box_hi_[i] = std::max(box_hi_[i], p[i]);
  }
  box_dirty_ = true;
  double gain = 0;
  if (d.locus.inside) {
    // The depth test's first look, which mostly refuses, before its call.
    pixel_buffer& pixels = fused_image_->pixels;
    const float f = static_cast<float>(d.locus.distance2);
    const float a = pixels.depth(d.locus.index);
    if (f != 0 && (a == 0 || a > f)) gain = pixels.depth_write(d.locus.index, d.locus.distance2, {}).first;
  }
  ps.weight_signal = std::max(ps.weight_signal, gain);
  // The batch slot stays this camera's for the points taken together.
  if (!fused_pending_) fused_pending_ = &c.pending_count(c.count_epoch.load(std::memory_order_relaxed));
  c.count_point(*fused_pending_);
  if (c.update_requested.load(std::memory_order_relaxed) && !c.busy.load(std::memory_order_relaxed)) {
    flush_box();
    c.run_update();
  }
  return true;
}

void chaos_game::flush_box() {
  if (!box_dirty_) return;
  fused_camera_->extend_box(box_lo_);
  fused_camera_->extend_box(box_hi_);
  box_lo_ = {kInf, kInf, kInf};
  box_hi_ = {-kInf, -kInf, -kInf};
  box_dirty_ = false;
}

void chaos_game::take_queued() {
  const uint32_t count = queue_.count;
  queue_.count = 0;
  point_state ps;
  ps.free_samples = &free_samples_;
  ps.free_lists = &free_lists_;
  for (uint32_t i = 0; i < count; ++i) {
    const deferred_point& d = queue_.items[i];
    ps.weight_signal = 0;
    if (!take_plain(d, ps)) d.camera->take_deferred(d, ps);
    double& signal = block_signal_[d.step];
    signal = std::max(signal, ps.weight_signal);
    drop(d.samples);
  }
  fused_pending_ = nullptr;
  flush_box();
}

void chaos_game::finish_block(uint64_t& accepted) {
  take_queued();
  for (uint32_t s = 0; s < block_steps_; ++s) {
    if (!block_ok_[s]) continue;
    const double signal = block_signal_[s];
    for (uint32_t r = block_reward_start_[s]; r < block_reward_start_[s + 1]; ++r)
      smooth(*block_rewards_[r], signal);
    accepted += signal > 0;
  }
  block_steps_ = 0;
  block_rewards_.clear();
}

[[gnu::always_inline]] inline const graph_edge* chaos_game::pick_edge(const graph_node& n,
                                                                      const node_state& ns) {
  const size_t count = n.edges.size();
  if (ns.visits < kWarmVisits) return &n.edges[random32() % count];
  // The first edge whose cumulative probability reaches u. A node's edges
  // are numbered consecutively; the search has no branch on u, whose
  // outcome no predictor can guess.
  const double u = uniform();
  const edge_stats* cum = edge_stats_.data() + n.edges.front().index;
  size_t lo = 0;
  for (size_t len = count; len > 1;) {
    const size_t half = len / 2;
    lo += cum[lo + half - 1].cumulative < u ? half : 0;
    len -= half;
  }
  return &n.edges[lo];
}

// The walk below, unrolled for a node of affine loops: the edges it picks
// while their loop has already used the node's vector are applied after,
// last picked first, as the recursion would. Its maps write no samples, so
// the samples stay with the node.
bool chaos_game::walk_loops(const graph_node& n) {
  node_state& ns = states_[n.index];
  const graph_edge* picked[kMaxPath + 2];
  size_t k = 0;
  for (;;) {
    const graph_edge* e = pick_edge(n, ns);
    path_.push_back(e);
    picked[k++] = e;
    if (!(path_.size() <= kMaxPath && (edge_stats_[e->index].target_stamp == ns.stamp ||
                                       path_.size() + ns.visits < kWarmVisits)))
      break;
  }
  double* v = values_.data() + n.offset;
  while (k > 0) {
    const graph_edge& e = *picked[--k];
    edge_stats& es = edge_stats_[e.index];
    es.target_stamp = ns.stamp;
    if (stop_ && (stop_->load(std::memory_order_relaxed) & stop_mask_)) return false;
    apply_affine(fast_[e.index].map, v + e.input_offset, v + e.output_offset);
    ns.traced = e.traced || ns.traced;
    ns.stamp = clock_++;
    ++ns.visits;
    if (ns.visits >= kWarmVisits && ++ns.sample_counter > 10) {
      es.sums.add(vec3{v[0], v[1], v[2]});
      ns.sample_counter = 0;
    }
  }
  return true;
}

bool chaos_game::walk(const graph_node& n) {
  node_state& ns = states_[n.index];
  if (n.edges.empty()) {
    ns.stamp = clock_++;
    return true;
  }
  if (loops_[n.index]) return walk_loops(n);
  const size_t count = n.edges.size();
  const graph_edge* e;
  if (count == 1 || n.kind == gk_product) {
    e = &n.edges.front();
  } else if (n.kind == gk_case) {
    if (path_.size() > kMaxPath) return false;
    const size_t mark = path_.size();
    if (!walk(*n.selector)) return false;
    path_.resize(mark);
    const double h = n.selector->size > 0 ? values_[n.selector->offset] : 0.0;
    e = &n.edges[case_edge(h, count)];
  } else {
    e = pick_edge(n, ns);
  }
  path_.push_back(e);
  const graph_node& t = *e->target;
  edge_stats& es = edge_stats_[e->index];
  if (path_.size() <= kMaxPath && (es.target_stamp == states_[t.index].stamp ||
                                    path_.size() + states_[t.index].visits < kWarmVisits)) {
    if (!walk(t)) return false;
  }
  es.target_stamp = states_[t.index].stamp;
  if (apply_edge(n, *e) == 0) return false;
  ns.stamp = clock_++;
  ns.visits = (n.kind == gk_case ? states_[n.selector->index].visits : states_[t.index].visits) + 1;

  if (n.kind == gk_product && !ns.complete) {
    uint32_t m = kWarmVisits;
    for (size_t i = 1; i < count; ++i) {
      if (ns.member_index != 0 && ns.member_index != i) continue;
      const graph_edge& member = n.edges[i];
      const size_t mark = path_.size();
      walk(*member.target);
      path_.resize(mark);
      apply_edge(n, member);
      m = std::min(m, states_[member.target->index].visits);
    }
    ns.visits = 0;
    if (m >= kWarmVisits - 1) {
      ns.complete = 1;
      ns.member_index = (ns.member_index + 1) % count;
      if (ns.member_index == 0) ns.member_index = 1;
    }
    return true;
  }
  if (ns.visits >= kWarmVisits && ++ns.sample_counter > 10) {
    const double* v = values_.data() + n.offset;
    vec3 p{n.size > 0 ? v[0] : 0.0, n.size > 1 ? v[1] : 0.0, n.size > 2 ? v[2] : 0.0};
    es.sums.add(p);
    ns.sample_counter = 0;
  }
  return true;
}

uint32_t chaos_game::apply_edge(const graph_node& n, const graph_edge& e) {
  // Every application looks at the stop request (a load from a line that
  // is almost never written): a walk through slow maps stops promptly.
  if (stop_ && (stop_->load(std::memory_order_relaxed) & stop_mask_)) return 0;
  const graph_node& t = *e.target;
  node_state& ts = states_[t.index];
  node_state& ns = states_[n.index];
  ps_.samples = use_samples(ts.samples);
  ps_.length = static_cast<uint32_t>(t.size - e.input_offset);
  ps_.not_recorded = e.traced || ts.traced;
  ps_.weight_signal = 0;
  ps_.warmed = ts.visits >= kWarmVisits;
  // The root's edge is applied last in a step: its cameras may queue.
  ps_.may_defer = &n == graph_->nodes.front().get() && n.kind != gk_product;
  const double* in = values_.data() + t.offset + e.input_offset;
  double* out = values_.data() + n.offset + e.output_offset;
  const edge_fast& f = fast_[e.index];
  bool ok;
  if (f.path == ep_affine) {
    apply_affine(f.map, in, out);
    ok = true;
  } else if (f.path == ep_mobius) {
    double copy[3];
    if (&t == &n) {
      std::memcpy(copy, in, sizeof copy);
      in = copy;
    }
    ok = f.mobius->ifs_mobius::apply(out, in, ps_);
  } else if (f.path == ep_camera) {
    // A camera passes the vector on unchanged.
    ok = f.camera->ifs_camera::apply(out, in, ps_);
    if (ps_.length && out != in) std::memmove(out, in, ps_.length * sizeof(double));
  } else {
    // A loop maps a node's vector onto itself; maps expect separate buffers.
    double copy[kMaxVector];
    if (&t == &n && ps_.length) {
      std::memcpy(copy, in, ps_.length * sizeof(double));
      in = copy;
    }
    ok = e.chain.apply(out, in, ps_);
  }
  if (!ok) {
    drop(ps_.samples);
    ps_.samples = nullptr;
    return 0;
  }
  drop(ns.samples);
  ns.samples = ps_.samples;
  ps_.samples = nullptr;
  ns.traced = ps_.not_recorded;
  return ps_.length;
}

void chaos_game::smooth(double& reward, double signal) {
  const double x = std::isfinite(signal) ? signal : 1.0;
  reward = 0.99 * reward + 0.010000000000000009 * x;
}

void chaos_game::smooth_weights(double signal) {
  const graph_node* n = graph_->nodes.front().get();
  for (const graph_edge* e : path_) {
    if (!graph_->levels[n->level].single_internal) break;
    if (adapts(*n)) smooth(edge_stats_[e->index].reward, signal);
    n = e->target;
  }
}

void chaos_game::uniform_weights() {
  for (const auto& n : graph_->nodes) {
    if (!adapts(*n)) continue;
    const double count = static_cast<double>(n->edges.size());
    for (size_t k = 0; k < n->edges.size(); ++k) {
      edge_stats& s = edge_stats_[n->edges[k].index];
      s.cumulative = static_cast<double>(k + 1) / count;
      s.reward = 1;
      s.sums = point_sums{};
    }
  }
  perturbation_ = 3;
}

void chaos_game::reset_nodes() {
  clock_ = 1;
  for (const auto& n : graph_->nodes) {
    node_state& s = states_[n->index];
    s.visits = n->edges.empty() ? kWarmVisits : 0;
    s.complete = n->edges.empty() ? 1 : 0;
    drop(s.samples);
    s.samples = nullptr;
    s.stamp = clock_++;
    s.traced = 0;
    for (const graph_edge& e : n->edges) edge_stats_[e.index].target_stamp = 0;
    random_start(*n);
  }
}

void chaos_game::random_start(const graph_node& n) {
  double* v = values_.data() + n.offset;
  const uint64_t member = states_[n.index].member_index;
  if (n.kind == gk_product && n.edges.size() >= 3 && member != 0) {
    int64_t start = 0;
    for (size_t i = 0; i < n.edges.size(); ++i) {
      const int64_t w = edge_width(n.edges[i]);
      if (i == 0 || i == member)
        for (int64_t c = std::max<int64_t>(start, 0);
             c < start + w && c < static_cast<int64_t>(n.size); ++c)
          v[c] = 2 * uniform() - 1;
      start += w;
    }
    return;
  }
  for (uint64_t c = 0; c < n.size; ++c) v[c] = 2 * uniform() - 1;
}

void chaos_game::adapt_weights(bool perturb) {
  steps_since_adaptation = 0;
  for (const auto& n : graph_->nodes) {
    if (n->edges.size() < 2) continue;
    const double* v = values_.data() + n->offset;
    for (uint64_t c = 0; c < n->size; ++c)
      if (!std::isfinite(v[c])) {
        uniform_weights();
        reset_nodes();
        return;
      }
  }
  double b = 0;
  if (perturb) {
    b = uniform() * perturbation_;
    perturbation_ = perturbation_ == 0 ? 3 : perturbation_ == 3 ? 6 : 0;
  }
  bool finite = true;
  for (const auto& n : graph_->nodes) {
    if (!adapts(*n)) continue;
    const size_t count = n->edges.size();
    if (graph_->levels[n->level].single_internal) {
      double f = 0;
      for (const graph_edge& e : n->edges) f = std::max(f, edge_stats_[e.index].reward);
      for (size_t k = 0; k < count; ++k)
        weights_[k] = std::max(edge_stats_[n->edges[k].index].reward, 0.01 * f);
    } else {
      double previous = 0;
      for (size_t k = 0; k < count; ++k) {
        const edge_stats& s = edge_stats_[n->edges[k].index];
        if (s.sums.n != 0) {
          affine_map frame;
          vec3 dev;
          principal_axes(s.sums, frame, dev);
          std::sort(dev.begin(), dev.end(), std::greater<double>());
          double w = dev[0] * std::max(dev[1], 0.1 * dev[0]);
          if (perturb) w *= std::pow(uniform(), b);
          weights_[k] = w;
        } else {
          weights_[k] = std::max(s.cumulative - previous, 0.1 / static_cast<double>(count));
        }
        previous = s.cumulative;
      }
    }
    double total = 0;
    for (size_t k = 0; k < count; ++k) total += weights_[k];
    if (total > 0) {
      double run = 0;
      for (size_t k = 0; k < count; ++k) {
        run += weights_[k];
        edge_stats_[n->edges[k].index].cumulative = run / total;
      }
    }
    for (const graph_edge& e : n->edges)
      if (!std::isfinite(edge_stats_[e.index].cumulative)) finite = false;
  }
  if (!finite) uniform_weights();
}

void chaos_game::release() {
  for (node_state& s : states_) {
    drop(s.samples);
    s.samples = nullptr;
  }
  while (shader_sample* s = free_samples_) {
    free_samples_ = s->next;
    delete s;
  }
  while (shader_sample_list* l = free_lists_) {
    free_lists_ = l->next_free;
    delete l;
  }
  edge_stats_ = {};
  values_ = {};
  states_ = {};
  path_ = {};
  weights_ = {};
  fast_ = {};
}

}  // namespace olm
