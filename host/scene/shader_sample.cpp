// Shader samples and their per-worker pools.
#include "host/scene/shader_sample.h"

#include "host/nodes/ifs_shader.h"

namespace olm {

// Records what a point carried through each shader and recycles those records through free lists.
// Samples are counted by the lists that hold them, lists by their users; a record goes back to its
// pool when its last use ends. take_sample and take_list hand records out with count 0, so push or
// use_samples must claim them.
void shader_sample::fill(const ifs_shader* s, const double* v, uint32_t count) {
  shader = s;
  values.resize(count);  // keeps its capacity when reused
  for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<float>(v[i]);
}

namespace {

// The head of a free list linked through Next, or a new one; its use count 0.
template <class T, T* T::*Next>
T* take_free(T** free_list) {
  T* x = *free_list;
  if (x) {
    *free_list = x->*Next;
    x->*Next = nullptr;
  } else {
    x = new T;
  }
  x->use_count = 0;
  return x;
}

}  // namespace

shader_sample* take_sample(shader_sample** free_samples) {
  return take_free<shader_sample, &shader_sample::next>(free_samples);
}

shader_sample_list* take_list(shader_sample_list** free_lists) {
  return take_free<shader_sample_list, &shader_sample_list::next_free>(free_lists);
}

void shader_sample_list::clear(shader_sample** free_samples) {
  for (shader_sample* s : samples) {
    // Another list may still hold this sample; only the last holder returns it to the pool.
    if (--s->use_count <= 0) {
      s->use_count = 0;
      s->next = *free_samples;
      *free_samples = s;
    }
  }
  samples.clear();
}

void shader_sample_list::push(shader_sample* s) {
  ++s->use_count;
  samples.push_back(s);
}

void shader_sample_list::merge(const shader_sample_list* old, shader_sample* s,
                               shader_sample** free_samples) {
  // Runs before old is read, so old must be a different list: clearing it here would lose the
  // samples to copy.
  clear(free_samples);
  const int32_t index = s->shader ? s->shader->shader_index : 0;
  // If old holds samples of shaders 1 and 2 and s belongs to shader 2, the result is the sample of
  // 1, then s. Index 0 replaces nothing.
  if (old)
    for (shader_sample* o : old->samples)
      if (index == 0 || !o->shader || o->shader->shader_index != index) push(o);
  push(s);
}

bool shader_sample_list::eval_color(double rgb[3]) const {
  for (const shader_sample* s : samples) {
    if (!s->shader || s->shader->shader_type() != shader_phong) continue;
    double out[kMaxVector];
    uint32_t n = 0;
    if (s->shader->eval_chain(s->values.data(), static_cast<uint32_t>(s->values.size()), out, n) &&
        n >= 3) {
      rgb[0] = out[0], rgb[1] = out[1], rgb[2] = out[2];
    } else {
      rgb[0] = rgb[1] = rgb[2] = 1;
    }
    return true;
  }
  return false;
}

void drop_samples(shader_sample_list* list, shader_sample** free_samples,
                  shader_sample_list** free_lists) {
  if (!list || --list->use_count > 0) return;
  // Emptied before it is linked, so a reused list starts without samples.
  list->clear(free_samples);
  list->use_count = 0;
  list->next_free = *free_lists;
  *free_lists = list;
}

}  // namespace olm
