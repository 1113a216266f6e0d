// One formula definition: its arguments, its output graphs, and after
// compile() its machine code (formula/jit.h) and the flat program that the
// interpreter runs where no code could be made.
//
// A definition record doubles as the record of a local-variable statement:
// then it has no name, its arguments are the variable-name nodes and its
// outputs the assigned values.
//
// compile() numbers the graph in evaluation order, folds the constant
// sub-expressions once and lays out an evaluation area of doubles:
// [arguments | constants | one slot per order number]. The program refers to
// operands by their index there, so evaluate() reads nothing but the program
// and the frame, writes only per-call storage of the calling thread, and any
// number of threads may evaluate one definition at once.
#ifndef OLM_FORMULA_FORMULA_DEF_H
#define OLM_FORMULA_FORMULA_DEF_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formula/expr_node.h"
#include "formula/jit.h"

namespace olm::formula {

// Where the optimiser stopped.
enum class optimize_result { ok, domain_error, too_large };

struct eval_step {
  node_kind kind;
  uint32_t out;       // area index of the result
  uint32_t first;     // first operand in the operand list
  uint32_t count;     // operand count
};

struct formula_def {
  std::string name;  // empty in a variable record
  bool compiled = false;
  bool resolved = false;
  link_list arguments;  // argument nodes, or a variable record's name nodes
  link_list outputs;    // output graphs, or the assigned values
  std::vector<std::unique_ptr<formula_def>> variables;  // records in source order
  // The variable-name nodes by name; names are unique within a definition.
  std::unordered_map<std::string, expr_node*> variable_names;
  int visit = 0;            // recursion check: 0 new, 1 visited
  uint32_t dependency = 0;  // 0 = not yet numbered
  uint32_t position = 0;    // index in the text
  uint32_t argument_count = 0;
  int substitution = 0;     // variable records: 0 to do, 1 in progress, 2 done

  // Set by compile().
  std::vector<double> constants;
  uint32_t output_count = 0;
  uint32_t stop_order = 0;
  std::vector<expr_node*> evaluation;  // nodes computed at run time, in order
  std::vector<eval_step> program;
  std::vector<uint32_t> operands;      // area indices
  std::vector<uint32_t> output_refs;   // area index of each output
  uint32_t area_size = 0;
  // The generated function, or null where none could be made; it embeds the
  // address of constants, which therefore never changes after compile().
  value_fn value_code = nullptr;
  code_block code;

  // The variable-name node of that name.
  expr_node* find_variable(const std::string& var) const;

  // Flattens, simplifies, folds and merges the outputs until nothing changes.
  // budget bounds the argument cells that flattening may make.
  optimize_result optimize(uint64_t budget);
  // Prepares evaluation; false when folding a constant sub-expression met a
  // domain error. Does nothing once compiled.
  bool compile();
  // frame holds the argument values; the outputs are written behind them.
  // False when an operation met a domain error (the outputs are still written).
  bool evaluate(double* frame) const;
  // Replaces the code block with one for the compiled definition; false,
  // without code, where none could be made.
  bool emit_block();
};

}  // namespace olm::formula

#endif
