// The render graph: the scene tree compiled into graph nodes joined by edges
// that carry map chains, which the chaos game walks.
//
// Every graph node holds a vector in the value buffer. A node's vector is
// computed from one of its edges: the edge's target is brought up to date,
// then the edge's chain maps the target's vector into the node's. Points
// arise at the far ends (sources, terminal nodes, cycles) and travel back to
// the root, the first node, passing the camera on the root's edge. Recursion
// in the scene becomes a cycle; a map used in several contexts becomes
// several graph nodes. Nodes are sorted by level (the root first); every
// cycle lies inside one level.
#ifndef OLM_RENDER_RENDER_GRAPH_H
#define OLM_RENDER_RENDER_GRAPH_H

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/scene/ifs_node.h"
#include "host/scene/map_chain.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/ifs_light.h"

namespace olm {

class ifs_shader;
class fset_union;
struct graph_node;

// compile_info flags
enum : uint32_t {
  ci_visiting = 0x01,
  ci_self_contained = 0x02,  // every path ends in a source, an empty structure or a recursion
  ci_empty = 0x04,           // no point can pass
  ci_consumer = 0x08,        // makes no points of its own
  ci_done = 0x10,
};

// The compiler's record of one scene node.
struct graph_compile_info final : compile_info {
  struct instance_entry {
    graph_node* context;  // none for a context-free instance
    graph_node* instance;
  };
  ifs_base* next = nullptr;  // the list of all nodes of the tree
  // Taken under the Lua lock by prepare_scene_tree: the node's reference
  // for the compile and, for a structure, its members as they were then.
  // The passes read these alone, whatever the script does meanwhile.
  ref_ptr<ifs_base> hold;
  std::vector<ifs_base*> members;
  std::vector<instance_entry> instances;
  // The instances by context once there are many: a map used in a hundred
  // thousand contexts would cost a scan of its instances per context.
  std::unordered_map<graph_node*, graph_node*> by_context;
  uint32_t depth = 0;  // instances being compiled on the current path
  uint32_t flags = 0;
};

// graph_node::flags
enum : uint32_t {
  gn_mark = 0x01,
  gn_has_pred = 0x02,
  gn_junction = 0x04,
};

enum graph_kind : int32_t { gk_choice = 0, gk_product = 1, gk_case = 2 };

struct graph_edge {
  graph_node* target = nullptr;
  uint64_t index = 0;  // global edge number
  map_chain chain;
  uint16_t input_offset = 0;   // first target component the chain reads
  uint16_t output_offset = 0;  // first component it writes (products)
  uint8_t case_branch = 0;
  uint8_t traced = 0;
  uint8_t in_set_graph = 0;
};

struct graph_node {
  uint32_t flags = 0;
  int32_t kind = gk_choice;
  graph_node* selector = nullptr;  // case nodes
  uint32_t level = 0;
  graph_node* alias = nullptr;  // while grouping
  uint64_t size = 0;            // components of the vector, at most 255
  uint64_t index = 0;           // place in the node list
  uint64_t offset = 0;          // place of the vector in the value buffer
  std::vector<graph_edge> edges;
};

struct graph_level {
  uint64_t first = 0;  // index of the level's first node
  uint64_t count = 0;
  uint64_t level = 0;
  uint8_t internal = 0;         // an edge joins two nodes of the level
  uint8_t external = 0;         // an edge leaves the level
  uint8_t single_internal = 1;  // no node has two edges inside the level
  int32_t trace_state = 0;      // 0 untraced, 1 mixed, 2 traced
};

// A node's bound and in_graph bytes: the leader writes them while the
// script thread reads them (ifs.update, queue_update), so both go through
// atomic accesses.
inline uint8_t load_flag(const uint8_t& flag) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(flag)).load(std::memory_order_acquire);
}
inline void store_flag(uint8_t& flag, uint8_t value) {
  std::atomic_ref<uint8_t>(flag).store(value, std::memory_order_release);
}

// The largest vector a graph node may hold.
constexpr uint64_t kMaxNodeSize = 255;

// The map on a case branch that did not compile: drops every point.
class ifs_cutoff final : public ifs {
 public:
  ifs_cutoff() : ifs(0, 0, mode_source) {}
  bool apply(double*, const double*, point_state&) const override { return false; }
};

struct render_graph {
  std::vector<ref_ptr<ifs>> held;  // elements and nodes that bind() handed over
  // Cameras and lights, each once. The script thread walks them while the
  // leader may rebuild them: both sides take *lists_mutex (when set).
  std::vector<ref_ptr<ifs_camera>> cameras;
  std::vector<ref_ptr<ifs_light>> lights;
  std::vector<std::unique_ptr<graph_node>> nodes;  // sorted by level, the root first
  std::vector<graph_level> levels;                 // by level number, 0 lowest
  std::vector<ifs_shader*> shaders;                // each once; held by the chains
  uint64_t edge_count = 0;
  uint64_t buffer_size = 0;  // doubles
  std::mutex* lists_mutex = nullptr;

  render_graph() = default;
  render_graph(const render_graph&) = delete;
  render_graph& operator=(const render_graph&) = delete;
  ~render_graph() { reset(); }

  graph_node* root() const { return nodes.empty() ? nullptr : nodes.front().get(); }

  // Groups, levels, sizes and binds what compile_scene_tree made. False:
  // the caller resets; error says why.
  bool build();
  const char* error = nullptr;
  std::string error_storage;  // an error text made for this graph
  // Unbinds and releases everything; the graph is empty afterwards.
  void reset();
  // The set graph may be built: none exists, and the root's level is traced.
  bool is_ready() const;
  // The set graph of the traced part (render/sets/): one union per graph
  // node, and the analysis's output graph, whose root build_sets returns
  // and whose root members go to the cameras and lights on the root's edges. has_sets is true from build_sets, successful or not, to
  // release_sets, so a scene whose analysis fails is not analysed again
  // every slice. stop is polled by the analysis.
  bool has_sets() const { return sets_built; }
  fset_union* build_sets(const std::function<bool()>& stop = {});
  void release_sets();
  std::vector<fset_union*> sets;  // one reference each, in node order
  fset_union* analysed_sets = nullptr;  // the output root; one reference
  bool sets_built = false;

  // Internals of build, public for the tests.
  void group_nodes();
  void assign_levels();
  bool compute_sizes();
  void bind_all();
};

// The stages of loading a scene, in the order DesignContext::load_scene
// calls them. prepare_scene_tree takes the snapshot that the compile reads
// and free_compile_infos releases it.
ifs_base* prepare_scene_tree(ifs_base* root);
graph_node* compile_scene_tree(ifs_base* root, render_graph& graph);
void free_compile_infos(ifs_base* root);

// prepare, compile, free and build; false leaves the graph reset and, when
// why is given, says there what is wrong with the scene.
bool compile_render_graph(ifs_base* root, render_graph& graph, std::string* why = nullptr);

}  // namespace olm

#endif
