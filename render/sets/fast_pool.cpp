// Per-thread block pools.
#include "render/sets/fast_pool.h"

#include <cstdlib>
#include <new>

namespace olm {

namespace {

// The pool lives in a thread_local whose destructor gives the free lists
// back; `state` tells later calls on the same thread (from other
// thread-local destructors) that the pool is gone.
struct pool_slot {
  alignas(fast_pool) unsigned char storage[sizeof(fast_pool)];
  int state = 0;  // 0 not made, 1 live, 2 destroyed
  ~pool_slot() {
    if (state == 1) reinterpret_cast<fast_pool*>(storage)->~fast_pool();
    state = 2;
  }
};

thread_local pool_slot t_pool;

}  // namespace

fast_pool* current_pool() noexcept {
  if (t_pool.state == 1) return reinterpret_cast<fast_pool*>(t_pool.storage);
  if (t_pool.state == 2) return nullptr;
  fast_pool* p = new (t_pool.storage) fast_pool;
  t_pool.state = 1;
  return p;
}

void* fast_pool::allocate(size_t s) noexcept {
  const int k = size_class(s == 0 ? 1 : s);
  if (k < 0 || k >= kClasses) return std::malloc(s);
  if (free_block* b = heads_[k]) {
    heads_[k] = b->next;
    return b;
  }
  return std::malloc(static_cast<size_t>(k + 1) * kGranule);
}

void fast_pool::release(void* block, size_t s) noexcept {
  if (!block) return;
  const int k = size_class(s == 0 ? 1 : s);
  if (k < 0 || k >= kClasses) {
    std::free(block);
    return;
  }
  auto* b = static_cast<free_block*>(block);
  b->next = heads_[k];
  heads_[k] = b;
}

void fast_pool::trim() noexcept {
  for (free_block*& head : heads_) {
    while (free_block* b = head) {
      head = b->next;
      std::free(b);
    }
  }
}

void* pool_allocate(size_t s) noexcept {
  if (fast_pool* p = current_pool()) return p->allocate(s);
  return std::malloc(s);
}

void pool_release(void* block, size_t s) noexcept {
  if (fast_pool* p = current_pool()) {
    p->release(block, s);
    return;
  }
  std::free(block);
}

}  // namespace olm
