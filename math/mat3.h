// 3x3 matrix algebra used by the maps and the set-graph analysis.
//
// Matrices are row-major `mat3` records (math/small_math.h). Results may be
// written over an argument: products are formed in a local first.
#pragma once

#include "math/small_math.h"

namespace olm {

// result = A·B.
void mat3_multiply(mat3& result, const mat3& a, const mat3& b);

// result = A·Aᵀ, the Gram matrix of A's rows (symmetric).
void mat3_row_gram(mat3& result, const mat3& a);

// result = Aᵀ.
void mat3_transpose(mat3& result, const mat3& a);

}  // namespace olm
