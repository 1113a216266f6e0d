// A Lua host for tests: a start-up script written to a temporary application
// folder, and a render control that only keeps the source.
#ifndef OLM_TESTS_SUPPORT_TEST_HOST_H
#define OLM_TESTS_SUPPORT_TEST_HOST_H

#include <memory>
#include <string>

#include "host/lua/lua_main.h"
#include "host/scene/ifs_node.h"
#include "tests/support/temp_dir.h"

namespace olm::testing {

class SourceOnlyControl final : public RenderControl {
 public:
  void start_script_thread(lua_State*) override {}
  void exit_script_thread() override {}
  void register_lua(lua_State*) override {}
  void unload() override {}
  std::string source() const override { return source_; }
  void set_source(std::string text) override { source_ = std::move(text); }
  bool call_script(std::unique_ptr<platform::Job>, int) override { return false; }
  void node_changed(ifs& node) override { node.prepare(*settings_); }
  void use_settings(const app_settings& settings) override { settings_ = &settings; }

 private:
  std::string source_;
  const app_settings* settings_ = nullptr;
};

// Starts a host whose start-up script is the given text. startup_error holds
// the start-up error, if any.
struct TestHost {
  explicit TestHost(const std::string& startup_script);
  ~TestHost();
  lua_State* L() const { return host->state(); }
  // Runs a chunk on the host's state; returns its error text or "".
  std::string run(const std::string& code);
  // The values of a Lua expression list, each through tostring, joined by
  // spaces; or "error: " and the first line of the error.
  std::string eval(const std::string& expr);

  TempDir dir;
  std::unique_ptr<LuaMain> host;
  std::string startup_error;
  bool started = false;
};

}  // namespace olm::testing

#endif
