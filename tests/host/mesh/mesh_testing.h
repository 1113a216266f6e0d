// Triangle soups for the mesh tests: closed surfaces emitted the way a
// polygoniser emits them, three vertices of its own per triangle.
#ifndef OLM_TESTS_HOST_MESH_TESTING_H
#define OLM_TESTS_HOST_MESH_TESTING_H

#include <array>
#include <cmath>
#include <vector>

#include "host/mesh/mesh.h"

namespace olm::testing {

struct indexed_surface {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<uint32_t, 3>> tris;  // counter-clockwise seen from outside
};

// A sphere as latitude and longitude bands; inward turns the triangles.
inline indexed_surface sphere(double cx, double cy, double cz, double r, int bands, bool inward = false) {
  indexed_surface s;
  const int lon = 2 * bands;
  s.points.push_back({cx, cy, cz + r});
  for (int i = 1; i < bands; ++i)
    for (int j = 0; j < lon; ++j) {
      const double th = M_PI * i / bands, ph = 2 * M_PI * j / lon;
      s.points.push_back({cx + r * std::sin(th) * std::cos(ph), cy + r * std::sin(th) * std::sin(ph),
                          cz + r * std::cos(th)});
    }
  s.points.push_back({cx, cy, cz - r});
  const uint32_t south = static_cast<uint32_t>(s.points.size() - 1);
  auto ring = [&](int i, int j) { return static_cast<uint32_t>(1 + (i - 1) * lon + (j % lon)); };
  for (int j = 0; j < lon; ++j) s.tris.push_back({0, ring(1, j), ring(1, j + 1)});
  for (int i = 1; i + 1 < bands; ++i)
    for (int j = 0; j < lon; ++j) {
      s.tris.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      s.tris.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  for (int j = 0; j < lon; ++j) s.tris.push_back({south, ring(bands - 1, j + 1), ring(bands - 1, j)});
  if (inward)
    for (auto& t : s.tris) std::swap(t[1], t[2]);
  return s;
}

// An axis-aligned cube from lo to hi with n by n squares per side.
inline indexed_surface cube(double lo, double hi, int n) {
  indexed_surface s;
  auto add = [&](std::array<double, 3> o, std::array<double, 3> u, std::array<double, 3> v) {
    const uint32_t base = static_cast<uint32_t>(s.points.size());
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        const double a = double(i) / n, b = double(j) / n;
        s.points.push_back({o[0] + a * u[0] + b * v[0], o[1] + a * u[1] + b * v[1], o[2] + a * u[2] + b * v[2]});
      }
    auto at = [&](int i, int j) { return base + static_cast<uint32_t>(i * (n + 1) + j); };
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        s.tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        s.tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
  };
  const double d = hi - lo;
  // Each side spanned by u, v with u x v pointing out.
  add({lo, lo, lo}, {0, d, 0}, {d, 0, 0});  // -z
  add({lo, lo, hi}, {d, 0, 0}, {0, d, 0});  // +z
  add({lo, lo, lo}, {d, 0, 0}, {0, 0, d});  // -y
  add({lo, hi, lo}, {0, 0, d}, {d, 0, 0});  // +y
  add({lo, lo, lo}, {0, 0, d}, {0, d, 0});  // -x
  add({hi, lo, lo}, {0, d, 0}, {0, 0, d});  // +x
  return s;
}

// Appends the surface as a soup: every triangle its own three vertices
// (positions rounded to float the same way, so shared corners weld).
inline void append_soup(mesh& m, const indexed_surface& s) {
  for (const auto& t : s.tris) {
    const uint32_t n = static_cast<uint32_t>(m.vertices.size());
    for (uint32_t k : t)
      m.vertices.append() = {0, static_cast<float>(s.points[k][0]), static_cast<float>(s.points[k][1]),
                             static_cast<float>(s.points[k][2])};
    m.triangles.append() = {{n, n + 1, n + 2}};
  }
}

}  // namespace olm::testing

#endif
