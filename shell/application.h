// The application object: start-up, the command line and shut-down.
#ifndef OLM_SHELL_APPLICATION_H
#define OLM_SHELL_APPLICATION_H

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/message_queue.h"

namespace olm::shell {

class MainFrame;
class Prompts;

// What the command line asks for.
struct CommandLine {
  bool no_scene = false;  // "-n" (exactly) anywhere: open nothing
  QString scene;          // the first argument: a scene file to open
};
CommandLine parse_command_line(const QStringList& arguments);

// Starts a second process of this program with "-n"; a failure is silent.
void start_new_instance();

class Application {
 public:
  // app_folder empty: the executable's folder.
  explicit Application(Prompts& prompts, QString app_folder = QString());
  ~Application();
  // Starts the host and the frame; false with the reason when the program
  // cannot start.
  bool start(const CommandLine& command_line, QString& error);
  MainFrame* frame() const { return frame_.get(); }
  // Stops a run, detaches the window from the host and closes the host.
  void shut_down();

 private:
  Prompts& prompts_;
  QString app_folder_;
  platform::MessageQueue queue_;
  std::unique_ptr<MainFrame> frame_;
  bool host_up_ = false;
};

}  // namespace olm::shell

#endif
