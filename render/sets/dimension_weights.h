// Dimension exponents and measure weights of the unions of a set graph.
//
// For each component, the dimension d makes the spectral radius of the
// matrix of the pieces' singular-value functions φ_d equal to 1 (as for
// self-affine sets), and the weights are that matrix's eigenvector. The ray
// pass shares a piece's weight among its sub-pieces with them.
#ifndef OLM_RENDER_SETS_DIMENSION_WEIGHTS_H
#define OLM_RENDER_SETS_DIMENSION_WEIGHTS_H

#include "render/sets/set_analysis.h"

namespace olm {

// The singular-value function of a map with singular values s1 ≥ s2 ≥ s3.
double singular_value_function(const vec3& s, double d);

// Components lowest first: reads what earlier components wrote. Writes the
// weight and dimension of every union of component c. False only on a stop
// request.
bool dimension_and_weights(set_graph& g, int c, const stop_poll& stop);

}  // namespace olm

#endif
