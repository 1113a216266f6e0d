// The shared Lua state with the standard libraries and our stand-in modules.
#ifndef OLM_HOST_LUA_CONTEXT_H
#define OLM_HOST_LUA_CONTEXT_H

struct lua_State;

namespace olm {

class LuaContext {
 public:
  LuaContext() = default;
  virtual ~LuaContext();
  LuaContext(const LuaContext&) = delete;
  LuaContext& operator=(const LuaContext&) = delete;

  // Creates the state and opens the standard libraries and the modules iup,
  // im, gl and glu. The numeric locale is set to "C".
  void open_state();
  // Closes the state (no-op when not open).
  void close_state();
  lua_State* state() const { return L_; }

 protected:
  lua_State* L_ = nullptr;
};

}  // namespace olm

#endif
