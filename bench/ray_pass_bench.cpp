// The ray pass on the traced Sierpinski tetrahedron, 640 x 480 with
// oversampling 2, one thread: rays per second of the tiled trace (primary
// rays, hits, normals, depth writes), and the time of the whole building
// step (analysis and trace), as subcam2d::trace runs it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>
#include <vector>

#include "render/camera/pixel_buffer.h"
#include "render/sets/ray_pass.h"
#include "render/sets/restructure.h"
#include "render/sets/set_analysis.h"

namespace olm {
namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// This thread's processor time: on a shared machine it says what the wall
// time would be without the other processes.
double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct scene {
  const char* name;
  std::vector<affine_map> maps;
  vec3 eye, look_at;
};

int run(const scene& sc, int runs, bool main_figures) {
  const int w = 640 * 2, h = 480 * 2;
  double best_trace = 1e30, best_total = 1e30, best_cpu = 1e30;
  size_t hit_count = 0;
  pixel_buffer pixels;
  if (!pixels.resize(w, h)) return 1;
  for (int i = 0; i < runs; ++i) {
    pixels.clear();
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    fset_union* u = new fset_union;
    for (const affine_map& a : sc.maps) {
      fset_ref f = fset_ref::adopt(new fmap_affine(a));
      fset_ref m = fset_ref::adopt(compose_sets(f.get(), u));
      u->add(m.get());
    }
    fset_union* analysed = analyse_set_graph(u);
    if (!analysed) return 1;

    camera_view v;
    v.location = sc.eye;
    v.look_at = sc.look_at;
    v.sky = {0, 0, 1};
    v.flags = view_location | view_look_at | view_sky;
    v.tan_half_fov = std::tan(20 * M_PI / 180);
    v.make_frame();
    v.set_image_size(w, h);
    std::atomic<double> progress{0};
    ray_pass p;
    p.root_set = fset_ref::share(analysed);
    p.progress = &progress;
    p.prepare();
    // As subcam2d::trace runs it, on this thread alone.
    size_t hits = 0;
    tiled_trace trace(p, v, w, h, [&](size_t index, double d2, const vec3& n) {
      ++hits;
      const float normal[3] = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
      pixels.depth_write(index, d2, {}, normal);
    });
    const auto trace_start = std::chrono::steady_clock::now();
    trace.run();
    best_trace = std::min(best_trace, seconds_since(trace_start));
    hit_count = hits;
    p.release_set();
    release_union_graph(analysed);
    u->clear();
    u->release();
    best_total = std::min(best_total, seconds_since(start));
    best_cpu = std::min(best_cpu, thread_cpu_seconds() - cpu_start);
  }
  const double n = double(w) * h;
  std::printf("%s: rays %.0f (640 x 480, oversampling 2), hits %zu, best of %d runs, 1 thread\n", sc.name, n,
              hit_count, runs);
  std::printf("rays and normals  %8.3f s  %8.2f M rays/s\n", best_trace, n / best_trace / 1e6);
  std::printf("building step     %8.3f s  (CPU %.3f s)\n", best_total, best_cpu);
  if (main_figures) {
    std::printf("building_seconds=%.6f\n", best_total);
    std::printf("building_cpu_seconds=%.6f\n", best_cpu);
  }
  return 0;
}

int run_all(int runs, bool only_first) {
  scene tetrahedron{"Sierpinski tetrahedron", {}, {0, -4, 0}, {0, 0, 0}};
  for (const vec3& c : {vec3{1, 1, 1}, vec3{1, -1, -1}, vec3{-1, 1, -1}, vec3{-1, -1, 1}})
    tetrahedron.maps.push_back({{0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}, scale(c, 0.5)});
  // A thin square: maps that halve it across and squash it only by 0.9
  // through its thickness, so a sphere bound of a piece shrinks by 0.9 a
  // level where the piece shrinks by 0.5.
  scene thin{"thin square", {}, {0.3, -1.2, 2.6}, {0, 0, 0}};
  for (const vec3& t : {vec3{-0.5, -0.5, 0}, vec3{0.5, -0.5, 0}, vec3{-0.5, 0.5, 0}, vec3{0.5, 0.5, 0}})
    thin.maps.push_back({{0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.9}, t});
  if (int rc = run(tetrahedron, runs, true)) return rc;
  return only_first ? 0 : run(thin, runs, false);
}

}  // namespace
}  // namespace olm

// ray_pass_bench [RUNS] [first]: "first" measures the tetrahedron alone.
int main(int argc, char** argv) {
  return olm::run_all(argc > 1 ? std::atoi(argv[1]) : 3, argc > 2 && std::string(argv[2]) == "first");
}
