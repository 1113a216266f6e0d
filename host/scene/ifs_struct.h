// Structure nodes: the plain Lua tables of a scene. {a, b, "+"} is a union,
// {a, b, ","} a product, {a, b, "?"} a case and anything else a composition,
// which applies its members last to first.
#ifndef OLM_HOST_IFS_STRUCT_H
#define OLM_HOST_IFS_STRUCT_H

#include <vector>

#include "host/scene/ifs_node.h"

namespace olm {

enum struct_kind : int {
  kind_struct = 0,
  kind_union = 1,
  kind_compos = 2,
  kind_product = 3,
  kind_case = 4,
};

class ifs_struct : public ifs_base {
 public:
  virtual int kind() const { return kind_struct; }
  bool append_maps(map_chain&) override { return false; }

  // In table order. Members hold no reference: the structure's Lua table
  // keeps their Lua objects alive.
  std::vector<ifs_base*> members;
};

class ifs_union final : public ifs_struct {
 public:
  int kind() const override { return kind_union; }
};

class ifs_compos final : public ifs_struct {
 public:
  int kind() const override { return kind_compos; }
  bool append_maps(map_chain& chain) override;

 private:
  bool visiting_ = false;  // a composition that contains itself fails
};

class ifs_product final : public ifs_struct {
 public:
  int kind() const override { return kind_product; }
};

class ifs_case final : public ifs_struct {
 public:
  int kind() const override { return kind_case; }
};

}  // namespace olm

#endif
