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

  // In table order. Members hold no reference: a structure the script made
  // keeps their Lua values in its node userdata's environment, so they live
  // while it names them and cycles are the collector's. Such a list is
  // written (set_members) and read (append_maps, the render compiler's
  // snapshot) only under the Lua lock, so the rendezvous leader never reads
  // a list that ifs.eq is replacing, nor a member that the collector frees.
  std::vector<ifs_base*> members;
  void set_members(std::vector<ifs_base*> list);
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
