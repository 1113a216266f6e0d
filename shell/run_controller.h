// The life of a run on the window's side: Run and Stop (with the stop
// dialog), Pause/Resume, the status bar's progress, phase and rate texts, and
// the end of the run. What a run does to the rest of the window (the editor,
// the caption bar, the panes, the actions) goes through its Window.
#ifndef OLM_SHELL_RUN_CONTROLLER_H
#define OLM_SHELL_RUN_CONTROLLER_H

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QStatusBar;
class QTimer;

namespace olm {
class DesignContext;
class LuaMain;
}  // namespace olm

namespace olm::shell {

class StopDialog;

class RunController final : public QObject {
 public:
  // The window's side of a run, all on the window's thread.
  class Window {
   public:
    virtual ~Window() = default;
    // Before a run may start: the last run's error, console and picture go.
    virtual void run_starting() = 0;
    // The text to run, and the document's path and file name.
    virtual std::string run_text() const = 0;
    virtual QString run_document_path() const = 0;
    virtual QString run_document_name() const = 0;
    // A run started, or the end of one has been handled: running() and
    // user_paused() tell which.
    virtual void run_state_changed() = 0;
    // The run ended: its source goes back to the editor and its error (if
    // any) is shown. The render control still holds the run's scene.
    virtual void run_ended(const std::string& source, const std::string& error) = 0;
    // Then, the scene unloaded: what the run made in the window goes.
    virtual void run_cleared() = 0;
    // Held while the stop dialog waits: input to the window starts nothing.
    virtual void hold_input(bool held) = 0;
  };

  // The status panes go into the status bar.
  RunController(DesignContext& dc, LuaMain& host, Window& window, QStatusBar* status,
                QObject* parent);
  ~RunController() override;

  // Run (a run path replaces the stored one); false when no run started.
  // From another thread it is queued to the window's thread.
  bool start(const std::string* run_path);
  // Stop, waiting in the stop dialog; from another thread it is queued.
  void stop();
  void pause_resume();
  // True from Run until the end of the run's end handling.
  bool running() const { return running_; }
  bool user_paused() const { return user_paused_; }

  QString rate_text() const;
  QString phase_text() const;
  int progress_value() const;
  bool progress_shown() const;

 private:
  void update_progress();
  void on_run_finished();
  void run_stop_dialog();

  DesignContext& dc_;
  LuaMain& host_;
  Window& window_;
  QLabel* rate_pane_ = nullptr;
  QLabel* phase_pane_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer* progress_timer_ = nullptr;
  StopDialog* stop_dialog_ = nullptr;  // set while the stop dialog waits
  std::string run_path_;
  std::string last_rate_;
  int ticks_ = 0;
  uint64_t target_pictures_at_run_ = 0;  // the render control's count when the run began
  bool running_ = false;
  bool user_paused_ = false;
};

}  // namespace olm::shell

#endif
