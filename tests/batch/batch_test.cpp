// orbiloom-batch end to end: scenes in, console and exit status out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs orbiloom-batch with the arguments on a scene of the given text.
Result run_batch(const std::string& scene_text, const std::string& args = "") {
  const std::string bin = std::string(std::getenv("OLM_BIN_DIR")) + "/orbiloom-batch";
  char tmpl[] = "/tmp/olm-batch-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/scene.olm") << scene_text;
  const std::string cmd = bin + " " + args + " " + dir + "/scene.olm >" + dir + "/out 2>" + dir +
                          "/err";
  Result r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(dir + "/out");
  r.err = slurp(dir + "/err");
  std::filesystem::remove_all(dir);
  return r;
}

TEST(Batch, PrintsTheConsoleAndExitsZero) {
  const Result r = run_batch("print(\"hello \", 1.5, nil, true, \"\\n\")\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello 1.5nilboolean\n");
  EXPECT_EQ(r.err, "");
}

TEST(Batch, SceneErrorGoesToStderrWithTraceback) {
  const Result r = run_batch("local a = 1\nlocal b = 2\nerror(\"boom\")\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("[string \"local a = 1...\"]:3: boom", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("stack traceback"), std::string::npos);
}

TEST(Batch, SyntaxErrorNamesTheLine) {
  const Result r = run_batch("x = 1\nx = = 2\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("]:2:"), std::string::npos) << r.err;
}

TEST(Batch, TimeOutStopsASpinningScene) {
  const Result r = run_batch("while true do end\n", "--timeout 0.3");
  EXPECT_EQ(r.status, 3) << r.err;
}

TEST(Batch, BadUsage) {
  for (const char* args : {"--bogus", "--timeout", "--timeout -1"}) {
    const Result r = run_batch("", args);
    EXPECT_EQ(r.status, 2) << args;
  }
}

}  // namespace
