// The Mersenne twister's bulk refill: the state's recurrence and the
// tempering, eight words per step in vector registers.
#include "math/twister.h"

#include <cstring>

namespace olm {
namespace {

constexpr size_t kN = twister::state_size;
constexpr size_t kM = 397;
constexpr uint32_t kMatrix = 0x9908b0dfu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7fffffffu;

typedef uint32_t u32x4 __attribute__((vector_size(16)));
typedef uint32_t u32x8 __attribute__((vector_size(32)));

// The helpers are inlined into the refill: no 256-bit vector crosses a
// call, so the warning about how calls would pass one (given for the whole
// file, at its end) does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

template <class V>
[[gnu::always_inline]] inline V load(const uint32_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void store(uint32_t* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Word i's new value from words i and i+1 and the word far from it.
template <class T>
[[gnu::always_inline]] inline T twist(T far, T here, T after) {
  const T y = (here & kUpper) | (after & kLower);
  return far ^ (y >> 1) ^ ((T{} - (after & 1u)) & kMatrix);
}

template <class T>
[[gnu::always_inline]] inline T temper(T y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  return y ^ (y >> 18);
}

// Words 0..226 take their far word from 397 ahead (not yet new), 227..622
// from 227 behind (already new): eight words of either run read nothing that
// the same eight write. Word 623 wraps to word 0.
[[gnu::always_inline]] inline void regenerate(uint32_t* mt, uint32_t* out) {
  constexpr size_t lead = kN - kM;        // 227
  constexpr size_t lead8 = lead / 8 * 8;  // 224
  constexpr size_t rest8 = lead + (kN - 1 - lead) / 8 * 8;  // 619
  size_t i = 0;
  for (; i < lead8; i += 8) {
    const u32x8 v = twist(load<u32x8>(mt + i + kM), load<u32x8>(mt + i), load<u32x8>(mt + i + 1));
    store(mt + i, v);
    store(out + i, temper(v));
  }
  for (; i < lead; ++i) {
    mt[i] = twist(mt[i + kM], mt[i], mt[i + 1]);
    out[i] = temper(mt[i]);
  }
  for (; i < rest8; i += 8) {
    const u32x8 v = twist(load<u32x8>(mt + i - lead), load<u32x8>(mt + i), load<u32x8>(mt + i + 1));
    store(mt + i, v);
    store(out + i, temper(v));
  }
  static_assert(kN - 1 - rest8 == 4);
  const u32x4 v = twist(load<u32x4>(mt + i - lead), load<u32x4>(mt + i), load<u32x4>(mt + i + 1));
  store(mt + i, v);
  store(out + i, temper(v));
  mt[kN - 1] = twist(mt[kM - 1], mt[kN - 1], mt[0]);
  out[kN - 1] = temper(mt[kN - 1]);
}

// Built twice: with 256-bit vectors the refill needs half the steps. The
// choice is made at the first refill, not by the loader, whose resolvers run
// before the sanitizers' runtime is ready.
__attribute__((target("avx2"))) void regenerate_avx2(uint32_t* mt, uint32_t* out) { regenerate(mt, out); }
void regenerate_plain(uint32_t* mt, uint32_t* out) { regenerate(mt, out); }

}  // namespace

void twister::seed(uint32_t s) {
  state_[0] = s;
  for (size_t i = 1; i < kN; ++i)
    state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<uint32_t>(i);
  next_ = kN;
}

void twister::refill() {
  static const auto regenerate_here = __builtin_cpu_supports("avx2") ? regenerate_avx2 : regenerate_plain;
  regenerate_here(state_, out_);
  next_ = 0;
}

}  // namespace olm
