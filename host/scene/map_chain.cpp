// Map chains: validation of their dimensions and per-point evaluation.
#include "host/scene/map_chain.h"

#include <algorithm>
#include <cstring>

namespace olm {

// Holds a chain's two phases: validate folds the maps' dimensions into one in_dim and out_dim, and
// apply then runs a point through the maps in order. apply reads only the maps and ps.length, not
// the stored dimensions. Each map updates ps.length for the next one.
void map_chain::clear() {
  maps.clear();
  out_dim = in_dim = 0;
}

bool map_chain::validate() {
  int32_t need = 0, delta = 0;
  restart = 0;
  for (const ref_ptr<ifs>& m : maps) {
    if (m->vector_mode() == mode_source) {
      if (!restart) {
        restart = 1;
        in_dim = std::max(need, m->in_dim);
      }
      need = m->out_dim;
      delta = 0;
    } else {
      if (restart && need < m->in_dim) {
        clear();
        return false;
      }
      // Without a source, maps 3→1 then 2→2 first give need 3 and delta -2; the second raises need
      // to 2 + 2 = 4, so out_dim is 4 - 2 = 2.
      need = std::max(need, std::max(0, m->in_dim - delta));
      delta += m->out_dim - m->in_dim;
    }
  }
  if (!restart) in_dim = need;
  out_dim = need + delta;
  return true;
}

namespace {
// Whether a map's output fits an evaluation buffer, judged before it writes.
bool fits(const ifs& m, uint32_t length) {
  switch (m.vector_mode()) {
    case mode_source:
      return m.out_dim >= 0 && static_cast<uint32_t>(m.out_dim) <= kMaxVector;
    case mode_whole:
      return length <= kMaxVector;
    default: {
      // Signed 64-bit, so a vector shorter than in_dim gives a negative tail, counted as 0,
      // instead of wrapping.
      const int64_t n = static_cast<int64_t>(length) - m.in_dim;
      return m.out_dim + std::max<int64_t>(n, 0) <= kMaxVector;
    }
  }
}
}  // namespace

bool map_chain::apply(double* out, const double* in, point_state& ps) const {
  const size_t n = maps.size();
  if (n == 0) {
    if (ps.length) std::memmove(out, in, ps.length * sizeof(double));
    return true;
  }
  if (n == 1) return maps[0]->apply_keep_tail(out, in, ps);
  // Intermediate results alternate between a and b, so a map never writes the buffer it reads.
  double a[kMaxVector], b[kMaxVector];
  const double* src = in;
  double* dst = a;
  for (size_t i = 0; i + 1 < n; ++i) {
    const ifs& m = *maps[i];
    if (!fits(m, ps.length) || !m.apply_keep_tail(dst, src, ps)) return false;
    src = dst;
    dst = dst == a ? b : a;
  }
  return maps[n - 1]->apply_keep_tail(out, src, ps);
}

}  // namespace olm
