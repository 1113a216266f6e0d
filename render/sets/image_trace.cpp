// The image output's ray pass: depths and normals of the traced set for
// every sample of the oversampled buffer.
//
// Tiles of 32 by 32 samples, each cast and given normals on its own: primary
// rays share the eye and a tile's normals depend on its own rays only, so the
// picture does not depend on which thread traced which tile. Tiles are
// offered through worker_pool::run_shared (iterating workers look after
// every block of steps, waiting ones are woken) and the tracer waits for
// them. Meanwhile the set graph is marked shared (shared_set_graph): its
// reference counts are not touched, and a tile's allocations come from and
// return to its thread's pool. Lights cast no shadow rays here: the shadows
// come from their shadow cubes at shading. The two passes share the progress
// (1/2 each).
#include "render/camera/ifs_camera.h"
#include "render/camera/image_output.h"
#include "render/sets/ray_pass.h"

#include <new>

#include "render/render_limits.h"

namespace olm {

namespace {

bool trace_image(subcam2d& out, fset* set);

}  // namespace

bool subcam2d::trace(fset* set) {
  // The passes keep their stacks in standard containers: out of memory
  // ends the trace, not the worker thread.
  try {
    return trace_image(*this, set);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

bool trace_image(subcam2d& out, fset* set) {
  if (!set) return false;
  pixel_buffer& pixels = out.pixels;
  ifs_camera* camera = out.camera;
  const uint64_t w = pixels.width(), h = pixels.height();
  if (w * h == 0 || w * h > kMaxRays) return false;
  ray_pass pass;
  pass.progress = &camera->counters.progress;
  // The two passes share the progress.
  pass.progress_weight = 0.5;
  pass.root_set = fset_ref::share(set);
  // A pause gives up too: the pool cannot pause while one worker traces.
  pass.stop = [camera] { return camera->interrupt_requested(); };
  if (pass.stopped() || !pass.prepare()) return false;

  const camera_view& v = out.view;
  // A traced hit replaces a farther splatted point and its samples. Its
  // normal goes in with the depth: workers may be splatting points meanwhile.
  auto sink = [&pixels](size_t index, double d2, const vec3& n) {
    const float normal[3] = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
    pixels.depth_write(index, d2, {}, normal);
  };
  tiled_trace trace(pass, v, static_cast<uint32_t>(w), static_cast<uint32_t>(h), sink);
  {
    // Idle workers take tiles beside this thread; the set graph is theirs to
    // walk until every one is done.
    shared_set_graph shared(set);
    camera->run_shared([&trace] { trace.run(); });
  }
  pass.release_set();
  return trace.finished();
}

}  // namespace

}  // namespace olm
