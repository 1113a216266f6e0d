// Compositions turned into map chains.
#include "host/scene/ifs_struct.h"

#include <vector>

#include "host/scene/map_chain.h"
#include "platform/lua_lock.h"

namespace olm {

void ifs_struct::set_members(std::vector<ifs_base*> list) {
  platform::LuaLockGuard lock;
  members.swap(list);
}

// {a, b, c} gives the chain c, b, a: the last member is applied first.
// Nested compositions are walked with an explicit stack, so the nesting
// depth that a script builds cannot overflow the C++ stack.
bool ifs_compos::append_maps(map_chain& chain) {
  // The script thread (ifs.to_function) and the leader (binding elements
  // and shaders) both walk here: the lock keeps the lists and the marks.
  platform::LuaLockGuard lock;
  if (visiting_) return false;
  struct frame {
    ifs_compos* node;
    size_t done;  // members appended, counted from the last
  };
  std::vector<frame> stack{{this, 0}};
  visiting_ = true;
  bool ok = true;
  while (ok && !stack.empty()) {
    frame& f = stack.back();
    if (f.done == f.node->members.size()) {
      f.node->visiting_ = false;
      stack.pop_back();
      continue;
    }
    ifs_base* m = f.node->members[f.node->members.size() - 1 - f.done++];
    if (m->kind() == node_kind::compos) {
      auto* c = static_cast<ifs_compos*>(m);
      if (c->visiting_) {
        ok = false;  // a composition that contains itself
      } else {
        c->visiting_ = true;
        stack.push_back({c, 0});
      }
    } else {
      ok = m->append_maps(chain);
    }
  }
  for (const frame& f : stack) f.node->visiting_ = false;
  return ok;
}

}  // namespace olm
