// The host's start-up in the one order every program follows: the openers are
// registered and the render control made before the host, and the main queue
// is set before anything the start-up script may post.
#include "render/control/host_start.h"

#include <memory>

#include "host/lua/lua_main.h"
#include "render/control/design_context.h"

namespace olm {

started_host start_host(const host_start& how) {
  platform::MessageQueue::bind_current(how.main_queue);
  for (void (*open)() : how.openers) open();
  auto control = std::make_unique<DesignContext>();
  DesignContext& dc = *control;
  LuaMain& host = init_lua_main(std::move(control));
  if (!how.app_folder.empty()) host.set_app_folder(how.app_folder);
  dc.set_main_queue(how.main_queue);
  started_host r{host, dc, false, {}};
  if (how.before_script && !how.before_script(host, dc, r.error)) return r;
  r.ok = host.startup(r.error);
  return r;
}

}  // namespace olm
