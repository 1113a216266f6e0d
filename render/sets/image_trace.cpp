// The image output's ray pass: depths and normals of the traced set for
// every sample of the oversampled buffer.
#include "render/camera/ifs_camera.h"
#include "render/camera/image_output.h"
#include "render/sets/ray_pass.h"

#include <new>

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
  std::unique_ptr<ray[]> rays = allocate_rays(w * h);
  if (!rays) return false;
  ray_pass pass;
  pass.progress = &camera->counters.progress;
  // Lights do not cast shadow rays yet (their shadow maps do the shadows):
  // the two passes share the progress.
  pass.progress_weight = 0.5;
  pass.root_set = fset_ref::share(set);
  pass.stop = [camera] { return camera->stop_requested(); };
  if (!pass.prepare()) return false;

  camera_view v = out.view;
  v.set_image_size(static_cast<int>(w), static_cast<int>(h));
  make_primary_rays(rays.get(), v, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  ray_list all;
  for (uint64_t k = 0; k < w * h; ++k) all.push(&rays[k]);
  ray_list hits = cast_rays(pass, all);
  if (pass.stopped()) return false;
  if (!estimate_normals(pass, hits) || pass.stopped()) return false;
  for (ray* r = hits.head; r; r = r->next) {
    const size_t index = static_cast<size_t>(r - rays.get());
    const double d2 = length_squared(sub(r->origin, v.location));
    // A traced hit replaces a farther splatted point and its samples.
    if (pixels.depth_write(index, d2, {}).first > 0)
      pixels.set_record(index, static_cast<float>(r->normal[0]), static_cast<float>(r->normal[1]),
                        static_cast<float>(r->normal[2]));
  }
  pass.release_set();
  free_rays(rays);
  return true;
}

}  // namespace

}  // namespace olm
