// The iup module: the message loop of the thread that runs the script.
//
// Scenes keep a loop running (iup.MainLoop, or LoopStep in their own loop) so
// that the jobs sent to the script thread (image updates, queued calls, the
// quit of Stop) are dispatched while the scene runs.
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_modules.h"
#include "platform/message_queue.h"

namespace olm::platform {
namespace {

constexpr int kNoError = 0;
constexpr int kIgnore = -1;
constexpr int kDefault = -2;
constexpr int kClose = -3;
constexpr int kContinue = -4;

int main_loop(lua_State* L) {
  if (MessageQueue* q = MessageQueue::current()) q->run();
  lua_pushinteger(L, kNoError);
  return 1;
}

int loop_step(lua_State* L, bool wait) {
  MessageQueue* q = MessageQueue::current();
  const bool quit = q && q->step(wait) == MessageQueue::Step::quit;
  lua_pushinteger(L, quit || !q ? kClose : kDefault);
  return 1;
}

int loop_step_nowait(lua_State* L) { return loop_step(L, false); }
int loop_step_wait(lua_State* L) { return loop_step(L, true); }

int exit_loop(lua_State* L) {
  if (MessageQueue* q = MessageQueue::current()) q->quit();
  return 0;
}

const luaL_Reg kLoopFunctions[] = {
    {"MainLoop", main_loop},
    {"LoopStep", loop_step_nowait},
    {"LoopStepWait", loop_step_wait},
    {"ExitLoop", exit_loop},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_iup(lua_State* L) {
  luaL_register(L, "iup", kLoopFunctions);
  const struct {
    const char* name;
    int value;
  } constants[] = {{"NOERROR", kNoError}, {"IGNORE", kIgnore}, {"DEFAULT", kDefault},
                   {"CLOSE", kClose},     {"CONTINUE", kContinue}};
  for (const auto& c : constants) {
    lua_pushinteger(L, c.value);
    lua_setfield(L, -2, c.name);
  }
  return 1;
}

}  // namespace olm::platform
