/*
 * Runs small Lua scripts through the host and checks what C++ and later scripts see afterwards. A
 * TestHost takes the start-up script; further scripts go through run, where an empty string means
 * success, and results come back through eval or the host's fields. The free functions
 * call_lua_hook and call_import_file take no host argument and act on the current one, so a host
 * has to be alive when they are called.
 */
#include "host/lua/lua_main.h"

#include <gtest/gtest.h>

#include <string>

#include "host/lua/console.h"
#include "lauxlib.h"
#include "lua.h"
#include "tests/support/test_host.h"

namespace olm {
namespace {

using testing::TestHost;

// The global ifs_import_result is looked up when the hook runs, so a test can redefine it between
// calls and keep the same host.
const char kHooks[] =
    "function ifs.system.import_file(path) return ifs_import_result(path) end\n";

// The value of a Lua expression as text ("nil" when nil).
std::string eval(TestHost& h, const std::string& expr) { return h.eval(expr); }

TEST(LuaMain, StartupResultDecidesWorkspaceReset) {
  const struct {
    const char* script;
    // The last value returned decides, by Lua's idea of truth: 0 counts as true, "return 1, false"
    // gives false, and no value at all gives false.
    bool reset;
  } cases[] = {{"", false},          {"return nil", false}, {"return false", false},
               {"return true", true}, {"return 0", true},    {"return 1, false", false},
               {"return false, 'x'", true}};
  for (const auto& c : cases) {
    TestHost h(c.script);
    EXPECT_TRUE(h.started) << c.script << ": " << h.startup_error;
    EXPECT_EQ(h.host->reset_workspace, c.reset) << c.script;
  }
}

TEST(LuaMain, StartupErrorsFail) {
  const struct {
    const char* script;
    // The last case raises a number instead of a string; it still has to arrive as text.
    const char* text;
  } cases[] = {{"error('bad start')", "bad start"},
               {"x = = 1", "unexpected symbol"},
               {"error(42)", "42"}};
  for (const auto& c : cases) {
    TestHost h(c.script);
    EXPECT_FALSE(h.started) << c.script;
    EXPECT_NE(h.startup_error.find(c.text), std::string::npos) << h.startup_error;
  }
  // Unlike an empty script, which starts normally, a script that cannot be opened has to fail with
  // a message.
  LuaMain missing(std::make_unique<testing::SourceOnlyControl>());
  missing.set_app_folder("/nonexistent-folder");
  std::string error;
  EXPECT_FALSE(missing.startup(error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(LuaMain, FoldersEndWithSlash) {
  TestHost h("");
  EXPECT_EQ(eval(h, "ifs.system.app_folder:sub(-1)"), "/");
  EXPECT_EQ(eval(h, "ifs.system.user_folder:sub(-1)"), "/");
  EXPECT_EQ(eval(h, "ifs.system.app_folder"), h.dir.path());
}

TEST(LuaMain, RestoreGlobalsRemovesWhatARunAdded) {
  TestHost h(
      "kept = 1\n"
      "_G[true] = 'bool key'\n"
      "_G[3] = 'number key'\n"
      "package.loaded.startup_pkg = {}\n");
  ASSERT_TRUE(h.started) << h.startup_error;
  // The loop adds the keys 1.5 to 100.5, so the clean-up has many entries to remove from one
  // table; 1.5 is checked below as a sample.
  ASSERT_EQ(h.run("scene_global = 1\n"
                  "kept = 2\n"
                  "package.loaded.run_pkg = {}\n"
                  "for i = 1, 100 do _G[i + 0.5] = i end\n"),
            "");
  h.host->restore_globals();
  const struct {
    const char* expr;
    const char* value;
  } cases[] = {
      {"scene_global", "nil"},                  // added by the run
      {"kept", "2"},                            // start-up global keeps its new value
      {"_G[true]", "nil"},                      // keys of other types always go
      {"_G[3]", "number key"},                  // number key remembered as "3"
      {"package.loaded.run_pkg", "nil"},
      {"type(package.loaded.startup_pkg)", "table"},
      {"_G[1.5]", "nil"},
      {"type(print)", "function"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(h, c.expr), c.value) << c.expr;
}

TEST(LuaMain, ImportFileResults) {
  TestHost h(kHooks);
  ASSERT_TRUE(h.started) << h.startup_error;
  const struct {
    const char* result;  // body of ifs_import_result
    bool ok;
    const char* text;
    bool run;
  } cases[] = {
      {"return 'txt', true", true, "txt", true},
      {"return 'txt'", true, "txt", false},
      {"return 12", true, "12", false},
      {"return path, 1", true, "/some/path.olm", true},
      {"return {}", false, "", false},
      {"return nil", false, "", false},
      {"error('no such file')", false, "no such file", false},
  };
  for (const auto& c : cases) {
    // A string or number is accepted as the text, and a second value that is true in Lua, such as
    // 1, sets run. A table, nil or an error makes the import fail.
    ASSERT_EQ(h.run(std::string("function ifs_import_result(path) ") + c.result + " end"), "");
    std::string text;
    bool run = false;
    EXPECT_EQ(call_import_file("/some/path.olm", &text, &run), c.ok) << c.result;
    if (c.ok) {
      EXPECT_EQ(text, c.text) << c.result;
      EXPECT_EQ(run, c.run) << c.result;
    } else if (*c.text) {
      // On failure the same string carries the error message; an empty c.text means the case does
      // not check it.
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
  }
  ASSERT_EQ(h.run("ifs.system.import_file = nil"), "");
  std::string text;
  bool run;
  EXPECT_FALSE(call_import_file("/x", &text, &run));
}

TEST(LuaMain, HooksSurviveScriptsBreakingTheirTables) {
  TestHost h("function ifs.system.run() ran = (ran or 0) + 1 end");
  ASSERT_TRUE(h.started) << h.startup_error;
  std::string error;
  EXPECT_TRUE(call_lua_hook("run", &error, "system"));
  EXPECT_EQ(eval(h, "ran"), "1");
  EXPECT_TRUE(call_lua_hook("UpdateImage", &error));  // missing hook: skipped
  const struct {
    const char* breakage;
    bool hook_ok;
    // The script given to g defines no import_file, so the import fails in every case. A hook that
    // cannot be found, as after "ifs = nil", counts as success; in the last case the lookup itself
    // raises an error, which has to be caught and reported as a failure.
    bool import_ok;
  } cases[] = {
      {"debug = nil", true, false},
      {"ifs.system = 1", true, false},
      {"ifs = nil", true, false},
      {"ifs = setmetatable({}, {__index = function() error('trap') end})", false, false},
  };
  for (const auto& c : cases) {
    // The damage stays in the Lua state, so each case needs a new host.
    TestHost g("function ifs.system.run() end");
    ASSERT_EQ(g.run(c.breakage), "");
    std::string err;
    EXPECT_EQ(call_lua_hook("run", &err, "system"), c.hook_ok) << c.breakage << err;
    std::string text;
    bool run;
    EXPECT_EQ(call_import_file("/x", &text, &run), c.import_ok) << c.breakage;
  }
}

TEST(LuaMain, HookErrorGoesToTextOrConsole) {
  TestHost h("function ifs.UpdateImage() error('draw failed') end");
  ASSERT_TRUE(h.started);
  std::string error;
  EXPECT_FALSE(call_lua_hook("UpdateImage", &error));
  EXPECT_NE(error.find("draw failed"), std::string::npos);
  EXPECT_NE(error.find("stack traceback"), std::string::npos);
  std::string console;
  set_console_sink([&](std::string_view s) { console.append(s); });
  // With no string to fill, the error goes to the console sink instead.
  EXPECT_FALSE(call_lua_hook("UpdateImage", nullptr));
  set_console_sink(nullptr);
  EXPECT_NE(console.find("draw failed"), std::string::npos);
}

TEST(LuaMain, GeneratorStartsFromDefaultSeed) {
  thread_context ctx(reinterpret_cast<lua_State*>(1));
  // This is the first output of std::mt19937 with its default seed, 5489. The seed field still
  // reads 0, so it does not tell what the generator started from.
  EXPECT_EQ((*ctx.generator)(), 3499211612u);
  EXPECT_EQ(ctx.seed, 0u);
  EXPECT_EQ(ctx.thread_ref, 0);
}

TEST(LuaMain, UpdateSettings) {
  const struct {
    const char* table;
    int app_settings::*field;
    // Accepted shadow sizes are cut down to a power of two: 1000 gives 512 and 200 gives 128,
    // while 100 is refused and leaves the default 512. Fractions are dropped, numeric strings are
    // read, and preview points count in thousands, so 20 gives 20000. NaN is refused like a value
    // out of range.
    int expected;
  } cases[] = {
      {"{resolution = {shadows = 1000}}", &app_settings::shadow_size, 512},
      {"{resolution = {shadows = 8192}}", &app_settings::shadow_size, 8192},
      {"{resolution = {shadows = 100}}", &app_settings::shadow_size, 512},
      {"{resolution = {shadows = 200}}", &app_settings::shadow_size, 128},
      {"{resolution = {image = {800, '600'}}}", &app_settings::image_width, 800},
      {"{resolution = {image = {800, '600'}}}", &app_settings::image_height, 600},
      {"{resolution = {image = {9000, 600}}}", &app_settings::image_width, 640},
      {"{resolution = {volume = 31}}", &app_settings::volume_size, 256},
      {"{resolution = {volume = 2048.9}}", &app_settings::volume_size, 2048},
      {"{points_in_preview = 5}", &app_settings::preview_points, 100000},
      {"{points_in_preview = 20}", &app_settings::preview_points, 20000},
      {"{number_of_threads = 65}", &app_settings::thread_count, 0},
      {"{number_of_threads = 8}", &app_settings::thread_count, 8},
      {"{number_of_threads = 0/0}", &app_settings::thread_count, 0},
  };
  for (const auto& c : cases) {
    TestHost h("");
    ASSERT_EQ(h.run(std::string("ifs.system.update_settings(") + c.table + ")"), "");
    EXPECT_EQ(h.host->settings.*c.field, c.expected) << c.table;
  }
  TestHost h("");
  // One host serves these three calls, so the setting carries over. The results fit a number cut
  // to its low byte and then read as yes or no: 256 gives 0, 257 gives 1.
  ASSERT_EQ(h.run("ifs.system.update_settings({check_for_updates = 256})"), "");
  EXPECT_EQ(h.host->settings.check_for_updates, 0);
  ASSERT_EQ(h.run("ifs.system.update_settings({check_for_updates = 257})"), "");
  EXPECT_EQ(h.host->settings.check_for_updates, 1);
  ASSERT_EQ(h.run("ifs.system.update_settings({check_for_updates = 2})"), "");
  EXPECT_EQ(h.host->settings.check_for_updates, 1);
  ASSERT_EQ(h.run("ifs.system.update_settings('no table')"), "");
}

TEST(LuaMain, VersionAndSource) {
  TestHost h("");
  EXPECT_EQ(eval(h, "table.concat(ifs.system.get_version(), '.')"), "1.3.0.0");
  ASSERT_EQ(h.run("ifs.set_src('print(1)')"), "");
  EXPECT_EQ(h.host->render().source(), "print(1)");
  ASSERT_EQ(h.run("ifs.set_src({})"), "");  // not a text: unchanged
  EXPECT_EQ(eval(h, "ifs.get_src()"), "print(1)");
  ASSERT_EQ(h.run("ifs.set_src(12)"), "");
  EXPECT_EQ(eval(h, "ifs.get_src()"), "12");
}

}  // namespace
}  // namespace olm
