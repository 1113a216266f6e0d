// Calls into the attached shell on the window's thread.
#ifndef OLM_HOST_WINDOW_CALL_H
#define OLM_HOST_WINDOW_CALL_H

#include <utility>

#include "host/lua/lua_main.h"
#include "platform/message_queue.h"

namespace olm {

// Runs f(shell) on the window's thread and waits for it: at once when called
// there, otherwise sent to the window's queue (a thread waiting in a send
// keeps serving what is sent to it, so the window may send back). False,
// with nothing done, when no shell is attached.
template <class F>
bool call_window(LuaMain& host, F&& f) {
  ShellInterface* shell = host.shell();
  if (!shell) return false;
  platform::MessageQueue& q = shell->window_queue();
  if (platform::MessageQueue::current() == &q) {
    f(*shell);
    return true;
  }
  q.send(platform::make_job([&f, shell] { f(*shell); }), -1);
  return true;
}

// Posts f(shell) to the window's thread without waiting; false when no shell.
template <class F>
bool post_window(LuaMain& host, F f) {
  ShellInterface* shell = host.shell();
  if (!shell) return false;
  shell->window_queue().post(platform::make_job([f = std::move(f), shell] { f(*shell); }));
  return true;
}

}  // namespace olm

#endif
