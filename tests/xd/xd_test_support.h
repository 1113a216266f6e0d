// Helpers of the transform tests: members made with parameters, one
// application, and generator states that make a chosen draw.
#ifndef OLM_TESTS_XD_SUPPORT_H
#define OLM_TESTS_XD_SUPPORT_H

#include <cstdint>
#include <memory>

#include "xd/ifs_xd.h"

namespace olm::xdtest {

// The state that makes the draw after `steps` draws give `value`: the
// generator run backwards from a state whose bits 16 to 30 are the value.
inline uint32_t seed_for_draw(int value, int steps) {
  uint32_t inverse = 214013u;  // Newton's iteration for the inverse mod 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
  uint32_t s = static_cast<uint32_t>(value) << 16;
  for (int i = 0; i < steps; ++i) s = (s - 2531011u) * inverse;
  return s;
}

inline std::unique_ptr<xd_ctx> make(int n, double a, double b, double c) {
  std::unique_ptr<xd_ctx> t = ifs_xd::create_xd(n);
  if (t) t->set_params(a, b, c);
  return t;
}

struct result {
  double v[6];
};

inline result apply(const xd_ctx& t, double x, double y, double z) {
  result r;
  const double in[3] = {x, y, z};
  t.apply(r.v, in);
  return r;
}

}  // namespace olm::xdtest

#endif
