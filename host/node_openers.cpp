// The host's node kinds.
#include "host/node_openers.h"

namespace olm {

std::span<const host_opener> host_openers() { return {}; }

}  // namespace olm
