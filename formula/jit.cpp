// The code generator: node sequences, executable blocks, run-time helpers.
//
// Registers of a generated function (System V): the frame pointer arrives in
// rdi, which every library call may clobber, so the body keeps its bases in
// callee-saved registers: rbx = frame, r12 = constant table, rbp = scratch
// slots (one double per order number, on the stack). xmm0 to xmm2 and rax
// are scratch; xmm3 to xmm15 keep recent values until the next call. Arithmetic is scalar SSE2 in the interpreter's order, so both give
// the same doubles; comparisons use ucomisd, whose flags after a NaN operand
// (ZF, PF, CF all set) give the same results as the x87 compare and sahf.
//
// Why SSE2 rather than x87: every node rounds to double as the interpreter
// does (the formula tetrahedron draws the affine one's exact picture), and
// the x87 control word, callee-saved under System V, is never touched (no
// finit). NaN tests as zero in and, or and select; with a NaN, greater,
// greater-equal and equal give 1, the others 0; three-argument comparisons
// chain the 0-or-1 result; no domain checks (ln(0) is -inf, and
// ifs_compiler::apply yields true). Three pushes and
// a frame of whole 16-byte units keep rsp aligned at every call; no home area.
// Each block is mapped read-write, filled, then switched to read-execute with
// mprotect (never writable and executable at once) and unmapped with its
// definition. Where mapping or protecting fails, the build is not x86-64, or
// a definition needs more than kMaxCodeSlots scratch slots (they live on the
// calling worker's stack), the definition keeps no code and the interpreter
// runs.
// Constant exponents that are integers below 2^32 (|e| checked finite and
// below 2^63 before the conversion) or +-0.5, +-1.5 use the interpreter's own
// forms in its order (squaring from the lowest bit, its forms for -4, -5, -6,
// the square roots), so they round alike; other halves take the root of the
// integer power; every other power calls pow, so a negative base with a
// fractional exponent gives NaN where the interpreter negates the power.
// jit_rnd draws from current_random, or on a thread without a context from
// its own Mersenne twister seeded 5489. Every node still stores its slot, but
// xmm0 keeps the last value for the next node's first operand and xmm3 to
// xmm15 keep recent values, arguments and constants until the next library
// call (nothing is kept inside the branches of and, or and select), so chains
// of arithmetic avoid store-to-load round trips.
#include "formula/jit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "formula/formula_def.h"
#include "formula/limits.h"
#include "host/lua/thread_context.h"

namespace olm::formula {
namespace {

std::atomic<bool> generation_on{true};
std::atomic<jit_fault> injected_fault{jit_fault::none};

enum reg : uint8_t { rax = 0, rbx = 3, rsp = 4, rbp = 5, r12 = 12 };

struct operand {
  uint8_t base;
  int32_t disp;
};

// Where a node's value is read from.
operand operand_of(const expr_node& n) {
  if (n.slot) return {r12, static_cast<int32_t>(8 * (n.slot - 1))};
  if (n.kind == node_kind::argument) return {rbx, static_cast<int32_t>(8 * n.index)};
  return {rbp, static_cast<int32_t>(8 * n.order)};
}

class emitter {
 public:
  explicit emitter(jit_buffer& b) : b_(b) {}

  // prefix [REX.B] 0F op modrm [SIB] disp32: an SSE2 form with a memory operand.
  void sse_mem(uint8_t prefix, uint8_t op, uint8_t xmm, operand m) {
    b_.byte(prefix);
    if (m.base >= 8) b_.byte(0x41);
    b_.bytes({0x0F, op, static_cast<uint8_t>(0x80 | (xmm << 3) | (m.base & 7))});
    if ((m.base & 7) == rsp) b_.byte(0x24);
    b_.u32(static_cast<uint32_t>(m.disp));
  }
  // prefix [REX] 0F op modrm: an SSE2 form between registers.
  void sse_reg(uint8_t prefix, uint8_t op, uint8_t dst, uint8_t src) {
    b_.byte(prefix);
    if (dst >= 8 || src >= 8) b_.byte(static_cast<uint8_t>(0x40 | ((dst >> 3) << 2) | (src >> 3)));
    b_.bytes({0x0F, op, static_cast<uint8_t>(0xC0 | ((dst & 7) << 3) | (src & 7))});
  }
  void load(uint8_t xmm, operand m) { sse_mem(0xF2, 0x10, xmm, m); }      // movsd xmm, [m]
  void load(uint8_t xmm, const expr_node& n) {
    if (const int r = cached(n); r >= 0) {
      sse_reg(0x66, 0x28, xmm, static_cast<uint8_t>(r));  // movapd xmm, xmmR
      return;
    }
    load(xmm, operand_of(n));
    if (!branching && (n.slot || n.kind == node_kind::argument)) keep(n, xmm);
  }
  void store(operand m, uint8_t xmm = 0) { sse_mem(0xF2, 0x11, xmm, m); }  // movsd [m], xmm
  // The end of every node: its slot for later readers, xmm0 and a cache
  // register for the next ones.
  void store(const expr_node& n) {
    store(operand_of(n));
    held = &n;
    keep(n, 0);
  }
  // A node's first operand: no load when xmm0 still holds it from the
  // previous node's store, which saves the store-to-load latency in chains.
  void load_first(const expr_node& n) {
    const expr_node* h = std::exchange(held, nullptr);
    if (&n != h) load(0, n);
  }
  void add(const expr_node& n) { arith(0x58, n); }  // addsd xmm0, n
  void mul(const expr_node& n) { arith(0x59, n); }  // mulsd xmm0, n
  void arith(uint8_t op, const expr_node& n) {
    if (const int r = cached(n); r >= 0)
      sse_reg(0xF2, op, 0, static_cast<uint8_t>(r));
    else
      sse_mem(0xF2, op, 0, operand_of(n));
  }

  // Values kept in xmm3 to xmm15 since their load or store, so that a later
  // operand costs no memory round trip. Calls clobber every xmm register.
  // Inside the branches of and, or and select nothing is kept: the other path
  // would not have it.
  int cached(const expr_node& n) const {
    for (int r = kFirstCache; r < 16; ++r)
      if (cache_[r] == &n) return r;
    return -1;
  }
  void keep(const expr_node& n, uint8_t xmm) {
    const int r = next_;
    next_ = next_ == 15 ? kFirstCache : next_ + 1;
    sse_reg(0x66, 0x28, static_cast<uint8_t>(r), xmm);  // movapd xmmR, xmm
    cache_[r] = &n;
  }
  void forget() {
    for (const expr_node*& c : cache_) c = nullptr;
  }

  void one() { b_.bytes({0xB8, 1, 0, 0, 0, 0xF2, 0x0F, 0x2A, 0xC0}); }  // xmm0 = (double)1
  void zero() { b_.bytes({0x66, 0x0F, 0x57, 0xC0}); }                   // xorpd xmm0, xmm0
  void negate() {
    b_.bytes({0x66, 0x48, 0x0F, 0x7E, 0xC0});  // movq rax, xmm0
    b_.bytes({0x48, 0x0F, 0xBA, 0xF8, 0x3F});  // btc rax, 63
    b_.bytes({0x66, 0x48, 0x0F, 0x6E, 0xC0});  // movq xmm0, rax
  }
  // Flags of xmm0 against 0: ZF for zero, and for NaN (unordered).
  void test_zero() {
    b_.bytes({0x66, 0x0F, 0x57, 0xC9});  // xorpd xmm1, xmm1
    b_.bytes({0x66, 0x0F, 0x2E, 0xC1});  // ucomisd xmm0, xmm1
  }
  void call(const void* fn) {
    forget();
    b_.bytes({0x48, 0xB8});  // mov rax, imm64
    b_.u64(reinterpret_cast<uint64_t>(fn));
    b_.bytes({0xFF, 0xD0});  // call rax
  }
  // A jump with a rel32 to fill later; returns the field's offset.
  size_t jump(uint8_t cc) {
    if (cc == 0)
      b_.byte(0xE9);  // jmp
    else
      b_.bytes({0x0F, cc});  // jcc
    const size_t field = b_.offset();
    b_.u32(0);
    return field;
  }
  void land(size_t field) { b_.patch_rel32(field, b_.offset()); }

  jit_buffer& b_;
  const expr_node* held = nullptr;  // the node whose value xmm0 holds
  bool branching = false;           // inside and, or, select

 private:
  static constexpr int kFirstCache = 3;  // xmm1 and xmm2 are temporaries
  const expr_node* cache_[16] = {};
  int next_ = kFirstCache;
};

constexpr uint8_t kJe = 0x84, kJne = 0x85, kJmp = 0;

using fn1 = double (*)(double);
using fn2 = double (*)(double, double);

const void* unary_function(node_kind k) {
  switch (k) {
    case node_kind::exp: return reinterpret_cast<const void*>(static_cast<fn1>(&::exp));
    case node_kind::ln: return reinterpret_cast<const void*>(static_cast<fn1>(&::log));
    case node_kind::sin: return reinterpret_cast<const void*>(static_cast<fn1>(&::sin));
    case node_kind::cos: return reinterpret_cast<const void*>(static_cast<fn1>(&::cos));
    case node_kind::tan: return reinterpret_cast<const void*>(static_cast<fn1>(&::tan));
    case node_kind::asin: return reinterpret_cast<const void*>(static_cast<fn1>(&::asin));
    case node_kind::acos: return reinterpret_cast<const void*>(static_cast<fn1>(&::acos));
    case node_kind::atan: return reinterpret_cast<const void*>(static_cast<fn1>(&::atan));
    default: return nullptr;
  }
}

// setcc byte of a comparison, after ucomisd of the next argument against the
// running value: the condition under which the x87 sequence moves 1.
uint8_t set_code(node_kind k) {
  switch (k) {
    case node_kind::greater: return 0x92;        // setb
    case node_kind::less: return 0x97;           // seta
    case node_kind::equal: return 0x94;          // sete
    case node_kind::not_equal: return 0x95;      // setne
    case node_kind::greater_equal: return 0x96;  // setbe
    default: return 0x93;                        // setae
  }
}

// The integer n and half flag of a constant exponent that square-and-multiply
// can do; false for any other exponent. |e| is checked before each conversion,
// which is undefined for NaN, infinities and values from 2^63.
bool small_exponent(double e, uint32_t& n, bool& half) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  const double m = std::fabs(e);
  if (!(m < kLimit)) return false;
  n = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(m)));
  half = false;
  if (static_cast<double>(n) == m) return true;
  if (!(2 * m < kLimit)) return false;
  n = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(2 * m)));
  half = true;
  return static_cast<double>(n) == 2 * m;
}

// xmm0 = 1 / xmm0.
void reciprocal(emitter& e) {
  e.b_.bytes({0x66, 0x0F, 0x28, 0xC8});  // movapd xmm1, xmm0
  e.one();
  e.b_.bytes({0xF2, 0x0F, 0x5E, 0xC1});  // divsd xmm0, xmm1
}

// xmm0 = xmm0 ^ n, n >= 2, squaring from the lowest bit up as the
// interpreter does, so both round alike: r (xmm0) times the squares s (xmm1)
// of the set bits.
void integer_power(emitter& e, uint32_t n) {
  jit_buffer& b = e.b_;
  bool r_is_one = !(n & 1);
  b.bytes({0x66, 0x0F, 0x28, 0xC8});  // movapd xmm1, xmm0
  for (n >>= 1; n; n >>= 1) {
    b.bytes({0xF2, 0x0F, 0x59, 0xC9});  // mulsd xmm1, xmm1
    if (!(n & 1)) continue;
    if (r_is_one)
      b.bytes({0x66, 0x0F, 0x28, 0xC1});  // movapd xmm0, xmm1
    else
      b.bytes({0xF2, 0x0F, 0x59, 0xC1});  // mulsd xmm0, xmm1
    r_is_one = false;
  }
}

void emit_power(emitter& e, const expr_node& node) {
  const expr_node& base = *node.args[0].get();
  const expr_node& exponent = *node.args[1].get();
  uint32_t n = 0;
  bool half = false;
  if (!exponent.slot || !small_exponent(exponent.value, n, half)) {
    e.load_first(base);
    e.load(1, exponent);
    e.call(reinterpret_cast<const void*>(static_cast<fn2>(&::pow)));
    e.store(node);
    return;
  }
  jit_buffer& b = e.b_;
  const double v = exponent.value;
  const uint8_t sqrt0[] = {0xF2, 0x0F, 0x51, 0xC0};   // sqrtsd xmm0, xmm0
  const uint8_t square0[] = {0xF2, 0x0F, 0x59, 0xC0}; // mulsd xmm0, xmm0
  auto put = [&b](const uint8_t(&code)[4]) {
    for (uint8_t c : code) b.byte(c);
  };
  e.load_first(base);
  // The interpreter's own forms of the small exponents, in its order.
  if (v == 0.5 || v == -0.5) {
    put(sqrt0);
    if (v < 0) reciprocal(e);
  } else if (v == 1.5 || v == -1.5) {
    b.bytes({0x66, 0x0F, 0x28, 0xC8});  // movapd xmm1, xmm0
    put(sqrt0);
    b.bytes({0xF2, 0x0F, 0x59, 0xC1});  // mulsd xmm0, xmm1
    if (v < 0) reciprocal(e);
  } else if (v == -4 || v == -5 || v == -6) {
    // r = 1 / a^2, then r * r, r / a * r or r * r * r.
    b.bytes({0x66, 0x0F, 0x28, 0xD0});  // movapd xmm2, xmm0
    put(square0);
    reciprocal(e);
    b.bytes({0x66, 0x0F, 0x28, 0xC8});  // movapd xmm1, xmm0
    if (v == -5) b.bytes({0xF2, 0x0F, 0x5E, 0xC2});  // divsd xmm0, xmm2
    else put(square0);
    if (v != -4) b.bytes({0xF2, 0x0F, 0x59, 0xC1});  // mulsd xmm0, xmm1
  } else {
    // a^n, its reciprocal for a negative exponent, its root for a half one.
    if (n == 0) e.one();
    if (n >= 2) integer_power(e, n);
    if (v < 0) reciprocal(e);
    if (half) put(sqrt0);
  }
  e.store(node);
}

// Each step compares its 0-or-1 result with the next argument.
void emit_comparison(emitter& e, const expr_node& node) {
  const link_list& a = node.args;
  jit_buffer& b = e.b_;
  e.load_first(*a[0].get());
  for (size_t i = 1; i < a.size(); ++i) {
    e.load(1, *a[i].get());
    b.bytes({0x66, 0x0F, 0x2E, 0xC8});           // ucomisd xmm1, xmm0
    b.bytes({0x0F, set_code(node.kind), 0xC0});  // setcc al
    b.bytes({0x0F, 0xB6, 0xC0});                 // movzx eax, al
    b.bytes({0xF2, 0x0F, 0x2A, 0xC0});           // cvtsi2sd xmm0, eax
  }
  e.store(node);
}

bool emit_node(emitter& e, const expr_node& node) {
  const link_list& a = node.args;
  switch (node.kind) {
    case node_kind::sum:
      e.load_first(*a[0].get());
      for (size_t i = 1; i < a.size(); ++i) e.add(*a[i].get());
      e.store(node);
      return true;
    case node_kind::product:
      e.load_first(*a[0].get());
      for (size_t i = 1; i < a.size(); ++i) {
        if (a[i]->slot && a[i]->value == -1)
          e.negate();
        else
          e.mul(*a[i].get());
      }
      e.store(node);
      return true;
    case node_kind::modulo:
      e.load_first(*a[0].get());
      for (size_t i = 1; i < a.size(); ++i) {
        if (i > 1) e.load(0, node);
        e.load(1, *a[i].get());
        e.call(reinterpret_cast<const void*>(&jit_mod));
        e.store(node);
      }
      return true;
    case node_kind::logical_and:
    case node_kind::logical_or: {
      // and: any zero ends at 0; or: any non-zero ends at 1. NaN tests as zero.
      const bool is_and = node.kind == node_kind::logical_and;
      e.branching = true;
      std::vector<size_t> early;
      for (const expr_link& arg : a) {
        e.load(0, *arg.get());
        e.test_zero();
        early.push_back(e.jump(is_and ? kJe : kJne));
      }
      if (is_and)
        e.one();
      else
        e.zero();
      const size_t done = e.jump(kJmp);
      for (size_t f : early) e.land(f);
      if (is_and)
        e.zero();
      else
        e.one();
      e.land(done);
      e.branching = false;
      e.store(node);
      return true;
    }
    case node_kind::select: {
      e.load_first(*a[0].get());
      e.branching = true;
      e.test_zero();
      const size_t other = e.jump(kJe);
      e.load(0, *a[1].get());
      const size_t done = e.jump(kJmp);
      e.land(other);
      e.load(0, *a[2].get());
      e.land(done);
      e.branching = false;
      e.store(node);
      return true;
    }
    case node_kind::random:
      e.call(reinterpret_cast<const void*>(&jit_rnd));
      e.store(node);
      return true;
    case node_kind::power:
      emit_power(e, node);
      return true;
    case node_kind::arg:
      e.load_first(*a[1].get());
      e.load(1, *a[0].get());
      e.call(reinterpret_cast<const void*>(static_cast<fn2>(&::atan2)));
      e.store(node);
      return true;
    default: {
      if (is_comparison(node.kind)) {
        emit_comparison(e, node);
        return true;
      }
      const void* fn = unary_function(node.kind);
      if (!fn) return false;  // no operation: the interpreter refuses it too
      e.load_first(*a[0].get());
      e.call(fn);
      e.store(node);
      return true;
    }
  }
}

}  // namespace

bool emit_code(const formula_def& def, jit_buffer& out, uint32_t stop_order, uint32_t output_count) {
  emitter e(out);
  // Three pushes after the return address leave rsp 16-byte aligned, and so
  // does a frame of whole 16-byte units: every call sees the aligned stack.
  const uint32_t frame = (8 * (stop_order + 1) + 15) & ~15u;
  out.bytes({0x55, 0x53, 0x41, 0x54});        // push rbp; push rbx; push r12
  out.bytes({0x48, 0x81, 0xEC});              // sub rsp, frame
  out.u32(frame);
  out.bytes({0x48, 0x89, 0xE5});              // mov rbp, rsp
  out.bytes({0x48, 0x89, 0xFB});              // mov rbx, rdi
  out.bytes({0x49, 0xBC});                    // mov r12, constant table
  out.u64(reinterpret_cast<uint64_t>(def.constants.data()));

  for (const expr_node* n : def.evaluation) {
    if (n->order > stop_order) break;
    if (!emit_node(e, *n)) return false;
  }
  for (uint32_t i = 0; i < output_count && i < def.outputs.size(); ++i) {
    e.load_first(*def.outputs[i].get());
    e.held = def.outputs[i].get();
    e.store(operand{rbx, static_cast<int32_t>(8 * (def.argument_count + i))});
  }

  out.bytes({0x48, 0x81, 0xC4});  // add rsp, frame
  out.u32(frame);
  out.bytes({0x41, 0x5C, 0x5B, 0x5D, 0xC3});  // pop r12; pop rbx; pop rbp; ret
  return true;
}

double jit_mod(double a, double b) { return a - std::floor(a / b) * b; }

double jit_rnd() {
  thread_local twister own(kGeneratorSeed);
  twister& g = current_random ? *current_random : own;
  return g() / 4294967295.0;
}

void set_code_generation(bool on) { generation_on.store(on, std::memory_order_relaxed); }
bool code_generation() { return generation_on.load(std::memory_order_relaxed); }
void set_jit_fault(jit_fault fault) { injected_fault.store(fault, std::memory_order_relaxed); }

uint8_t* code_block::map_writable(size_t size) {
  if (injected_fault.load(std::memory_order_relaxed) == jit_fault::map) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

bool code_block::seal(uint8_t* p, size_t size) {
  const bool refused = injected_fault.load(std::memory_order_relaxed) == jit_fault::protect;
  if (refused || mprotect(p, size, PROT_READ | PROT_EXEC) != 0) {
    munmap(p, size);
    return false;
  }
  data_ = p;
  size_ = size;
  return true;
}

void code_block::reset() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool formula_def::emit_block() {
  code.reset();
  value_code = nullptr;
#if defined(__x86_64__)
  // The scratch slots live on the caller's stack; a huge definition stays
  // with the interpreter, whose storage is on the heap.
  if (!code_generation() || stop_order >= kMaxCodeSlots) return false;
  jit_buffer count;
  if (!emit_code(*this, count, stop_order, output_count)) return false;
  if (!code.make(count.offset(), [this](uint8_t* p) {
        jit_buffer w(p);
        emit_code(*this, w, stop_order, output_count);
      }))
    return false;
  value_code = reinterpret_cast<value_fn>(const_cast<void*>(code.data()));
  return true;
#else
  return false;
#endif
}

}  // namespace olm::formula
