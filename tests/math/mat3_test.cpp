#include "math/mat3.h"

#include <gtest/gtest.h>

#include "tests/math/geometry_testing.h"

namespace olm {
namespace {

using testing::max_abs_diff;
using testing::random_source;

TEST(Mat3Multiply, ResultMayBeAnOperand) {
  random_source rnd(12);
  const mat3 a = rnd.matrix(2), b = rnd.matrix(2);
  mat3 expected;
  mat3_multiply(expected, a, b);
  mat3 left = a, right = b;
  mat3_multiply(left, left, b);
  mat3_multiply(right, a, right);
  EXPECT_EQ(left, expected);
  EXPECT_EQ(right, expected);
  // Row i, column j is the dot product of a's row i and b's column j.
  EXPECT_DOUBLE_EQ(expected[5], a[3] * b[2] + a[4] * b[5] + a[5] * b[8]);
}

TEST(Mat3RowGram, IsProductWithTransposeAndSymmetric) {
  random_source rnd(13);
  const mat3 a = rnd.matrix(2);
  mat3 at, expected, g;
  mat3_transpose(at, a);
  mat3_multiply(expected, a, at);
  mat3_row_gram(g, a);
  EXPECT_LT(max_abs_diff(g, expected), 1e-15);
  EXPECT_EQ(g[1], g[3]);
  EXPECT_EQ(g[2], g[6]);
  EXPECT_EQ(g[5], g[7]);
}

}  // namespace
}  // namespace olm
