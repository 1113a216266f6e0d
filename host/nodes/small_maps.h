// Small maps: a Lua function as a per-point map, the cyclic shift of the
// vector and the resize to a new vector.
#ifndef OLM_HOST_SMALL_MAPS_H
#define OLM_HOST_SMALL_MAPS_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/scene/ifs_node.h"

struct lua_State;

namespace olm {

// Runs a Lua function per point in the worker's own Lua thread; every call
// takes the process-wide Lua lock, so these maps run one at a time.
class ifs_luafunc final : public ifs_formula {
 public:
  ifs_luafunc(int function_ref, int n_results) : ifs_formula(0, n_results), function_ref(function_ref) {}
  ~ifs_luafunc() override;
  int param_count() const override { return 0; }
  bool prepare(const app_settings& settings) override;
  bool apply(double* out, const double* in, point_state& ps) const override;

  int function_ref;
  std::vector<double> work_params;

 private:
  // The run in which this map last told its error: once per run.
  mutable std::atomic<uint64_t> reported_run_{0};
};

// Rotates the whole vector by amount places towards higher indices.
class ifs_shift final : public ifs {
 public:
  explicit ifs_shift(long long amount) : ifs(0, 0, mode_whole), amount(amount) {}
  bool apply(double* out, const double* in, point_state& ps) const override;
  long long amount;
};

// A new vector of n components: the leading ones kept, the rest zero.
class ifs_resize final : public ifs {
 public:
  explicit ifs_resize(int n) : ifs(1, n, mode_source) {}
  bool apply(double* out, const double* in, point_state& ps) const override;
};

void open_luafunc(lua_State* L);
void open_shift(lua_State* L);
void open_resize(lua_State* L);

}  // namespace olm

#endif
