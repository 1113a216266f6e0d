// A run on the window's side. Run copies the editor's text into the render
// control and wakes the script thread; a 100 ms timer shows the active
// camera's phase and progress on every tick and the rate text on every
// tenth; Stop waits in the stop dialog; the end of the run gives the source
// back, shows its error and unloads the scene.
#include "shell/run_controller.h"

#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include "host/lua/lua_main.h"
#include "host/text/text.h"
#include "render/camera/camera_counters.h"
#include "render/control/design_context.h"
#include "shell/document.h"
#include "shell/stop_dialog.h"

namespace olm::shell {

RunController::RunController(DesignContext& dc, LuaMain& host, Window& window, QStatusBar* status,
                             QObject* parent)
    : QObject(parent), dc_(dc), host_(host), window_(window) {
  rate_pane_ = new QLabel(status);
  phase_pane_ = new QLabel(status);
  progress_ = new QProgressBar(status);
  progress_->setRange(0, 100);
  progress_->setMaximumWidth(160);
  progress_->hide();
  status->addWidget(rate_pane_, 1);
  status->addPermanentWidget(phase_pane_);
  status->addPermanentWidget(progress_);

  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(100);
  connect(progress_timer_, &QTimer::timeout, this, [this] { update_progress(); });

  // The run's end arrives as a queued call on this thread.
  dc_.set_run_finished_handler([this] {
    QMetaObject::invokeMethod(this, [this] { on_run_finished(); }, Qt::QueuedConnection);
  });
}

RunController::~RunController() { dc_.set_run_finished_handler(nullptr); }

bool RunController::start(const std::string* run_path) {
  if (QThread::currentThread() != thread()) {
    // Run belongs to the window's thread.
    std::string path = run_path ? *run_path : std::string();
    const bool given = run_path != nullptr;
    QMetaObject::invokeMethod(
        this, [this, path, given] { start(given ? &path : nullptr); }, Qt::QueuedConnection);
    return true;
  }
  // Our own flag, not run_active: the script thread clears that before the
  // end of the run has been handled here.
  if (running_) return false;
  window_.run_starting();
  if (run_path) run_path_ = *run_path;
  const std::string text = window_.run_text();
  std::string path;
  if (!text.empty()) path = !run_path_.empty() ? run_path_ : window_.run_document_path().toStdString();
  if (path.empty()) return false;
  const std::string folder = directory_of(path);
  if (!folder.empty() && chdir(folder.c_str()) != 0) {
  }
  dc_.set_source(text);
  // Errors and tracebacks name the document, as the runner's name the file.
  dc_.set_source_name(window_.run_document_name().toStdString());
  dc_.set_error_text(std::string());
  target_pictures_at_run_ = dc_.target_pictures.load();
  running_ = true;
  user_paused_ = false;
  window_.run_state_changed();
  dc_.request_run();
  // The bar shows once there is a camera whose progress it can show.
  progress_->setValue(0);
  progress_->hide();
  phase_pane_->clear();
  ticks_ = 0;
  progress_timer_->start();
  return true;
}

void RunController::stop() {
  if (QThread::currentThread() != thread()) {
    // The stop dialog only ever runs on the window's thread.
    QMetaObject::invokeMethod(this, [this] { stop(); }, Qt::QueuedConnection);
    return;
  }
  if (!running_) return;
  dc_.request_stop();
  run_stop_dialog();
  rate_pane_->clear();
  last_rate_.clear();
}

void RunController::run_stop_dialog() {
  // The dialog has no parent, so that holding the frame keeps it usable.
  StopDialog dialog(nullptr, dc_);
  dialog.setWindowModality(Qt::ApplicationModal);
  // Until it shows, input to the frame must not start anything either.
  window_.hold_input(true);
  stop_dialog_ = &dialog;
  if (running_) dialog.wait();
  stop_dialog_ = nullptr;
  window_.hold_input(false);
}

void RunController::pause_resume() {
  if (!running_) return;
  const bool paused = (dc_.status.load() & st_paused) != 0;
  dc_.toggle_user_pause();
  if (!paused) {
    progress_timer_->stop();
    user_paused_ = true;
  } else {
    ticks_ = 0;
    progress_timer_->start();
    user_paused_ = false;
  }
  window_.run_state_changed();
}

void RunController::update_progress() {
  if (!running_) return;
  std::string label;
  double fraction = 0;
  if (dc_.get_progress(label, fraction)) {
    // The camera reached its target and drew its last picture: the workers
    // wait, and its phase has gone back to the start.
    camera_counters* cam = dc_.pool.active_counters.load();
    const uint64_t target = cam ? cam->quality_target.load() : 0;
    if (target != 0 && cam->quality_reached.load() >= target &&
        dc_.target_pictures.load() > target_pictures_at_run_) {
      label = "Finished";
      fraction = 1;
    }
    progress_->setValue(progress_percent(fraction));
    progress_->show();
    // The phase as it is now: a short ray pass falls between rate texts.
    phase_pane_->setText(QString::fromStdString(label));
  } else {
    progress_->hide();
    phase_pane_->clear();
  }
  if (ticks_ % 10 == 0) {
    std::string rate;
    // An empty answer keeps the last text until the next tick that has one.
    if (dc_.format_rate(rate)) last_rate_ = rate;
    rate_pane_->setText(QString::fromStdString(last_rate_));
  }
  ++ticks_;
}

void RunController::on_run_finished() {
  progress_timer_->stop();
  window_.run_ended(dc_.source(), dc_.error_text());
  dc_.end_run();
  host_.restore_globals();
  window_.run_cleared();
  phase_pane_->clear();
  progress_->hide();
  running_ = false;
  user_paused_ = false;
  window_.run_state_changed();
  if (stop_dialog_) stop_dialog_->finish();
}

QString RunController::rate_text() const { return rate_pane_->text(); }
QString RunController::phase_text() const { return phase_pane_->text(); }
int RunController::progress_value() const { return progress_->value(); }
bool RunController::progress_shown() const { return !progress_->isHidden(); }

}  // namespace olm::shell
