// Compiling the scene tree into graph nodes: the node list, the two marking
// passes and the instances.
//
// A scene node gets one graph node per context it is compiled in; a node
// that is self-contained (what follows it cannot matter) gets one instance
// for all contexts. Recursion closes into a cycle once a node is expanded
// twice on the current path. The passes recurse over the depth of the scene
// tree; the workers that run them have large stacks (render/worker_pool.cpp).
#include "render/graph/render_graph.h"

#include "host/ifs_struct.h"

namespace olm {
namespace {

graph_compile_info& ci(ifs_base* n) { return static_cast<graph_compile_info&>(*n->info); }

ifs_struct* as_struct(ifs_base* n) { return dynamic_cast<ifs_struct*>(n); }

bool is_source(ifs_base* n) {
  auto* m = dynamic_cast<ifs*>(n);
  return m && m->vector_mode() == mode_source && m->in_dim == 0;
}

// A composition applies its members last to first; every other structure
// (union, product, case) combines its members.
bool is_compos(ifs_struct* s) { return s->kind() == kind_compos; }

void mark_output(ifs_base* n) {
  graph_compile_info& c = ci(n);
  if (c.flags & ci_done) return;
  ifs_struct* s = as_struct(n);
  if (s && !is_compos(s) && s->members.empty()) {
    c.flags |= ci_done;
    return;
  }
  if ((c.flags & ci_visiting) || is_source(n)) {
    c.flags &= ~(ci_empty | ci_consumer);
    c.flags |= ci_done;
    return;
  }
  c.flags |= ci_visiting;
  if (s && !is_compos(s)) {
    for (ifs_base* m : s->members) {
      mark_output(m);
      if (!(ci(m).flags & ci_empty)) c.flags &= ~ci_empty;
      if (!(ci(m).flags & ci_consumer)) c.flags &= ~ci_consumer;
    }
  } else if (s) {
    c.flags &= ~ci_empty;
    for (ifs_base* m : s->members) {
      mark_output(m);
      if (ci(m).flags & ci_empty) {
        c.flags |= ci_empty;
        break;
      }
      if (!(ci(m).flags & ci_consumer)) {
        c.flags &= ~ci_consumer;
        break;
      }
    }
  } else {
    c.flags &= ~ci_empty;
  }
  c.flags &= ~ci_visiting;
  c.flags |= ci_done;
}

void mark_context_free(ifs_base* n) {
  graph_compile_info& c = ci(n);
  if (c.flags & ci_done) return;
  ifs_struct* s = as_struct(n);
  if ((s && !is_compos(s) && s->members.empty()) || is_source(n) || (c.flags & ci_empty)) {
    c.flags |= ci_done;
    return;
  }
  if (c.flags & ci_visiting) return;  // the caller reads the bit as it is now
  c.flags |= ci_visiting;
  if (s && !is_compos(s)) {
    for (ifs_base* m : s->members) {
      mark_context_free(m);
      if (!(ci(m).flags & ci_self_contained)) {
        c.flags &= ~ci_self_contained;
        break;
      }
    }
  } else if (s) {
    bool found = false;
    for (ifs_base* m : s->members) {
      mark_context_free(m);
      if (ci(m).flags & ci_self_contained) {
        found = true;
        break;
      }
    }
    if (!found) c.flags &= ~ci_self_contained;
  } else {
    c.flags &= ~ci_self_contained;
  }
  c.flags &= ~ci_visiting;
  c.flags |= ci_done;
}

// Step 1 of compile_instance: nodes that can give no instance here.
bool refuses(ifs_base* n, graph_node* context) {
  const uint32_t f = ci(n).flags;
  if (f & ci_empty) return true;
  if ((f & ci_consumer) && !context) {
    if (as_struct(n)) return true;
    if (static_cast<ifs*>(n)->in_dim != 0) return true;
  }
  return false;
}

graph_edge& add_edge(graph_node* from, graph_node* to) {
  graph_edge& e = from->edges.emplace_back();
  e.target = to;
  return e;
}

graph_node* compile_instance(ifs_base* n, graph_node* context, render_graph& g) {
  if (refuses(n, context)) return nullptr;
  graph_compile_info& c = ci(n);
  graph_node* key = (c.flags & ci_self_contained) ? nullptr : context;
  for (const auto& e : c.instances)
    if (e.context == key) return e.instance;
  if (c.depth >= 2) return c.instances.empty() ? nullptr : c.instances.front().instance;

  graph_node* node = g.nodes.emplace_back(std::make_unique<graph_node>()).get();
  c.instances.push_back({key, node});
  ++c.depth;
  if (ifs_struct* s = as_struct(n)) {
    if (is_compos(s)) {
      graph_node* t = key;
      if (s->members.empty()) {
        t = nullptr;
      } else {
        size_t d = s->members.size() - 1;
        for (size_t i = 0; i < s->members.size(); ++i)
          if (ci(s->members[i]).flags & ci_self_contained) {
            d = i;
            break;
          }
        for (size_t i = d + 1; i-- > 0;) t = compile_instance(s->members[i], t, g);
      }
      add_edge(node, t);
    } else {
      if (s->kind() == kind_product) node->kind = gk_product;
      if (s->kind() == kind_case) node->kind = gk_case;
      for (ifs_base* m : s->members) {
        graph_node* r = compile_instance(m, key, g);
        if (r) {
          add_edge(node, r);
        } else if (node->kind == gk_case) {
          graph_edge& e = add_edge(node, key);
          e.chain.maps.push_back(ref_ptr<ifs>::adopt(new ifs_cutoff));
        }
      }
      if (node->kind == gk_case) add_edge(node, key);  // the selector
    }
  } else {
    graph_edge& e = add_edge(node, key);
    e.chain.maps.emplace_back(static_cast<ifs*>(n));
  }
  --c.depth;
  return node;
}

}  // namespace

ifs_base* prepare_scene_tree(ifs_base* root) {
  root->info = std::make_unique<graph_compile_info>();
  std::vector<ifs_base*> todo{root};
  ifs_base* last = nullptr;
  while (!todo.empty()) {
    ifs_base* n = todo.back();
    todo.pop_back();
    if (last) ci(last).next = n;
    last = n;
    if (ifs_struct* s = as_struct(n))
      for (ifs_base* m : s->members)
        if (!m->info) {
          m->info = std::make_unique<graph_compile_info>();
          todo.push_back(m);
        }
  }
  return root;
}

void free_compile_infos(ifs_base* root) {
  ifs_base* n = root;
  while (n && n->info) {
    ifs_base* next = ci(n).next;
    n->info.reset();
    n = next;
  }
}

graph_node* compile_scene_tree(ifs_base* root, render_graph& graph) {
  for (ifs_base* n = root; n; n = ci(n).next)
    ci(n).flags = ci_self_contained | ci_empty | ci_consumer;
  for (ifs_base* n = root; n; n = ci(n).next) mark_output(n);
  const uint32_t rf = ci(root).flags;
  if (rf & ci_empty) return nullptr;
  if ((rf & ci_consumer) && (as_struct(root) || static_cast<ifs*>(root)->in_dim != 0))
    return nullptr;
  for (ifs_base* n = root; n; n = ci(n).next) ci(n).flags &= ~ci_done;
  for (ifs_base* n = root; n; n = ci(n).next) mark_context_free(n);

  graph_node* result = compile_instance(root, nullptr, graph);
  if (!result) return nullptr;
  // Instances no path from the root reaches: grouping still collects the
  // cameras, lights and elements on their edges.
  for (ifs_base* n = ci(root).next; n; n = ci(n).next)
    if (ci(n).instances.empty() && !refuses(n, nullptr)) compile_instance(n, nullptr, graph);
  return result;
}

bool compile_render_graph(ifs_base* root, render_graph& graph, std::string* why) {
  graph.reset();
  const char* error = nullptr;
  if (!root) {
    error = "no scene";
  } else {
    prepare_scene_tree(root);
    graph_node* r = compile_scene_tree(root, graph);
    free_compile_infos(root);
    if (!r)
      error = "the scene makes no points";
    else if (!graph.build())
      error = graph.error ? graph.error : "the scene does not compile";
  }
  if (!error) return true;
  graph.reset();
  if (why) *why = error;
  return false;
}

}  // namespace olm
