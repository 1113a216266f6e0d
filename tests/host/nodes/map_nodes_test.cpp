// The affine, Möbius, noise and trace constructors as scripts use them.
#include "host/nodes/map_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lauxlib.h"
#include "lua.h"
#include "tests/support/test_host.h"

namespace olm {
namespace {

// Runs short Lua snippets in a test host and compares the numbers they give with worked values, or
// with direct calls to the C++ noise kernels. The helper numbers wraps an expression list in a
// table, stores it in the global __r and copies it back through the Lua stack; expect_near then
// compares it entry by entry. Each test gets its own host, so globals set by one run in a test
// stay there for the later calls of that test, which the update tests depend on.
class MapNodes : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs Lua on a host that did
  // not start.
  void SetUp() override { ASSERT_TRUE(h.started) << h.startup_error; }
  // Evaluates a Lua expression list; the numbers, or the error text.
  std::vector<double> numbers(const std::string& expr, std::string* error = nullptr) {
    // As in any Lua table constructor, only the last expression keeps all its results and earlier
    // calls are cut to one value each. A nil alone leaves the table empty.
    const std::string err = h.run("__r = {" + expr + "}");
    if (error) *error = err;
    std::vector<double> out;
    // An error gives the same empty vector as an expression without values. Pass error when the
    // difference matters.
    if (!err.empty()) return out;
    lua_getglobal(h.L(), "__r");
    const int n = static_cast<int>(lua_objlen(h.L(), -1));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(h.L(), -1, i);
      // A value that is neither a number nor a numeric string reads as 0, so a boolean has to be
      // turned into a number in the expression itself.
      out.push_back(lua_tonumber(h.L(), -1));
      lua_pop(h.L(), 1);
    }
    // Drops the table pushed by lua_getglobal, so that repeated calls on the same state leave its
    // stack level.
    lua_pop(h.L(), 1);
    return out;
  }
  testing::TestHost h{""};
};

void expect_near(const std::vector<double>& got, const std::vector<double>& want,
                 const std::string& what) {
  // Leaves only this helper, not the calling test: a loop over cases goes on with the next one,
  // and the comparison below never indexes past the end of want.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << what << " [" << i << "]";
}

TEST_F(MapNodes, AffineConstructors) {
  const double pi = std::acos(-1.0);
  // Parameters are the matrix by rows, then the translation: affine2d{1, 2, 3, 4, 5, 6} takes (1,
  // 1) to 1 + 2 + 5 = 8 and 3 + 4 + 6 = 13. In the six-parameter rotations the fifth scales along
  // the axis and the sixth across it: rotated6{90, 0, 0, 1, 2, 3} turns (1, 0, 1) to (0, 1, 1),
  // then scales it to (0, 3, 2).
  const struct {
    std::string map;
    std::vector<double> in, out;
  } cases[] = {
      {"translate()", {1, 2, 3}, {1, 2, 3}},  // no argument: identity
      {"translate(3)", {1, 2, 3}, {1, 2, 3}},
      {"translate{1, -1, 2}", {1, 2, 3}, {2, 1, 5}},
      {"affine2d{1, 0, 0, 1, 0, 0}", {1, 2, 3}, {1, 2, 0}},
      {"affine2d{1, 2, 3, 4, 5, 6}", {1, 1, 9}, {8, 13, 0}},
      {"affine{1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 1, 1}", {1, 1, 1}, {2, 3, 4}},
      {"matrix{0, 1, 0, 1, 0, 0, 0, 0, 1}", {1, 2, 3}, {2, 1, 3}},
      {"scale{2}", {1, 2, 3}, {2, 4, 6}},
      {"scale3{1, 2, 3}", {1, 1, 1}, {1, 2, 3}},
      {"rotate1{math.pi / 2}", {1, 0, 0}, {0, 1, 0}},
      {"rotated1{90}", {1, 0, 0}, {0, 1, 0}},
      {"rotate{0, 0, math.pi / 2}", {1, 0, 0}, {0, 1, 0}},
      // z acts first: z turns x to y, then x turns y to z.
      {"rotate{math.pi / 2, 0, math.pi / 2}", {1, 0, 0}, {0, 0, 1}},
      {"rotated{90, 0, 90}", {1, 0, 0}, {0, 0, 1}},
      {"rotate4{math.pi / 2, 0, 0, 2}", {1, 0, 0}, {0, 1, 0}},
      {"rotate4{math.pi / 3, 0, 0, 0}", {1, 2, 3}, {0.5, 1, 1.5}},  // zero axis: cos times I
      {"rotated4{180, 1, 0, 0}", {0, 1, 0}, {0, -1, 0}},
      {"rotate6{0, 0, 0, 1, -1, 1}", {1, 2, 3}, {1, 2, -3}},  // reflection in z = 0
      {"rotated6{90, 0, 0, 1, 2, 3}", {1, 0, 1}, {0, 3, 2}},
      {"vrotate{1, 0, 0, 1, 0, 0}", {1, 2, 3}, {1, 2, 3}},
      {"vrotate{1, 0, 0, 0, 2, 0}", {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    std::ostringstream args;
    for (double v : c.in) args << ", " << v;
    // Every value was written with ", " before it, so substr(2) removes the first separator. The
    // stream's default six digits are enough for the small whole numbers used as input.
    const std::string expr = "ifs.to_function(ifs.affine3d." + c.map + ")(" + args.str().substr(2) + ")";
    expect_near(numbers(expr), c.out, c.map);
  }
  (void)pi;
}

// The cross product of opposite vectors is zero and names no axis, so several results are right.
// Only the image of x is fixed; y and z are checked for the properties that any half turn must
// have.
TEST_F(MapNodes, HalfTurnOfOppositeDirections) {
  // Opposite directions: a half turn about some axis perpendicular to them.
  const auto v = numbers("ifs.to_function(ifs.affine3d.vrotate{1, 0, 0, -1, 0, 0})(1, 0, 0)");
  expect_near(v, {-1, 0, 0}, "x");
  const auto y = numbers("ifs.to_function(ifs.affine3d.vrotate{1, 0, 0, -1, 0, 0})(0, 1, 0)");
  const auto z = numbers("ifs.to_function(ifs.affine3d.vrotate{1, 0, 0, -1, 0, 0})(0, 0, 1)");
  ASSERT_EQ(y.size(), 3u);
  ASSERT_EQ(z.size(), 3u);
  // The image of y has to stay perpendicular to the image of x, which lies along x.
  EXPECT_NEAR(y[0], 0, 1e-12);
  EXPECT_NEAR(y[0] * y[0] + y[1] * y[1] + y[2] * y[2], 1, 1e-12);
  // A half turn is its own inverse and has determinant +1.
  const double det = -1 * (y[1] * z[2] - y[2] * z[1]);
  // The image of x is (-1, 0, 0), so the determinant shrinks to -1 times a 2 by 2 minor. A half
  // turn about z gives -1 * (-1 * 1 - 0) = 1, while a plain mirror in x would give -1.
  EXPECT_NEAR(det, 1, 1e-12);
}

TEST_F(MapNodes, ConstructorErrors) {
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"ifs.affine3d.translate(5)", "number of arguments"},
      {"ifs.affine3d.translate(300)", "Invalid argument"},
      {"ifs.affine3d.translate('a')", "Invalid argument"},
      {"ifs.affine3d.affine{1, 2}", "number of arguments"},
      {"ifs.mobius3d.inverse{1, 2, 3}", "number of arguments"},
      {"ifs.noise.perlin(0)", "Invalid argument"},
      {"ifs.noise.simplex(5)", "Invalid argument"},
      {"ifs.noise.worley(6)", "Invalid argument"},
      {"ifs.noise.perlin()", "number of arguments"},
      {"ifs.noise.perlin(1, 2)", "number of arguments"},
      {"ifs.noise.perlin('x')", "bad argument #1"},
  };
  for (const auto& c : cases) {
    const std::string err = h.run(c.code);
    // Matches a part of the message, so text around it does not matter. Code that raises no error
    // leaves err empty and fails here too.
    EXPECT_NE(err.find(c.error), std::string::npos) << c.code << " gave: " << err;
  }
}

// The inverse cases follow c + r² (p - c) / |p - c|²: with centre (1, 1, 1) and radius 1, the
// point (3, 1, 1) lies 2 away and goes to 1 + 2 / 4 = 1.5 in x.
TEST_F(MapNodes, Mobius) {
  const struct {
    const char* map;
    const char* point;
    std::vector<double> out;
  } cases[] = {
      {"stretch{0.5, 0, 0}", "0, 0, 0", {0.5, 0, 0}},
      {"stretch4{1, 0, 0, 1}", "0.3, 0.2, 0.1", {0.3, 0.2, 0.1}},
      {"stretch4{1, 0, 0, -1}", "0.3, 0.2, 0.1", {0.3, 0.2, 0.1}},
      {"inverse{0, 0, 0, 2}", "1, 0, 0", {4, 0, 0}},
      {"inverse{1, 1, 1, 1}", "3, 1, 1", {1.5, 1, 1}},
  };
  for (const auto& c : cases)
    expect_near(numbers(std::string("ifs.to_function(ifs.mobius3d.") + c.map + ")(" + c.point + ")"),
                c.out, c.map);
  // At the centre the distance is zero. The map must still return three values, at least one of
  // them not finite.
  const auto centre = numbers("ifs.to_function(ifs.mobius3d.inverse{0, 0, 0, 2})(0, 0, 0)");
  ASSERT_EQ(centre.size(), 3u);
  EXPECT_FALSE(std::isfinite(centre[0]) && std::isfinite(centre[1]) && std::isfinite(centre[2]));
}

// The wanted values come from the kernels themselves, so this checks which kernel a node picks and
// how it passes its arguments, not the noise itself.
TEST_F(MapNodes, NoiseNodesEvaluateTheirKernels) {
  const struct {
    const char* node;
    const char* point;
    std::vector<double> out;
  } cases[] = {
      {"perlin(1)", "0.3", {perlin_noise_1d(0.3)}},
      {"perlin(2)", "0.3, 1.7", {perlin_noise_2d(0.3, 1.7)}},
      {"perlin(3)", "0.3, 1.7, -2.2", {perlin_noise_3d(0.3, 1.7, -2.2)}},
      {"perlin(4)", "0.3, 1.7, -2.2, 5", {perlin_noise_4d(0.3, 1.7, -2.2, 5)}},
      {"simplex(1)", "0.3", {simplex_noise_1d(0.3)}},
      {"simplex(4)", "0.3, 1.7, -2.2, 5", {simplex_noise_4d(0.3, 1.7, -2.2, 5)}},
      {"perlin(3)", "1, 2, 3", {0}},  // lattice point
  };
  for (const auto& c : cases)
    expect_near(numbers(std::string("ifs.to_function(ifs.noise.") + c.node + ")(" + c.point + ")"),
                c.out, c.node);
  // Script number 2 has to select the manhattan metric and return the kernel's three values in
  // order.
  const auto w = worley_noise(0.3, 1.7, -2.2, worley_metric::manhattan);
  expect_near(numbers("ifs.to_function(ifs.noise.worley(2))(0.3, 1.7, -2.2)"), {w[0], w[1], w[2]},
              "worley");
  // The argument is not taken as parameters.
  expect_near(numbers("ifs.to_function({ifs.noise.perlin(1), ifs.trace()})(0.3, 9)"),
              {perlin_noise_1d(0.3), 9}, "trace passes the vector");
}

TEST_F(MapNodes, UpdateRebuildsTheMatrix) {
  // f is made before the update, so the new translation must reach a function that already exists.
  ASSERT_EQ(h.run("t = ifs.affine3d.translate{1, 0, 0} f = ifs.to_function(t) t:update{0, 5, 0}"), "");
  expect_near(numbers("f(0, 0, 0)"), {0, 5, 0}, "after update");
}

TEST_F(MapNodes, ImageMapsReadTheirPicture) {
  // A 2x1 grey byte picture: column 0 is 0, column 1 is 255.
  ASSERT_EQ(h.run("img = im.ImageCreate(2, 1, im.GRAY, im.BYTE) img[0][0][1] = 255"), "");
  // The columns sit at s = 0 and s = 1, so 0.25 blends to 0.25 and its nearest column is 0.
  // Catmull-Rom over 0, 0, 1, 1 is (t + 3t² - 2t³) / 2, at 1/4 (0.25 + 0.1875 - 0.03125) / 2 =
  // 0.203125.
  struct Case {
    const char* args;
    double at_quarter;  // s = 0.25 between the two pixels
  } cases[] = {
      {"img", 0.25},         // bilinear by default
      {"img, nil", 0},       // a second argument that is no number counts as 0: nearest
      {"img, 7", 0.25},      // unknown filters become bilinear
      {"img, '0.9'", 0},     // numeric strings truncate toward zero
      {"img, -1", 0.203125},  // Catmull-Rom over 0, 0, 1, 1 (edges repeated) at 1/4
  };
  for (const Case& c : cases) {
    const auto v = numbers(std::string("ifs.to_function(ifs.image(") + c.args + "))(0.25, 0)");
    ASSERT_EQ(v.size(), 4u) << c.args;
    EXPECT_NEAR(v[0], c.at_quarter, 1e-12) << c.args;
    EXPECT_EQ(v[3], 1.0) << c.args;
  }
  std::string err;
  numbers("ifs.image()", &err);
  EXPECT_NE(err.find("Number of arguments"), std::string::npos) << err;
  // A map without a picture gives no point.
  EXPECT_TRUE(numbers("ifs.to_function(ifs.image(5))(0.25, 0)").empty());
}

TEST_F(MapNodes, ImageUpdateTakesANewPicture) {
  ASSERT_EQ(h.run("a = im.ImageCreate(1, 1, im.GRAY, im.BYTE) a[0][0][0] = 51 "
                  "b = im.ImageCreate(1, 1, im.GRAY, im.BYTE) b[0][0][0] = 102 "
                  "m = ifs.image(a, 0) f = ifs.to_function(m)"),
            "");
  // Bytes are scaled by 255: 51 gives 0.2 and 102 gives 0.4. Grey fills all three colours and
  // alpha is 1.
  expect_near(numbers("f(0, 0)"), {0.2, 0.2, 0.2, 1}, "first picture");
  // The same picture and filter is no change; an environment mark that
  // differs is refused.
  ASSERT_EQ(h.run("m:update(a, 0) m:update(b, 0, 1)"), "");
  expect_near(numbers("f(0, 0)"), {0.2, 0.2, 0.2, 1}, "unchanged");
  ASSERT_EQ(h.run("m:update(b, 0)"), "");
  // Makes a new function from m, so this checks the picture the node holds now and says nothing
  // about f.
  expect_near(numbers("ifs.to_function(m)(0, 0)"), {0.4, 0.4, 0.4, 1}, "second picture");
}

TEST_F(MapNodes, ImageHdrGivesAFloatPicture) {
  // The process id keeps test processes running at the same time from sharing a file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("olm_map_nodes_" + std::to_string(::getpid()) + ".hdr")).string();
  {
    std::ofstream f(path, std::ios::binary);
    f << "#?RADIANCE\n\n-Y 1 +X 2\n";
    // Two pixels of three mantissas and a shared exponent. The first decodes as (m + 0.5) / 256 *
    // 2^(129 - 128), so 128 gives 128.5 / 128 = 1.00390625 and 64 gives 0.50390625.
    const char px[] = {char(128), 64, 0, char(129), 0, 0, 0, 0};
    f.write(px, sizeof px);
  }
  h.run("hdr_path = '" + path + "'");
  expect_near(numbers("ifs.to_function(ifs.image(ifs.image_hdr(hdr_path), 0))(0.25, 0)"),
              {1.00390625, 0.50390625, 0.00390625, 1}, "first pixel");
  // The "and 1" turns a true comparison into a number; a false one would read as 0.
  expect_near(numbers("ifs.image_hdr(hdr_path):Width(), ifs.image_hdr(hdr_path):DataType() == im.FLOAT and 1"),
              {2, 1}, "size and type");
  EXPECT_TRUE(numbers("ifs.image_hdr(hdr_path .. '.missing'), ifs.image_hdr({})").empty());
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace olm
