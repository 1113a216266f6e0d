// Every node kind is made by a Lua constructor that the reference documents:
// a new kind fails here until a script can make it and read about it.
#include "host/scene/node_kind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "host/scene/ifs_lua.h"
#include "host/scene/ifs_node.h"
#include "tests/support/render_host.h"

namespace olm {
namespace {

// Checks that each node kind can be made from Lua and is described in the reference. The table
// pairs a kind with an expression that makes such a node and with a piece of text the reference
// must contain. The test first compares the table with the enum, then takes it row by row,
// searching the page and running the expression in the fixture's Lua state.
struct kind_row {
  node_kind kind;
  const char* make;        // a Lua expression giving a node of the kind
  const char* documented;  // what docs/reference.md shows of its constructor
};

const kind_row kRows[] = {
    {node_kind::map, "ifs.shift(1)", "## `ifs.shift`"},
    {node_kind::affine, "ifs.affine3d.scale{0.5}", "## `ifs.affine3d`"},
    {node_kind::mobius, "ifs.mobius3d.inverse{0, 0, 0, 1}", "## `ifs.mobius3d`"},
    {node_kind::trace, "ifs.trace()", "## `ifs.trace`"},
    {node_kind::shader, "ifs.shader(ifs.shift(0))", "| `ifs.shader(map)` |"},
    {node_kind::camera, "ifs.camera{}", "## `ifs.camera`"},
    {node_kind::light, "ifs.light{}", "## `ifs.light`"},
    {node_kind::background, "ifs.background(ifs.shift(0))", "| `ifs.background(map)` |"},
    {node_kind::ambient, "ifs.ambient(ifs.shift(0))", "| `ifs.ambient(map)` |"},
    {node_kind::fog, "ifs.fog()", "| `ifs.fog()` |"},
    {node_kind::ssao, "ifs.SSAO()", "| `ifs.SSAO()` |"},
    {node_kind::union_, "ifs{ifs.shift(0), ifs.shift(1), '+'}", "| `{a, b, \"+\"}` | union |"},
    {node_kind::compos, "ifs{ifs.shift(0), ifs.shift(1)}", "| `{a, b, c}` | composition |"},
    {node_kind::product, "ifs{ifs.shift(0), ifs.shift(1), ','}", "| `{a, b, \",\"}` | product |"},
    {node_kind::case_, "ifs{ifs.shift(0), ifs.shift(1), '?'}", "| `{a, b, \"?\"}` | case |"},
};

class NodeKindTest : public testing::RenderHostTest {};

TEST_F(NodeKindTest, EveryKindHasAConstructorAndAPageInTheReference) {
  // Relies on the enumerators running from 0 to last_ without gaps; last_ is itself a kind's
  // value, hence the + 1. With 15 rows the test passes only if last_ is 14.
  constexpr size_t kinds = static_cast<size_t>(node_kind::last_) + 1;
  std::set<node_kind> listed;
  for (const kind_row& r : kRows) listed.insert(r.kind);
  EXPECT_EQ(listed.size(), std::size(kRows)) << "a kind is listed twice";
  EXPECT_EQ(listed.size(), kinds) << "every node kind needs a row here";

  // The variable must name the root of the source tree. The assertion leaves the test before a
  // null pointer could reach std::string.
  const char* src = std::getenv("OLM_SOURCE_DIR");
  ASSERT_TRUE(src);
  std::ifstream page(std::string(src) + "/docs/reference.md");
  ASSERT_TRUE(page);
  std::stringstream text;
  text << page.rdbuf();
  lua_State* L = host->state();
  for (const kind_row& r : kRows) {
    SCOPED_TRACE(r.make);
    EXPECT_NE(text.str().find(r.documented), std::string::npos) << "not in the reference: " << r.documented;
    ASSERT_EQ(luaL_dostring(L, (std::string("return ") + r.make).c_str()), 0) << lua_tostring(L, -1);
    const ifs_base* node = lua_to_ifs(L, -1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind(), r.kind);
    // Empties the stack for the next row. The node is not used after this, since Lua may collect
    // it once nothing refers to it.
    lua_settop(L, 0);
  }
}

}  // namespace
}  // namespace olm
