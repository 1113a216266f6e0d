# Lua 5.1.5 from the source that scripts/setup unpacked, compiled as C++ so that
# a Lua error unwinds C++ frames, with the lock hooks wired to our process-wide
# Lua lock (platform/lua_lock_hooks.h, forced into every Lua source).
set(OLM_LUA_DIR ${OLM_DEPS_DIR}/lua-5.1.5/src)
if(NOT EXISTS ${OLM_LUA_DIR}/lvm.c)
  message(FATAL_ERROR "Lua source not found in ${OLM_LUA_DIR}: run scripts/setup first")
endif()
set(OLM_LUA_SOURCES
  lapi.c lcode.c ldebug.c ldo.c ldump.c lfunc.c lgc.c llex.c lmem.c lobject.c
  lopcodes.c lparser.c lstate.c lstring.c ltable.c ltm.c lundump.c lvm.c lzio.c
  lauxlib.c lbaselib.c ldblib.c liolib.c lmathlib.c loslib.c ltablib.c
  lstrlib.c loadlib.c linit.c)
list(TRANSFORM OLM_LUA_SOURCES PREPEND ${OLM_LUA_DIR}/)

# Builds ${name} from a copy in the build tree with `old` replaced by `new`
# (called again for the same file, it patches the copy further). The
# configure fails when the text is not found, so another Lua release cannot
# slip through unpatched. The pristine source is never written.
function(olm_patch_lua_source name old new)
  set(src ${OLM_LUA_DIR}/${name})
  set(dst ${CMAKE_BINARY_DIR}/lua-patched/${name})
  if(DEFINED OLM_LUA_PATCHED_${name})
    set(text "${OLM_LUA_PATCHED_${name}}")
  else()
    file(READ ${src} text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    list(FIND OLM_LUA_SOURCES ${src} at)
    list(REMOVE_AT OLM_LUA_SOURCES ${at})
    list(APPEND OLM_LUA_SOURCES ${dst})
    set(OLM_LUA_SOURCES ${OLM_LUA_SOURCES} PARENT_SCOPE)
  endif()
  string(FIND "${text}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${src} does not hold the text to patch:\n${old}")
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
  set(OLM_LUA_PATCHED_${name} "${text}" PARENT_SCOPE)
  # Rewritten only when it changes, so a configure rebuilds nothing.
  file(WRITE ${dst}.new "${text}")
  file(COPY_FILE ${dst}.new ${dst} ONLY_IF_DIFFERENT)
  file(REMOVE ${dst}.new)
endfunction()

# Every thread runs its own Lua thread of the one state, and each may run the
# collector while another waits for the lock at a VM jump or runs a C function
# without it (reading its own stack through lua_gettop, lua_tolstring, ...).
# Two changes keep those threads' stack pointers valid, a third their reads
# of shared tables, a fourth the registry's references:
# - lgc.c: the collector shrinks the stack and call-info array of the thread
#   that runs it only, never those of the threads it traverses, so a thread's
#   stack moves only through that thread's own calls.
olm_patch_lua_source(lgc.c
"  for (; o <= lim; o++)
    setnilvalue(o);
  checkstacksizes(l, lim);
}"
"  for (; o <= lim; o++)
    setnilvalue(o);
  /* orbiloom: no checkstacksizes here; see shrinkownstack */
}


/* orbiloom: l may be running on another OS thread, between lock hand-overs
** or inside a C function, with pointers into its stack; only the thread
** that runs the collector shrinks its own stack, where stock Lua expects it. */
static void shrinkownstack (lua_State *L) {
  StkId lim = L->top;
  CallInfo *ci;
  for (ci = L->base_ci; ci <= L->ci; ci++)
    if (lim < ci->top) lim = ci->top;
  checkstacksizes(L, lim);
}")
olm_patch_lua_source(lgc.c
"  markobject(g, L);  /* mark running thread */"
"  markobject(g, L);  /* mark running thread */
  shrinkownstack(L);  /* orbiloom: the only stack the collector shrinks */")
# - lvm.c: a jump hands the lock over when another thread waits; afterwards
#   the VM reloads the stack pointers it keeps across the jump (base, and ra,
#   which OP_FORLOOP writes after it), so a stack that moved meanwhile is
#   never read through a stale pointer.
olm_patch_lua_source(lvm.c
"#define dojump(L,pc,i)	{(pc) += (i); luai_threadyield(L);}"
"/* orbiloom: the lock may pass to another thread here; reload base and ra
** (ra is always RA of the instruction i being executed) */
#define dojump(L,pc,n)	{ (pc) += (n); luai_threadyield(L); \\
  base = L->base; ra = RA(i); }")
# - lapi.c: lua_objlen reads a table's array and hash parts, which any thread
#   may resize, so it takes the lock for tables as the other API calls do.
olm_patch_lua_source(lapi.c
"    case LUA_TTABLE: return luaH_getn(hvalue(o));"
"    case LUA_TTABLE: {  /* orbiloom: the table is shared with other threads */
      size_t n;
      lua_lock(L);
      n = luaH_getn(hvalue(o));
      lua_unlock(L);
      return n;
    }")
# - lauxlib.c: luaL_ref and luaL_unref edit the registry's free list in
#   several API calls; a reference released on one thread (a render worker
#   dropping the last hold on a scene) while another takes one would
#   interleave them and hand one slot out twice. Each takes the lock over its
#   whole edit; a guard object (Lua is compiled as C++) gives it back when an
#   allocation error unwinds.
olm_patch_lua_source(lauxlib.c
"LUALIB_API int luaL_ref (lua_State *L, int t) {
  int ref;"
"/* orbiloom: the whole free-list edit under the lock */
struct olm_ref_lock {
  olm_ref_lock() { lua_lock(0); }
  ~olm_ref_lock() { lua_unlock(0); }
};

LUALIB_API int luaL_ref (lua_State *L, int t) {
  olm_ref_lock held;
  int ref;")
olm_patch_lua_source(lauxlib.c
"LUALIB_API void luaL_unref (lua_State *L, int t, int ref) {
  if (ref >= 0) {"
"LUALIB_API void luaL_unref (lua_State *L, int t, int ref) {
  olm_ref_lock held;
  if (ref >= 0) {")
set_source_files_properties(${OLM_LUA_SOURCES} PROPERTIES LANGUAGE CXX)
add_library(olm_lua STATIC ${OLM_LUA_SOURCES})
target_include_directories(olm_lua SYSTEM PUBLIC ${OLM_LUA_DIR})
target_compile_definitions(olm_lua PUBLIC LUA_USE_POSIX LUA_USE_DLOPEN)
# Lua 5.1 lets some int arithmetic wrap (table keys near INT_MIN): -fwrapv
# makes that defined instead of undefined.
target_compile_options(olm_lua PRIVATE -w -fwrapv
  -include ${CMAKE_SOURCE_DIR}/platform/lua_lock_hooks.h)
target_link_libraries(olm_lua PUBLIC olm_lua_lock ${CMAKE_DL_LIBS} m)

# The lock itself is ours and tiny; it lives apart so that the Lua library
# can depend on it without depending on the rest of platform/.
add_library(olm_lua_lock STATIC ${CMAKE_SOURCE_DIR}/platform/lua_lock.cpp)
target_include_directories(olm_lua_lock PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(olm_lua_lock PUBLIC Threads::Threads)
