// The marching-cubes tables: for each of the 256 inside/outside patterns of
// a cube's corners, the edges that the surface crosses and the triangles
// over those edges.
//
// Corners: 0 (0,0,0), 1 (1,0,0), 2 (1,1,0), 3 (0,1,0), 4 (0,0,1), 5 (1,0,1),
// 6 (1,1,1), 7 (0,1,1); bit k of a pattern is set when corner k is inside.
// Edges: 0 (0-1), 1 (1-2), 2 (3-2), 3 (0-3), 4 (4-5), 5 (5-6), 6 (7-6),
// 7 (4-7), 8 (0-4), 9 (1-5), 10 (2-6), 11 (3-7), each from its lower corner
// to its upper one.
//
// The triangles are derived rather than typed in: on every face of the cube
// the crossings are joined into segments, a face whose inside corners are
// diagonal keeping them apart, and the segments close into loops that are
// fanned into triangles. The choice on a face depends on that face alone, so
// the two cubes that share it agree and the surface has no holes; every
// triangle faces from the inside out (its normal (b - a) x (c - a) points to
// the outside corners).
#ifndef OLM_RENDER_CAMERA_MARCHING_CUBES_H
#define OLM_RENDER_CAMERA_MARCHING_CUBES_H

#include <array>
#include <cstdint>

namespace olm {

struct cube_case {
  uint16_t edges;        // bit e: the surface crosses edge e
  uint8_t n_triangles;   // at most 5
  uint8_t tri[5][3];     // edge numbers
};

// The table, built once.
const std::array<cube_case, 256>& marching_cubes_table();

// The corners of each edge, lower first.
extern const uint8_t kCubeEdgeCorners[12][2];
// The offset of each corner.
extern const uint8_t kCubeCornerOffset[8][3];

}  // namespace olm

#endif
