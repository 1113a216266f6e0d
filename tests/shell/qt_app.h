// One QApplication for every test of the binary, on the offscreen platform
// unless OLM_TEST_QPA names another.
#ifndef OLM_TESTS_SHELL_QT_APP_H
#define OLM_TESTS_SHELL_QT_APP_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/threads.h"
#include "shell/application.h"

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

}  // namespace olm::shell

#endif
