// Scene nodes: the base classes that every map, source, element, shader,
// camera and light derives from.
//
// A node is built by a Lua constructor and owned by references: its Lua
// object, the map chains that use it and the compiled render graph. apply()
// runs on every render worker at once and must only read the node; the
// parameters change on the script thread, and working data follow through
// prepare(), at once or by the rendezvous leader while the workers wait.
#ifndef OLM_HOST_IFS_NODE_H
#define OLM_HOST_IFS_NODE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/app/app_settings.h"
#include "host/scene/intrusive_shared.h"
#include "host/scene/node_kind.h"
#include "host/scene/point_state.h"

struct lua_State;

namespace olm {

class ifs;
struct map_chain;

// The render-graph compiler's record of a node during a compilation.
struct compile_info {
  virtual ~compile_info() = default;
};

// Receives the maps that a node's own chains use when a render loads it.
class map_collector {
 public:
  virtual ~map_collector() = default;
  virtual void collect(ifs* node) = 0;
};

class ifs_base : public intrusive_shared {
 public:
  explicit ifs_base(node_kind kind) : kind_(kind) {}
  node_kind kind() const { return kind_; }
  // Adds the maps this node stands for to the end of the chain.
  virtual bool append_maps(map_chain& chain);

  std::unique_ptr<compile_info> info;  // owned by the compiler while it runs

 private:
  const node_kind kind_;
};

// How a map treats the vector it is given.
enum vector_mode : int {
  mode_leading = 0,  // reads in_dim leading components; the rest pass through behind
  mode_source = 1,   // makes a new vector: the chain restarts here
  mode_whole = 2,    // acts on the whole vector
};

class ifs : public ifs_base {
 public:
  ifs(int in, int out, int mode = mode_leading, node_kind kind = node_kind::map)
      : ifs_base(kind), in_dim(in), out_dim(out), vector_mode_(static_cast<uint8_t>(mode)) {}

  bool append_maps(map_chain& chain) override;  // adds itself
  // Re-reads the parameters from argument 1 of L; true when one changed.
  virtual bool update_from_lua(lua_State* L);
  // Derives working data from the parameters; true when the render must restart.
  virtual bool prepare(const app_settings& settings);
  // With a collector: builds the node's own chains and hands their maps over.
  // With none: releases them.
  virtual bool bind(map_collector* collector);
  // A constant of each kind, given to the constructor: read for every map
  // of every point, so it is a field rather than a virtual call.
  int vector_mode() const { return vector_mode_; }
  // Maps one vector. ps.length holds the input length and receives the output
  // length (for mode_leading the caller adds the tail). False: no point.
  virtual bool apply(double* out, const double* in, point_state& ps) const;

  // apply(), then for mode_leading the input components behind in_dim are
  // copied behind the output and the length adjusted.
  bool apply_keep_tail(double* out, const double* in, point_state& ps) const;

  int32_t in_dim, out_dim;
  uint8_t bound = 0;     // the render graph holds this node's map chains
  uint8_t in_graph = 0;  // part of the compiled scene

 private:
  uint8_t vector_mode_;
};

// Base of every per-point map with numeric parameters.
//
// The script thread rewrites the parameters (ifs.update) while the render
// leader may be copying them in prepare(): both sides hold params_mutex.
// apply() never reads the parameters, only what prepare() derived from them;
// a map that is prepared while workers apply it (elements' colour maps, which
// the render does not bind) writes that working data whole, element by
// element (platform/relaxed.h).
class ifs_formula : public ifs {
 public:
  using ifs::ifs;
  bool update_from_lua(lua_State* L) override;
  virtual int param_count() const = 0;
  // Reads the parameters from argument index (0: none): a table of numbers,
  // or a count of zeros. False when a count is out of range.
  bool read_params(lua_State* L, int index);
  // The parameters as they are now, for prepare().
  std::vector<double> params_copy() const;
  // Copies the parameters into working data that workers may be reading:
  // element by element once its size is set (a map that the render does not
  // bind is prepared while workers apply it).
  void publish_params(std::vector<double>& work) const;

  std::vector<double> params;  // under params_mutex once the node is shared
  mutable std::mutex params_mutex;
};

}  // namespace olm

#endif
