// The host's node kinds.
#include "host/scene/node_openers.h"

#include "host/nodes/ifs_image.h"
#include "host/nodes/ifs_shader.h"
#include "host/nodes/ifs_static.h"
#include "host/nodes/map_nodes.h"
#include "host/nodes/mesh_source.h"
#include "host/nodes/small_maps.h"
#include "platform/kind_table.h"

namespace olm {

namespace {

// Pairs each opener slot with the function that fills it and lends the table out as a read-only
// span. A null opener keeps the place of a slot filled elsewhere, so the rows still line up with
// the enum.
constexpr host_opener kOpeners[] = {
    {ifs_opener_slot::formula, nullptr},  // formula/
    {ifs_opener_slot::image, open_image},
    {ifs_opener_slot::text, open_text},
    {ifs_opener_slot::luafunc, open_luafunc},
    {ifs_opener_slot::mesh, open_mesh},
    {ifs_opener_slot::shaders, open_shaders},
    {ifs_opener_slot::shift, open_shift},
    {ifs_opener_slot::resize, open_resize},
    {ifs_opener_slot::elements, open_elements},
    {ifs_opener_slot::affine3d, open_affine3d},
    {ifs_opener_slot::mobius3d, open_mobius3d},
    {ifs_opener_slot::xd, nullptr},  // xd/
    {ifs_opener_slot::noise, open_noise},
    {ifs_opener_slot::camera, nullptr},  // render/control/design_context.cpp
    {ifs_opener_slot::light, nullptr},   // render/control/design_context.cpp
    {ifs_opener_slot::trace, open_trace},
};
// Checked at compile time: a new slot without its row, or a row out of order, stops the build.
static_assert(one_row_per_kind(kOpeners), "every ifs_opener_slot has its row, in order");

}  // namespace

// The table has static storage, so the span stays valid after the call.
std::span<const host_opener> host_openers() { return kOpeners; }

}  // namespace olm
