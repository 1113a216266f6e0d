// The marching-cubes tables, traced from the cube's faces.
//
// Traced when first needed instead of typed in: on a face whose inside
// corners are diagonal the corners stay apart, a choice that depends on the
// face alone, so neighbouring cubes agree and the surface is closed.
// Triangles face from inside out; for the single-corner and single-edge
// patterns they are the classic table's.
#include "render/camera/marching_cubes.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace olm {

const uint8_t kCubeEdgeCorners[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                                         {7, 6}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
const uint8_t kCubeCornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                         {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

namespace {

// Faces as corner cycles, with the outward normal.
struct face {
  uint8_t c[4];
  int n[3];
};
constexpr face kFaces[6] = {
    {{0, 3, 2, 1}, {0, 0, -1}}, {{4, 5, 6, 7}, {0, 0, 1}}, {{0, 1, 5, 4}, {0, -1, 0}},
    {{3, 7, 6, 2}, {0, 1, 0}},  {{0, 4, 7, 3}, {-1, 0, 0}}, {{1, 2, 6, 5}, {1, 0, 0}},
};

int edge_of(int a, int b) {
  for (int e = 0; e < 12; ++e)
    if ((kCubeEdgeCorners[e][0] == a && kCubeEdgeCorners[e][1] == b) ||
        (kCubeEdgeCorners[e][0] == b && kCubeEdgeCorners[e][1] == a))
      return e;
  return -1;
}

struct p3 {
  double x, y, z;
};
p3 corner_point(int c) { return {double(kCubeCornerOffset[c][0]), double(kCubeCornerOffset[c][1]), double(kCubeCornerOffset[c][2])}; }
p3 edge_point(int e) {
  const p3 a = corner_point(kCubeEdgeCorners[e][0]), b = corner_point(kCubeEdgeCorners[e][1]);
  return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

// Joins p to q so that, seen from outside the face, the inside lies where
// the surface's outward normal asks: (q - p) x (inside - p) against the
// face normal.
void orient(int& p, int& q, p3 inside, const int n[3]) {
  const p3 a = edge_point(p), b = edge_point(q);
  const p3 d{b.x - a.x, b.y - a.y, b.z - a.z}, r{inside.x - a.x, inside.y - a.y, inside.z - a.z};
  const p3 c{d.y * r.z - d.z * r.y, d.z * r.x - d.x * r.z, d.x * r.y - d.y * r.x};
  if (c.x * n[0] + c.y * n[1] + c.z * n[2] > 0) std::swap(p, q);
}

cube_case make_case(int pattern) {
  cube_case out{};
  auto inside = [&](int c) { return (pattern >> c) & 1; };
  for (int e = 0; e < 12; ++e)
    if (inside(kCubeEdgeCorners[e][0]) != inside(kCubeEdgeCorners[e][1])) out.edges |= uint16_t(1u << e);
  int next[12];
  for (int& n : next) n = -1;
  for (const face& f : kFaces) {
    int crossing[4], n_cross = 0;
    for (int k = 0; k < 4; ++k) {
      const int a = f.c[k], b = f.c[(k + 1) % 4];
      if (inside(a) != inside(b)) crossing[n_cross++] = k;  // side k: corners k, k+1
    }
    if (n_cross == 2) {
      p3 mean{0, 0, 0};
      int n_in = 0;
      for (int k = 0; k < 4; ++k)
        if (inside(f.c[k])) {
          const p3 c = corner_point(f.c[k]);
          mean.x += c.x, mean.y += c.y, mean.z += c.z;
          ++n_in;
        }
      mean = {mean.x / n_in, mean.y / n_in, mean.z / n_in};
      int p = edge_of(f.c[crossing[0]], f.c[(crossing[0] + 1) % 4]);
      int q = edge_of(f.c[crossing[1]], f.c[(crossing[1] + 1) % 4]);
      orient(p, q, mean, f.n);
      next[p] = q;
    } else if (n_cross == 4) {
      // Diagonal inside corners: each is cut off on its own.
      for (int k = 0; k < 4; ++k) {
        if (!inside(f.c[k])) continue;
        int p = edge_of(f.c[(k + 3) % 4], f.c[k]);
        int q = edge_of(f.c[k], f.c[(k + 1) % 4]);
        orient(p, q, corner_point(f.c[k]), f.n);
        next[p] = q;
      }
    }
  }
  bool used[12] = {};
  for (int start = 0; start < 12; ++start) {
    if (next[start] < 0 || used[start]) continue;
    std::vector<int> loop;
    for (int e = start; e >= 0 && !used[e]; e = next[e]) {
      used[e] = true;
      loop.push_back(e);
    }
    for (std::size_t i = 1; i + 1 < loop.size(); ++i) {
      uint8_t* t = out.tri[out.n_triangles++];
      t[0] = uint8_t(loop[0]), t[1] = uint8_t(loop[i]), t[2] = uint8_t(loop[i + 1]);
    }
  }
  return out;
}

}  // namespace

const std::array<cube_case, 256>& marching_cubes_table() {
  static const std::array<cube_case, 256> table = [] {
    std::array<cube_case, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = make_case(i);
    return t;
  }();
  return table;
}

}  // namespace olm
