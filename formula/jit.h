// Machine code for formula definitions (x86-64, System V convention).
//
// A compiled definition becomes one function void f(double* frame): it reads
// the arguments at frame[0 .. A-1] and writes the outputs behind them. Its
// intermediate values live on the calling thread's stack, so any number of
// threads may call one function at once. emit_code runs twice over the same
// input: once into a jit_buffer without a target, which only counts bytes,
// then into a block of exactly that size.
//
// Executable memory is never writable: a block is mapped read-write, filled,
// and only then switched to read-execute. Where any step fails the definition
// keeps no code and the interpreter evaluates it.
#ifndef OLM_FORMULA_JIT_H
#define OLM_FORMULA_JIT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace olm::formula {

struct formula_def;

using value_fn = void (*)(double* frame);

// Writes machine code at target, or only counts bytes when target is null.
class jit_buffer {
 public:
  explicit jit_buffer(uint8_t* target = nullptr) : target_(target) {}
  void byte(uint8_t b) {
    if (target_) target_[offset_] = b;
    ++offset_;
  }
  void bytes(std::initializer_list<uint8_t> bs) {
    for (uint8_t b : bs) byte(b);
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  size_t offset() const { return offset_; }
  // Sets the rel32 field at offset field (which ends its instruction) to
  // reach offset to.
  void patch_rel32(size_t field, size_t to) {
    if (!target_) return;
    const auto rel = static_cast<uint32_t>(static_cast<int64_t>(to) - static_cast<int64_t>(field + 4));
    for (int i = 0; i < 4; ++i) target_[field + static_cast<size_t>(i)] = static_cast<uint8_t>(rel >> (8 * i));
  }

 private:
  uint8_t* target_;
  size_t offset_ = 0;
};

// The executable memory of one generated function; released with it.
class code_block {
 public:
  code_block() = default;
  code_block(const code_block&) = delete;
  code_block& operator=(const code_block&) = delete;
  ~code_block() { reset(); }

  // Maps size bytes read-write, has write fill them, then makes them
  // read-execute. False, and empty, when the system refuses a step.
  template <class Write>
  bool make(size_t size, Write&& write) {
    reset();
    uint8_t* p = map_writable(size);
    if (!p) return false;
    write(p);
    return seal(p, size);
  }
  void reset();
  const void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* map_writable(size_t size);
  bool seal(uint8_t* p, size_t size);

  void* data_ = nullptr;
  size_t size_ = 0;
};

// Modulo of generated code, as the interpreter computes it.
double jit_mod(double a, double b);
// The calling thread's next Mersenne-twister draw / 4294967295, in [0, 1]. A
// thread without a published context draws from its own generator, seeded
// like every context's.
double jit_rnd();

// Writes the function of a compiled definition that computes the nodes up to
// order stop_order and copies output_count outputs. False for a node that is
// no operation, which no valid graph holds.
bool emit_code(const formula_def& def, jit_buffer& out, uint32_t stop_order, uint32_t output_count);

// Off: compile() makes no code and every definition runs the interpreter
// (benchmarks and comparisons). On by default.
void set_code_generation(bool on);
bool code_generation();

// Makes every later block fail at one step, as a refusing system would; for
// tests of the fallback.
enum class jit_fault { none, map, protect };
void set_jit_fault(jit_fault fault);

}  // namespace olm::formula

#endif
