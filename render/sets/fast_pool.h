// Per-thread block pools for the small objects of the set engine.
//
// Each thread owns 256 free lists, one per size class of (k + 1)·8 bytes
// (8 to 2048). A block comes from the thread's list, or from the heap when
// the list is empty; a freed block joins the list of the thread that frees
// it, whichever thread allocated it. No lock anywhere: the lists belong to
// their thread. When a thread ends, its free lists go back to the heap, so
// worker threads that come and go with every run do not leave pools behind.
#ifndef OLM_RENDER_SETS_FAST_POOL_H
#define OLM_RENDER_SETS_FAST_POOL_H

#include <cstddef>
#include <cstdint>

namespace olm {

class fast_pool {
 public:
  static constexpr int kClasses = 256;
  static constexpr size_t kGranule = 8;
  static constexpr size_t kMaxBlock = kClasses * kGranule;

  // Class of a request of s bytes (1 to 2048): ⌈s/8⌉ − 1.
  static constexpr int size_class(size_t s) { return static_cast<int>((s + kGranule - 1) / kGranule) - 1; }

  // A block of at least s bytes, or null when the heap has none. Never throws.
  void* allocate(size_t s) noexcept;
  // Puts a block of s bytes on this pool's list; null is ignored.
  void release(void* block, size_t s) noexcept;
  // Gives every free block back to the heap.
  void trim() noexcept;

  ~fast_pool() { trim(); }

 private:
  struct free_block {
    free_block* next;
  };
  free_block* heads_[kClasses] = {};
};

// The calling thread's pool, made on first use; null after the thread's
// pool has been destroyed at its exit (blocks are then plain heap blocks).
fast_pool* current_pool() noexcept;

// Block functions every pooled object uses.
void* pool_allocate(size_t s) noexcept;
void pool_release(void* block, size_t s) noexcept;

// Base of every pooled object: its blocks come from the calling thread's
// pool and go back to the pool of the thread that frees them. A failed
// allocation gives null and the constructor is not run.
struct fast_obj {
  static void* operator new(size_t s) noexcept { return pool_allocate(s); }
  static void operator delete(void* p, size_t s) noexcept { pool_release(p, s); }
};

// A plain (not atomic) reference count: an object is used by one thread at
// a time. The last release runs the virtual destructor. A shared object is
// not counted at all: several threads may then take and drop references to
// it, while its owner keeps it alive and unshares it once they are done.
class fast_ref_obj : public fast_obj {
 public:
  virtual ~fast_ref_obj() = default;
  void acquire() noexcept {
    if (!shared_) ++refs_;
  }
  void release() noexcept {
    if (!shared_ && --refs_ == 0) delete this;
  }
  int32_t ref_count() const noexcept { return refs_; }
  bool shared() const noexcept { return shared_; }
  void set_shared(bool s) noexcept { shared_ = s; }

 protected:
  fast_ref_obj() = default;
  fast_ref_obj(const fast_ref_obj&) = delete;
  fast_ref_obj& operator=(const fast_ref_obj&) = delete;

 private:
  int32_t refs_ = 1;
  bool shared_ = false;
};

class fast_heap_obj : public fast_ref_obj {
 public:
  // Drops the references to other objects (breaks cycles).
  virtual void clear() {}
};

// Owning handle of one reference; adopt() takes over a reference the caller
// already holds (what constructors and compose functions give).
template <class T>
class fast_ref {
 public:
  fast_ref() = default;
  fast_ref(std::nullptr_t) {}
  static fast_ref adopt(T* p) {
    fast_ref r;
    r.p_ = p;
    return r;
  }
  static fast_ref share(T* p) {
    if (p) p->acquire();
    return adopt(p);
  }
  fast_ref(const fast_ref& o) : p_(o.p_) {
    if (p_) p_->acquire();
  }
  fast_ref(fast_ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  fast_ref& operator=(fast_ref o) noexcept {
    T* t = p_;
    p_ = o.p_;
    o.p_ = t;
    return *this;
  }
  ~fast_ref() { reset(); }
  void reset() {
    if (T* t = p_) {
      p_ = nullptr;
      t->release();
    }
  }
  T* detach() {
    T* t = p_;
    p_ = nullptr;
    return t;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace olm

#endif
