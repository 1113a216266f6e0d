// What a map receives besides its vectors: the vector length, and for points
// of the chaos game what cameras, lights and shaders keep of the point.
#ifndef OLM_HOST_POINT_STATE_H
#define OLM_HOST_POINT_STATE_H

#include <cstdint>

namespace olm {

struct shader_sample;
struct shader_sample_list;
struct deferred_points;

struct point_state {
  uint32_t length = 0;                          // components of the vector; maps update it
  shader_sample_list* samples = nullptr;        // the shaders this point passed
  shader_sample** free_samples = nullptr;       // the worker's pools
  shader_sample_list** free_lists = nullptr;
  double weight_signal = 0;                     // set by cameras
  uint8_t not_recorded = 0;                     // passed a traced edge: no camera records it
  uint8_t warmed = 0;                           // the edge's target has 500 visits
  uint8_t may_defer = 0;                        // cameras may queue the point in deferred
  deferred_points* deferred = nullptr;          // the chaos game's queue, while it runs blocks

  point_state() = default;
  explicit point_state(uint32_t n) : length(n) {}
};

}  // namespace olm

#endif
