// Points per second of one 3-D formula map with sin and cos (about twenty
// operations): generated code, the interpreter, and the same map written in
// C++. All three go through the map's apply, one point feeding the next.
// A second map of arithmetic alone shows the code without library calls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "formula/formula_module.h"
#include "formula/jit.h"
#include "host/scene/point_state.h"

namespace olm {
namespace {

const char kText[] =
    "f(x, y, z, a, b) = sin(a * x + y) * 0.8 + z * b,\n"
    "                   cos(b * y - x * z) * 0.7 + 0.2,\n"
    "                   x * y * 0.5 - cos(z) * sin(x + a)";

const char kArithmetic[] =
    "f(x, y, z, a, b) = x * 0.6 - y * 0.3 + z * x * 0.1,\n"
    "                   y * 0.5 + x * y * 0.2 - a * 0.1,\n"
    "                   z * 0.4 + (x - y) * b * 0.3 + 0.1";

class cpp_arithmetic final : public ifs_formula {
 public:
  cpp_arithmetic() : ifs_formula(3, 3) {}
  int param_count() const override { return 0; }
  bool apply(double* out, const double* in, point_state&) const override {
    const double x = in[0], y = in[1], z = in[2], a = 0.9, b = 0.3;
    out[0] = x * 0.6 - y * 0.3 + z * x * 0.1;
    out[1] = y * 0.5 + x * y * 0.2 - a * 0.1;
    out[2] = z * 0.4 + (x - y) * b * 0.3 + 0.1;
    return true;
  }
};

class cpp_map final : public ifs_formula {
 public:
  cpp_map() : ifs_formula(3, 3) {}
  int param_count() const override { return 0; }
  bool apply(double* out, const double* in, point_state&) const override {
    const double x = in[0], y = in[1], z = in[2], a = 0.9, b = 0.3;
    out[0] = std::sin(a * x + y) * 0.8 + z * b;
    out[1] = std::cos(b * y - x * z) * 0.7 + 0.2;
    out[2] = x * y * 0.5 - std::cos(z) * std::sin(x + a);
    return true;
  }
};

// A formula node with parameters a = 0.9, b = 0.3, with or without code.
std::unique_ptr<ifs> formula_map(bool code, const char* source = kText) {
  formula::set_code_generation(code);
  auto owner = std::make_shared<formula::parser>();
  std::u32string text(source, source + std::char_traits<char>::length(source));
  if (!owner->parse(text)) std::abort();
  formula::formula_def* def = owner->definitions().at(0).get();
  if (!def->compile() || (def->value_code != nullptr) != code) std::abort();
  formula::set_code_generation(true);
  auto node = std::make_unique<formula::ifs_compiler>(owner, def);
  node->in_dim = 3;
  node->params = {0.9, 0.3};
  node->prepare({});
  return node;
}

void run(benchmark::State& state, const ifs& map) {
  double p[3] = {0.1, 0.2, 0.3}, q[3];
  point_state ps(3);
  for (auto _ : state) {
    map.apply(q, p, ps);
    p[0] = q[0];
    p[1] = q[1];
    p[2] = q[2];
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
  // A walk that left the finite numbers would time other paths.
  if (!std::isfinite(p[0] + p[1] + p[2])) state.SkipWithError("the walk diverged");
}

void BM_FormulaGeneratedCode(benchmark::State& state) { run(state, *formula_map(true)); }
void BM_FormulaInterpreter(benchmark::State& state) { run(state, *formula_map(false)); }
void BM_FormulaCppMap(benchmark::State& state) { run(state, cpp_map()); }
void BM_ArithmeticGeneratedCode(benchmark::State& state) { run(state, *formula_map(true, kArithmetic)); }
void BM_ArithmeticInterpreter(benchmark::State& state) { run(state, *formula_map(false, kArithmetic)); }
void BM_ArithmeticCppMap(benchmark::State& state) { run(state, cpp_arithmetic()); }
BENCHMARK(BM_FormulaGeneratedCode);
BENCHMARK(BM_FormulaInterpreter);
BENCHMARK(BM_FormulaCppMap);
BENCHMARK(BM_ArithmeticGeneratedCode);
BENCHMARK(BM_ArithmeticInterpreter);
BENCHMARK(BM_ArithmeticCppMap);

}  // namespace
}  // namespace olm

BENCHMARK_MAIN();
