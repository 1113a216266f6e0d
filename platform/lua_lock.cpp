// Recursive lock behind lua_lock/lua_unlock, handed over in turns.
//
// The lock belongs to one thread at a time (its keeper), which takes and
// gives it up without any read-modify-write: it only marks in a counter of
// its own whether it is inside (odd) or not (even). A render worker calling
// a Lua map on every point takes the lock about seven times per call (the
// interpreter gives it up around every C function), so that mark is all a
// call pays, alone or among waiting threads. Another thread takes the lock
// from its keeper in three steps: it raises the revoke flag, makes every
// thread of the process pass a full memory barrier (membarrier), and waits
// until the keeper's counter is even. After the barrier the keeper sees the
// flag at its next take and takes the lock with a compare-and-swap that
// marks it held, until the taker has it: so the two never race, and a taker
// preempted half-way does not stop the keeper. Without membarrier the keeper
// pays a fence per take instead.
//
// Waiting threads line up by ticket, so a scene spinning in a Lua loop
// cannot starve the workers, nor they it. The first in line takes the lock
// over once the keeper's turn is over or the keeper has left it unused for a
// moment: so a hand-over never waits for a sleeping thread to be scheduled,
// and a kept lock never blocks anyone for long, whatever its keeper does
// meanwhile (waits on another lock, sleeps, is preempted). While the turn
// runs, the first in line sleeps and looks at the keeper's counter only now
// and then: every look costs the keeper a cache miss.
//
// The lock is a constant-initialised global with a trivial destructor, so it
// is never destroyed while any thread may still use it. The per-thread
// records are never freed either: a thread that ends returns its record to a
// free list, so the keeper's record stays readable after its thread is gone.
#include "platform/lua_lock.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/cache_aligned.h"

namespace olm::platform {
namespace {

// How long a keeper may keep the lock while others wait: long against a
// hand-over (a thread switch, cold caches), short for a waiting script.
constexpr int64_t kTurnNs = 2'000'000;
// Between threads that asked for long turns (render workers): a hand-over
// moves the picture and the Lua state to another core's caches, which at
// short turns costs a large part of each turn. Any other thread in line
// brings the turns back to kTurnNs.
constexpr int64_t kLongTurnNs = 20'000'000;
// A lock its keeper has left unused this long goes to the first in line.
constexpr int64_t kIdleNs = 5'000;
// The first in line wakes this much before the turn ends, and looks at the
// keeper at least this often while the turn runs.
constexpr int64_t kWakeEarlyNs = 100'000;
constexpr int64_t kLookNs = 250'000;
// Threads waiting for their ticket sleep on one of these, by ticket.
constexpr uint32_t kSlots = 64;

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

// One per thread that has taken the lock; on a line of its own, as only its
// thread writes it and the first in line reads it now and then.
struct alignas(kCacheLine) ThreadRecord {
  // Odd while the thread holds the lock; counts every take and give-up, so
  // that a reader sees whether the lock was used between two looks.
  std::atomic<uint32_t> state{0};
  unsigned depth = 0;   // the thread's own nesting
  bool swapped = false;  // taken by compare-and-swap while a take was under way
  bool light = false;   // membarrier works: takes need no fence
  std::atomic<bool> long_turns{false};
  ThreadRecord* next_free = nullptr;
};

struct Ticket {
  alignas(kCacheLine) std::atomic<uint32_t> bell{0};
};

struct TurnLock {
  alignas(kCacheLine) std::atomic<uint32_t> next{0};     // tickets handed out
  alignas(kCacheLine) std::atomic<uint32_t> serving{0};  // the first in line
  // The keeper, or null; with its low bit set while the keeper holds it by
  // compare-and-swap. Written only at hand-overs, so the keeper reads it
  // from its own cache; the keeper's turn_start beside it likewise.
  alignas(kCacheLine) std::atomic<ThreadRecord*> keeper{nullptr};
  std::atomic<int64_t> turn_start{0};
  // Threads in line that did not ask for long turns.
  std::atomic<uint32_t> short_waiting{0};
  // Raised by the first in line while it takes the lock from its keeper: the
  // keeper's takes fail and its Lua code gives the lock up at its next jump.
  alignas(kCacheLine) std::atomic<uint32_t> revoke{0};
  // The first in line sleeps on gate.
  alignas(kCacheLine) std::atomic<uint32_t> gate{0};
  std::atomic<uint32_t> sleeping{0};
  Ticket tickets[kSlots];
  // Records of threads that have ended, for new threads.
  std::mutex free_mutex;
  ThreadRecord* free_records = nullptr;
};

constinit TurnLock g_lock;

ThreadRecord* held_by(ThreadRecord* r) {
  return reinterpret_cast<ThreadRecord*>(reinterpret_cast<uintptr_t>(r) | 1);
}
ThreadRecord* record_of(ThreadRecord* w) {
  return reinterpret_cast<ThreadRecord*>(reinterpret_cast<uintptr_t>(w) & ~uintptr_t{1});
}

bool register_membarrier() {
  const long cmds = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  return cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
         syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

bool membarrier_works() {
  static const bool works = register_membarrier();
  return works;
}

// Every thread of the process passes a full barrier: a keeper's take that
// the first in line did not see is ordered after the revoke flag.
void barrier_everywhere(bool light) {
  if (!light || syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

constinit thread_local ThreadRecord* t_record = nullptr;

// Returns the thread's record to the free list when the thread ends.
struct RecordReturn {
  ~RecordReturn() {
    ThreadRecord* r = t_record;
    if (!r) return;
    t_record = nullptr;
    ThreadRecord* expected = r;
    // A lock nobody holds need not wait for a look at a record of a thread
    // that is gone.
    if (r->depth == 0 && g_lock.keeper.compare_exchange_strong(expected, nullptr) &&
        g_lock.sleeping.load() && g_lock.sleeping.exchange(0)) {
      g_lock.gate.fetch_add(1);
      futex_wake(g_lock.gate, 1);
    }
    std::lock_guard<std::mutex> guard(g_lock.free_mutex);
    r->next_free = g_lock.free_records;
    g_lock.free_records = r;
  }
};

ThreadRecord& make_record() {
  static thread_local RecordReturn on_exit;
  (void)&on_exit;
  const bool light = membarrier_works();
  ThreadRecord* r = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock.free_mutex);
    r = g_lock.free_records;
    if (r) g_lock.free_records = r->next_free;
  }
  if (!r) r = new ThreadRecord;
  r->next_free = nullptr;
  r->depth = 0;
  r->light = light;
  r->long_turns.store(false, std::memory_order_relaxed);
  t_record = r;
  return *r;
}

inline ThreadRecord& self() {
  ThreadRecord* r = t_record;
  return r ? *r : make_record();
}

inline void mark(ThreadRecord& r) {
  r.state.store(r.state.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void wait_for_ticket(uint32_t ticket) {
  Ticket& slot = g_lock.tickets[ticket % kSlots];
  for (int spins = 0;; ++spins) {
    const uint32_t bell = slot.bell.load();
    if (g_lock.serving.load() == ticket) return;
    if (spins < 64)
      cpu_relax();
    else
      futex_wait(slot.bell, bell, -1);
  }
}

void sleep_on_gate(ThreadRecord* k, int64_t ns) {
  const uint32_t gate = g_lock.gate.load();
  g_lock.sleeping.store(1);
  if (record_of(g_lock.keeper.load()) == k) futex_wait(g_lock.gate, gate, std::max<int64_t>(ns, 1000));
  g_lock.sleeping.store(0);
}

// Takes the lock from keeper k (the first in line only): after the flag and
// the barrier, k takes it only by swap, so k's counter once even stays even.
bool take_from(ThreadRecord* k, ThreadRecord& me) {
  g_lock.revoke.store(1);
  barrier_everywhere(me.light);
  const int64_t start = now_ns();
  for (int spins = 0;; ++spins) {
    ThreadRecord* cur = g_lock.keeper.load(std::memory_order_acquire);
    if (cur == nullptr) {
      // Only the first in line takes the lock: k can only have left it.
      if (g_lock.keeper.compare_exchange_strong(cur, &me)) break;
      continue;
    }
    // Not held by swap, and no take that missed the flag still inside.
    if (cur == k && (k->state.load(std::memory_order_acquire) & 1) == 0) {
      if (g_lock.keeper.compare_exchange_strong(cur, &me)) break;
      continue;
    }
    // Held: Lua code gives it up at its next jump; a long C call keeps it.
    if (spins < 256 || now_ns() - start < kWakeEarlyNs) {
      cpu_relax();
    } else {
      sleep_on_gate(k, kIdleNs * 10);
    }
  }
  g_lock.revoke.store(0, std::memory_order_release);
  return true;
}

// The first in line: takes the lock once it is free, or its keeper's turn is
// over, or the keeper has left it unused for a moment.
void take_first_in_line(ThreadRecord& me) {
  ThreadRecord* seen = nullptr;
  uint32_t seen_state = 0;
  int64_t seen_at = 0;
  bool first_look = true;
  for (;;) {
    ThreadRecord* k = g_lock.keeper.load(std::memory_order_acquire);
    if (k == nullptr) {
      if (g_lock.keeper.compare_exchange_weak(k, &me)) return;
      continue;
    }
    k = record_of(k);
    const uint32_t s = k->state.load(std::memory_order_relaxed);
    const int64_t now = now_ns();
    const bool long_turn = me.long_turns.load(std::memory_order_relaxed) &&
                           k->long_turns.load(std::memory_order_relaxed) &&
                           g_lock.short_waiting.load(std::memory_order_relaxed) == 0;
    const int64_t turn_end =
        g_lock.turn_start.load(std::memory_order_relaxed) + (long_turn ? kLongTurnNs : kTurnNs);
    if (now >= turn_end) {
      take_from(k, me);
      return;
    }
    if (k == seen && s == seen_state && (s & 1) == 0 && now - seen_at >= kIdleNs) {
      take_from(k, me);
      return;
    }
    if (k != seen || s != seen_state) {
      seen = k;
      seen_state = s;
      seen_at = now;
    }
    if (first_look && (s & 1) == 0) {
      // A keeper that is not inside may have left long ago: look again
      // after a moment, without touching its line meanwhile.
      while (now_ns() - now < kIdleNs && g_lock.keeper.load(std::memory_order_relaxed) == k) cpu_relax();
      first_look = false;
      continue;
    }
    first_look = false;
    if (turn_end - now > kWakeEarlyNs) {
      sleep_on_gate(k, std::min(turn_end - now - kWakeEarlyNs, kLookNs));
    } else {
      // Awake for the end of the turn: watch the clock, not the keeper.
      while (now_ns() < turn_end && g_lock.keeper.load(std::memory_order_relaxed) == k)
        for (int j = 0; j < 16; ++j) cpu_relax();
    }
  }
}

void acquire_in_line(ThreadRecord& me) {
  const bool short_turns = !me.long_turns.load(std::memory_order_relaxed);
  if (short_turns) g_lock.short_waiting.fetch_add(1);
  const uint32_t ticket = g_lock.next.fetch_add(1);
  wait_for_ticket(ticket);
  take_first_in_line(me);
  if (short_turns) g_lock.short_waiting.fetch_sub(1);
  me.depth = 1;
  mark(me);  // odd: inside, before the next in line can look
  g_lock.turn_start.store(now_ns(), std::memory_order_relaxed);
  // The next in line starts watching the lock now, so that it is awake
  // when this turn ends.
  const uint32_t after = ticket + 1;
  g_lock.serving.store(after);
  Ticket& slot = g_lock.tickets[after % kSlots];
  slot.bell.fetch_add(1);
  if (g_lock.next.load() != after) futex_wake(slot.bell, INT32_MAX);
}

}  // namespace

void lua_lock_acquire() noexcept {
  ThreadRecord& me = self();
  if (me.depth != 0) {
    ++me.depth;
    return;
  }
  if (g_lock.keeper.load(std::memory_order_relaxed) == &me) {
    mark(me);
    if (me.light)
      std::atomic_signal_fence(std::memory_order_seq_cst);
    else
      std::atomic_thread_fence(std::memory_order_seq_cst);
    // Seen after the mark: a take from this thread under way, or done.
    if (g_lock.revoke.load(std::memory_order_acquire) == 0 &&
        g_lock.keeper.load(std::memory_order_relaxed) == &me) {
      me.depth = 1;
      return;
    }
    mark(me);
    // Under way: held by swap until the taker has it.
    ThreadRecord* expected = &me;
    if (g_lock.keeper.compare_exchange_strong(expected, held_by(&me), std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
      me.swapped = true;
      me.depth = 1;
      return;
    }
  }
  acquire_in_line(me);
}

void lua_lock_release() noexcept {
  ThreadRecord& me = *t_record;
  if (--me.depth != 0) return;
  if (me.swapped) {
    me.swapped = false;
    g_lock.keeper.store(&me, std::memory_order_release);
    return;
  }
  // Kept even when the turn is over: the first in line takes it once it
  // runs, so the lock never waits for a thread to be scheduled.
  mark(me);
}

void lua_lock_yield() noexcept {
  ThreadRecord* me = t_record;
  if (!me || me->depth != 1 || g_lock.revoke.load(std::memory_order_relaxed) == 0) return;
  lua_lock_release();
  acquire_in_line(*me);
}

void lua_lock_prefer_long_turns() noexcept { self().long_turns.store(true, std::memory_order_relaxed); }

bool lua_lock_contended() noexcept {
  return g_lock.next.load(std::memory_order_relaxed) != g_lock.serving.load(std::memory_order_relaxed);
}

bool lua_lock_held() noexcept {
  const ThreadRecord* me = t_record;
  return me && me->depth != 0;
}

}  // namespace olm::platform
