// Expression graphs of formula definitions.
//
// A definition's outputs are directed acyclic graphs of counted expr_node
// objects: a sub-expression used twice is one shared node. Argument lists are
// vectors of expr_link cells, each holding one reference. Graph depth comes
// from the text (brackets, chains of variables and calls), so every walk here
// uses an explicit stack, and so does the release of the last reference.
//
// Nodes are built and rewritten only while a text is parsed and compiled, on
// one thread. Evaluation during a render reads a flat program made at compile
// time (formula_def), never the nodes, so any number of threads may run it.
#ifndef OLM_FORMULA_EXPR_NODE_H
#define OLM_FORMULA_EXPR_NODE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace olm::formula {

struct formula_def;

// Numbered as in the generated code's tables; 11 and 24 are unused.
enum class node_kind : uint8_t {
  sum = 0,
  product = 1,
  modulo = 2,
  logical_and = 3,
  logical_or = 4,
  greater = 5,
  less = 6,
  equal = 7,
  not_equal = 8,
  greater_equal = 9,
  less_equal = 10,
  select = 12,
  random = 13,
  power = 14,
  arg = 15,
  exp = 16,
  ln = 17,
  sin = 18,
  cos = 19,
  tan = 20,
  asin = 21,
  acos = 22,
  atan = 23,
  fresh = 25,  // not yet given a kind
  constant = 26,
  argument = 27,
  variable = 28,
  name = 29,
  call_name = 30,
  call = 31,
};

// Kinds the interpreter computes.
inline bool is_operation(node_kind k) {
  const int v = static_cast<int>(k);
  return v <= 23 && v != 11;
}

// greater to less_equal: the comparisons, which chain over their arguments.
inline bool is_comparison(node_kind k) {
  return k >= node_kind::greater && k <= node_kind::less_equal;
}

struct expr_node;
void release_node(expr_node* node);

// One counted reference to a node: a cell of an argument or output list.
class expr_link {
 public:
  expr_link() = default;
  explicit expr_link(expr_node* n);  // takes a new reference
  expr_link(const expr_link& o) : expr_link(o.p_) {}
  expr_link(expr_link&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~expr_link() {
    if (p_) release_node(p_);
  }
  expr_link& operator=(expr_link o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Points the cell at n, which it may already hold.
  void reset(expr_node* n = nullptr);
  expr_node* get() const { return p_; }
  expr_node* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives up the reference without releasing it.
  expr_node* detach() { return std::exchange(p_, nullptr); }

 private:
  expr_node* p_ = nullptr;
};

using link_list = std::vector<expr_link>;

struct expr_node {
  std::string name;  // names, call names, variable and argument names
  node_kind kind = node_kind::fresh;
  bool constant = false;  // constant at compile time
  double value = 0;       // a constant's value; else the last value folded
  link_list args;
  uint32_t index = 0;     // argument: its index; call: the callee's output taken
  formula_def* target = nullptr;  // call: the callee; variable: its record
  uint32_t order = 0;     // position in the evaluation walk; 0 = not numbered
  uint32_t slot = 0;      // 1-based constant slot; 0 = none
  expr_link instance;     // the copy in the instance being built
  expr_link forward;      // scratch of a rewriting walk: what replaced the node
  uint64_t mark = 0;      // stamp of the last walk that visited the node
  int32_t refs = 0;
  expr_node* next_dead = nullptr;  // release_node's list of nodes to free
};

// A new node of the kind over the argument cells, simplified at once.
expr_link make_node(node_kind kind, link_list args = {});
expr_link make_constant(double v);
expr_link make_named(node_kind kind, std::string name, link_list args = {});

// The immediate simplifications; true when the cell's node or its arguments
// changed. May point the cell at another node.
bool simplify_node(expr_link& cell);

// Computes a node's value from its arguments' values; false on a domain
// error or a kind that is not an operation.
bool eval_node(expr_node& node);

// The operation of a kind over n values get(0) .. get(n - 1). False on a
// domain error.
template <class Get>
bool eval_operation(node_kind kind, size_t n, Get&& get, double& out);
double eval_power(double a, double b, bool& ok);

// A fresh stamp for a walk's visit marks.
uint64_t new_walk_stamp();

// Visits every node below the cells once, arguments before the node.
template <class Visit>
void walk_post_order(const link_list& roots, Visit&& visit);
template <class Visit>
void walk_post_order(const std::vector<const link_list*>& roots, Visit&& visit);

// Visits every node below the cells once, arguments first, with the cell it
// was reached through; visit may point that cell at another node and returns
// true to stop the walk. Every other cell that holds the replaced node is
// pointed at its replacement as the walk meets it.
template <class Visit>
bool rewrite_post_order(link_list& roots, Visit&& visit);

// Sets the order number of every node below the cells to 0.
void reset_order(const link_list& roots);

// Arguments by increasing order number (stable).
void sort_by_order(link_list& cells);

// The node's copy for one inlined call whose argument nodes are call_args.
// Counts the nodes it makes into made.
expr_link copy_instance(expr_node* node, const link_list& call_args, uint64_t& made);
// Forgets the copies made for the previous call, below the cells.
void clear_instances(const link_list& roots);

}  // namespace olm::formula

#include "formula/expr_node_inl.h"

#endif
