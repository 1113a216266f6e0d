/*
 * Checks how a direction becomes a cube face and a position on it. The component of largest size
 * picks the face, and the other two, divided by that size, give u and v with signs that depend on
 * the face.
 */
#include "math/cube_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace olm {
namespace {

TEST(CubeMap, FacesAndCoordinates) {
  const struct {
    double x, y, z;
    int face;
    double u, v;
  } cases[] = {
      {0, 0, 1, face_pos_z, 0, 0},       {0.5, 0.25, 1, face_pos_z, -0.5, 0.25},
      {0.5, 0.25, -1, face_neg_z, 0.5, 0.25}, {0.5, 2, 0.5, face_pos_y, -0.25, -0.25},
      {0.5, -2, 0.5, face_neg_y, -0.25, 0.25}, {-2, 0.5, 1, face_neg_x, -0.5, 0.25},
      {2, 0.5, 1, face_pos_x, 0.5, 0.25},
      // Ties: z before y before -x before +x.
      {1, 1, 1, face_pos_z, -1, 1},      {1, 1, 0, face_pos_y, -1, 0},
      {-1, 0, 1, face_pos_z, 1, 0},      {-1, 0, 0, face_neg_x, 0, 0},
  };
  // For example (0.5, 2, 0.5) is largest in y, so both other components become 0.5 / 2 = 0.25,
  // with the minus signs of that face.
  for (const auto& c : cases) {
    const cube_hit h = cube_map_face(c.x, c.y, c.z);
    EXPECT_EQ(h.face, c.face) << c.x << " " << c.y << " " << c.z;
    EXPECT_DOUBLE_EQ(h.u, c.u) << c.x << " " << c.y << " " << c.z;
    EXPECT_DOUBLE_EQ(h.v, c.v) << c.x << " " << c.y << " " << c.z;
  }
}

TEST(CubeMap, CoordinatesStayOnTheFace) {
  // Every direction lands in [-1, 1] on its face; scaling does not move it.
  for (int i = 0; i < 1000; ++i) {
    const double x = std::sin(i * 1.3) * 3, y = std::cos(i * 0.7), z = std::sin(i * 2.9) * 2;
    const cube_hit h = cube_map_face(x, y, z), g = cube_map_face(5 * x, 5 * y, 5 * z);
    EXPECT_LE(std::fabs(h.u), 1);
    EXPECT_LE(std::fabs(h.v), 1);
    EXPECT_EQ(h.face, g.face);
    EXPECT_DOUBLE_EQ(h.u, g.u);
  }
  // The zero vector has no direction, and its coordinates come out as NaN.
  EXPECT_TRUE(std::isnan(cube_map_face(0, 0, 0).u));
}

}  // namespace
}  // namespace olm
