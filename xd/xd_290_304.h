// The family of XD292 and XD296, which share one apply and differ in their
// number of branches.
#ifndef OLM_XD_XD_290_304_H
#define OLM_XD_XD_290_304_H

#include "xd/xd_ctx.h"

namespace olm {

class XD292_6 : public xd_ctx {
 public:
  explicit XD292_6(int32_t count) : branch_count(count) {}
  bool apply(double* out, const double* in) const override;

  int32_t branch_count;
};

class XD292 final : public XD292_6 {
 public:
  XD292() : XD292_6(4) {}
};

class XD296 final : public XD292_6 {
 public:
  XD296() : XD292_6(2) {}
};

}  // namespace olm

#endif
