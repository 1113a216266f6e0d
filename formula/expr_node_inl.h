// Templates of expr_node.h: the operations and the walks.
#ifndef OLM_FORMULA_EXPR_NODE_INL_H
#define OLM_FORMULA_EXPR_NODE_INL_H

#include <cmath>
#include <initializer_list>

#include "host/lua/rand15.h"

namespace olm::formula {

// Computes single operations and walks graphs without recursion. eval_operation reads its operands
// through get, so the same code serves folding on nodes and the interpreter on its flat array. The
// walks share the nodes' mark and forward fields: a fresh stamp tells the nodes met in this walk
// from the others, and forward leads from a replaced node to its replacement. As these fields
// serve one walk at a time, a visit must not start another walk over the same nodes.
template <class Get>
bool eval_operation(node_kind kind, size_t n, Get&& get, double& out) {
  switch (kind) {
    case node_kind::sum: {
      double v = get(0);
      for (size_t i = 1; i < n; ++i) v += get(i);
      out = v;
      return true;
    }
    case node_kind::product: {
      double v = get(0);
      for (size_t i = 1; i < n; ++i) v *= get(i);
      out = v;
      return true;
    }
    case node_kind::modulo: {
      double v = get(0);
      for (size_t i = 1; i < n; ++i) {
        const double c = get(i);
        // Floored division, so the result takes the sign of the divisor: -7 modulo 3 is -7 - (-3 *
        // 3) = 2. Further arguments divide the running result.
        v = v - std::floor(v / c) * c;
      }
      out = v;
      return true;
    }
    case node_kind::logical_and: {
      const double first = get(0);
      if (first == 0) {
        out = first;
        return true;
      }
      out = 1;
      for (size_t i = 1; i < n; ++i)
        if (get(i) == 0) {
          out = 0;
          break;
        }
      return true;
    }
    case node_kind::logical_or:
      out = 0;
      for (size_t i = 0; i < n; ++i)
        if (get(i) != 0) {  // NaN counts as non-zero
          out = 1;
          break;
        }
      return true;
    case node_kind::greater:
    case node_kind::less:
    case node_kind::equal:
    case node_kind::not_equal:
    case node_kind::greater_equal:
    case node_kind::less_equal: {
      // Each step that holds leaves 1, which the next argument is compared with.
      double v = get(0);
      for (size_t i = 1; i < n; ++i) {
        const double c = get(i);
        bool fails = false;
        switch (kind) {
          // The tests ask whether the step fails, so a NaN operand passes the ordered comparisons
          // and not_equal but fails equal. Turning one into a negated comparison would change its
          // result for NaN.
          case node_kind::greater: fails = c >= v; break;
          case node_kind::less: fails = v >= c; break;
          case node_kind::equal: fails = !(v == c); break;
          case node_kind::not_equal: fails = v == c; break;
          case node_kind::greater_equal: fails = c > v; break;
          default: fails = v > c; break;
        }
        if (fails) {
          v = 0;
          break;
        }
        v = 1;
      }
      out = v;
      return true;
    }
    // In a compiled program both branches were computed by earlier steps, so a domain error in the
    // one not picked still ends the evaluation.
    case node_kind::select:
      out = get(0) != 0 ? get(1) : get(2);
      return true;
    case node_kind::random:
      out = rand15() / 32767.0;
      return true;
    case node_kind::power: {
      bool ok = true;
      out = eval_power(get(0), get(1), ok);
      return ok;
    }
    case node_kind::arg:
      // The first argument is x and the second y: for 0 and 1 this is atan2(1, 0), or pi / 2.
      out = std::atan2(get(1), get(0));
      return true;
    case node_kind::exp: out = std::exp(get(0)); return true;
    case node_kind::ln: {
      const double v = get(0);
      if (v <= 0) return false;
      out = std::log(v);
      return true;
    }
    case node_kind::sin: out = std::sin(get(0)); return true;
    case node_kind::cos: out = std::cos(get(0)); return true;
    case node_kind::tan: out = std::tan(get(0)); return true;
    case node_kind::asin: {
      const double v = get(0);
      if (v < -1 || v > 1) return false;
      out = std::asin(v);
      return true;
    }
    case node_kind::acos: {
      const double v = get(0);
      if (v < -1 || v > 1) return false;
      out = std::acos(v);
      return true;
    }
    case node_kind::atan: out = std::atan(get(0)); return true;
    default:
      return false;
  }
}

// One stamp covers all the lists, so a node shared between them is visited once. The visit may
// reorder the node's own arguments, which have been walked by then; optimize sorts them this way.
template <class Visit>
void walk_post_order(const std::vector<const link_list*>& roots, Visit&& visit) {
  const uint64_t stamp = new_walk_stamp();
  std::vector<std::pair<expr_node*, size_t>> stack;
  for (const link_list* list : roots)
    for (const expr_link& cell : *list) {
      expr_node* root = cell.get();
      if (!root || root->mark == stamp) continue;
      root->mark = stamp;
      stack.emplace_back(root, 0);
      while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->args.size()) {
          expr_node* child = node->args[next++].get();
          if (child->mark != stamp) {
            child->mark = stamp;
            stack.emplace_back(child, 0);
          }
          continue;
        }
        expr_node* done = node;
        stack.pop_back();
        visit(*done);
      }
    }
}

template <class Visit>
void walk_post_order(const link_list& roots, Visit&& visit) {
  walk_post_order(std::vector<const link_list*>{&roots}, visit);
}

namespace detail {
// The node a cell should hold during the walk of the stamp.
inline expr_node* forwarded(expr_node* n, uint64_t stamp) {
  while (n->mark == stamp && n->forward) n = n->forward.get();
  return n;
}
}  // namespace detail

// Frames point at cells inside argument lists. A visit may therefore replace the list of its own
// node, but must not resize roots or the list of a node still on the stack. Stopping early leaves
// the replacements made so far in place.
template <class Visit>
bool rewrite_post_order(link_list& roots, Visit&& visit) {
  const uint64_t stamp = new_walk_stamp();
  struct frame {
    expr_link* cell;
    size_t next;
  };
  std::vector<frame> stack;
  // Enters a cell: follows replacements; true when its node needs a visit.
  auto enter = [stamp](expr_link& cell) {
    expr_node* n = cell.get();
    if (n->mark == stamp) {
      // The node was already met through another cell. Its replacement may have been replaced in
      // turn, so the chain is followed to its end.
      expr_node* f = detail::forwarded(n, stamp);
      if (f != n) cell.reset(f);
      return false;
    }
    n->mark = stamp;
    // A forward left by an earlier walk would be followed as soon as the mark matches, so it is
    // dropped here.
    n->forward.reset();
    return true;
  };
  for (size_t r = 0; r < roots.size(); ++r) {
    if (!roots[r] || !enter(roots[r])) continue;
    stack.push_back({&roots[r], 0});
    while (!stack.empty()) {
      frame& f = stack.back();
      expr_node* node = f.cell->get();
      if (f.next < node->args.size()) {
        expr_link& child = node->args[f.next++];
        if (enter(child)) stack.push_back({&child, 0});
        continue;
      }
      expr_link* cell = f.cell;
      stack.pop_back();
      expr_link keep(node);  // the visit may drop the cell's reference
      if (visit(*cell)) return true;
      if (cell->get() != node) {
        expr_node* repl = cell->get();
        // A replacement made during this walk counts as visited.
        if (repl->mark != stamp) {
          // With this mark the replacement is not entered, so new nodes below it wait for the
          // caller's next walk.
          repl->mark = stamp;
          repl->forward.reset();
        }
        node->forward.reset(repl);
      }
    }
  }
  return false;
}

}  // namespace olm::formula

#endif
