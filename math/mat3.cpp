// 3x3 matrix algebra.
#include "math/mat3.h"

namespace olm {

// Multiplies, transposes and forms row Gram matrices of 3x3 matrices stored by rows, with element
// (i, j) at index 3 * i + j.
void mat3_multiply(mat3& result, const mat3& a, const mat3& b) {
  mat3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    }
  }
  result = r;
}

void mat3_row_gram(mat3& result, const mat3& a) {
  const vec3 r0{a[0], a[1], a[2]};
  const vec3 r1{a[3], a[4], a[5]};
  const vec3 r2{a[6], a[7], a[8]};
  // Each mixed product is computed once and stored in both mirrored places, so the result is
  // exactly symmetric.
  const double g01 = dot(r0, r1);
  const double g02 = dot(r0, r2);
  const double g12 = dot(r1, r2);
  result = mat3{dot(r0, r0), g01, g02, g01, dot(r1, r1), g12, g02, g12, dot(r2, r2)};
}

void mat3_transpose(mat3& result, const mat3& a) {
  result = mat3{a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]};
}

}  // namespace olm
