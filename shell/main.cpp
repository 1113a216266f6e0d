// orbiloom: the window.
//
//   orbiloom [-n] [SCENE.olm]
//
// Opens the scene, or else the most recent file, or else a new scene; "-n"
// (a second instance is started with it) opens nothing.
#include <QApplication>
#include <cstdio>

#include "shell/application.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Orbiloom Lab");
  QCoreApplication::setApplicationName("Orbiloom");
  olm::shell::QtPrompts prompts;
  olm::shell::Application application(prompts);
  QString error;
  if (!application.start(olm::shell::parse_command_line(app.arguments()), error)) {
    std::fprintf(stderr, "orbiloom: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  const int status = app.exec();
  application.shut_down();
  return status;
}
