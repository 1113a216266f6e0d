// A sequence of maps applied to one vector, first to last.
#ifndef OLM_HOST_MAP_CHAIN_H
#define OLM_HOST_MAP_CHAIN_H

#include <cstdint>
#include <vector>

#include "host/scene/ifs_node.h"

namespace olm {

// Components of each evaluation buffer.
constexpr uint32_t kMaxVector = 256;

struct map_chain {
  int32_t out_dim = 0;
  int32_t in_dim = 0;
  uint8_t restart = 0;            // a source (mode_source) was met
  std::vector<ref_ptr<ifs>> maps;  // each holds a reference

  void clear();
  // Computes in_dim and out_dim; false (and the chain cleared) when a map
  // after a source needs more components than the source gives.
  bool validate();
  // Applies the chain. ps.length is the input length and receives the
  // output's. Allocates nothing. False when a map fails, or when a vector
  // would not fit the buffers.
  bool apply(double* out, const double* in, point_state& ps) const;
};

}  // namespace olm

#endif
