// The stages after reading: names bound, recursion refused, definitions
// ordered callees first, assignments split, vectors spread, variables
// substituted, calls inlined, and the optimiser.
//
// Graph depth comes from the text, so every stage walks with an explicit
// stack.
#include <algorithm>
#include <unordered_map>

#include "formula/limits.h"
#include "formula/parser.h"

namespace olm::formula {

struct resolver {
  parser& p;
  // Nodes made by inlining and cells made by spreading vectors, for the
  // whole text: both can grow exponentially in the length of the text.
  uint64_t made = 0;

  // Counts n more; false, with the error, once the budget is spent.
  bool spend(uint64_t n) {
    made += n;
    return made <= kNodeBudget || p.fail("formula too large");
  }

  bool run();
  bool resolve_names(formula_def& def, link_list& list);
  bool check_recursion();
  bool split_assignments(formula_def& def, bool strict);
  bool expand_vector_calls(formula_def& def);
  bool substitute_variables(formula_def& def);
  bool check_call_arguments(formula_def& def);
  bool instantiate_calls(formula_def& def);
};

namespace {

// The lists of a definition: its outputs and the values of its variables.
std::vector<const link_list*> value_lists(const formula_def& def) {
  std::vector<const link_list*> lists{&def.outputs};
  for (const auto& r : def.variables) lists.push_back(&r->outputs);
  return lists;
}

bool is_vector_call(const expr_node* n) {
  return n->kind == node_kind::call && n->target->outputs.size() >= 2;
}

// The arguments of a call of a definition may take whole vectors.
bool takes_vectors(const expr_node* n) { return n->kind == node_kind::call; }

}  // namespace

// Binds names and call names below the cells, node before arguments.
bool resolver::resolve_names(formula_def& def, link_list& list) {
  std::vector<expr_link*> stack;
  for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    expr_link* cell = stack.back();
    stack.pop_back();
    expr_node* n = cell->get();
    if (n->kind == node_kind::call_name) {
      if (auto f = p.by_name_.find(n->name); f != p.by_name_.end()) {
        n->kind = node_kind::call;
        n->target = f->second;
        n->index = 0;
      } else {
        const node_kind k = builtin_kind(n->name);
        if (k == node_kind::fresh) return p.fail("'%1%' is undefined", n->name);
        if (n->args.size() != builtin_arity(k))
          return p.fail("'%1%' invalid number of arguments", n->name);
        n->kind = k;
      }
    } else if (n->kind == node_kind::name) {
      expr_node* var = def.find_variable(n->name);
      if (!var) return p.fail("variable '%1%' is undefined", n->name);
      cell->reset(var);
      continue;
    }
    for (auto it = n->args.rbegin(); it != n->args.rend(); ++it) stack.push_back(&*it);
  }
  return true;
}

// Numbers every definition after the ones it calls; a call back into a
// definition still being numbered closes a cycle.
bool resolver::check_recursion() {
  auto callees = [](const formula_def& def) {
    std::vector<formula_def*> out;
    walk_post_order(value_lists(def), [&out](expr_node& n) {
      if (n.kind == node_kind::call) out.push_back(n.target);
    });
    return out;
  };
  struct frame {
    formula_def* def;
    std::vector<formula_def*> callees;
    size_t next;
  };
  uint32_t counter = 1;
  std::vector<frame> stack;
  for (const auto& d : p.defs_) {
    if (d->visit) continue;
    d->visit = 1;
    stack.push_back({d.get(), callees(*d), 0});
    while (!stack.empty()) {
      frame& f = stack.back();
      if (f.next < f.callees.size()) {
        formula_def* c = f.callees[f.next++];
        if (!c->visit) {
          c->visit = 1;
          stack.push_back({c, callees(*c), 0});
        } else if (c->dependency == 0) {
          return p.fail("recursive definition");
        }
        continue;
      }
      f.def->dependency = counter++;
      stack.pop_back();
    }
  }
  return true;
}

// Splits every record with as many names as values into one record per name.
bool resolver::split_assignments(formula_def& def, bool strict) {
  std::vector<std::unique_ptr<formula_def>> records;
  for (auto& r : def.variables) {
    if (r->arguments.size() < 2) {
      records.push_back(std::move(r));
      continue;
    }
    if (r->arguments.size() != r->outputs.size()) {
      if (strict) return p.fail("type mismatch");
      records.push_back(std::move(r));
      continue;
    }
    for (size_t i = 0; i < r->arguments.size(); ++i) {
      auto one = std::make_unique<formula_def>();
      expr_link name = r->arguments[i];
      name->index = 0;
      name->target = one.get();
      one->arguments.push_back(std::move(name));
      one->argument_count = 1;
      one->outputs.push_back(r->outputs[i]);
      records.push_back(std::move(one));
    }
  }
  def.variables = std::move(records);
  return true;
}

// Spreads a call of a definition with several outputs into one call per
// component where a whole vector may stand.
bool resolver::expand_vector_calls(formula_def& def) {
  auto expand = [this](link_list& list, bool allowed) {
    bool any = false;
    for (const expr_link& c : list) any = any || is_vector_call(c.get());
    if (!any) return true;
    if (!allowed) return p.fail("incorrect vector substitute");
    link_list spread;
    for (const expr_link& c : list) {
      expr_node* n = c.get();
      if (!is_vector_call(n)) {
        spread.push_back(c);
        continue;
      }
      // Each component is a new call node with its own argument cells.
      if (!spend(n->target->outputs.size() * (1 + n->args.size()))) return false;
      for (size_t j = 0; j < n->target->outputs.size(); ++j) {
        expr_link part = make_named(node_kind::call, n->name, n->args);
        part->target = n->target;
        part->index = static_cast<uint32_t>(j);
        spread.push_back(std::move(part));
      }
    }
    list = std::move(spread);
    return true;
  };
  // Arguments first, so a call is spread with its arguments already spread.
  bool ok = true;
  walk_post_order(value_lists(def), [&](expr_node& n) {
    if (ok && !n.args.empty()) ok = expand(n.args, takes_vectors(&n));
  });
  if (!ok) return false;
  if (!expand(def.outputs, true)) return false;
  for (auto& r : def.variables)
    if (!expand(r->outputs, true)) return false;
  return true;
}

// Replaces every reference to a variable of a one-name record by its values.
// A record's values are substituted before they are used, once; a record
// met again while its own values are being substituted depends on itself.
bool resolver::substitute_variables(formula_def& def) {
  for (auto& r : def.variables) r->substitution = 0;
  const uint64_t stamp = new_walk_stamp();
  struct task {
    link_list* list;
    size_t next;
    bool allowed;            // whole vectors may stand in this list
    formula_def* finishing;  // set: the record whose values are done
    formula_def* starting;   // set: a record to substitute unless done
  };
  std::vector<task> stack;
  auto start_record = [&stack](formula_def* r) {
    r->substitution = 1;
    stack.push_back({nullptr, 0, false, r, nullptr});
    stack.push_back({&r->outputs, 0, true, nullptr, nullptr});
  };
  stack.push_back({&def.outputs, 0, true, nullptr, nullptr});
  for (auto r = def.variables.rbegin(); r != def.variables.rend(); ++r)
    if ((*r)->arguments.size() == 1) stack.push_back({nullptr, 0, false, nullptr, r->get()});

  while (!stack.empty()) {
    task& t = stack.back();
    if (t.starting) {
      formula_def* r = t.starting;
      stack.pop_back();
      if (r->substitution == 0) start_record(r);
      continue;
    }
    if (t.finishing) {
      t.finishing->substitution = 2;
      stack.pop_back();
      continue;
    }
    if (t.next >= t.list->size()) {
      stack.pop_back();
      continue;
    }
    link_list& list = *t.list;
    const size_t i = t.next;
    expr_node* n = list[i].get();
    if (n->kind == node_kind::variable) {
      formula_def* r = n->target;
      if (r->arguments.size() != 1) {  // left for after the strict split
        ++t.next;
        continue;
      }
      if (r->substitution == 1) return p.fail("recursive definition");
      if (r->substitution == 0) {
        start_record(r);  // t is resumed at the same cell afterwards
        continue;
      }
      const link_list& values = r->outputs;
      if (values.size() > 1 && !t.allowed) return p.fail("incorrect vector substitute");
      if (values.size() > 1 && !spend(values.size())) return false;
      const link_list copy = values;  // values may be this very list
      list[i] = copy[0];
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1), copy.begin() + 1, copy.end());
      t.next = i + copy.size();
      continue;
    }
    ++t.next;
    if (n->mark != stamp) {
      n->mark = stamp;
      if (!n->args.empty()) stack.push_back({&n->args, 0, takes_vectors(n), nullptr, nullptr});
    }
  }
  return true;
}

bool resolver::check_call_arguments(formula_def& def) {
  const formula_def* wrong = nullptr;
  walk_post_order(def.outputs, [&wrong](expr_node& n) {
    if (!wrong && n.kind == node_kind::call && n.args.size() != n.target->argument_count)
      wrong = n.target;
  });
  if (wrong) return p.fail("variable '%1%' number of arguments mismatch", wrong->name);
  return true;
}

// Replaces every call by the output it takes of an instance of the callee
// made for exactly its argument nodes; calls with the same argument nodes
// share one instance.
bool resolver::instantiate_calls(formula_def& def) {
  struct instance {
    formula_def* callee;
    link_list args;  // held, so that no new node takes an address of the key
    link_list outputs;
  };
  std::unordered_map<std::string, instance> cache;
  std::string key;
  bool too_large = false;
  rewrite_post_order(def.outputs, [&](expr_link& cell) {
    expr_node* n = cell.get();
    if (n->kind != node_kind::call) return false;
    key.assign(reinterpret_cast<const char*>(&n->target), sizeof n->target);
    for (const expr_link& a : n->args) {
      const expr_node* an = a.get();
      key.append(reinterpret_cast<const char*>(&an), sizeof an);
    }
    auto [it, inserted] = cache.try_emplace(key);
    if (inserted) {
      it->second.callee = n->target;
      it->second.args = n->args;
      clear_instances(n->target->outputs);
      for (const expr_link& out : n->target->outputs)
        it->second.outputs.push_back(copy_instance(out.get(), n->args, made));
      if (made > kNodeBudget) {
        too_large = true;
        return true;
      }
    }
    cell.reset(it->second.outputs[n->index].get());
    return false;
  });
  for (auto& [k, inst] : cache) clear_instances(inst.callee->outputs);
  if (too_large) return p.fail("formula too large");
  return true;
}

bool resolver::run() {
  for (const auto& d : p.defs_) {
    if (d->resolved) continue;
    if (!resolve_names(*d, d->outputs)) return false;
    for (auto& r : d->variables)
      if (!resolve_names(*d, r->outputs)) return false;
  }
  if (!check_recursion()) return false;
  p.ordered_.clear();
  for (const auto& d : p.defs_) p.ordered_.push_back(d.get());
  std::stable_sort(p.ordered_.begin(), p.ordered_.end(),
                   [](const formula_def* a, const formula_def* b) {
                     return a->dependency < b->dependency;
                   });
  for (formula_def* d : p.ordered_) {
    if (d->resolved) continue;
    if (!split_assignments(*d, false) || !expand_vector_calls(*d) ||
        !substitute_variables(*d) || !split_assignments(*d, true) || !substitute_variables(*d))
      return false;
    d->variable_names.clear();
    d->variables.clear();
    if (!check_call_arguments(*d) || !instantiate_calls(*d)) return false;
    switch (d->optimize(kCellBudget)) {
      case optimize_result::ok:
        break;
      case optimize_result::domain_error:
        p.error_.clear();  // reported as an empty text
        return false;
      case optimize_result::too_large:
        return p.fail("formula too large");
    }
    d->resolved = true;
  }
  return true;
}

bool parser::resolve() {
  resolver r{*this, 0};
  return r.run();
}

}  // namespace olm::formula
