// Compositions turned into map chains.
#include "host/ifs_struct.h"

#include "host/map_chain.h"

namespace olm {

// {a, b, c} gives the chain c, b, a: the last member is applied first.
bool ifs_compos::append_maps(map_chain& chain) {
  if (visiting_) return false;
  if (members.empty()) return true;
  visiting_ = true;
  bool ok = true;
  for (auto it = members.rbegin(); it != members.rend() && ok; ++it) ok = (*it)->append_maps(chain);
  visiting_ = false;
  return ok;
}

}  // namespace olm
