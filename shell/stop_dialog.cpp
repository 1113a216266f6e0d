// The "Stopping..." dialog: repeats the stop request every tick and shows
// itself only after its first second; it cannot be closed before the run ends.
#include "shell/stop_dialog.h"

#include <algorithm>

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "render/control/design_context.h"

namespace olm::shell {
namespace {

// Room a title bar takes beside its title: the window's icon and buttons.
constexpr int kTitleBarButtons = 160;

}  // namespace

StopDialog::StopDialog(QWidget* parent, DesignContext& dc)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dc_(dc) {
  setWindowTitle("Stopping...");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel("Waiting for the scene to stop.", this);
  text->setObjectName("stop_text");
  layout->addWidget(text);
  auto* button = new QPushButton("Stop Now", this);
  button->setObjectName("stop_now");
  button->setDefault(true);
  layout->addWidget(button);
  connect(button, &QPushButton::clicked, this, [this] { stop_now(); });
  // Wide enough for the title in a title bar beside its buttons.
  setMinimumWidth(std::max(layout->sizeHint().width(),
                           fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarButtons));
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
}

void StopDialog::tick() {
  if (++ticks_ == 10) {
    timer_->stop();
    may_show_ = true;
    show();
  }
  // A script in a message loop of its own ends it only on a quit.
  dc_.request_stop();
}

void StopDialog::stop_now() {
  dc_.request_stop();
  dc_.install_interrupt_hook();
}

void StopDialog::wait() {
  if (done_) return;
  timer_->start();
  QEventLoop loop;
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  loop.exec();
}

void StopDialog::finish() {
  timer_->stop();
  may_show_ = false;
  done_ = true;
  hide();
  emit finished(1);
}

void StopDialog::keyPressEvent(QKeyEvent* event) {
  // Escape must not end it: only the run's end does.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void StopDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace olm::shell
