// Möbius (conformal) maps of space as 5x5 matrices.
//
// A point p is lifted to the column P(p) = (x, y, z, 1, |p|²); its image under
// the matrix A is (F0, F1, F2)/F3 with F = A·P(p). A matrix and any non-zero
// multiple of it are the same map, the identity matrix is the identity map and
// A·B is B followed by A. Similarities, sphere inversions and stretches are
// built by multiplying such factors onto the right of a running result.
#pragma once

#include <array>

#include "math/affine_map.h"
#include "math/small_math.h"

namespace olm {

struct mobius_matrix {
  std::array<double, 25> m{1, 0, 0, 0, 0,  //
                           0, 1, 0, 0, 0,  //
                           0, 0, 1, 0, 0,  //
                           0, 0, 0, 1, 0,  //
                           0, 0, 0, 0, 1};  // by rows: entry (i, j) at 5·i + j
};

// result = a·b; result may be a or b.
void mobius_multiply(mobius_matrix& result, const mobius_matrix& a, const mobius_matrix& b);

// The matrix of the affine map, exact when its linear part is a similarity
// s·R (R orthogonal); other linear parts are scaled by their root-mean-square
// scale s. Gives false, without writing result, when the linear part is zero.
bool similarity_to_mobius(mobius_matrix& result, const affine_map& a);

// Inversion in the sphere (centre, radius): p ↦ c + r²·(p − c)/|p − c|².
// The identity when |radius| < 1e-15.
void mobius_inverse(mobius_matrix& result, const vec3& centre, double radius);

// The stretch of direction v by factor k: sends the origin to k·v/|v| and,
// for |k| < 1, the unit ball onto itself. The identity when k² − 1 is exactly
// 0 or |k| < 1e-5.
void mobius_stretch(mobius_matrix& result, const vec3& v, double k);

// result = (F0, F1, F2)/F3 with F = a·P(p), written always. Gives false when F3
// is exactly 0 (p goes to infinity; result then holds the quotients by zero).
bool mobius_map_point(const mobius_matrix& a, vec3& result, const vec3& p);

}  // namespace olm
