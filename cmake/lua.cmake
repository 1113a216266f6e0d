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
