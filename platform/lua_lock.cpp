// Recursive lock behind lua_lock/lua_unlock, handed over in turns.
//
// A thread that gives the lock up keeps it reserved ("kept"): taking it back
// costs one compare-and-swap, so a render worker calling a Lua map on every
// point does not pay a hand-over per call. Waiting threads line up by ticket,
// so a scene spinning in a Lua loop cannot starve the workers, nor they it.
// The first in line is woken while the lock is still in use and takes it
// over, without the holder's help, once the holder's turn is over or the
// holder has left it unused for a moment: so a hand-over never waits for a
// sleeping thread to be scheduled, and a kept lock never blocks anyone for
// long, whatever its keeper does meanwhile (waits on another lock, sleeps,
// is preempted). The lock is a constant-initialised global with a trivial
// destructor, so it is never destroyed while any thread may still use it.
#include "platform/lua_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/cache_aligned.h"

namespace olm::platform {
namespace {

// How long a holder may keep the lock while others wait: long against a
// hand-over (a thread switch, cold caches), short for a waiting script.
constexpr int64_t kTurnNs = 2'000'000;
// A kept lock its keeper has not used for this long goes to the waiter.
constexpr int64_t kIdleNs = 5'000;
// The first in line wakes this much before it may take the lock.
constexpr int64_t kWakeEarlyNs = 100'000;
// Threads waiting for their ticket sleep on one of these, by ticket.
constexpr uint32_t kSlots = 64;
constexpr uintptr_t kKept = 1;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

uint32_t* futex_word(std::atomic<uint32_t>& a) { return reinterpret_cast<uint32_t*>(&a); }

// Sleeps while a holds v, at most timeout_ns when that is not negative.
void futex_wait(std::atomic<uint32_t>& a, uint32_t v, int64_t timeout_ns) {
  timespec ts;
  timespec* limit = nullptr;
  if (timeout_ns >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
    limit = &ts;
  }
  syscall(SYS_futex, futex_word(a), FUTEX_WAIT_PRIVATE, v, limit, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>& a, int n) {
  syscall(SYS_futex, futex_word(a), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

struct alignas(kCacheLine) Slot {
  std::atomic<uint32_t> bell{0};
};

struct TurnLock {
  alignas(kCacheLine) std::atomic<uint32_t> next{0};     // tickets handed out
  alignas(kCacheLine) std::atomic<uint32_t> serving{0};  // the first in line
  // 0: free; a thread's tag: held by it; tag | kKept: kept for it.
  alignas(kCacheLine) std::atomic<uintptr_t> word{0};
  unsigned depth = 0;                 // written only by the holder
  std::atomic<int64_t> turn_start{0};  // when the holder took the lock from another
  std::atomic<int64_t> last_use{0};    // when the keeper last gave it up, others waiting
  // The first in line sleeps on gate; sleeping asks the next release to free
  // the lock to ring it.
  alignas(kCacheLine) std::atomic<uint32_t> gate{0};
  std::atomic<uint32_t> sleeping{0};
  std::atomic<uint32_t> due{0};  // the holder's turn is over and others wait
  Slot slots[kSlots];
};

constinit TurnLock g_lock;

struct ThreadTag {
  alignas(8) char byte;  // even addresses leave the low bit for kKept
  uint32_t releases = 0;
};

ThreadTag& self() {
  static thread_local ThreadTag tag;
  return tag;
}

uintptr_t tag_of(ThreadTag& t) { return reinterpret_cast<uintptr_t>(&t.byte); }

bool others_wait() {
  return g_lock.next.load(std::memory_order_relaxed) != g_lock.serving.load(std::memory_order_relaxed);
}

// Frees the lock; wakes the first in line if it sleeps.
void give_up() {
  g_lock.word.store(0);
  if (g_lock.sleeping.load() && g_lock.sleeping.exchange(0)) {
    g_lock.gate.fetch_add(1);
    futex_wake(g_lock.gate, 1);
  }
}

void wait_for_ticket(uint32_t ticket) {
  Slot& slot = g_lock.slots[ticket % kSlots];
  for (int spins = 0;; ++spins) {
    const uint32_t bell = slot.bell.load();
    if (g_lock.serving.load() == ticket) return;
    if (spins < 64)
      cpu_relax();
    else
      futex_wait(slot.bell, bell, -1);
  }
}

// The first in line: waits until the lock is free, or kept by a thread
// whose turn is over or who left it unused, and takes it. It sleeps until
// shortly before that and stays awake for the rest, so that the lock passes
// without waiting for this thread to be scheduled.
void take_first_in_line(uintptr_t me) {
  for (;;) {
    uintptr_t w = g_lock.word.load();
    if (w == 0) {
      if (g_lock.word.compare_exchange_weak(w, me)) return;
      continue;
    }
    const int64_t now = now_ns();
    const int64_t turn_end = g_lock.turn_start.load(std::memory_order_relaxed) + kTurnNs;
    // A holder running Lua code gives the lock up at its next VM jump.
    if (now >= turn_end) g_lock.due.store(1, std::memory_order_relaxed);
    int64_t until = turn_end;
    if (w & kKept) {
      until = std::min(until, g_lock.last_use.load(std::memory_order_relaxed) + kIdleNs);
      if (now >= until) {
        if (g_lock.word.compare_exchange_weak(w, me)) return;
        continue;
      }
    }
    if (until - now <= kWakeEarlyNs) {
      // Looking seldom: every look takes the lock's cache line from the holder.
      for (int i = 0; i < 8 && g_lock.word.load(std::memory_order_relaxed) == w; ++i)
        for (int j = 0; j < 16; ++j) cpu_relax();
      // Held past the end of the turn: a long call; look again now and then.
      if (now <= until || g_lock.word.load(std::memory_order_relaxed) != w) continue;
    }
    const int64_t sleep_ns = now > until ? kIdleNs : until - now - kWakeEarlyNs;
    const uint32_t gate = g_lock.gate.load();
    g_lock.sleeping.store(1);
    if (g_lock.word.load() == w) futex_wait(g_lock.gate, gate, std::max<int64_t>(sleep_ns, 1000));
    g_lock.sleeping.store(0);
  }
}

void acquire_in_line(uintptr_t me) {
  const uint32_t ticket = g_lock.next.fetch_add(1);
  wait_for_ticket(ticket);
  take_first_in_line(me);
  g_lock.due.store(0, std::memory_order_relaxed);
  g_lock.depth = 1;
  g_lock.turn_start.store(now_ns(), std::memory_order_relaxed);
  // The next in line starts watching the lock now, so that it is awake
  // when this turn ends.
  const uint32_t after = ticket + 1;
  g_lock.serving.store(after);
  Slot& slot = g_lock.slots[after % kSlots];
  slot.bell.fetch_add(1);
  if (g_lock.next.load() != after) futex_wake(slot.bell, INT32_MAX);
}

}  // namespace

void lua_lock_acquire() noexcept {
  const uintptr_t me = tag_of(self());
  uintptr_t w = g_lock.word.load(std::memory_order_relaxed);
  if (w == me) {
    ++g_lock.depth;
    return;
  }
  w = me | kKept;
  if (g_lock.word.compare_exchange_strong(w, me, std::memory_order_acquire, std::memory_order_relaxed)) {
    g_lock.depth = 1;
    return;
  }
  acquire_in_line(me);
}

void lua_lock_release() noexcept {
  if (--g_lock.depth != 0) return;
  ThreadTag& t = self();
  // The first in line judges by this whether the lock is in use; the clock
  // only now and then, as it can cost more than a short Lua call.
  if (others_wait() && (++t.releases & 15) == 0)
    g_lock.last_use.store(now_ns(), std::memory_order_relaxed);
  // Kept even when the turn is over: the first in line takes it once it
  // runs, so the lock never waits for a thread to be scheduled.
  g_lock.word.store(tag_of(t) | kKept, std::memory_order_release);
}

void lua_lock_yield() noexcept {
  if (g_lock.depth != 1 || !g_lock.due.load(std::memory_order_relaxed)) return;
  g_lock.depth = 0;
  give_up();
  acquire_in_line(tag_of(self()));
}

bool lua_lock_contended() noexcept { return others_wait(); }

bool lua_lock_held() noexcept {
  return g_lock.word.load(std::memory_order_relaxed) == tag_of(self());
}

}  // namespace olm::platform
