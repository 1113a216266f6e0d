// The set graph of a render graph: one union per graph node, each member the
// image of the target's union under the affine maps of an edge's chain.
#include <cstdint>
#include <new>

#include "host/nodes/map_nodes.h"
#include "platform/relaxed.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/ifs_light.h"
#include "render/graph/node_kind_traits.h"
#include "render/graph/render_graph.h"
#include "render/sets/restructure.h"
#include "render/sets/set_analysis.h"

namespace olm {

namespace {

bool in_set_graph(const render_graph& g, int32_t source_state, const graph_edge& e) {
  return source_state != 1 || g.levels[e.target->level].trace_state != 0 || e.traced;
}

// The maps are read as the workers read them: each element whole.
fset* affine_of(const ifs_affine& a) {
  affine_map m;
  load_relaxed(m.m.data(), a.map.m.data(), 9);
  load_relaxed(m.t.data(), a.map.t.data(), 3);
  return new fmap_affine(m);
}

}  // namespace

void render_graph::release_sets() {
  for (const ref_ptr<ifs_camera>& cam : cameras) cam->camera_set.reset();
  for (const ref_ptr<ifs_light>& light : lights) light->set.reset();
  release_union_graph(analysed_sets);
  analysed_sets = nullptr;
  // Emptying every union first breaks the cycles of the graph.
  for (fset_union* u : sets) u->clear();
  for (fset_union* u : sets) u->release();
  sets.clear();
  sets_built = false;
}

fset_union* render_graph::build_sets(const std::function<bool()>& stop) {
  release_sets();
  if (nodes.empty() || levels.empty() || levels[nodes.front()->level].trace_state == 0)
    return nullptr;
  sets_built = true;
  for (const ref_ptr<ifs_camera>& cam : cameras) cam->camera_set.reset();
  for (const ref_ptr<ifs_light>& light : lights) light->set.reset();
  sets.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    fset_union* u = new fset_union;
    if (!u) {
      release_sets();
      sets_built = true;
      return nullptr;
    }
    sets.push_back(u);
  }
  for (const std::unique_ptr<graph_node>& n : nodes) {
    const int32_t state = levels[n->level].trace_state;
    for (graph_edge& e : n->edges) {
      e.in_set_graph = 0;
      if (!e.target || !in_set_graph(*this, state, e)) continue;
      fset_ref current = fset_ref::share(sets[e.target->index]);
      for (const ref_ptr<ifs>& m : e.chain.maps) {
        if (!traits_of(m->kind()).set_analysis) continue;
        fset_ref map = fset_ref::adopt(affine_of(static_cast<const ifs_affine&>(*m)));
        if (!map) return nullptr;
        current = fset_ref::adopt(compose_sets(map.get(), current.get()));
        if (!current) return nullptr;
      }
      if (!sets[n->index]->add(current.get())) return nullptr;
      e.in_set_graph = 1;
    }
  }
  fset_union* analysed = nullptr;
  // The analysis's tables are standard containers: running out of memory
  // there fails the analysis instead of ending the worker thread.
  try {
    analysed = analyse_set_graph(sets.front(), stop);
  } catch (const std::bad_alloc&) {
    analysed = nullptr;
  }
  if (!analysed) return nullptr;
  // The analysis keeps one member per root edge of the set graph, in order.
  fset_union::member* m = analysed->first;
  for (graph_edge& e : nodes.front()->edges) {
    if (!e.in_set_graph) continue;
    if (!m) break;
    if (!e.chain.maps.empty()) {
      ifs* last = e.chain.maps.back().get();
      if (last->kind() == node_kind::camera)
        static_cast<ifs_camera*>(last)->camera_set = fset_ref::share(m->set);
      else if (last->kind() == node_kind::light)
        static_cast<ifs_light*>(last)->set = fset_ref::share(m->set);
    }
    m = m->next;
  }
  analysed_sets = analysed;
  return analysed;
}

}  // namespace olm
