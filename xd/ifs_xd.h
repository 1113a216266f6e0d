// The numbered-transform node: ifs.xd[n]{a, b, c} makes an ifs_xd that
// applies member n of the transform library with the parameters a, b, c,
// mapping (x, y, z) to the point and three extra values.
#ifndef OLM_XD_IFS_XD_H
#define OLM_XD_IFS_XD_H

#include <memory>
#include <span>

#include "host/scene/ifs_node.h"
#include "xd/xd_ctx.h"

namespace olm {

class ifs_xd final : public ifs_formula {
 public:
  explicit ifs_xd(int number);

  // The transform object of a number, state at zero; null for a number
  // outside the table or whose member is not built.
  static std::unique_ptr<xd_ctx> create_xd(int number);

  bool prepare(const app_settings& settings) override;
  bool bind(map_collector*) override { return true; }
  bool apply(double* out, const double* in, point_state& ps) const override;
  int param_count() const override { return 3; }

  int number;
  std::unique_ptr<xd_ctx> transform;
};

// The numbers of the library, in table order.
std::span<const int> xd_numbers();

// Fills the ifs module's slot for ifs.xd; call before the Lua state opens.
void register_xd();

}  // namespace olm

#endif
