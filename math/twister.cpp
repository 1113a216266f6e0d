// The Mersenne twister's bulk refill: the state's recurrence and the
// tempering, four words per step in vector registers.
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

inline u32x4 load4(const uint32_t* p) {
  u32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(uint32_t* p, u32x4 v) { std::memcpy(p, &v, sizeof v); }

// Word i's new value from words i and i+1 and the word far from it.
template <class T>
inline T twist(T far, T here, T after) {
  const T y = (here & kUpper) | (after & kLower);
  return far ^ (y >> 1) ^ ((T{} - (after & 1u)) & kMatrix);
}

template <class T>
inline T temper(T y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  return y ^ (y >> 18);
}

}  // namespace

void twister::seed(uint32_t s) {
  state_[0] = s;
  for (size_t i = 1; i < kN; ++i)
    state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<uint32_t>(i);
  next_ = kN;
}

// Words 0..226 take their far word from 397 ahead (not yet new), 227..622
// from 227 behind (already new): four words of either run read nothing that
// the same four write. Word 623 wraps to word 0.
void twister::refill() {
  uint32_t* mt = state_;
  constexpr size_t lead = kN - kM;          // 227
  constexpr size_t lead4 = lead / 4 * 4;    // 224
  size_t i = 0;
  for (; i < lead4; i += 4) {
    const u32x4 v = twist(load4(mt + i + kM), load4(mt + i), load4(mt + i + 1));
    store4(mt + i, v);
    store4(out_ + i, temper(v));
  }
  for (; i < lead; ++i) {
    mt[i] = twist(mt[i + kM], mt[i], mt[i + 1]);
    out_[i] = temper(mt[i]);
  }
  static_assert((kN - 1 - lead) % 4 == 0);
  for (; i < kN - 1; i += 4) {
    const u32x4 v = twist(load4(mt + i - lead), load4(mt + i), load4(mt + i + 1));
    store4(mt + i, v);
    store4(out_ + i, temper(v));
  }
  mt[kN - 1] = twist(mt[kM - 1], mt[kN - 1], mt[0]);
  out_[kN - 1] = temper(mt[kN - 1]);
  next_ = 0;
}

void twister::discard(unsigned long long n) {
  while (n > kN - next_) {
    n -= kN - next_;
    refill();
  }
  next_ += static_cast<uint32_t>(n);
}

}  // namespace olm
