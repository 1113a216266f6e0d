// Reference counting shared by every scene node.
//
// The count lives in the node, so a raw node pointer found through Lua can be
// turned into a new reference at any time. A node starts with count 1, which
// belongs to its Lua object; the release that reaches 0 deletes it. Counts are
// atomic: maps are referenced and released from any thread.
#ifndef OLM_HOST_INTRUSIVE_SHARED_H
#define OLM_HOST_INTRUSIVE_SHARED_H

#include <atomic>
#include <cstdint>
#include <utility>

namespace olm {

class intrusive_shared {
 public:
  intrusive_shared() = default;
  intrusive_shared(const intrusive_shared&) = delete;
  intrusive_shared& operator=(const intrusive_shared&) = delete;
  virtual ~intrusive_shared() = default;

  void add_ref() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() const {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t ref_count() const { return refs_.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<int32_t> refs_{1};
};

// An owning pointer to an intrusive_shared object.
template <class T>
class ref_ptr {
 public:
  ref_ptr() = default;
  ref_ptr(std::nullptr_t) {}
  // Takes a new reference to p.
  explicit ref_ptr(T* p) : p_(p) {
    if (p_) p_->add_ref();
  }
  // Takes over a reference the caller already owns.
  static ref_ptr adopt(T* p) {
    ref_ptr r;
    r.p_ = p;
    return r;
  }
  ref_ptr(const ref_ptr& o) : ref_ptr(o.p_) {}
  ref_ptr(ref_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ref_ptr(const ref_ptr<U>& o) : ref_ptr(static_cast<T*>(o.get())) {}
  ~ref_ptr() {
    if (p_) p_->release();
  }
  ref_ptr& operator=(ref_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void reset() { ref_ptr().swap(*this); }
  void swap(ref_ptr& o) noexcept { std::swap(p_, o.p_); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const ref_ptr& a, const ref_ptr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace olm

#endif
