// orbiloom-batch end to end: scenes in, console and exit status out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/batch_runner.h"

namespace olm::testing {
namespace {

TEST(Batch, PrintsTheConsoleAndExitsZero) {
  const Result r = run_batch("print(\"hello \", 1.5, nil, true, \"\\n\")\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello 1.5nilboolean\n");
  EXPECT_EQ(r.err, "");
}

// Errors are named after the scene file, and the traceback shows the scene's
// frames only: none of the start-up script that runs it.
TEST(Batch, SceneErrorGoesToStderrWithTraceback) {
  const Result r = run_batch("local a = 1\nlocal function f() error(\"boom\") end\nf()\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "scene.olm:2: boom\nstack traceback:\n\t[C]: in function 'error'\n"
            "\tscene.olm:2: in function 'f'\n\tscene.olm:3: in main chunk\n");
}

TEST(Batch, SyntaxErrorNamesTheFileAndLineAlone) {
  const Result r = run_batch("x = 1\nx = = 2\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "scene.olm:2: unexpected symbol near '='\n");
}

// The start-up script watches set_ifs for the design view; the call keeps
// its arguments, results and errors as the scene would see them unwatched.
TEST(Batch, StartupScriptKeepsTheWorkerApi) {
  const Result r = run_batch(
      "local s = ifs.affine3d.scale{0.5}\n"
      "local cam = ifs.camera{type = {'image', oversampling = 1}, size = {8, 8}}\n"
      "print(select('#', ifs.worker.set_ifs(s)), ifs.worker.set_ifs(s),"
      "      select('#', ifs.worker.set_ifs(cam)), ifs.worker.set_ifs(cam), '\\n')\n"
      "print(select(2, pcall(ifs.worker.set_ifs)), '\\n')\n"
      "print(select(2, pcall(ifs.worker.set_ifs, s, s)), '\\n')\n"
      "print(select(2, pcall(ifs.worker.set_ifs, nil)), '\\n')\n"
      "ifs.worker.set_ifs()\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "1111\nexpected 1 arguments\nexpected 1 arguments\ninvalid argument\n");
  // Raised at the scene's own line, so the editor can select it.
  EXPECT_EQ(r.err.rfind("scene.olm:7: expected 1 arguments\n", 0), 0u) << r.err;
}

TEST(Batch, TimeOutStopsASpinningScene) {
  const Result r = run_batch("while true do end\n", "--timeout 0.3");
  EXPECT_EQ(r.status, 3) << r.err;
}

TEST(Batch, SierpinskiTetrahedronIteratedInLua) {
  // Four contractions towards the corners, turned into functions and iterated
  // by the scene itself; the scene checks the points and prints its figures.
  const Result r = run_batch(R"(
local v = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}
local f = {}
for i, c in ipairs(v) do
  f[i] = ifs.to_function{ifs.affine3d.translate{c[1] / 2, c[2] / 2, c[3] / 2},
                         ifs.affine3d.scale{0.5}}
end
math.randomseed(5489)
local x, y, z = 0, 0, 0
local sx, sy, sz, n, outside = 0, 0, 0, 0, 0
local eps = 1e-9
for i = 1, 100000 do
  x, y, z = f[math.random(4)](x, y, z)
  if i > 30 then
    sx, sy, sz, n = sx + x, sy + y, sz + z, n + 1
    if x + y + z < -1 - eps or x - y - z < -1 - eps or -x + y - z < -1 - eps
       or -x - y + z < -1 - eps then outside = outside + 1 end
  end
end
print(string.format("%d %.4f %.4f %.4f\\n", outside, sx / n, sy / n, sz / n))
)");
  ASSERT_EQ(r.status, 0) << r.err;
  int outside = -1;
  double cx = 9, cy = 9, cz = 9;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %lf %lf %lf", &outside, &cx, &cy, &cz), 4) << r.out;
  EXPECT_EQ(outside, 0);
  EXPECT_LT(std::fabs(cx), 0.01);
  EXPECT_LT(std::fabs(cy), 0.01);
  EXPECT_LT(std::fabs(cz), 0.01);
}

TEST(Batch, BadUsage) {
  for (const char* args : {"--bogus", "--timeout", "--timeout -1"}) {
    const Result r = run_batch("", args);
    EXPECT_EQ(r.status, 2) << args;
  }
}

// The picture's pixels as RGBA bytes, row 0 at the bottom.
}  // namespace
}  // namespace olm::testing
