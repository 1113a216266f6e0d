// One QApplication for every test of the binary, on the offscreen platform.
#ifndef OLM_TESTS_SHELL_QT_APP_H
#define OLM_TESTS_SHELL_QT_APP_H

#include <QApplication>

namespace olm::shell {

inline QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "olm_shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* a = new QApplication(argc, argv);
    QCoreApplication::setOrganizationName("Orbiloom Lab");
    QCoreApplication::setApplicationName("Orbiloom");
    return a;
  }();
  return *app;
}

}  // namespace olm::shell

#endif
