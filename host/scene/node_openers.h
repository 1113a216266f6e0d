// One row per opener slot, in the order the ifs module opens them: the
// host's own node kinds, and empty rows for the slots other libraries fill.
// Each opener runs with the ifs table on top and sets its constructors in it.
#ifndef OLM_HOST_NODE_OPENERS_H
#define OLM_HOST_NODE_OPENERS_H

#include <span>

#include "host/scene/ifs_module.h"

namespace olm {

struct host_opener {
  ifs_opener_slot kind;
  ifs_opener open;  // null: set by another library
};

std::span<const host_opener> host_openers();

}  // namespace olm

#endif
