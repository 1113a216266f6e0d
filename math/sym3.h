// Eigen-decomposition of symmetric 3x3 matrices.
//
// Two solvers with different jobs. `sym3_eigen` is closed-form and branch-light
// for the bound mapping that runs per set map; it sorts its results. The
// cyclic Jacobi solver `jacobi_eigen3` is iterative and is used where point
// clouds are analysed once (principal axes).
#pragma once

#include "math/small_math.h"

namespace olm {

// Eigenvalues of the symmetric matrix s in descending order. When `vectors`
// is given, its columns receive the unit eigenvectors of values[0], values[1]
// and values[2]. An eigenvalue that is repeated (equal to another within
// about 1e-12 of the largest entry) has no preferred direction: its column is
// left zero, and so is the middle column then. A diagonal matrix (off-diagonal
// entries within 1e-14 of the largest entry) gives the coordinate axes.
void sym3_eigen(const mat3& s, vec3& values, mat3* vectors);

// Fills the zero columns that sym3_eigen leaves for repeated eigenvalues so
// that the columns form an orthonormal frame; columns already set are kept.
void complete_frame(mat3& vectors);

// Cyclic Jacobi rotations on the symmetric matrix a, which is destroyed.
// d receives the eigenvalues (not sorted), v the unit eigenvectors as
// columns (column k belongs to d[k]).
void jacobi_eigen3(mat3& a, vec3& d, mat3& v);

}  // namespace olm
