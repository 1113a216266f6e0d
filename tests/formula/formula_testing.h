// Parsing and evaluating formula texts in tests.
#ifndef OLM_TESTS_FORMULA_TESTING_H
#define OLM_TESTS_FORMULA_TESTING_H

#include <memory>
#include <string>
#include <vector>

#include "formula/parser.h"

namespace olm::formula::testing {

inline std::u32string widen(const std::string& s) { return std::u32string(s.begin(), s.end()); }

// A parsed text; error holds the parser's text on failure.
struct parsed {
  std::unique_ptr<parser> p = std::make_unique<parser>();
  bool ok = false;
  std::string error;
  explicit parsed(const std::string& text) {
    ok = p->parse(widen(text));
    error = p->error_text();
  }
  formula_def* def(size_t position = 0) const { return p->definitions().at(position).get(); }
};

// The outputs of the definition at position for the arguments, or an empty
// list with *failed set when the evaluation met a domain error.
inline std::vector<double> evaluate(formula_def& def, const std::vector<double>& args,
                                    bool* failed = nullptr) {
  std::vector<double> frame(256, -12345.0);
  std::copy(args.begin(), args.end(), frame.begin());
  if (!def.compile()) {
    if (failed) *failed = true;
    return {};
  }
  const bool ok = def.evaluate(frame.data());
  if (failed) *failed = !ok;
  if (!ok) return {};
  return std::vector<double>(frame.begin() + static_cast<std::ptrdiff_t>(def.argument_count),
                             frame.begin() + static_cast<std::ptrdiff_t>(def.argument_count +
                                                                         def.output_count));
}

}  // namespace olm::formula::testing

#endif
