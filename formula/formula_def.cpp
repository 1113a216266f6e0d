// The optimiser, the compile-time analysis and the interpreter.
#include "formula/formula_def.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace olm::formula {
namespace {

// Shrinks the output graphs, lays them out as a flat program and runs it. optimize repeats its
// passes until a round changes nothing. compile folds what is constant and turns the rest into
// steps over one array of doubles; evaluate runs those steps, so it needs a successful compile
// first. The passes rely on walks that take arguments first: when a node is handled, its arguments
// have already been through the same pass. evaluate leaves the program unaltered and keeps its
// array per thread.
bool is_sum_or_product(node_kind k) { return k == node_kind::sum || k == node_kind::product; }

// Two nodes with the same key compute the same value. Random nodes and
// arguments have none; neither does a NaN constant.
bool merge_key(const expr_node& n, std::string& key) {
  key.clear();
  key.push_back(static_cast<char>(n.kind));
  switch (n.kind) {
    case node_kind::random:
    case node_kind::argument:
      return false;
    case node_kind::constant: {
      if (std::isnan(n.value)) return false;
      const double v = n.value == 0 ? 0.0 : n.value;  // 0 and -0 are equal
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
      return true;
    }
    default:
      // Addresses can stand for the arguments because those were merged first, so equal ones are
      // the same node by now. Their order counts too, hence the sort before merging.
      for (const expr_link& a : n.args) {
        const expr_node* p = a.get();
        key.append(reinterpret_cast<const char*>(&p), sizeof p);
      }
      return true;
  }
}

}  // namespace

expr_node* formula_def::find_variable(const std::string& var) const {
  const auto it = variable_names.find(var);
  return it == variable_names.end() ? nullptr : it->second;
}

optimize_result formula_def::optimize(uint64_t budget) {
  reset_order(outputs);
  uint32_t last = 0;
  uint64_t cells = 0;
  std::unordered_map<std::string, expr_node*> seen;
  std::string key;
  for (;;) {
    bool changed = false;

    // Flatten nested sums and products.
    const bool too_large = rewrite_post_order(outputs, [&](expr_link& cell) {
      expr_node* n = cell.get();
      if (!is_sum_or_product(n->kind)) return false;
      bool nested = false;
      for (const expr_link& a : n->args) nested = nested || a->kind == n->kind;
      if (!nested) return false;
      link_list flat;
      // One level is enough, as nested lists are already flat: a + (b + (c + d)) makes lists of 3
      // and then 4 cells, 7 against the budget. The nested node stays as it is for its other
      // users.
      for (const expr_link& a : n->args) {
        if (a->kind == n->kind)
          flat.insert(flat.end(), a->args.begin(), a->args.end());
        else
          flat.push_back(a);
      }
      cells += flat.size();
      // Sharing can double a list at each level of nesting, so cells adds up over all rounds and
      // is tested before the new list is installed.
      if (cells > budget) return true;
      n->args = std::move(flat);
      changed = true;
      return false;
    });
    if (too_large) return optimize_result::too_large;

    rewrite_post_order(outputs, [&](expr_link& cell) {
      changed = simplify_node(cell) || changed;
      return false;
    });

    // Fold constants. A power is folded here only for a base that is not
    // negative; compile() folds the rest by the interpreter's rules.
    const bool domain_error = rewrite_post_order(outputs, [&](expr_link& cell) {
      expr_node* n = cell.get();
      link_list& args = n->args;
      if (n->kind == node_kind::power && args.size() == 2 &&
          args[0]->kind == node_kind::constant && args[1]->kind == node_kind::constant &&
          !(args[0]->value < 0)) {
        const double b = args[0]->value, e = args[1]->value;
        n->value = e == 0 ? 1 : b == 0 ? 0 : std::pow(b, e);
        n->kind = node_kind::constant;
        args.clear();
        return false;
      }
      if (args.size() == 1 && args[0]->kind == node_kind::constant) {
        if (!eval_node(*n)) return true;
        n->kind = node_kind::constant;
        args.clear();
        changed = true;
      }
      return false;
    });
    if (domain_error) return optimize_result::domain_error;

    // A power of a power multiplies the exponents.
    bool rewritten = false;
    rewrite_post_order(outputs, [&](expr_link& cell) {
      expr_node* n = cell.get();
      if (n->kind != node_kind::power || n->args.size() != 2) return false;
      expr_node* inner = n->args[0].get();
      if (inner->kind != node_kind::power || inner->args.size() != 2) return false;
      // (x^2)^3 becomes x^6, as make_node folds the product 2 * 3 at once. The walk holds its own
      // reference to n, which therefore outlives this assignment.
      cell = make_node(node_kind::power,
                       {inner->args[0], make_node(node_kind::product, {inner->args[1], n->args[1]})});
      rewritten = true;
      return false;
    });
    if (rewritten) {
      changed = true;
      reset_order(outputs);
      last = 0;
    }

    // Canonical order of sums and products, by order number.
    walk_post_order(outputs, [&last](expr_node& n) {
      // The arguments have their numbers by now, so the list can be sorted at once. With a
      // numbered 1 and b numbered 2, b + a becomes a + b, and both sums get the same merge key.
      // Numbers from earlier rounds are kept unless a power was rewritten.
      if (n.order == 0) n.order = ++last;
      if (is_sum_or_product(n.kind)) sort_by_order(n.args);
    });

    // Merge equal nodes into the first one met.
    seen.clear();
    rewrite_post_order(outputs, [&](expr_link& cell) {
      if (!merge_key(*cell.get(), key)) return false;
      // The map holds uncounted pointers and its keys hold addresses, so its entries are good for
      // one pass only.
      auto [it, inserted] = seen.emplace(key, cell.get());
      if (!inserted && it->second != cell.get()) {
        cell.reset(it->second);
        changed = true;
      }
      return false;
    });

    if (!changed) return optimize_result::ok;
  }
}

bool formula_def::compile() {
  if (compiled) return true;
  reset_order(outputs);
  constants.clear();
  evaluation.clear();
  uint32_t last = 0;
  bool ok = true;
  walk_post_order(outputs, [&](expr_node& n) {
    n.order = ++last;
    n.slot = 0;
    if (!ok) return;
    if (n.kind == node_kind::argument) {
      n.constant = false;
      return;
    }
    bool constant = n.kind != node_kind::random;
    if (n.kind != node_kind::constant)
      for (const expr_link& a : n.args) constant = constant && a->constant;
    n.constant = constant;
    if (!constant) {
      evaluation.push_back(&n);
      return;
    }
    if (n.kind != node_kind::constant && !eval_node(n)) {
      ok = false;
      return;
    }
    constants.push_back(n.value);
    n.slot = static_cast<uint32_t>(constants.size());
  });
  if (!ok) return false;

  if (output_count == 0) output_count = static_cast<uint32_t>(outputs.size());
  // Becomes the highest number among the computed outputs. It stays 0, which leaves the program
  // empty, when the outputs are all constants or arguments.
  stop_order = 0;
  for (const expr_link& o : outputs)
    if (!o->constant && o->kind != node_kind::argument) stop_order = std::max(stop_order, o->order);

  const uint32_t a = argument_count, c = static_cast<uint32_t>(constants.size());
  // The array holds the arguments, then the constants, then computed values by order number. With
  // a = 2 and c = 1, argument 1 is at 1, slot 1 at 2 and the computed node of order 4 at 7.
  // Constants have order numbers too, so the slot is tested first.
  auto area_index = [a, c](const expr_node* n) {
    if (n->slot) return a + n->slot - 1;
    if (n->kind == node_kind::argument) return n->index;
    return a + c + n->order;
  };
  program.clear();
  operands.clear();
  output_refs.clear();
  for (const expr_node* n : evaluation) {
    if (n->order > stop_order) break;
    program.push_back({n->kind, area_index(n), static_cast<uint32_t>(operands.size()),
                       static_cast<uint32_t>(n->args.size())});
    for (const expr_link& arg : n->args) operands.push_back(area_index(arg.get()));
  }
  for (uint32_t i = 0; i < output_count && i < outputs.size(); ++i)
    output_refs.push_back(area_index(outputs[i].get()));
  // Order numbers start at 1, so the index a + c goes unused and the extra 1 makes room for
  // stop_order itself.
  area_size = a + c + stop_order + 1;
  emit_block();  // without code the interpreter runs
  compiled = true;
  return true;
}

// frame brings the arguments and takes the outputs right behind them, so it needs room for both.
// The steps are in walk order, which puts each operand in the array before it is read.
bool formula_def::evaluate(double* frame) const {
  // Per-thread storage: it grows to the largest definition met and is then
  // reused, so a call allocates nothing.
  thread_local std::vector<double> storage;
  if (storage.size() < area_size) storage.resize(area_size);
  double* v = storage.data();
  if (argument_count) std::memcpy(v, frame, argument_count * sizeof(double));
  if (!constants.empty())
    std::memcpy(v + argument_count, constants.data(), constants.size() * sizeof(double));
  const uint32_t* ops = operands.data();
  bool ok = true;
  for (const eval_step& s : program) {
    double r;
    if (!eval_operation(s.kind, s.count, [v, ops, &s](size_t i) { return v[ops[s.first + i]]; },
                        r)) {
      ok = false;
      break;
    }
    v[s.out] = r;
  }
  for (size_t i = 0; i < output_refs.size(); ++i) frame[argument_count + i] = v[output_refs[i]];
  return ok;
}

}  // namespace olm::formula
