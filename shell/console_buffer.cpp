// The console buffer: any thread appends under the lock; at most one queued
// drain is pending at a time, and it shows the text on the window's thread.
#include "shell/console_buffer.h"

#include <QMetaObject>

namespace olm::shell {

ConsoleBuffer::ConsoleBuffer(QObject* target, std::function<void(const std::string&)> show)
    : target_(target), show_(std::move(show)) {}

void ConsoleBuffer::write(std::string_view text) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.append(text);
    post = !scheduled_;
    scheduled_ = true;
  }
  if (post && target_)
    QMetaObject::invokeMethod(target_.data(), [this] { drain(); }, Qt::QueuedConnection);
}

void ConsoleBuffer::drain() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text.swap(pending_);
    scheduled_ = false;
  }
  if (!text.empty()) show_(text);
}

}  // namespace olm::shell
