// Compiling the scene tree into graph nodes: the node list, the two marking
// passes and the instances.
//
// A scene node gets one graph node per context it is compiled in; a node
// that is self-contained (what follows it cannot matter) gets one instance
// for all contexts. Recursion closes into a cycle once a node is expanded
// twice on the current path. Every pass keeps its own stack: the nesting
// depth of a scene is bounded by the heap, not by the worker's stack.
#include "render/graph/render_graph.h"

#include <string>

#include "host/scene/ifs_struct.h"
#include "platform/lua_lock.h"
#include "render/graph/node_kind_traits.h"
#include "render/render_limits.h"

namespace olm {
namespace {

graph_compile_info& ci(ifs_base* n) { return static_cast<graph_compile_info&>(*n->info); }

ifs_struct* as_struct(ifs_base* n) { return is_structure(n->kind()) ? static_cast<ifs_struct*>(n) : nullptr; }

// The members the compile sees: the snapshot, never the live list.
const std::vector<ifs_base*>& members_of(ifs_struct* s) { return ci(s).members; }

bool is_source(ifs_base* n) {
  if (is_structure(n->kind())) return false;
  auto* m = static_cast<ifs*>(n);
  return m->vector_mode() == mode_source && m->in_dim == 0;
}

// A composition applies its members last to first; every other structure
// (union, product, case) combines its members.
bool is_compos(ifs_struct* s) { return s->kind() == node_kind::compos; }

// A structure whose members a marking pass is walking, and the next member.
struct member_frame {
  ifs_base* node;
  ifs_struct* s;
  size_t next;
};

void finish_visit(ifs_base* n) {
  ci(n).flags = (ci(n).flags & ~ci_visiting) | ci_done;
}

// The walk of both marking passes, depth first with its own stack, so the
// nesting depth of a scene cannot overflow the thread's. enter(n) does a
// node's work before its members and gives true when they are to be walked;
// settle(f, m) takes in member m of f once it is walked and gives true when
// f is decided before its last member; exhausted(f) ends a structure whose
// members all passed. False when structures nest deeper than kMaxSceneDepth.
template <class Enter, class Settle, class Exhausted>
bool walk_members(ifs_base* start, std::vector<member_frame>& stack, Enter enter, Settle settle,
                  Exhausted exhausted) {
  auto visit = [&](ifs_base* n) {
    if (enter(n)) stack.push_back({n, as_struct(n), 0});
  };
  visit(start);
  while (!stack.empty()) {
    if (stack.size() > kMaxSceneDepth) {
      stack.clear();
      return false;
    }
    member_frame& f = stack.back();
    const bool settled = f.next > 0 && settle(f, members_of(f.s)[f.next - 1]);
    if (settled || f.next == members_of(f.s).size()) {
      if (!settled) exhausted(f);
      finish_visit(f.node);
      stack.pop_back();
      continue;
    }
    visit(members_of(f.s)[f.next++]);
  }
  return true;
}

// First marking pass: ci_empty and ci_consumer.
bool mark_output(ifs_base* start, std::vector<member_frame>& stack) {
  auto enter = [](ifs_base* n) {
    graph_compile_info& c = ci(n);
    if (c.flags & ci_done) return false;
    ifs_struct* s = as_struct(n);
    if (s && !is_compos(s) && members_of(s).empty()) {
      c.flags |= ci_done;
      return false;
    }
    if ((c.flags & ci_visiting) || is_source(n)) {
      c.flags &= ~(ci_empty | ci_consumer);
      c.flags |= ci_done;
      return false;
    }
    c.flags |= ci_visiting;
    if (!s || is_compos(s)) c.flags &= ~ci_empty;
    if (s) return true;
    finish_visit(n);  // a map
    return false;
  };
  // A combination is empty or a consumer when every member is; a
  // composition stops at its first empty member or its first producer.
  auto settle = [](member_frame& f, ifs_base* m) {
    uint32_t& flags = ci(f.node).flags;
    const uint32_t mf = ci(m).flags;
    if (!is_compos(f.s)) {
      if (!(mf & ci_empty)) flags &= ~ci_empty;
      if (!(mf & ci_consumer)) flags &= ~ci_consumer;
      return false;
    }
    if (mf & ci_empty) {
      flags |= ci_empty;
      return true;
    }
    if (!(mf & ci_consumer)) {
      flags &= ~ci_consumer;
      return true;
    }
    return false;
  };
  return walk_members(start, stack, enter, settle, [](member_frame&) {});
}

// Second marking pass: ci_self_contained.
bool mark_context_free(ifs_base* start, std::vector<member_frame>& stack) {
  auto enter = [](ifs_base* n) {
    graph_compile_info& c = ci(n);
    if (c.flags & ci_done) return false;
    ifs_struct* s = as_struct(n);
    if ((s && !is_compos(s) && members_of(s).empty()) || is_source(n) || (c.flags & ci_empty)) {
      c.flags |= ci_done;
      return false;
    }
    if (c.flags & ci_visiting) return false;  // the caller reads the bit as it is now
    c.flags |= ci_visiting;
    if (s) return true;
    c.flags &= ~ci_self_contained;  // a map
    finish_visit(n);
    return false;
  };
  // A combination needs every member self-contained, a composition one.
  auto settle = [](member_frame& f, ifs_base* m) {
    const bool member_free = (ci(m).flags & ci_self_contained) != 0;
    if (is_compos(f.s)) return member_free;
    if (!member_free) ci(f.node).flags &= ~ci_self_contained;
    return !member_free;
  };
  auto exhausted = [](member_frame& f) {
    if (is_compos(f.s)) ci(f.node).flags &= ~ci_self_contained;
  };
  return walk_members(start, stack, enter, settle, exhausted);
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

constexpr size_t kScannedInstances = 8;

graph_node* instance_for(const graph_compile_info& c, graph_node* context) {
  if (c.instances.size() <= kScannedInstances) {
    for (const auto& e : c.instances)
      if (e.context == context) return e.instance;
    return nullptr;
  }
  auto it = c.by_context.find(context);
  return it == c.by_context.end() ? nullptr : it->second;
}

void add_instance(graph_compile_info& c, graph_node* context, graph_node* instance) {
  c.instances.push_back({context, instance});
  if (c.instances.size() == kScannedInstances + 1) {
    for (const auto& e : c.instances) c.by_context.emplace(e.context, e.instance);
  } else if (c.instances.size() > kScannedInstances + 1) {
    c.by_context.emplace(context, instance);
  }
}

// A structure being compiled: its new graph node, and for a composition
// the members still to compile (from the last down) with the context they
// chain, for the other kinds the next member.
struct instance_frame {
  ifs_base* n;
  ifs_struct* s;
  graph_node* key;
  graph_node* node;
  size_t next;
  graph_node* t;
};

// too_deep is set when the walk nests deeper than kMaxSceneDepth; it then
// gives none.
graph_node* compile_instance(ifs_base* root, graph_node* context, render_graph& g,
                             std::vector<instance_frame>& stack, bool& too_deep) {
  graph_node* result = nullptr;  // what the call finished last gave
  // The work before a node's members: false when the node is finished at
  // once (result holds what it gives), true when its frame was pushed.
  auto begin = [&](ifs_base* n, graph_node* ctx) {
    result = nullptr;
    if (refuses(n, ctx)) return false;
    graph_compile_info& c = ci(n);
    graph_node* key = (c.flags & ci_self_contained) ? nullptr : ctx;
    if (graph_node* known = instance_for(c, key)) {
      result = known;
      return false;
    }
    if (c.depth >= 2) {
      if (!c.instances.empty()) result = c.instances.front().instance;
      return false;
    }
    graph_node* node = g.nodes.emplace_back(std::make_unique<graph_node>()).get();
    add_instance(c, key, node);
    result = node;
    ifs_struct* s = as_struct(n);
    if (!s) {
      add_edge(node, key).chain.maps.emplace_back(static_cast<ifs*>(n));
      return false;
    }
    if (is_compos(s) && members_of(s).empty()) {
      add_edge(node, nullptr);
      return false;
    }
    ++c.depth;
    size_t next = 0;
    if (is_compos(s)) {
      // What follows a self-contained member is never reached.
      next = members_of(s).size();
      for (size_t i = 0; i < members_of(s).size(); ++i)
        if (ci(members_of(s)[i]).flags & ci_self_contained) {
          next = i + 1;
          break;
        }
    } else {
      node->kind = traits_of(s->kind()).graph;
    }
    stack.push_back({n, s, key, node, next, key});
    return true;
  };
  if (!begin(root, context)) return result;
  bool member_done = false;  // result holds what the top frame's member gave
  while (!stack.empty()) {
    if (stack.size() > kMaxSceneDepth) {
      stack.clear();
      too_deep = true;
      return nullptr;
    }
    instance_frame& f = stack.back();
    const bool compos = is_compos(f.s);
    if (member_done) {
      if (compos) {
        f.t = result;
      } else if (result) {
        add_edge(f.node, result);
      } else if (f.node->kind == gk_case) {
        add_edge(f.node, f.key).chain.maps.push_back(ref_ptr<ifs>::adopt(new ifs_cutoff));
      }
    }
    const bool last = compos ? f.next == 0 : f.next == members_of(f.s).size();
    if (last) {
      if (compos) add_edge(f.node, f.t);
      if (f.node->kind == gk_case) add_edge(f.node, f.key);  // the selector
      --ci(f.n).depth;
      result = f.node;
      stack.pop_back();
      member_done = true;
      continue;
    }
    ifs_base* m = compos ? members_of(f.s)[--f.next] : members_of(f.s)[f.next++];
    graph_node* ctx = compos ? f.t : f.key;
    member_done = !begin(m, ctx);
  }
  return result;
}

}  // namespace

ifs_base* prepare_scene_tree(ifs_base* root) {
  // ifs.eq replaces member lists only under the Lua lock, and the collector
  // frees a node only under it, after the node left every list its Lua
  // value was reachable from. So under the lock every node the lists reach
  // is alive: each gets a reference and its members are copied, and the
  // passes then read nothing that the script thread can change or free.
  platform::LuaLockGuard lock;
  auto take = [](ifs_base* n) {
    auto info = std::make_unique<graph_compile_info>();
    info->hold = ref_ptr<ifs_base>(n);
    if (ifs_struct* s = as_struct(n)) info->members = s->members;
    n->info = std::move(info);
  };
  take(root);
  std::vector<ifs_base*> todo{root};
  ifs_base* last = nullptr;
  while (!todo.empty()) {
    ifs_base* n = todo.back();
    todo.pop_back();
    if (last) ci(last).next = n;
    last = n;
    for (ifs_base* m : ci(n).members)
      if (!m->info) {
        take(m);
        todo.push_back(m);
      }
  }
  return root;
}

void free_compile_infos(ifs_base* root) {
  ifs_base* n = root;
  while (n && n->info) {
    ifs_base* next = ci(n).next;
    // The reference may be the last: the record goes first.
    ref_ptr<ifs_base> hold = std::move(ci(n).hold);
    n->info.reset();
    n = next;
  }
}

graph_node* compile_scene_tree(ifs_base* root, render_graph& graph) {
  graph.error = nullptr;
  // Deeper than the walks may go: refused as soon as a pass meets it.
  static const std::string too_deep_text =
      "structures nest more than " + std::to_string(kMaxSceneDepth) + " levels deep";
  std::vector<member_frame> members;
  for (ifs_base* n = root; n; n = ci(n).next)
    ci(n).flags = ci_self_contained | ci_empty | ci_consumer;
  for (ifs_base* n = root; n; n = ci(n).next)
    if (!mark_output(n, members)) {
      graph.error = too_deep_text.c_str();
      return nullptr;
    }
  const uint32_t rf = ci(root).flags;
  if (rf & ci_empty) return nullptr;
  if ((rf & ci_consumer) && (as_struct(root) || static_cast<ifs*>(root)->in_dim != 0))
    return nullptr;
  for (ifs_base* n = root; n; n = ci(n).next) ci(n).flags &= ~ci_done;
  for (ifs_base* n = root; n; n = ci(n).next)
    if (!mark_context_free(n, members)) {
      graph.error = too_deep_text.c_str();
      return nullptr;
    }

  std::vector<instance_frame> instances;
  bool too_deep = false;
  graph_node* result = compile_instance(root, nullptr, graph, instances, too_deep);
  // Instances no path from the root reaches: grouping still collects the
  // cameras, lights and elements on their edges.
  for (ifs_base* n = ci(root).next; result && n && !too_deep; n = ci(n).next)
    if (ci(n).instances.empty() && !refuses(n, nullptr))
      compile_instance(n, nullptr, graph, instances, too_deep);
  if (too_deep) {
    graph.error = too_deep_text.c_str();
    return nullptr;
  }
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
      error = graph.error ? graph.error : "the scene makes no points";
    else if (!graph.build())
      error = graph.error ? graph.error : "the scene does not compile";
  }
  if (!error) return true;
  graph.reset();
  if (why) *why = error;
  return false;
}

}  // namespace olm
