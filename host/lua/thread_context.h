// The scripting context of one thread: its Lua thread and random generator.
//
// Every thread that runs Lua or draws random numbers publishes its context in
// two thread-locals, current_lua_state and current_random. A context is made
// on one thread and then used only by the thread that publishes it.
#ifndef OLM_HOST_THREAD_CONTEXT_H
#define OLM_HOST_THREAD_CONTEXT_H

#include <cstdint>
#include <memory>

#include "math/twister.h"

struct lua_State;

namespace olm {

// Every thread's generator starts from this seed, and so does the
// generator that draws the render workers' seeds: one render repeats itself.
constexpr uint32_t kGeneratorSeed = 5489u;

struct thread_context {
  lua_State* L = nullptr;                  // the main state or a Lua thread of it
  std::unique_ptr<twister> generator;  // seeded kGeneratorSeed
  uint32_t seed = 0;                        // 0: the default seed when reseeded
  int thread_ref = 0;                       // registry ref keeping L alive; 0 for the main state

  // With a state: wraps it. Without: makes a new Lua thread of
  // current_lua_state and keeps it referenced.
  explicit thread_context(lua_State* state = nullptr);
  thread_context(const thread_context&) = delete;
  thread_context& operator=(const thread_context&) = delete;
};

extern thread_local lua_State* current_lua_state;
extern thread_local twister* current_random;

// Makes ctx the calling thread's context (null clears both thread-locals).
void publish_thread_context(thread_context* ctx);

// Drops the Lua thread's reference (in current_lua_state's registry, so the
// calling thread must have a context published) and frees the context.
void release_thread_context(thread_context* ctx);

struct thread_context_release {
  void operator()(thread_context* ctx) const { release_thread_context(ctx); }
};
using thread_context_ptr = std::unique_ptr<thread_context, thread_context_release>;

}  // namespace olm

#endif
