// ifs.mesh and ifs.text as scripts use them.
#include "host/nodes/mesh_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/scene/ifs_lua.h"
#include "lua.h"
#include "tests/support/test_host.h"

namespace olm {
namespace {

const char kTwoGroups[] =
    "v 0 0 0\\nv 1 0 0\\nv 0 1 0\\nv 0 0 1\\nvt 0.5 0.25\\n"
    "f 1 2 3\\ng a\\nf 1 2 4\\ng b\\nf 1 3 4\\nf 2 3 4\\n";

std::string vera_path() {
  const char* bin = std::getenv("OLM_BIN_DIR");
  const std::string p = bin ? std::string(bin) + "/font/vera.ttf" : "";
  return std::filesystem::exists(p) ? p : "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf";
}

class MeshSource : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.started) << h.startup_error; }
  testing::TestHost h{""};
};

TEST_F(MeshSource, OneNodePerGroup) {
  ASSERT_EQ(h.run(std::string("t = ifs.mesh(\"") + kTwoGroups + "\")"), "");
  EXPECT_EQ(h.eval("#t, t.a == t[2], t.b == t[3], t[1] ~= nil"), "3 true true true");
  lua_getglobal(h.L(), "t");
  for (int i = 1; i <= 3; ++i) {
    lua_rawgeti(h.L(), -1, i);
    auto* node = dynamic_cast<ifs_mesh*>(node_of_table(h.L(), -1));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->in_dim, 0);
    EXPECT_EQ(node->out_dim, 5);  // two texture components
    lua_pop(h.L(), 1);
  }
  lua_pop(h.L(), 1);
  // Points of group b lie on its faces: x + y + z <= 1 on the far face or x = 0.
  ASSERT_EQ(h.run("f = ifs.to_function(t.b)"), "");
  for (int i = 0; i < 50; ++i) {
    std::istringstream in(h.eval("f()"));
    double x, y, z, u, v;
    ASSERT_TRUE(in >> x >> y >> z >> u >> v);
    EXPECT_TRUE(std::fabs(x) < 1e-9 || std::fabs(x + y + z - 1) < 1e-6) << x << " " << y << " " << z;
  }
}

TEST_F(MeshSource, Arguments) {
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {
      {"#ifs.mesh('no such file.obj')", "0"},
      {"#ifs.mesh('v 1 2 3\\n')", "0"},
      {"ifs.mesh()", "Number of arguments"},
      {"ifs.mesh('a', 1, 2)", "Number of arguments"},
      {"ifs.mesh({})", "Invalid arguments"},
  };
  for (const Case& c : cases) {
    const std::string got = h.eval(c.code);
    EXPECT_TRUE(got.ends_with(c.want)) << c.code << ": " << got;
  }
  EXPECT_NE(h.eval("ifs.mesh('x', 'y')").find("number expected"), std::string::npos);
  // Subdivision is clamped to 0..10.
  const std::string obj = std::string("\"") + kTwoGroups + "\"";
  for (auto [arg, want] : {std::pair{"-3", 0}, {"25", 10}, {"4", 4}}) {
    ASSERT_EQ(h.run("m = ifs.mesh(" + obj + ", " + arg + ")[1]"), "");
    lua_getglobal(h.L(), "m");
    auto* node = dynamic_cast<ifs_mesh*>(node_of_table(h.L(), -1));
    lua_pop(h.L(), 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->subdivision(), want) << arg;
  }
}

TEST_F(MeshSource, FileNameOrText) {
  // 260 characters without a line break name a file; 261 are OBJ text.
  const std::string crlf = "v 0 0 0\\r\\nv 1 0 0\\r\\nv 0 1 0\\r\\nf 1 2 3\\r\\n";
  const std::string path = h.dir.write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EQ(h.eval("#ifs.mesh('" + path + "')"), "1");
  std::string name = h.dir.path();
  name += std::string(260 - name.size() - 4, 'x') + ".obj";
  ASSERT_EQ(name.size(), 260u);
  {
    std::ofstream(name) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  }
  EXPECT_EQ(h.eval("#ifs.mesh('" + name + "')"), "1");
  // The same text one character longer is read as OBJ text (and fails).
  EXPECT_EQ(h.eval("#ifs.mesh('" + name + "x')"), "0");
  std::string padded = "# " + std::string(300, 'p') + "\n" + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3";
  ASSERT_EQ(h.run("s = [[" + padded + "]]"), "");
  EXPECT_EQ(h.eval("#ifs.mesh(s)"), "1");
  EXPECT_EQ(h.eval("#ifs.mesh('" + crlf + "')"), "1");
}

TEST_F(MeshSource, TextArgumentsAndFonts) {
  const std::string vera = vera_path();
  EXPECT_EQ(h.eval("ifs.text({})"), "");
  EXPECT_EQ(h.eval("ifs.text('a', '/no/such/font.ttf')"), "");
  EXPECT_EQ(h.eval("ifs.text()").rfind("error:", 0), 0u);
  EXPECT_EQ(h.eval("ifs.text('a', '" + vera + "') ~= nil"), "true");
  // A font whose units per em read as a negative number does not load.
  std::ifstream in(vera, std::ios::binary);
  std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t n_tables = (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
  size_t head = 0;
  for (size_t i = 0; i < n_tables; ++i)
    if (font.compare(12 + 16 * i, 4, "head") == 0) {
      const unsigned char* o = reinterpret_cast<const unsigned char*>(&font[12 + 16 * i + 8]);
      head = (size_t{o[0]} << 24) | (size_t{o[1]} << 16) | (size_t{o[2]} << 8) | o[3];
    }
  ASSERT_NE(head, 0u);
  for (const char* units : {"\x80\x00", "\x00\x00"}) {
    font[head + 18] = units[0];
    font[head + 19] = units[1];
    const std::string bad = h.dir.write("bad.ttf", font);
    EXPECT_EQ(h.eval("ifs.text('a', '" + bad + "')"), "");
  }
}

TEST_F(MeshSource, DefaultFontOutlines) {
  // The default font lives in the application folder, here the host's.
  std::filesystem::create_directories(h.dir.path() + "font");
  std::filesystem::copy_file(vera_path(), h.dir.path() + "font/vera.ttf");
  ASSERT_EQ(h.run("I = ifs.text('I') a2 = ifs.text('a\\na') sp = ifs.text(' \\n ')"), "");
  auto node = [&](const char* name) {
    lua_getglobal(h.L(), name);
    auto* n = dynamic_cast<ifs_text*>(node_of_table(h.L(), -1));
    lua_pop(h.L(), 1);
    return n;
  };
  ifs_text* i = node("I");
  ASSERT_NE(i, nullptr);
  // Vera's I is a rectangle of four on-curve points: four straight segments
  // with their control points in the middle of each side.
  ASSERT_EQ(i->segments.size(), 4u);
  for (const text_segment& s : i->segments) {
    EXPECT_NEAR(s.x1, (s.x0 + s.x2) / 2, 1e-12);
    EXPECT_NEAR(s.y1, (s.y0 + s.y2) / 2, 1e-12);
    EXPECT_TRUE(s.x0 == s.x2 || s.y0 == s.y2);
  }
  // The second a is one em below the first, at the same x.
  ifs_text* a = node("a2");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->segments.size() % 2, 0u);
  const size_t half = a->segments.size() / 2;
  for (size_t k = 0; k < half; ++k) {
    EXPECT_DOUBLE_EQ(a->segments[k + half].x0, a->segments[k].x0);
    EXPECT_NEAR(a->segments[k + half].y0, a->segments[k].y0 - 1, 1e-12);
  }
  // Points lie on the curves in the plane z = 0; spaces make none.
  ASSERT_EQ(h.run("f = ifs.to_function(I)"), "");
  std::istringstream in(h.eval("f()"));
  double x, y, z;
  ASSERT_TRUE(in >> x >> y >> z);
  EXPECT_EQ(z, 0.0);
  EXPECT_TRUE(x > 0 && x < 1 && y >= 0 && y < 1) << x << " " << y;
  ASSERT_NE(node("sp"), nullptr);
  EXPECT_EQ(h.eval("ifs.to_function(sp)()"), "");
}

}  // namespace
}  // namespace olm
