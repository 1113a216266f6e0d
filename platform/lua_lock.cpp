// Recursive ticket lock behind lua_lock/lua_unlock.
//
// Tickets make the lock fair: a thread that gives the lock up at a VM yield
// point and takes it again queues behind every thread already waiting, so a
// scene spinning in a Lua loop cannot starve the workers that evaluate Lua
// maps. The lock is a constant-initialised global with a trivial destructor,
// so it is never destroyed while any thread may still use it.
#include "platform/lua_lock.h"

#include <atomic>
#include <cstdint>

#include "platform/cache_aligned.h"

namespace olm::platform {
namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

struct TicketLock {
  alignas(kCacheLine) std::atomic<uint32_t> next{0};
  alignas(kCacheLine) std::atomic<uint32_t> serving{0};
  std::atomic<uintptr_t> owner{0};
  unsigned depth = 0;  // written only by the owner
};

constinit TicketLock g_lock;

uintptr_t self_tag() {
  static thread_local char tag;
  return reinterpret_cast<uintptr_t>(&tag);
}

}  // namespace

void lua_lock_acquire() noexcept {
  const uintptr_t me = self_tag();
  if (g_lock.owner.load(std::memory_order_relaxed) == me) {
    ++g_lock.depth;
    return;
  }
  const uint32_t ticket = g_lock.next.fetch_add(1);
  for (int spins = 0;; ++spins) {
    const uint32_t now = g_lock.serving.load();
    if (now == ticket) break;
    if (spins < 64)
      cpu_relax();
    else
      g_lock.serving.wait(now);
  }
  g_lock.owner.store(me, std::memory_order_relaxed);
  g_lock.depth = 1;
}

void lua_lock_release() noexcept {
  if (--g_lock.depth != 0) return;
  g_lock.owner.store(0, std::memory_order_relaxed);
  const uint32_t served = g_lock.serving.fetch_add(1) + 1;
  if (g_lock.next.load() != served) g_lock.serving.notify_all();
}

bool lua_lock_contended() noexcept {
  return g_lock.next.load(std::memory_order_relaxed) -
             g_lock.serving.load(std::memory_order_relaxed) > 1;
}

bool lua_lock_held() noexcept {
  return g_lock.owner.load(std::memory_order_relaxed) == self_tag();
}

}  // namespace olm::platform
