// What orbiloom-batch says and how it ends: never "done" when nothing was
// written, checks before the render, runs that can never finish, the option
// forms, Ctrl-C, the progress, and the README's copy of --help.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/batch_runner.h"
#include "tests/support/scene_texts.h"

namespace olm::testing {
namespace {

// The tetrahedron `t`, and marked(maker) the same with a map of the maker's
// first on every corner; a small camera of a given type and mode (volumes
// are small: their clean-up is slow in the sanitizer builds); render(), which
// may leave out the message loop; and too_wide(), a scene that does not
// compile.
std::string prelude() {
  return std::string(kTetrahedronLua) + R"lua(
local function cam(kind, mode)
  return ifs.camera{type = {kind or "image", oversampling = 1},
                    size = kind == "volume" and {16} or {64, 48},
                    mode = mode or "grayscale", location = {2.2, -3.4, 1.6},
                    look_at = {0, 0, -0.1}, sky = {0, 0, 1}, fov = 40}
end
local function marked(extra)
  local s = ifs{}
  local parts = {}
  for i, c in ipairs{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}} do
    parts[i] = {extra(), A.translate{c[1] / 2, c[2] / 2, c[3] / 2}, A.scale{0.5}, s}
  end
  parts[#parts + 1] = "+"
  ifs.eq(s, ifs(parts))
  return s
end
local function render(camera, scene, quality, no_loop)
  ifs.worker.set_ifs{camera, scene}
  ifs.worker.set_ifs(camera)
  camera:set_quality(quality or 0.02)
  ifs.worker.start()
  if not no_loop then iup.MainLoop() end
end
-- A scene that does not compile: its vector grows past 255 components.
local function too_wide()
  local s = ifs{}
  ifs.eq(s, ifs{{ifs.resize(200), s}, {ifs.resize(100), s}, ','})
  return s
end
)lua";
}

struct Case {
  const char* name;
  const char* scene;  // after the prelude, in scene.olm
  const char* args;   // before the scene file
  int status;
  const char* err_has;
  const char* written = "";  // the file that must exist afterwards ("" none)
  const char* out_has = "";
};

// Every row has a --timeout, so that a run that would wait for ever fails
// its row instead of hanging the test.
const Case kCases[] = {
    // Never "done" when nothing was done.
    {"OutWithoutCamera", "print('hi\\n')", "--timeout 30 --out p.png", 1,
     "orbiloom-batch: the scene has no active camera\n"},
    {"EndsBeforeItsCameraFinished", "render(cam(), t, 1000, true)", "--timeout 30 --out p.png", 1,
     "orbiloom-batch: the scene ended before its camera finished\n"},
    {"NoOutSaysTheOutputWasNotSaved", "render(cam(), t)", "--timeout 30 --threads 1", 0,
     "orbiloom-batch: the finished output (64×48, 20000 points, "},
    {"WroteSaysWhat", "render(cam(), t)", "--timeout 30 --threads 1 --out p.png", 0,
     "orbiloom-batch: wrote p.png (64×48, 20000 points, ", "p.png"},
    {"WroteAMesh", "render(cam('volume'), t)", "--timeout 30 --out m.OBJ", 0,
     "orbiloom-batch: wrote m.OBJ (", "m.OBJ"},
    // Checks before the render.
    {"OutFolderMissing", "render(cam(), t)", "--timeout 30 --out nowhere/p.png", 1,
     "orbiloom-batch: cannot write nowhere/p.png: No such file or directory\n"},
    {"OutFolderIsAFile", "render(cam(), t)", "--timeout 30 --out scene.olm/p.png", 1,
     "orbiloom-batch: cannot write scene.olm/p.png: Not a directory\n"},
    {"OutExtensionUnknown", "render(cam(), t)", "--timeout 30 --out p.jpg", 2,
     "--out p.jpg: the output is a PNG picture (.png) or an OBJ mesh (.obj)"},
    {"PngNameForAVolume", "render(cam('volume'), t, 1000)", "--timeout 30 --out m.png", 1,
     "--out m.png: the active camera makes an OBJ mesh: name a .obj file"},
    {"ObjNameForAnImage", "render(cam(), t, 1000)", "--timeout 30 --out p.obj", 1,
     "--out p.obj: the active camera makes a PNG picture: name a .png file"},
    // The kind is judged by the camera the scene settles on, however many
    // others were active on the way.
    {"SwitchesCamerasAndEndsOnAMatchingOne",
     "local cams = {cam(), cam('volume'), cam('env', 'color')}"
     " ifs.worker.set_ifs{cams[1], cams[2], cams[3], t} ifs.worker.set_ifs(cams[2]) ifs.worker.start()"
     " for i = 1, 300 do ifs.worker.set_ifs(cams[i % 3 + 1])"
     " local s = os.clock() while os.clock() - s < 0.002 do end end"
     " cams[1]:set_quality(0.02) ifs.worker.set_ifs(cams[1]) iup.MainLoop()",
     "--timeout 60 --out p.png", 0, "wrote p.png", "p.png"},
    // Runs that could never finish end at once with the reason.
    {"EnvironmentInModeFull", "render(cam('env', 'full'), t)", "--timeout 30 --out e.png", 1,
     "image is not updated in mode \"full\""},
    {"VolumeOfZeroExtent",
     "local s = ifs{} ifs.eq(s, ifs{{A.scale{0}, s}, {A.scale{0}, s}, '+'}) render(cam('volume'), s)",
     "--timeout 30 --out m.obj", 1, "nothing is ever splatted"},
    {"VolumeOverTracedBranches", "render(cam('volume'), marked(ifs.trace))",
     "--timeout 30 --out m.obj", 1, "the volume camera recorded no point"},
    {"WaitsWithoutWorkers", "local c = cam() ifs.worker.set_ifs{c, t} ifs.worker.set_ifs(c) iup.MainLoop()",
     "--timeout 30", 1, "no workers run"},
    // A scene that does not compile is the last word only once the script
    // waits or ends with it.
    {"BadSceneThenAGoodOne",
     "local c = cam() ifs.worker.set_ifs{c, too_wide()} ifs.worker.set_ifs(c) ifs.worker.start()"
     " local s = os.clock() while os.clock() - s < 0.3 do end render(c, t)",
     "--timeout 30 --out p.png", 0, "wrote p.png", "p.png"},
    {"StormEndsOnAGoodScene",
     "local c = cam() local bad = too_wide() ifs.worker.set_ifs{c, t} ifs.worker.set_ifs(c)"
     " ifs.worker.start()"
     " for i = 1, 100 do ifs.worker.set_ifs{c, i % 2 == 0 and bad or t} end render(c, t)",
     "--timeout 120 --out p.png", 0, "wrote p.png", "p.png"},
    {"BadSceneWhenTheScriptEnds",
     "local c = cam() ifs.worker.set_ifs{c, too_wide()} ifs.worker.set_ifs(c) ifs.worker.start()"
     " local s = os.clock() while os.clock() - s < 0.3 do end",
     "--timeout 30", 1, "the scene does not compile: a node's vector needs more than 255"},
    // A transform that widens the vector at every pass of a recursion: the
    // error says where and what cures it.
    {"ATransformInARecursionNamesTheCure",
     "render(cam(), marked(function() return ifs.xd[79]{12, 3, 0} end))", "--timeout 30", 1,
     "needs more than 255 components: a recursive union of 4 branches passes on a longer vector "
     "at every pass (each numbered transform, ifs.xd, adds components to the vector it passes "
     "on); put ifs.resize(n) in the recursion"},
    // The picture so far is written at the time-out.
    {"TimeOutWritesThePictureSoFar", "render(cam(), t, 1000)", "--timeout 2 --out p.png", 3,
     "points so far, ", "p.png"},
    // Option forms.
    {"ValuesAfterAnEqualsSign", "render(cam(), t)", "--timeout=30 --threads=2 --out=p.png", 0,
     "wrote p.png", "p.png"},
    {"ShortOut", "render(cam(), t)", "--timeout 30 -o p.png", 0, "wrote p.png", "p.png"},
    {"SwitchWithAValue", "", "--progress=1", 2, "--progress takes no value"},
    {"Version", "", "--version", 0, "", "", "orbiloom-batch 1."},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Runner : public ::testing::TestWithParam<Case> {};

TEST_P(Runner, EndsAsExpected) {
  const Case& c = GetParam();
  TempDir dir;
  std::ofstream(dir.path() + "scene.olm") << prelude() << c.scene << "\n";
  const Result r = run_batch_args(dir.path(), std::string(c.args) + " scene.olm");
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
  if (*c.written) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() + c.written)) << r.err;
  }
  for (const char* f : {"p.png", "p.jpg", "p.obj", "m.obj", "m.png", "e.png"}) {
    if (std::string(f) != c.written) {
      EXPECT_FALSE(std::filesystem::exists(dir.path() + f)) << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, Runner, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(RunnerFiles, SceneNameStartingWithADash) {
  TempDir dir;
  dir.write("-scene.olm", "print('ran\\n')\n");
  const Result r = run_batch_args(dir.path(), "-- -scene.olm");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ran\n");
}

TEST(RunnerFiles, AppFolderWithoutTheStartUpScript) {
  TempDir dir;
  dir.write("scene.olm", "print('ran\\n')\n");
  const Result r = run_batch_args(dir.path(), "--app " + dir.path() + "none scene.olm");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orbiloom-batch: cannot open " + dir.path() +
                       "none/orbiloom.lua: No such file or directory\n");
}

// The progress reports the active camera's points, and a last line.
TEST(RunnerFiles, ProgressEndsWithTheCamerasPoints) {
  TempDir dir;
  dir.write("scene.olm", prelude() + "render(cam(), t)\n");
  const Result r = run_batch_args(dir.path(), "--timeout 30 --threads 1 --progress scene.olm");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\nFinished: 20000 points, 0:"), std::string::npos) << r.err;
}

// A Lua map that raises on every point: each call's point is dropped, the
// first error is told once on standard error, and it is the time-out's
// reason, with a file to write or without.
TEST(RunnerNotices, AFailingLuaMapIsToldOnceAndIsWhyNoPointCame) {
  const std::string told = "orbiloom-batch: a Lua map failed: scene.olm:";
  for (const auto& [args, reason] :
       {std::pair{"--timeout 1 --out p.png", "nothing written: no point came in time: a Lua map failed: scene.olm:"},
        {"--timeout 1", "time-out after 1 s: no point came: a Lua map failed: scene.olm:"}}) {
    SCOPED_TRACE(args);
    TempDir dir;
    dir.write("scene.olm", prelude() +
                               "local typo = ifs.luafunc(function(x, y, z) return sqr(x), y, z end, 3, 3)\n"
                               "render(cam(), marked(typo))\n");
    const Result r = run_batch_args(dir.path(), std::string(args) + " scene.olm");
    EXPECT_EQ(r.status, 3) << r.err;
    const size_t first = r.err.find(told);
    ASSERT_NE(first, std::string::npos) << r.err;
    const std::string line = r.err.substr(first, r.err.find('\n', first) - first);
    EXPECT_TRUE(line.ends_with(": attempt to call global 'sqr' (a nil value)")) << line;
    EXPECT_EQ(r.err.find(told, first + 1), std::string::npos) << "told more than once:\n" << r.err;
    const size_t why = r.err.find(reason);
    ASSERT_NE(why, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("attempt to call global 'sqr'", why), std::string::npos) << r.err;
  }
}

// Signals, sent once the scene has printed "ready": the run stops as at a
// time-out, says so, writes the picture so far and exits 128 + the signal.
// A second signal ends the run at once.
Result run_and_signal(const std::string& dir, const std::string& signals) {
  const std::string bin = std::string(std::getenv("OLM_BIN_DIR")) + "/orbiloom-batch";
  // The shell starts background jobs with Ctrl-C ignored: env gives the
  // runner the default handling a foreground job has. The time-out makes a
  // runner that ignores the signal fail the test instead of hanging it.
  const std::string cmd = "cd " + dir + " && (env --default-signal=INT,TERM " + bin +
                          " --timeout 60 --out p.png scene.olm >out 2>err & pid=$!;"
                          " for i in $(seq 600); do grep -q ready out && break; sleep 0.05; done;" +
                          signals + " wait $pid; echo $? >status)";
  Result r;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  r.status = std::atoi(slurp(dir + "status").c_str());
  r.out = slurp(dir + "out");
  r.err = slurp(dir + "err");
  return r;
}

TEST(RunnerSignals, InterruptWritesThePictureSoFar) {
  for (const auto& [signal, status] : {std::pair{"INT", 130}, {"TERM", 143}}) {
    TempDir dir;
    // Ready once points arrive: the scene is loaded and its camera counts.
    dir.write("scene.olm", prelude() +
                               "local c = cam() render(c, t, 1000, true)"
                               " repeat until c:get_bounding_sphere()"
                               " print('ready\\n') iup.MainLoop()\n");
    const Result r = run_and_signal(dir.path(), std::string("kill -") + signal + " $pid;");
    EXPECT_EQ(r.status, status) << signal << r.err;
    EXPECT_NE(r.err.find("orbiloom-batch: interrupted"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("orbiloom-batch: wrote p.png (64×48, "), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "p.png"));
  }
}

TEST(RunnerSignals, SecondInterruptEndsAtOnce) {
  TempDir dir;
  // Its map never returns: the first interrupt can neither finish nor stop it.
  dir.write("scene.olm", prelude() +
                             "print('ready\\n')"
                             " render(cam(), marked(ifs.luafunc(function() while true do end end,"
                             " 3, 3)))\n");
  const Result r = run_and_signal(
      dir.path(),
      "kill -INT $pid; for i in $(seq 600); do grep -q interrupted err && break; sleep 0.05; done;"
      " kill -INT $pid;");
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("orbiloom-batch: interrupted again: ending now"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "p.png"));
}

// The README's runner section holds --help as it stands.
TEST(RunnerFiles, ReadmeHoldsTheHelpText) {
  const std::string readme = slurp(std::string(std::getenv("OLM_SOURCE_DIR")) + "/README.md");
  const std::string begin = "<!-- orbiloom-batch --help -->\n```\n";
  const size_t from = readme.find(begin);
  ASSERT_NE(from, std::string::npos) << "README.md has no " << begin;
  const size_t to = readme.find("```\n", from + begin.size());
  ASSERT_NE(to, std::string::npos);
  TempDir dir;
  const Result r = run_batch_args(dir.path(), "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), r.out)
      << "copy `orbiloom-batch --help` into README.md";
}

}  // namespace
}  // namespace olm::testing
