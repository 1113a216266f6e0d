// The chaos game over the render graph: one per render worker.
//
// A step walks from the root: at every node it picks an edge, brings the
// edge's target up to date only when this edge has already used the
// target's current vector (or the target is still warming up), and maps the
// target's vector into the node's. So a step usually costs a few map chains.
// Edge choice starts uniform and adapts to the spread of the points each
// edge produced, or, where a level has no internal branching, to the
// cameras' smoothed reward. Random numbers come from the thread's generator;
// the game takes no locks and only reads the graph and the maps.
#ifndef OLM_RENDER_CHAOS_GAME_H
#define OLM_RENDER_CHAOS_GAME_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/scene/point_state.h"
#include "host/scene/shader_sample.h"
#include "math/affine_map.h"
#include "math/point_stats.h"
#include "platform/cache_aligned.h"
#include "render/graph/render_graph.h"
#include "render/render_limits.h"

namespace olm {

class ifs_mobius;
class subcam2d;

struct edge_stats {
  double cumulative = 0;      // probability of this edge and those before it
  uint64_t target_stamp = 0;  // the target's stamp when this edge last used it
  double reward = 0;          // smoothed weight signal
  point_sums sums;            // of the points the edge produced
};

// How apply_edge evaluates an edge's chain without going through it.
enum edge_path : uint8_t {
  ep_general = 0,
  ep_affine,  // affine maps only, folded into one, on a vector of 3
  ep_camera,  // a plain camera alone
  ep_mobius,  // one Möbius map on a vector of 3
};

struct edge_fast {
  uint8_t path = ep_general;
  affine_map map;  // ep_affine
  ifs_camera* camera = nullptr;  // ep_camera
  const ifs_mobius* mobius = nullptr;  // ep_mobius
};

struct node_state {
  uint32_t visits = 0;  // map applications behind the vector since a random start
  uint64_t stamp = 0;
  uint32_t sample_counter = 0;
  shader_sample_list* samples = nullptr;  // one use held
  int32_t complete = 0;                   // a product has refreshed its members
  uint8_t traced = 0;                     // the vector passed a traced edge
  uint64_t member_index = 0;              // product member refreshed next; 0: all
};

// The branch a case node takes for selector value h among count edges:
// decided in double, so NaN, infinities and huge values have an answer.
size_t case_edge(double h, size_t count);

// Steps whose camera points are taken together.
constexpr uint32_t kBlockSteps = 64;

// Shared work that a worker leaves its game for: run() returns at the end
// of a block once *serial is neither 0 nor seen (the work it already ran).
struct work_offer {
  const std::atomic<uint64_t>* serial = nullptr;
  uint64_t seen = 0;
  bool open() const {
    if (!serial) return false;
    const uint64_t s = serial->load(std::memory_order_relaxed);
    return s != 0 && s != seen;
  }
};

// Aligned to a cache line: each worker writes its own game at every step.
class alignas(kCacheLine) chaos_game {
 public:
  explicit chaos_game(const render_graph& graph) : graph_(&graph) {}
  ~chaos_game() { release(); }
  chaos_game(const chaos_game&) = delete;
  chaos_game& operator=(const chaos_game&) = delete;

  bool has_buffers() const { return !states_.empty(); }
  // Walks fail once (word & mask) is set; looked at before every map application.
  void poll_stop(const std::atomic<uint32_t>* word, uint32_t mask) {
    stop_ = word;
    stop_mask_ = mask;
  }
  void resize_buffers();
  // At every restart of the iteration.
  void start();
  // True when the step produced a point that a camera accepted.
  bool step();
  // Up to n steps in blocks (see deferred_points), ending early once
  // *requests (when given) is non-zero, or at the end of a block once work
  // is offered. Adds the accepted points to accepted; returns the steps
  // made. The results are those of as many step() calls.
  uint32_t run(uint32_t n, const std::atomic<uint32_t>* requests, uint64_t& accepted,
               const work_offer& offer = {});
  void adapt_weights(bool perturb);
  void uniform_weights();
  // Fresh random vectors; probabilities stay.
  void reset_nodes();
  void release();
  // Reads the maps' current matrices into the folded chains; after every
  // change of the maps (they change only while no game runs).
  void refresh_maps();

  const node_state& state(const graph_node& n) const { return states_[n.index]; }
  const edge_stats& stats(const graph_edge& e) const { return edge_stats_[e.index]; }
  const double* vector(const graph_node& n) const { return values_.data() + n.offset; }
  double perturbation() const { return perturbation_; }

  // Sends every step of run() through the general walk: the tests compare
  // the fused loop with it.
  bool general_only = false;

  uint8_t adapted = 0;
  uint32_t steps_since_adaptation = 0;
  uint32_t adaptation_count = 0;
  uint32_t steps_since_reset = 0;

 private:
  void begin_step();
  bool walk(const graph_node& n);
  // walk for a node whose edges are all folded affine loops back to it.
  bool walk_loops(const graph_node& n);
  const graph_edge* pick_edge(const graph_node& n, const node_state& ns);
  // Up to n steps of run() for a plain camera over a node of affine loops,
  // all inline, as one block; 0 (nothing done) outside the steady state,
  // where the general walk takes the steps.
  uint32_t fused_block(uint32_t n);
  // Takes a fused block's points.
  void take_fused(uint32_t n);
  void take_fused(uint32_t n, const vec3& lo, const vec3& hi);
  // take_deferred for a plain point of the fused camera, inline; false
  // when the point needs the camera's general path.
  bool take_plain(const deferred_point& d, point_state& ps);
  // Extends the fused camera's box by the points take_plain took.
  void flush_box();
  // Takes the queued points, then ends the block's recorded steps.
  void finish_block(uint64_t& accepted);
  void take_queued();
  static void take_queued(void* game) { static_cast<chaos_game*>(game)->take_queued(); }
  uint32_t apply_edge(const graph_node& n, const graph_edge& e);
  static void smooth(double& reward, double signal);
  void smooth_weights(double signal);
  void random_start(const graph_node& n);
  void drop(shader_sample_list* list) { drop_samples(list, &free_samples_, &free_lists_); }

  uint64_t clock_ = 0;
  aligned_vector<const graph_edge*> path_;
  double perturbation_ = 0;
  shader_sample* free_samples_ = nullptr;
  shader_sample_list* free_lists_ = nullptr;
  aligned_vector<edge_stats> edge_stats_;
  aligned_vector<edge_fast> fast_;  // by edge index
  aligned_vector<uint8_t> loops_;   // by node index: walk_loops serves it
  // The root is a plain camera over a node of affine loops (refresh_maps).
  bool fused_ = false;
  bool fused_rewards_ = false;  // its steps smooth the loop edge's reward
  // For the run under way: the fused camera's image output, if any.
  ifs_camera* fused_camera_ = nullptr;
  subcam2d* fused_image_ = nullptr;
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  vec3 box_lo_{kInf, kInf, kInf}, box_hi_{-kInf, -kInf, -kInf};
  bool box_dirty_ = false;
  uint64_t* fused_pending_ = nullptr;  // the camera's count batch, within one take
  // The points of a fused block, located.
  struct fused_point {
    vec3 p;
    size_t index;
    double distance2;
    uint32_t edge;  // picked, counted from the node's first
    bool inside;
  };
  fused_point fused_points_[kBlockSteps];
  edge_stats* fused_stats_ = nullptr;  // the fused node's first edge's
  uint64_t fused_accepted_ = 0;
  aligned_vector<double> values_;
  aligned_vector<node_state> states_;
  aligned_vector<double> weights_;  // scratch of adapt_weights
  const render_graph* graph_;
  // The block being run: per step whether it counts, its weight signal, and
  // where its rewards to smooth start in block_rewards_.
  uint32_t block_steps_ = 0;
  uint8_t block_ok_[kBlockSteps] = {};
  double block_signal_[kBlockSteps] = {};
  uint32_t block_reward_start_[kBlockSteps + 1] = {};
  aligned_vector<double*> block_rewards_;
  bool smooths_ = false;  // some edge adapts to the cameras' rewards
  uint64_t pending_accepted_ = 0;  // of blocks that adaptation finished
  deferred_points queue_;
  const std::atomic<uint32_t>* stop_ = nullptr;
  uint32_t stop_mask_ = 0;
  point_state ps_;
};

}  // namespace olm

#endif
