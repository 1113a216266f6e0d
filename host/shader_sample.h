// What a point remembers of the shaders it passed: a list of samples shared
// by the vectors that descend from one point, pooled per render worker.
#ifndef OLM_HOST_SHADER_SAMPLE_H
#define OLM_HOST_SHADER_SAMPLE_H

#include <cstdint>

namespace olm {

struct shader_sample {
  shader_sample* next = nullptr;
  int32_t shader_index = 0;  // 1-based number in the render graph's shader list
  double value[4] = {};
};

// Shared by every node vector that descends from the point; counted uses.
struct shader_sample_list {
  shader_sample_list* next_free = nullptr;
  shader_sample* first = nullptr;
  int32_t uses = 0;
};

// One more use of a list (none is allowed).
inline shader_sample_list* use_samples(shader_sample_list* list) {
  if (list) ++list->uses;
  return list;
}

// Drops one use; the last one clears the list into the free lists.
inline void drop_samples(shader_sample_list* list, shader_sample** free_samples,
                         shader_sample_list** free_lists) {
  if (!list || --list->uses > 0) return;
  while (shader_sample* s = list->first) {
    list->first = s->next;
    s->next = *free_samples;
    *free_samples = s;
  }
  list->uses = 0;
  list->next_free = *free_lists;
  *free_lists = list;
}

}  // namespace olm

#endif
