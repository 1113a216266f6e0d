// The console stream's way into the console pane. Every thread writes; the
// text waits in a locked buffer that one queued call drains on the window's
// thread, so no writer ever waits for the window while holding a lock.
#ifndef OLM_SHELL_CONSOLE_BUFFER_H
#define OLM_SHELL_CONSOLE_BUFFER_H

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace olm::shell {

class ConsoleBuffer {
 public:
  // target: the object whose thread drains; show: appends text there.
  ConsoleBuffer(QObject* target, std::function<void(const std::string&)> show);
  void write(std::string_view text);
  // On the target's thread: hands the pending text over at once.
  void drain();

 private:
  QPointer<QObject> target_;
  std::function<void(const std::string&)> show_;
  std::mutex mutex_;
  std::string pending_;    // under mutex_
  bool scheduled_ = false; // under mutex_: a drain is queued
};

}  // namespace olm::shell

#endif
