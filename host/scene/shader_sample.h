// What a point remembers of the shaders it passed: a list of samples, each
// the leading components of the point's vector when it passed one shader.
//
// Lists and samples belong to one render worker: they come from and return to
// that worker's free lists and are never freed during a run, so the per-point
// path allocates nothing once the pools are warm. Use counts are plain ints.
#ifndef OLM_HOST_SHADER_SAMPLE_H
#define OLM_HOST_SHADER_SAMPLE_H

#include <cstdint>
#include <vector>

namespace olm {

class ifs_shader;

struct shader_sample {
  int32_t use_count = 0;
  shader_sample* next = nullptr;  // link in the free list while unused
  const ifs_shader* shader = nullptr;
  std::vector<float> values;

  void fill(const ifs_shader* s, const double* v, uint32_t count);
};

struct shader_sample_list {
  int32_t use_count = 0;
  shader_sample_list* next_free = nullptr;  // link in the free list while unused
  std::vector<shader_sample*> samples;

  // Every sample loses one use; those at 0 go to the free list.
  void clear(shader_sample** free_samples);
  void push(shader_sample* s);
  // This list becomes old's samples of other shaders, then s.
  void merge(const shader_sample_list* old, shader_sample* s, shader_sample** free_samples);
  // The colour of the first sample of a material shader: its chain's first
  // three outputs, or white when the chain fails. False when there is none.
  bool eval_color(double rgb[3]) const;
};

// Takes a record from a free list, or a new one.
shader_sample* take_sample(shader_sample** free_samples);
shader_sample_list* take_list(shader_sample_list** free_lists);

// One more use of a list (none is allowed).
inline shader_sample_list* use_samples(shader_sample_list* list) {
  if (list) ++list->use_count;
  return list;
}

// Drops one use; the last one clears the list into the free lists.
void drop_samples(shader_sample_list* list, shader_sample** free_samples,
                  shader_sample_list** free_lists);

}  // namespace olm

#endif
