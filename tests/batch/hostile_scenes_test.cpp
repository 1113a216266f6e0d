// Scenes written as a careless or hostile user would write them, run through
// orbiloom-batch: none may crash or hang, and a wrong scene gets a clear
// error. The sanitizer builds run the same table, so a race or a bad access
// in any of them fails the row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/batch_runner.h"

namespace olm::testing {
namespace {

// Shared by the scenes: a small camera and a Sierpinski tetrahedron whose
// first corner may carry an extra map.
constexpr const char* kPrelude = R"lua(
local A = ifs.affine3d
local function cam(loc)
  return ifs.camera{type = {"image", oversampling = 1}, size = {64, 48}, mode = "grayscale",
                    location = loc or {2.2, -3.4, 1.6}, look_at = {0, 0, -0.1}, sky = {0, 0, 1},
                    fov = 40}
end
local function tetra(extra)
  local t = ifs{}
  local corners = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}
  local parts = {}
  for i, c in ipairs(corners) do
    parts[i] = {A.translate{c[1] / 2, c[2] / 2, c[3] / 2}, A.scale{0.5}, t}
  end
  if extra then table.insert(parts[1], 1, extra) end
  parts[#parts + 1] = "+"
  ifs.eq(t, ifs(parts))
  return t
end
local function render(camera, scene, quality)
  ifs.worker.set_ifs{camera, scene}
  ifs.worker.set_ifs(camera)
  camera:set_quality(quality or 0.02)
  ifs.worker.start()
  iup.MainLoop()
end
)lua";

struct HostileScene {
  const char* name;
  const char* scene;  // after the prelude
  const char* args;   // besides the scene file
  int status;
  const char* err_has = "";  // standard error holds this
  const char* out_has = "";  // standard output holds this
  bool picture = false;      // p.png written
};

const HostileScene kScenes[] = {
    // Loops that carry no map produce no point; they must neither recurse
    // without end nor run past the time-out.
    {"SelfLoop", "local s = ifs{} ifs.eq(s, s) render(cam(), s)", "--timeout 1", 3, "time-out"},
    {"UnionOfItself", "local s = ifs{} ifs.eq(s, ifs{'', '+'}) render(cam(), s)", "--timeout 1", 3,
     "time-out"},
    {"CaseOfItself", "local s = ifs{} ifs.eq(s, ifs{'', '?'}) render(cam(), s)", "--timeout 1", 3,
     "time-out"},
    {"ProductOfItself", "local s = ifs{} ifs.eq(s, ifs{'', ','}) render(cam(), s)", "--timeout 1", 3,
     "time-out"},
    // A loop through a map that always fails refreshes a vector that never
    // changes: the same unbounded recursion.
    {"LoopThroughAFailingMap",
     "local s = ifs{} ifs.eq(s, {ifs.luafunc(function() error('no') end, 3, 3)(), s})"
     " render(cam(), s)",
     "--timeout 1", 3, "time-out"},
    {"DeepComposition",
     "local s = A.scale{0.5} for i = 1, 400000 do s = ifs{s, A.scale{1}} end"
     " local f = ifs.to_function(s) print(f(1, 2, 3))",
     "", 0, "", "0.511.5"},
    // Rendered, nesting past the compiler's limit fails at once with a
    // message: the compile's walks recursed, and overflowed the worker's
    // stack (a sanitizer's sooner), or took the leader most of a minute.
    {"DeepCompositionRendered",
     "local m = A.scale{1} local s = tetra() for i = 1, 200000 do s = ifs{m, s} end"
     " render(cam(), s)",
     "--timeout 60", 1, "the scene does not compile: structures nest more than 100000 levels deep"},
    {"DeepUnionRendered",
     "local m = A.scale{0.5} local s = tetra() for i = 1, 200000 do s = ifs{s, m, '+'} end"
     " render(cam(), s)",
     "--timeout 60", 1, "the scene does not compile: structures nest more than 100000 levels deep"},
    // Render control from a map runs on a worker: refused with an error,
    // which fails the point; the other corners still render.
    {"StopFromAMap",
     "render(cam(), tetra(ifs.luafunc(function(x, y, z) ifs.worker.stop() return x, y, z end,"
     " 3, 3)()), 0.005)",
     "--threads 2 --timeout 60 --out p.png", 0, "", "", true},
    {"StartPauseAndSwapFromAMap",
     "local n = 0 local other = tetra()"
     " render(cam(), tetra(ifs.luafunc(function(x, y, z) n = n + 1"
     " if n % 3 == 0 then ifs.worker.pause() elseif n % 3 == 1 then ifs.worker.start()"
     " else ifs.worker.set_ifs(other) end return x, y, z end, 3, 3)()), 0.005)",
     "--threads 2 --timeout 60 --out p.png", 0, "", "", true},
    {"ErrorInMapStillRenders",
     "render(cam(), tetra(ifs.luafunc(function(x, y, z) if x > 0 then error('x') end"
     " return x, y, z end, 3, 3)()), 0.005)",
     "--threads 2 --timeout 60 --out p.png", 0, "", "", true},
    {"MapThatNeverReturns",
     "render(cam(), tetra(ifs.luafunc(function() while true do end end, 3, 3)()))",
     "--threads 2 --timeout 0.5 --out p.png", 3, "nothing written"},
    {"SlowMapStopsPromptly",
     "render(cam(), tetra(ifs.luafunc(function(x, y, z) local t = os.clock()"
     " while os.clock() - t < 0.02 do end return x, y, z end, 3, 3)()), 1000)",
     "--threads 2 --timeout 0.5", 3, "time-out after 0.5 s\n"},
    // Swapping scenes and cameras while the workers run, then settling.
    {"SwapStorm", R"lua(
local cams = {cam{2.2, -3.4, 1.6}, cam{-2.2, 3.4, 1.6}, cam{0, -4, 0}}
local scenes = {}
for i = 1, 4 do
  scenes[i] = tetra(i % 2 == 0 and ifs.luafunc(function(x, y, z) return x, y, z end, 3, 3)())
end
ifs.worker.set_ifs{cams[1], scenes[1]}
ifs.worker.set_ifs(cams[1])
ifs.worker.start()
for i = 1, 2000 do
  local c = cams[i % 3 + 1]
  ifs.worker.set_ifs{c, scenes[i % 4 + 1]}
  ifs.worker.set_ifs(c)
  if i % 7 == 0 then ifs.worker.update() end
end
render(cams[2], scenes[3], 0.05)
)lua",
     "--threads 4 --timeout 60 --out p.png", 0, "", "", true},
    // Every kind of node rewritten while the workers read it.
    {"UpdateStorm", R"lua(
local paint = A.affine{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0.5, 0.2}
local bgmap = A.affine{0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1, 0.2, 0.4}
local moving = A.scale{0.5}
local fog = ifs.fog()
local xdmap = ifs.xd[1]{10, 1, 0}
local camera = cam()
camera:set_quality(0.05)
local t = ifs{}
ifs.eq(t, ifs{{ifs.shader(ifs{{xdmap, paint}}), A.translate{0.5, 0.5, 0.5}, moving, t},
              {A.translate{-0.5, -0.5, 0.5}, A.scale{0.5}, t},
              {A.translate{0.5, -0.5, -0.5}, A.scale{0.5}, t}, "+"})
ifs.worker.set_ifs{camera, ifs.background(bgmap), fog, t}
ifs.worker.set_ifs(camera)
ifs.worker.start()
for i = 1, 300 do
  local s = 0.45 + 0.05 * (i % 3)
  ifs.update(moving, {s})
  ifs.update(xdmap, {20 * s, 1, 0})
  ifs.update(paint, {0, 0, 0, 0, 0, 0, 0, 0, 0, s, 0.5, 0.2})
  ifs.update(bgmap, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1, s, 0.4})
  ifs.update(fog, {0.5, 0.5, 0.5, s})
  ifs.update(camera, {mode = i % 2 == 0 and "color" or "grayscale", fov = 40 + i % 2})
  ifs.worker.update()
end
iup.MainLoop()
)lua",
     "--threads 4 --timeout 60 --out p.png", 0, "", "", true},
    // The live root's own recursion rewritten with fresh maps and handed
    // over again while the leader compiles it, the old members collected
    // meanwhile: the leader read member lists as the script replaced them.
    // The target comes after the rewrites, so the run cannot end first.
    {"EqChurn", R"lua(
local camera, t = cam(), ifs{}
local function rewrite(i)
  local s, corners, parts = 0.45 + 0.02 * (i % 5), {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}, {}
  for k, c in ipairs(corners) do parts[k] = {A.translate{c[1] / 2, c[2] / 2, c[3] / 2}, A.scale{s}, t} end
  parts[#parts + 1] = "+"
  ifs.eq(t, ifs(parts))
end
rewrite(0)
local root = {camera, t}
ifs.worker.set_ifs(root)
ifs.worker.set_ifs(camera)
ifs.worker.start()
for i = 1, 300 do
  rewrite(i)
  if i % 3 == 0 then ifs.worker.update() else ifs.worker.set_ifs(root) end
  collectgarbage("collect")
end
camera:set_quality(0.02)
iup.MainLoop()
)lua",
     "--threads 8 --timeout 60 --out p.png", 0, "", "", true},
    // The same under a trace, shaded in full with a shadowed light.
    {"EqChurnTraced", R"lua(
local camera, t = cam(), ifs{}
ifs.update(camera, {mode = "full"})
local lamp = ifs.light{location = {2.5, -1.5, 4}, shadows = 1}
local function rewrite(i)
  local s, corners, parts = 0.45 + 0.02 * (i % 5), {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}, {}
  for k, c in ipairs(corners) do
    parts[k] = {ifs.trace(), A.translate{c[1] / 2, c[2] / 2, c[3] / 2}, A.scale{s}, t}
  end
  parts[#parts + 1] = "+"
  ifs.eq(t, ifs(parts))
end
rewrite(0)
local root = {camera, lamp, t}
ifs.worker.set_ifs(root)
ifs.worker.set_ifs(camera)
ifs.worker.start()
for i = 1, 60 do
  rewrite(i)
  ifs.worker.set_ifs(root)
  if i % 4 == 0 then collectgarbage("collect") end
end
camera:set_quality(0.02)
iup.MainLoop()
)lua",
     "--threads 8 --timeout 60 --out p.png", 0, "", "", true},
    {"RepeatedStartPauseStop", R"lua(
local camera, t = cam(), tetra()
ifs.worker.set_ifs{camera, t}
ifs.worker.set_ifs(camera)
for i = 1, 40 do
  ifs.worker.start()
  ifs.worker.pause()
  ifs.worker.update()
  if i % 2 == 0 then ifs.worker.stop() end
end
ifs.worker.stop()
print("done")
)lua",
     "--threads 4 --timeout 60", 0, "", "done"},
    {"TwoCamerasOnOnePath",
     "local c1, c2 = cam(), cam{-2.2, 3.4, 1.6} local t = tetra()"
     " ifs.worker.set_ifs{c1, c2, t} ifs.worker.set_ifs(c2) c2:set_quality(0.05)"
     " ifs.worker.start() iup.MainLoop()",
     "--threads 4 --timeout 60 --out p.png", 0, "", "", true},
    {"NonFiniteEverywhere", R"lua(
local inf, nan = math.huge, 0 / 0
local camera = ifs.camera{type = {"image", oversampling = nan}, size = {nan, inf}, fov = nan,
                          location = {inf, nan, 0}, look_at = {nan, 0, 0}, sky = {0, 0, inf}}
camera:set_quality(nan)
camera:set_quality(inf)
local t = tetra(A.affine{nan, inf, -inf, 0, 1, 0, 0, 0, 1, nan, 0, 0})
ifs.worker.set_ifs{camera, t}
ifs.worker.set_ifs(camera)
ifs.worker.start()
iup.MainLoop()
)lua",
     "--threads 2 --timeout 1", 3, "time-out"},
    {"QualityFlagWinsOverTheScene", "render(cam(), tetra(), 100000)",
     "--threads 2 --quality 0.02 --timeout 60 --out p.png", 0, "", "", true},
    {"VectorTooWide",
     "local s = ifs{} ifs.eq(s, ifs{{ifs.resize(200), s}, {ifs.resize(100), s}, ','})"
     " render(cam(), s)",
     "--timeout 60", 1, "the scene does not compile: a node's vector needs more than 255"},
    {"PictureTooLarge",
     "local c = cam() ifs.update(c, {type = {'image', oversampling = 4}, size = {32768, 32768}})"
     " render(c, tetra())",
     "--timeout 60 --out p.png", 1, "image camera of 32768 x 32768 pixels at oversampling 4 needs"},
    // Buffers over the memory budget are refused before they are allocated:
    // the run ends at once with the camera or light, the size and the budget.
    {"ImageOverTheBudget",
     "local c = cam() ifs.update(c, {type = {'image', oversampling = 2}, size = {16384, 16384}})"
     " render(c, tetra())",
     "--memory-budget 64 --timeout 60 --out p.png", 1,
     "image camera of 16384 x 16384 pixels at oversampling 2 needs 17408 MB, over the memory budget of 64 MB"},
    {"SettingsImageOverTheBudget",
     "ifs.system.update_settings{resolution = {image = {8192, 8192}}}"
     " local c = ifs.camera{type = {'image', oversampling = 4}} render(c, tetra())",
     "--memory-budget 64 --timeout 60 --out p.png", 1,
     "image camera of 8192 x 8192 pixels at oversampling 4 needs"},
    {"EnvironmentOverTheBudget", "render(ifs.camera{type = {'env'}, size = {32768}}, tetra())",
     "--memory-budget 64 --timeout 60 --out p.png", 1,
     "environment camera of 32768 pixels a face at oversampling 1 needs"},
    {"OversampledEnvironmentOverTheBudget",
     "render(ifs.camera{type = {'env', oversampling = 4}, size = {8192}}, tetra())",
     "--memory-budget 64 --timeout 60 --out p.png", 1,
     "environment camera of 8192 pixels a face at oversampling 4 needs"},
    // The grid's tables at once; its bricks as splats make them.
    {"VolumeGridOverTheBudget", "render(ifs.camera{type = {'volume'}, size = {32768}}, tetra())",
     "--memory-budget 64 --timeout 60 --out p.obj", 1, "volume camera of size 32768 needs"},
    {"VolumeBricksOverTheBudget", "render(ifs.camera{type = {'volume'}, size = {2048}}, tetra(), 1000)",
     "--memory-budget 4 --timeout 60 --out p.obj", 1,
     "volume camera of size 2048 needs 5 MB, over the memory budget of 4 MB"},
    {"ShadowCubeOverTheBudget",
     "ifs.system.update_settings{resolution = {shadows = 8192}}"
     " local lamp = ifs.light{location = {2.5, -1.5, 4}, shadows = 1}"
     " local c = cam() ifs.worker.set_ifs{c, lamp, tetra()} ifs.worker.set_ifs(c) c:set_quality(0.02)"
     " ifs.worker.start() iup.MainLoop()",
     "--memory-budget 64 --timeout 60 --out p.png", 1,
     "light with shadows of 8192 pixels a face needs 3072 MB, over the memory budget of 64 MB"},
    {"NoiseDimensionPastThirtyTwoBits", "ifs.noise.perlin(2^32 + 2)", "", 1, "Invalid argument"},
    {"NoiseDimensionNaN", "ifs.noise.simplex(0/0)", "", 1, "Invalid argument"},
    {"WorleyMetricNaN", "ifs.noise.worley(0/0)", "", 1, "Invalid argument"},
    {"WorleyMetricInfinite", "ifs.noise.worley(math.huge)", "", 1, "Invalid argument"},
    {"WorleyMetricHuge", "ifs.noise.worley(2^40)", "", 1, "Invalid argument"},
    {"WorleyMetricNegativeHuge", "ifs.noise.worley(-2^40)", "", 1, "Invalid argument"},
};

void PrintTo(const HostileScene& c, std::ostream* os) { *os << c.name; }

class HostileScenes : public ::testing::TestWithParam<HostileScene> {};

TEST_P(HostileScenes, EndAsExpected) {
  const HostileScene& c = GetParam();
#ifdef __SANITIZE_THREAD__
  // Rows that check an abandonment or the stack, not a race: the thread
  // sanitizer reports the workers an abandoned run leaves unjoined, and
  // building hundreds of thousands of nested tables under it takes minutes.
  for (const char* name : {"MapThatNeverReturns", "DeepComposition", "DeepCompositionRendered",
                           "DeepUnionRendered"})
    if (std::string(c.name) == name) GTEST_SKIP();
#endif
  TempDir dir;
  std::ofstream(dir.path() + "scene.olm") << kPrelude << c.scene << "\n";
  const Result r = run_batch_args(dir.path(), std::string(c.args) + " scene.olm");
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
  const bool written = std::filesystem::exists(dir.path() + "p.png");
  EXPECT_EQ(written, c.picture);
  if (c.picture && written) {
    const Picture p = load_picture(dir.path() + "p.png");
    size_t covered = 0;
    for (const auto& px : p.px) covered += px[3] == 255;
    EXPECT_GT(covered, 0u) << "an empty picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, HostileScenes, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<HostileScene>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace olm::testing
