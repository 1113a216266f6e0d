// Nodes, the immediate simplifier, folding arithmetic and instance copies.
#include "formula/expr_node.h"

#include <algorithm>
#include <atomic>

namespace olm::formula {

// Builds, simplifies, copies and frees the counted nodes of a formula graph. The make functions
// wrap a new node, whose count starts at zero, in a link that raises it to one; make_node also
// simplifies at once, so its caller may get a different node from the one allocated. The last link
// to let go ends in release_node. Copying for an inlined call records each copy in its source's
// instance field, so clear_instances has to run before the same graph is copied with other
// arguments.
void release_node(expr_node* node) {
  if (--node->refs > 0) return;
  // Releasing a deep graph must not recurse as deep as the graph, nor
  // allocate: it runs in destructors, also while a failed allocation
  // unwinds. The dead nodes are chained through their own field.
  node->next_dead = nullptr;
  expr_node* dead = node;
  while (dead) {
    expr_node* d = dead;
    dead = d->next_dead;
    // detach empties the cell, so its destructor, run by the clear and the delete below, does not
    // count the same reference down a second time.
    auto take = [&dead](expr_link& cell) {
      if (expr_node* c = cell.detach())
        if (--c->refs == 0) {
          c->next_dead = dead;
          dead = c;
        }
    };
    for (expr_link& a : d->args) take(a);
    take(d->instance);
    take(d->forward);
    d->args.clear();
    delete d;
  }
}

expr_link::expr_link(expr_node* n) : p_(n) {
  if (p_) ++p_->refs;
}

void expr_link::reset(expr_node* n) {
  if (n) ++n->refs;  // first, so that n may be the node held
  expr_node* old = std::exchange(p_, n);
  if (old) release_node(old);
}

expr_link make_constant(double v) {
  auto* n = new expr_node;
  n->kind = node_kind::constant;
  n->value = v;
  return expr_link(n);
}

expr_link make_named(node_kind kind, std::string name, link_list args) {
  auto* n = new expr_node;
  n->kind = kind;
  n->name = std::move(name);
  n->args = std::move(args);
  return expr_link(n);
}

expr_link make_node(node_kind kind, link_list args) {
  auto* n = new expr_node;
  n->kind = kind;
  n->args = std::move(args);
  expr_link cell(n);
  simplify_node(cell);
  return cell;
}

namespace {

bool is_constant(const expr_link& c) { return c->kind == node_kind::constant; }

bool is_constant_value(const expr_link& c, double v) { return is_constant(c) && c->value == v; }

// Removes the constant cells of a sum or product and puts the folded one in
// front when keep says so.
void replace_constants(link_list& args, double folded, bool keep) {
  link_list rest;
  rest.reserve(args.size() + 1);
  if (keep) rest.push_back(make_constant(folded));
  for (expr_link& a : args)
    if (!is_constant(a)) rest.push_back(std::move(a));
  args = std::move(rest);
}

}  // namespace

bool simplify_node(expr_link& cell) {
  expr_node* n = cell.get();
  link_list& args = n->args;
  bool changed = false;
  switch (n->kind) {
    case node_kind::power:
      if (args.size() != 2) break;
      // Tested before the zero base further down, so 0^0 gives 1. Assigning to the cell may free n
      // together with the args it owns, so these branches return at once.
      if (is_constant_value(args[0], 1) || is_constant_value(args[1], 0)) {
        cell = make_constant(1);
        return true;
      }
      if (is_constant_value(args[1], 1)) {
        cell.reset(args[0].get());
        return true;
      }
      if (is_constant_value(args[0], 0)) {
        cell = make_constant(0);
        return true;
      }
      return false;
    case node_kind::sum: {
      size_t k = 0;
      double s = 0;
      for (const expr_link& a : args)
        if (is_constant(a)) s = k++ ? s + a->value : a->value;
      // Nothing is folded without constants, nor for a single constant other than 0. In x + 2 +
      // -2, s is 0 and both constants go, leaving x for the collapse below; 2 + -2 has constants
      // alone and keeps the 0, or the list would be empty.
      if (k == 0 || args.size() == 1 || (k == 1 && s != 0)) break;
      replace_constants(args, s, s != 0 || k == args.size());
      changed = true;
      break;
    }
    case node_kind::product: {
      size_t k = 0;
      double p = 1;
      for (const expr_link& a : args)
        if (is_constant(a)) p = k++ ? p * a->value : a->value;
      if (k == 0 || args.size() == 1) break;
      if (p == 0) {
        args.clear();
        args.push_back(make_constant(0));
        changed = true;
        break;
      }
      if (k == 1 && p != 1) break;
      replace_constants(args, p, p != 1 || k == args.size());
      changed = true;
      break;
    }
    default:
      return false;
  }
  if (args.size() == 1) {
    cell.reset(args[0].get());
    return true;
  }
  return changed;
}

double eval_power(double a, double b, bool& ok) {
  // An exponent of 0 wins over any base, 0 and NaN included, so the domain error is left to a zero
  // base with a negative exponent.
  if (b == 0) return 1;
  if (a == 0) {
    if (b < 0) ok = false;
    return 0;
  }
  if (b == -1) return 1 / a;
  if (b == 1) return a;
  if (b == -2) return 1 / (a * a);
  if (b == 2) return a * a;
  if (b == -3) return 1 / (a * a * a);
  if (b == 3) return a * a * a;
  if (b == -4) {
    const double r = 1 / (a * a);
    return r * r;
  }
  if (b == -5) {
    const double r = 1 / (a * a);
    return r / a * r;
  }
  if (b == -6) {
    const double r = 1 / (a * a);
    return r * r * r;
  }
  if (b == 0.5) return std::sqrt(a);
  if (b == -0.5) return 1 / std::sqrt(a);
  if (b == 1.5) return std::sqrt(a) * a;
  if (b == -1.5) return 1 / (std::sqrt(a) * a);
  // The conversion to an integer is defined only below 2^63 (NaN fails too).
  const double m = std::fabs(b);
  if (m < 9223372036854775808.0) {
    uint32_t n = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(m)));
    if (static_cast<double>(n) == m) {
      double r = (n & 1) ? a : 1;
      double s = a;
      // Squares s for each remaining bit and multiplies it in where the bit is set. For b = 10, s
      // goes through a^2, a^4 and a^8, and r goes from 1 to a^2 to a^10.
      for (n >>= 1; n; n >>= 1) {
        s *= s;
        if (n & 1) r *= s;
      }
      return b < 0 ? 1 / r : r;
    }
  }
  // The logarithm needs a positive base, so the magnitude is raised and the sign of a put back: -8
  // to the power 1/3 gives about -2.
  const double r = std::exp(std::log(std::fabs(a)) * b);
  return a < 0 ? -r : r;
}

bool eval_node(expr_node& node) {
  if (!is_operation(node.kind)) return false;
  const link_list& args = node.args;
  return eval_operation(node.kind, args.size(), [&args](size_t i) { return args[i]->value; },
                        node.value);
}

// The first stamp is 1, since a new node's mark is 0 and must not look visited. Only uniqueness
// matters, so relaxed ordering is enough.
uint64_t new_walk_stamp() {
  static std::atomic<uint64_t> stamp{0};
  return stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

void reset_order(const link_list& roots) {
  walk_post_order(roots, [](expr_node& n) { n.order = 0; });
}

void sort_by_order(link_list& cells) {
  std::stable_sort(cells.begin(), cells.end(),
                   [](const expr_link& a, const expr_link& b) { return a->order < b->order; });
}

// Argument nodes are not copied: the call's own nodes take their place and are shared by their
// uses. Other nodes are copied after their arguments, and a shared one is found again through
// instance, so it is copied once.
expr_link copy_instance(expr_node* node, const link_list& call_args, uint64_t& made) {
  auto copy_of = [&call_args](expr_node* n) -> expr_node* {
    if (n->kind == node_kind::argument) {
      // Argument counts were checked before inlining.
      return n->index < call_args.size() ? call_args[n->index].get() : nullptr;
    }
    return n->instance.get();
  };
  auto done = [](expr_node* n) { return n->kind == node_kind::argument || n->instance; };
  if (!done(node)) {
    std::vector<std::pair<expr_node*, size_t>> stack{{node, 0}};
    while (!stack.empty()) {
      auto& [n, next] = stack.back();
      if (next < n->args.size()) {
        // next is advanced before the push below, which may move the stack's storage and leave n
        // and next dangling.
        expr_node* child = n->args[next++].get();
        if (!done(child)) stack.emplace_back(child, 0);
        continue;
      }
      expr_node* src = n;
      stack.pop_back();
      if (src->instance) continue;  // reached twice before its copy was made
      expr_link held(new expr_node);  // owned at once: the cells below may fail to allocate
      expr_node* c = held.get();
      ++made;
      c->kind = src->kind;
      c->value = src->value;
      c->index = src->index;
      c->target = src->target;
      c->name = src->name;
      c->args.reserve(src->args.size());
      for (const expr_link& a : src->args) {
        expr_node* ca = copy_of(a.get());
        // The temporary constant lives to the end of the statement, by which time the new cell has
        // counted it.
        c->args.emplace_back(ca ? ca : make_constant(0).get());
      }
      src->instance = std::move(held);
    }
  }
  expr_node* c = copy_of(node);
  return c ? expr_link(c) : make_constant(0);
}

void clear_instances(const link_list& roots) {
  walk_post_order(roots, [](expr_node& n) { n.instance.reset(); });
}

}  // namespace olm::formula
