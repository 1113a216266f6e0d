// ifs.formula: formula texts as scene maps.
//
//   ifs.formula(text)  -> table t: t.name and t[position] for every
//                         definition, or the parse error "[line N] ..." as a
//                         string; nothing for a text that is no string/number
//   t.f:dim()          -> argument count, output count
//   t.f:args()         -> {argument names}
//   t.f(params)        -> a map node; params (a table of numbers, or a count
//                         of zeros) are the definition's last arguments
#ifndef OLM_FORMULA_FORMULA_MODULE_H
#define OLM_FORMULA_FORMULA_MODULE_H

#include <memory>
#include <vector>

#include "formula/formula_def.h"
#include "formula/parser.h"
#include "host/scene/ifs_node.h"

struct lua_State;

namespace olm {

// Fills the formula slot of the ifs module's openers; call before the Lua
// state is made.
void register_formula();

namespace formula {

// Sets ifs.formula and the metatable "ifs_formula"; the ifs table is on top.
void open_formula(lua_State* L);

// A map node that evaluates one definition: the point's components first,
// the committed parameters last.
class ifs_compiler final : public ifs_formula {
 public:
  ifs_compiler(std::shared_ptr<parser> owner, formula_def* def);
  bool prepare(const app_settings& settings) override;
  bool apply(double* out, const double* in, point_state& ps) const override;
  int param_count() const override { return 0; }

  formula_def* definition;
  std::vector<double> committed;  // the parameters apply uses, set by prepare
  std::shared_ptr<parser> owner;  // keeps the definition alive
};

}  // namespace formula
}  // namespace olm

#endif
