// One QApplication for every test of the binary, on the offscreen platform
// unless OLM_TEST_QPA names another.
#ifndef OLM_TESTS_SHELL_QT_APP_H
#define OLM_TESTS_SHELL_QT_APP_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "shell/application.h"
#include "shell/prompts.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {

inline QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "olm_shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // OLM_TEST_QPA picks another platform: the screenshot test also runs
    // on xcb under xvfb-run.
    const QByteArray platform = qgetenv("OLM_TEST_QPA");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    auto* a = new QApplication(argc, argv);
    QCoreApplication::setOrganizationName("Orbiloom Lab");
    QCoreApplication::setApplicationName("Orbiloom");
    return a;
  }();
  return *app;
}

// Serves the event loop until done holds; the cap only keeps a broken run
// from hanging the test (a minute: the sanitizer builds are slow).
inline bool until(const std::function<bool()>& done, int64_t cap_ms = 60000) {
  const int64_t start = platform::monotonic_ms();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (platform::monotonic_ms() - start > cap_ms) return false;
  }
  return true;
}

// Starts the window opening no scene, as "-n" does.
inline ::testing::AssertionResult start_without_scene(Application& app) {
  CommandLine none;
  none.no_scene = true;
  QString error;
  if (app.start(none, error)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << error.toStdString();
}

// A start-up script that runs each scene from ifs.get_src and opens
// documents by reading them.
inline constexpr char kReadingStartup[] =
    "function ifs.system.run() return assert(loadstring(ifs.get_src()))() end\n"
    "function ifs.system.import_file(path)\n"
    "  local f = assert(io.open(path, 'rb'))\n"
    "  local text = f:read('*a')\n"
    "  f:close()\n"
    "  return text, false\n"
    "end\n"
    "ifs.system.update_settings{check_for_updates = 0}\n";

// The settings of this process live in the folder; the update check goes to
// a closed port, not out.
inline void keep_settings_in(const testing::TempDir& dir) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(dir.path() + "settings"));
  QSettings().setValue("Test/UpdateSource", "http://127.0.0.1:1/version.txt");
}

// The window on the start-up script, started with "-n" in the folder, which
// is its application folder and holds its settings; null when it failed.
inline std::unique_ptr<Application> start_window(const testing::TempDir& dir, Prompts& prompts,
                                                 const std::string& startup) {
  dir.write("orbiloom.lua", startup);
  keep_settings_in(dir);
  auto app = std::make_unique<Application>(prompts, QString::fromStdString(dir.path()));
  if (!start_without_scene(*app)) return nullptr;
  return app;
}

// The window of the application folder the build made (OLM_BIN_DIR: the
// real start-up script) on one of its example scenes, with its settings in
// the folder; null when it failed.
inline std::unique_ptr<Application> start_on_example(const testing::TempDir& dir, Prompts& prompts,
                                                     const std::string& scene) {
  const char* bin = std::getenv("OLM_BIN_DIR");
  if (!bin) return nullptr;
  const QString app_folder = QString::fromUtf8(bin) + "/";
  keep_settings_in(dir);
  auto app = std::make_unique<Application>(prompts, app_folder);
  CommandLine line;
  line.scene = app_folder + "scenes/" + QString::fromStdString(scene);
  QString error;
  if (!app->start(line, error)) return nullptr;
  return app;
}

// Answers no to every question and notes the error messages.
class SilentPrompts final : public Prompts {
 public:
  bool confirm(QWidget*, const QString&, const QString&) override { return false; }
  void open_url(const QUrl&) override {}
  void error(QWidget*, const QString& title, const QString& text) override {
    errors.push_back((title + ": " + text).toStdString());
  }
  Answer ask(QWidget*, const QString&, const QString&) override { return Answer::no; }
  QString save_file(QWidget*, const QString&, const QString&, const QString&) override {
    return QString();
  }
  bool browse(QWidget*, const QString&, const QString&, const QString&, const Selected&) override {
    return false;
  }
  std::vector<std::string> errors;
};

}  // namespace olm::shell

#endif
