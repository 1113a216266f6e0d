// Per-thread scripting contexts.
#include "host/lua/thread_context.h"

#include "lauxlib.h"
#include "lua.h"

namespace olm {

// Makes, publishes and frees the scripting state of one thread. The two thread-locals only borrow
// from the published context, which owns the generator, so they have to be cleared before that
// context goes.
thread_local lua_State* current_lua_state = nullptr;
thread_local twister* current_random = nullptr;

thread_context::thread_context(lua_State* state)
    : generator(std::make_unique<twister>(kGeneratorSeed)) {
  if (state) {
    L = state;
    return;
  }
  lua_State* parent = current_lua_state;
  L = lua_newthread(parent);
  thread_ref = luaL_ref(parent, LUA_REGISTRYINDEX);  // pops the thread
}

void publish_thread_context(thread_context* ctx) {
  current_lua_state = ctx ? ctx->L : nullptr;
  current_random = ctx ? ctx->generator.get() : nullptr;
}

void release_thread_context(thread_context* ctx) {
  if (!ctx) return;
  if (ctx->thread_ref != 0 && current_lua_state)
    luaL_unref(current_lua_state, LUA_REGISTRYINDEX, ctx->thread_ref);
  // Must come before the delete, which frees the generator that current_random points to.
  if (current_lua_state == ctx->L) publish_thread_context(nullptr);
  delete ctx;
}

}  // namespace olm
