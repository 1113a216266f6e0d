// The formula parser: reads a whole formula text into definitions, then
// resolves, inlines and optimises them (resolve.cpp).
//
//   text       := { statement [';'] }
//   statement  := name '(' [name {',' name}] ')' '=' list     a definition
//               | name {',' name} '=' list                    local variables
//   list       := expr {',' expr}
//   expr       := or ['?' or ':' or]
//   or         := and {'||' and}        and := equality {'&&' equality}
//   equality   := compare {('=='|'!=') compare}
//   compare    := sum {('<'|'>'|'<='|'>=') sum}
//   sum        := term {('+'|'-') term}
//   term       := power {('*'|'/'|'%') power}
//   power      := {'+'|'-'} operand {'^' {'+'|'-'} operand}
//   operand    := number | 'pi' | name | name '(' [list] ')' | '(' expr ')'
//
// The first error ends the parse with the text "[line N] message".
#ifndef OLM_FORMULA_PARSER_H
#define OLM_FORMULA_PARSER_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/formula_def.h"

namespace olm::formula {

// The kind of a built-in function name, or fresh when it is none.
node_kind builtin_kind(std::string_view name);
// The argument count a built-in takes.
size_t builtin_arity(node_kind kind);

// The operator-precedence state of one bracket level. Every list holds its
// operands in source order; a level is reduced into the next looser one when
// a looser operator arrives.
struct op_context {
  op_context* outer = nullptr;
  std::unique_ptr<op_context> inner;  // kept for the next bracket at this depth

  link_list power_chain;
  link_list product_list;
  node_kind product_kind = node_kind::fresh;  // fresh: none yet
  link_list sum_list;
  link_list comparison_list;
  node_kind comparison_kind = node_kind::fresh;
  link_list equality_list;
  node_kind equality_kind = node_kind::fresh;
  link_list and_list, or_list;
  link_list conditional_list;
  link_list component_list;
  bool term_negation = false;
  bool pending_division = false;
  bool operand_negation = false;
  std::string call_name;

  // The context of a new bracket inside this one, reset.
  op_context* open();
  void reset();
  // True when nothing has been read at this level.
  bool empty() const;

  void push_mul(node_kind kind, bool divisor);
  void push_add(bool negate);
  void push_compare(node_kind kind);
  void push_equal(node_kind kind);
  void push_and();
  void push_or();
  // 0 for '?', 1 for ':'; false when the parts do not fit.
  bool push_select(int part);
  // False for a conditional without its ':' part.
  bool push_component();
  // The components in order, or one cell with a call-name node. False as
  // push_component.
  bool finish(bool empty_bracket, link_list& result);
};

class parser {
 public:
  parser();
  ~parser();
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  // True on success; every definition is then resolved and optimised.
  bool parse(std::u32string_view text);
  const std::string& error_text() const { return error_; }

  // Stores "[line N] message"; always false.
  bool fail(const std::string& message);
  bool fail(const char* format, const std::string& name);

  // In source order; definitions()[i]->position == i.
  const std::vector<std::unique_ptr<formula_def>>& definitions() const { return defs_; }
  // After parse: dependency order, callees first.
  const std::vector<formula_def*>& ordered() const { return ordered_; }

  int line = 0;  // lines read so far

 private:
  friend class statement_reader;
  friend struct resolver;
  bool read(std::u32string_view text);
  bool resolve();

  std::vector<std::unique_ptr<formula_def>> defs_;
  // The definitions by name, as they are read: the duplicate check and the
  // resolver's name binding.
  std::unordered_map<std::string, formula_def*> by_name_;
  std::vector<formula_def*> ordered_;
  std::string error_;
};

}  // namespace olm::formula

#endif
