// One QApplication for every test of the binary, on the offscreen platform
// unless OLM_TEST_QPA names another.
#ifndef OLM_TESTS_SHELL_QT_APP_H
#define OLM_TESTS_SHELL_QT_APP_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "shell/application.h"
#include "shell/prompts.h"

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
inline bool until(const std::function<bool()>& done) {
  const int64_t start = platform::monotonic_ms();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (platform::monotonic_ms() - start > 60000) return false;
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

// A start-up script that runs the editor's text and opens documents by
// reading them.
inline constexpr char kRunTheSource[] =
    "function ifs.system.run()\n"
    "  local chunk, err = loadstring(ifs.get_src())\n"
    "  if not chunk then error(err, 0) end\n"
    "  return chunk()\n"
    "end\n"
    "function ifs.system.import_file(path)\n"
    "  local f = assert(io.open(path, 'rb'))\n"
    "  local text = f:read('*a')\n"
    "  f:close()\n"
    "  return text, false\n"
    "end\n"
    "ifs.system.update_settings{check_for_updates = 0}\n";

// Answers every question no and notes the errors shown.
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

// Keeps the settings in the folder (the update check of the start-up going
// to a closed port, not out) and makes the application of app_folder.
inline std::unique_ptr<Application> make_app(Prompts& prompts, const std::string& settings_folder,
                                             const QString& app_folder) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(settings_folder + "settings"));
  QSettings().setValue("Test/UpdateSource", "http://127.0.0.1:1/version.txt");
  return std::make_unique<Application>(prompts, app_folder);
}

}  // namespace olm::shell

#endif
