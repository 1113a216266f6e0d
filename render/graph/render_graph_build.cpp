// Building the render graph from the compiled instances: grouping (cameras,
// elements, aliases, folding of map chains between junctions), case
// selectors, vector sizes, numbering, trace states and binding.
#include "render/graph/render_graph.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/nodes/ifs_shader.h"
#include "host/nodes/ifs_static.h"
#include "host/nodes/map_nodes.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/ifs_light.h"

namespace olm {
namespace {

ifs* last_map(const graph_edge& e) {
  return e.chain.maps.empty() ? nullptr : e.chain.maps.back().get();
}

// The role of the map, or of none: an empty chain.
node_role role_in_chain(const ifs* m) { return m ? role_of(m->kind()) : node_role::map; }

// Width that an edge writes into its source node.
int64_t edge_width(const graph_edge& e) {
  return static_cast<int64_t>(e.target->size) + e.chain.out_dim -
         static_cast<int64_t>(e.input_offset) - e.chain.in_dim;
}

void clear_marks(render_graph& g) {
  for (auto& n : g.nodes) n->flags &= ~gn_mark;
}

// Marks every node reachable from start (start included unless marked) and
// calls on_edge for every edge passed.
template <class OnEdge>
void mark_reachable(graph_node* start, OnEdge on_edge) {
  if (!start || (start->flags & gn_mark)) return;
  std::vector<graph_node*> stack{start};
  start->flags |= gn_mark;
  while (!stack.empty()) {
    graph_node* n = stack.back();
    stack.pop_back();
    for (graph_edge& e : n->edges) {
      on_edge(e);
      if (!(e.target->flags & gn_mark)) {
        e.target->flags |= gn_mark;
        stack.push_back(e.target);
      }
    }
  }
}

// Removes the nodes that fail keep, keeping the order of the others.
template <class Keep>
void drop_nodes(render_graph& g, Keep keep) {
  std::erase_if(g.nodes, [&](const std::unique_ptr<graph_node>& n) { return !keep(*n); });
}

class held_collector final : public map_collector {
 public:
  explicit held_collector(render_graph& g) : g_(g) {}
  void collect(ifs* node) override { g_.held.emplace_back(node); }

 private:
  render_graph& g_;
};

template <class T>
void sort_unique(std::vector<ref_ptr<T>>& v) {
  std::sort(v.begin(), v.end(),
            [](const ref_ptr<T>& a, const ref_ptr<T>& b) { return a.get() < b.get(); });
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

void render_graph::group_nodes() {
  const size_t n_nodes = nodes.size();
  // Terminal node for every edge that leads nowhere.
  graph_node* terminal = nullptr;
  for (size_t i = 0; i < n_nodes; ++i)
    for (graph_edge& e : nodes[i]->edges)
      if (!e.target) {
        if (!terminal) terminal = nodes.emplace_back(std::make_unique<graph_node>()).get();
        e.target = terminal;
      }
  for (auto& n : nodes) {
    n->flags = 0;
    n->alias = nullptr;
  }

  // Cameras (with the elements below them) and lights. Built aside, then
  // published under the lists mutex.
  std::vector<ref_ptr<ifs_camera>> cams;
  std::vector<ref_ptr<ifs_light>> lits;
  for (auto& n : nodes)
    for (graph_edge& e : n->edges) {
      ifs* m = last_map(e);
      const node_role role = role_in_chain(m);
      if (role == node_role::camera) {
        auto* cam = static_cast<ifs_camera*>(m);
        cams.emplace_back(cam);
        graph_node* first = e.target;
        graph_node* x = first;
        for (size_t steps = 0; x->edges.size() == 1 && steps < nodes.size(); ++steps) {
          const graph_edge& e2 = x->edges.front();
          if (ifs* el = last_map(e2)) cam->collect_element(el);
          x = e2.target;
          if (x == first) break;
        }
      } else if (role == node_role::light) {
        lits.emplace_back(static_cast<ifs_light*>(m));
      }
    }

  // Scene elements act through the cameras, not on points.
  for (auto& n : nodes)
    for (graph_edge& e : n->edges)
      if (role_in_chain(last_map(e)) == node_role::element) {
        auto* el = static_cast<ifs_static*>(last_map(e));
        store_flag(el->bound, 0);
        if (!load_flag(el->in_graph)) {
          store_flag(el->in_graph, 1);
          held.emplace_back(el);
        }
        e.chain.clear();
      }

  // Aliases: a node whose single empty edge leads on stands for where the
  // path of such edges ends. Ends found are remembered for every node on the
  // path, so long runs of empty edges cost linear time. A path that runs
  // into a circle of empty edges makes its first node a loop onto itself.
  std::unordered_map<graph_node*, graph_node*> path_end;
  std::unordered_set<graph_node*> on_path;
  std::vector<graph_node*> path;
  for (auto& np : nodes) {
    graph_node* n = np.get();
    if (auto known = path_end.find(n); known != path_end.end()) {
      if (known->second != n) n->alias = known->second;
      continue;
    }
    graph_node* x = n;
    bool circle = false;
    path.assign(1, n);
    on_path = {n};
    while (x->edges.size() == 1 && x->edges.front().chain.maps.empty() && x->edges.front().target) {
      graph_node* y = x->edges.front().target;
      if (y == x) break;
      if (auto known = path_end.find(y); known != path_end.end()) {
        x = known->second;
        break;
      }
      if (!on_path.insert(y).second) {
        circle = true;
        break;
      }
      x = y;
      path.push_back(y);
      if (y->edges.size() == 1 && y->edges.front().target == y) break;
    }
    if (circle) {
      n->edges.front().target = n;
      path_end[n] = n;
      continue;
    }
    for (graph_node* p : path) path_end[p] = x;
    if (x != n) n->alias = x;
  }
  for (auto& n : nodes)
    for (graph_edge& e : n->edges)
      if (e.target->alias) e.target = e.target->alias;

  sort_unique(cams);
  sort_unique(lits);
  for (auto& c : cams) c->unique_lights();
  {
    std::unique_lock<std::mutex> lock;
    if (lists_mutex) lock = std::unique_lock<std::mutex>(*lists_mutex);
    cameras.swap(cams);
    lights.swap(lits);
  }
  cams.clear();
  lits.clear();

  // Reachability from the root.
  graph_node* r = root();
  mark_reachable(r, [](graph_edge&) {});
  r->flags |= gn_junction;
  drop_nodes(*this, [](const graph_node& n) { return (n.flags & gn_mark) != 0; });

  // Junctions: products, cases, nodes without exactly one edge, nodes
  // entered twice.
  for (auto& n : nodes) {
    if (n->kind != gk_choice || n->edges.size() != 1) n->flags |= gn_junction;
    for (graph_edge& e : n->edges) {
      if (e.target->flags & gn_has_pred) e.target->flags |= gn_junction;
      e.target->flags |= gn_has_pred;
    }
  }

  // Folding: each junction edge runs on through the non-junctions after it;
  // the farthest maps come first in its chain.
  for (auto& n : nodes) {
    if (!(n->flags & gn_junction)) continue;
    for (graph_edge& e : n->edges) {
      // A non-junction has one predecessor, so its maps move: collected
      // farthest last, then reversed in front of the edge's own.
      std::vector<ref_ptr<ifs>> passed;
      for (size_t steps = 0; steps <= nodes.size(); ++steps) {
        graph_node* t = e.target;
        if ((t->flags & gn_junction) || t == n.get()) break;
        graph_edge& e2 = t->edges.front();
        for (auto m = e2.chain.maps.rbegin(); m != e2.chain.maps.rend(); ++m)
          passed.push_back(std::move(*m));
        e2.chain.maps.clear();
        e.target = e2.target;
      }
      if (!passed.empty()) {
        std::reverse(passed.begin(), passed.end());
        for (auto& m : e.chain.maps) passed.push_back(std::move(m));
        e.chain.maps = std::move(passed);
      }
      e.chain.validate();
    }
  }

  // Trace markers leave the chains and mark their edges.
  for (auto& n : nodes) {
    if (!(n->flags & gn_junction)) continue;
    for (graph_edge& e : n->edges) {
      auto& maps = e.chain.maps;
      const size_t before = maps.size();
      std::erase_if(maps, [](const ref_ptr<ifs>& m) { return role_in_chain(m.get()) == node_role::trace; });
      if (maps.size() != before) e.traced = 1;
    }
  }
  drop_nodes(*this, [](const graph_node& n) { return (n.flags & gn_junction) != 0; });
}

namespace {

// Which structure outgrew the vectors, and the cure when a recursion grows
// them: a numbered transform adds components at every pass.
std::string too_wide_error(const graph_node& n, bool recursive) {
  const char* kind = n.kind == gk_product ? "product" : n.kind == gk_case ? "case" : "union";
  std::string text = "a node's vector needs more than 255 components: a ";
  text += recursive ? "recursive " : "";
  text += std::string(kind) + " of " + std::to_string(n.edges.size()) +
          (n.edges.size() == 1 ? " branch" : " branches");
  if (recursive)
    text += " passes on a longer vector at every pass (each numbered transform, ifs.xd, adds "
            "components to the vector it passes on); put ifs.resize(n) in the recursion to "
            "keep n components";
  else
    text += " passes on more than 255 components";
  return text;
}

}  // namespace

bool render_graph::compute_sizes() {
  for (auto& n : nodes) n->size = 0;
  for (auto& n : nodes)
    for (graph_edge& e : n->edges)
      e.target->size = std::max<uint64_t>(e.target->size,
                                          e.input_offset + static_cast<uint64_t>(std::max(0, e.chain.in_dim)));
  for (const graph_level& lv : levels) {
    bool changed = true;
    while (changed) {
      changed = false;
      for (uint64_t i = lv.first; i < lv.first + lv.count; ++i) {
        graph_node& n = *nodes[i];
        int64_t width = 0;
        for (graph_edge& e : n.edges) {
          const int64_t w = e.chain.restart ? e.chain.out_dim : edge_width(e);
          width = n.kind == gk_product ? width + w : std::max(width, w);
        }
        if (width > static_cast<int64_t>(kMaxNodeSize)) {
          error_storage = too_wide_error(n, lv.internal != 0);
          error = error_storage.c_str();
          return false;
        }
        if (width > static_cast<int64_t>(n.size)) {
          n.size = static_cast<uint64_t>(width);
          changed = true;
        }
      }
    }
  }
  return true;
}

void render_graph::bind_all() {
  held_collector collector(*this);
  const size_t n_held = held.size();
  for (size_t i = 0; i < n_held; ++i) {
    ref_ptr<ifs> node = held[i];  // the vector may grow
    node->bind(&collector);
  }
  for (auto& n : nodes)
    for (graph_edge& e : n->edges)
      for (auto& m : e.chain.maps)
        if (!load_flag(m->bound)) {
          m->bind(&collector);
          store_flag(m->bound, 1);
        }
  std::erase_if(held, [](const ref_ptr<ifs>& m) { return load_flag(m->bound) != 0; });
  for (auto& m : held) store_flag(m->in_graph, 1);
}

bool render_graph::build() {
  error = nullptr;
  if (nodes.empty()) {
    error = "the scene makes no points";
    return false;
  }
  group_nodes();
  if (root()->edges.empty()) {
    error = "the scene makes no points";
    return false;
  }
  assign_levels();

  for (auto& n : nodes)
    if (n->kind == gk_case && !n->edges.empty()) {
      n->selector = n->edges.back().target;
      n->edges.pop_back();
    }

  // A case branch that arrives back at a selector skips the branch number.
  bool any_case = false;
  for (auto& c : nodes) {
    if (c->kind != gk_case) continue;
    any_case = true;
    clear_marks(*this);
    c->flags |= gn_mark;
    c->selector->flags |= gn_mark;
    for (graph_edge& e : c->edges) {
      e.case_branch = 1;
      mark_reachable(e.target, [](graph_edge& passed) { passed.case_branch = 1; });
    }
  }
  if (any_case) {
    clear_marks(*this);
    for (auto& c : nodes)
      if (c->kind == gk_case) c->selector->flags |= gn_mark;
    for (auto& n : nodes)
      for (graph_edge& e : n->edges)
        if (e.case_branch && (e.target->flags & gn_mark)) e.input_offset = 1;
    clear_marks(*this);
  }

  if (!compute_sizes()) return false;

  for (auto& n : nodes)
    if (n->kind == gk_product) {
      int64_t off = 0;
      for (graph_edge& e : n->edges) {
        e.output_offset = static_cast<uint16_t>(std::max<int64_t>(0, off));
        off += edge_width(e);
      }
    }

  uint64_t offset = 0, edge = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    graph_node& n = *nodes[i];
    n.index = i;
    n.offset = offset;
    offset += n.size;
    for (graph_edge& e : n.edges) e.index = edge++;
  }
  buffer_size = offset;
  edge_count = edge;

  std::unordered_set<ifs_shader*> seen;
  for (auto& n : nodes)
    for (graph_edge& e : n->edges)
      for (auto& m : e.chain.maps) {
        if (role_in_chain(m.get()) != node_role::shader) continue;
        auto* sh = static_cast<ifs_shader*>(m.get());
        if (seen.insert(sh).second) {
          shaders.push_back(sh);
          sh->shader_index = static_cast<int32_t>(shaders.size());
        }
      }

  // Trace states from the lowest level up; a level inside a cycle takes the
  // highest state of its edges.
  for (graph_level& lv : levels) {
    int32_t g = 0, h = 0;
    bool any = false;
    for (uint64_t i = lv.first; i < lv.first + lv.count; ++i)
      for (graph_edge& e : nodes[i]->edges) {
        const int32_t u = e.traced ? 2 : levels[e.target->level].trace_state;
        g = any ? std::min(g, u) : u;
        h = any ? std::max(h, u) : u;
        any = true;
      }
    lv.trace_state = lv.internal ? h : (g == h ? g : 1);
  }
  for (auto& n : nodes)
    for (graph_edge& e : n->edges)
      if (levels[e.target->level].trace_state == 2) e.traced = 1;

  for (auto& n : nodes)
    if (n->kind == gk_choice && n->edges.size() >= 2)
      std::stable_partition(n->edges.begin(), n->edges.end(),
                            [](const graph_edge& e) { return !e.traced; });

  bind_all();
  return true;
}

void render_graph::reset() {
  // First, while the cameras and lights still hold their pieces of it.
  release_sets();
  for (auto& m : held) {
    store_flag(m->in_graph, 0);
    m->bind(nullptr);
  }
  held.clear();
  // A map used on several edges was bound once: unbind it once.
  for (auto& n : nodes)
    for (graph_edge& e : n->edges)
      for (auto& m : e.chain.maps)
        if (load_flag(m->bound)) {
          store_flag(m->bound, 0);
          m->bind(nullptr);
        }
  {
    std::unique_lock<std::mutex> lock;
    if (lists_mutex) lock = std::unique_lock<std::mutex>(*lists_mutex);
    for (auto& c : cameras) c->release_elements();
    cameras.clear();
    lights.clear();
  }
  shaders.clear();
  for (auto& n : nodes) n->edges.clear();  // cycles of raw pointers: edges first
  nodes.clear();
  levels.clear();
  release_sets();
  edge_count = 0;
  buffer_size = 0;
}

bool render_graph::is_ready() const {
  return !has_sets() && !nodes.empty() && !levels.empty() &&
         levels[nodes.front()->level].trace_state != 0;
}

}  // namespace olm
