// Structure nodes: the plain Lua tables of a scene. {a, b, "+"} is a union,
// {a, b, ","} a product, {a, b, "?"} a case and anything else a composition,
// which applies its members last to first.
#ifndef OLM_HOST_IFS_STRUCT_H
#define OLM_HOST_IFS_STRUCT_H

#include <vector>

#include "host/scene/ifs_node.h"

namespace olm {

class ifs_struct : public ifs_base {
 public:
  using ifs_base::ifs_base;
  bool append_maps(map_chain&) override { return false; }

  // In table order. Members hold no reference: the structure's Lua table
  // keeps their Lua objects alive.
  std::vector<ifs_base*> members;
};

class ifs_union final : public ifs_struct {
 public:
  ifs_union() : ifs_struct(node_kind::union_) {}
};

class ifs_compos final : public ifs_struct {
 public:
  ifs_compos() : ifs_struct(node_kind::compos) {}
  bool append_maps(map_chain& chain) override;

 private:
  bool visiting_ = false;  // a composition that contains itself fails
};

class ifs_product final : public ifs_struct {
 public:
  ifs_product() : ifs_struct(node_kind::product) {}
};

class ifs_case final : public ifs_struct {
 public:
  ifs_case() : ifs_struct(node_kind::case_) {}
};

}  // namespace olm

#endif
