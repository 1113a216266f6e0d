// Levels of the render graph: every node gets a level above those of the
// nodes it depends on, except inside a cycle, whose nodes share one level.
//
// Each pass numbers the nodes in depth-first finishing order from the root,
// never lowering a level. Passes repeat while some edge still climbs to a
// higher level. The finishing counter restarts at every pass: carried over,
// it would lift every cycle again and the repeat would never end.
#include "render/graph/render_graph.h"

#include <algorithm>

namespace olm {
namespace {

uint32_t highest_target(const graph_node& n) {
  uint32_t h = 0;
  for (const graph_edge& e : n.edges) h = std::max(h, e.target->level);
  return h;
}

// One numbering pass below the root, with an explicit stack: graphs can be
// deeper than a thread's stack.
uint64_t number_from(graph_node* root, uint64_t counter) {
  struct frame {
    graph_node* node;
    size_t next_edge;
  };
  std::vector<frame> stack;
  for (graph_edge& re : root->edges) {
    if (re.target->flags & gn_mark) continue;
    re.target->flags |= gn_mark;
    stack.push_back({re.target, 0});
    while (!stack.empty()) {
      frame& f = stack.back();
      if (f.next_edge < f.node->edges.size()) {
        graph_node* t = f.node->edges[f.next_edge++].target;
        if (!(t->flags & gn_mark)) {
          t->flags |= gn_mark;
          stack.push_back({t, 0});
        }
        continue;
      }
      graph_node& n = *f.node;
      n.level = static_cast<uint32_t>(
          std::max<uint64_t>({n.level, counter + 1, highest_target(n)}));
      ++counter;
      stack.pop_back();
    }
  }
  return counter;
}

bool some_edge_climbs(const render_graph& g) {
  for (const auto& n : g.nodes)
    for (const graph_edge& e : n->edges)
      if (e.target->level > n->level) return true;
  return false;
}

}  // namespace

void render_graph::assign_levels() {
  uint64_t terminals = 0;
  for (auto& n : nodes) n->level = n->edges.empty() ? static_cast<uint32_t>(terminals++) : 0;

  graph_node* r = root();
  do {
    for (auto& n : nodes) n->flags &= ~gn_mark;
    r->flags |= gn_mark;
    const uint64_t counter = number_from(r, terminals);
    r->level = static_cast<uint32_t>(std::max<uint64_t>({r->level, counter + 1, highest_target(*r)}));
  } while (some_edge_climbs(*this));
  for (auto& n : nodes) n->flags &= ~gn_mark;

  // Highest level first; creation order among equals keeps the root first.
  std::stable_sort(nodes.begin() + 1, nodes.end(),
                   [](const std::unique_ptr<graph_node>& a, const std::unique_ptr<graph_node>& b) {
                     return a->level > b->level;
                   });

  std::vector<uint32_t> distinct;
  for (auto& n : nodes) distinct.push_back(n->level);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (auto& n : nodes)
    n->level = static_cast<uint32_t>(std::lower_bound(distinct.begin(), distinct.end(), n->level) -
                                     distinct.begin());

  levels.assign(distinct.size(), graph_level{});
  for (size_t l = 0; l < levels.size(); ++l) levels[l].level = l;
  for (size_t i = nodes.size(); i-- > 0;) {
    graph_level& lv = levels[nodes[i]->level];
    lv.first = i;
    ++lv.count;
  }
  for (auto& n : nodes) {
    graph_level& lv = levels[n->level];
    int internal_edges = 0;
    for (const graph_edge& e : n->edges) {
      if (e.target->level == n->level) {
        lv.internal = 1;
        ++internal_edges;
      } else {
        lv.external = 1;
      }
    }
    if (internal_edges >= 2) lv.single_internal = 0;
  }
}

}  // namespace olm
