// The floor for a chaos-game render of the Sierpinski triangle: the least a
// loop must do per point (a map picked by a uniform draw, its affine step,
// the perspective projection and the depth test into a 1024 x 1024 buffer),
// with nothing of the render graph, cameras or threads. scripts/bench sets
// the whole renders' time per point beside it.
//
// chaos_floor [points]: prints the time per point and a checksum of the
// buffer (so that the work cannot be optimised away).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct affine {
  double m[9];
  double t[3];
};

}  // namespace

int main(int argc, char** argv) {
  const uint64_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 104857600ull;
  const affine maps[3] = {
      {{0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}, {0, 0, 0}},
      {{0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}, {0.5, 0, 0}},
      {{0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}, {0.25, 0.4330127, 0}},
  };
  // The scene's camera: 2 above the plane, looking down at the triangle's
  // middle, 30 degrees across 1024 pixels.
  constexpr int kSize = 1024;
  const double eye[3] = {0.5, 0.4330127, 2};
  const double right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, -1};
  const double focal = 0.5 * kSize / std::tan(15 * M_PI / 180);
  const double offset = -0.5 * kSize;
  std::vector<float> depth(static_cast<size_t>(kSize) * kSize, 0.f);
  std::mt19937 generator(5489u);

  double x = 0.1, y = 0.2, z = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < points; ++i) {
    const affine& a = maps[(static_cast<uint64_t>(generator()) * 3) >> 32];
    const double nx = a.m[0] * x + a.m[1] * y + a.m[2] * z + a.t[0];
    const double ny = a.m[3] * x + a.m[4] * y + a.m[5] * z + a.t[1];
    const double nz = a.m[6] * x + a.m[7] * y + a.m[8] * z + a.t[2];
    x = nx, y = ny, z = nz;
    const double d[3] = {x - eye[0], y - eye[1], z - eye[2]};
    const double depth_z = d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2];
    if (!(depth_z > 0)) continue;
    const double k = focal / depth_z;
    const double px = (d[0] * right[0] + d[1] * right[1] + d[2] * right[2]) * k - offset;
    const double py = (d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) * k - offset;
    if (!(px >= 0 && py >= 0 && px < kSize && py < kSize)) continue;
    const size_t index = static_cast<size_t>(py) * kSize + static_cast<size_t>(px);
    const float s = static_cast<float>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float old = depth[index];
    if (old == 0 || old > s) depth[index] = s;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  uint64_t filled = 0;
  double sum = 0;
  for (float v : depth)
    if (v != 0) ++filled, sum += v;
  std::printf("floor_points=%llu\nfloor_seconds=%.4f\nfloor_ns_per_point=%.3f\nfloor_filled=%llu checksum=%.6g\n",
              static_cast<unsigned long long>(points), seconds, seconds * 1e9 / static_cast<double>(points),
              static_cast<unsigned long long>(filled), sum);
  return 0;
}
