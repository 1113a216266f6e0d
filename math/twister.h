// The 32-bit Mersenne twister, drawn from a buffer.
//
// Yields exactly std::mt19937's sequence for the same seed (scenes and the
// pinned one-thread pictures rely on it), but regenerates the 624-word state
// and tempers all of it at once, eight words at a time, into a buffer of
// outputs: a draw is a load and an index bump, inline, and the refill once
// every 624 draws is the only call. The output buffer holds the tempered
// state, so state and index alone decide what comes next, as in the library's
// engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace olm {

class twister {
 public:
  using result_type = uint32_t;
  static constexpr size_t state_size = 624;
  static constexpr uint32_t default_seed = 5489u;

  explicit twister(uint32_t s = default_seed) { seed(s); }

  static constexpr uint32_t min() { return 0; }
  static constexpr uint32_t max() { return 0xffffffffu; }

  void seed(uint32_t s);

  [[gnu::always_inline]] uint32_t operator()() {
    if (next_ == state_size) refill();
    return out_[next_++];
  }

  // The next draws as they stand in the buffer, refilled first when empty
  // (so at least one): a loop reads them and then takes them with
  // advance(k), k at most their count.
  [[gnu::always_inline]] const uint32_t* buffered(uint32_t& count) {
    if (next_ == state_size) refill();
    count = static_cast<uint32_t>(state_size) - next_;
    return out_ + next_;
  }
  void advance(uint32_t k) { next_ += k; }

 private:
  void refill();

  uint32_t next_ = state_size;  // the next output; state_size: none left
  alignas(16) uint32_t state_[state_size];
  alignas(16) uint32_t out_[state_size];  // state_ tempered
};

}  // namespace olm
