// "Stopping...": repeats the stop request every tick while the run ends,
// shows itself only after its first second and offers "Stop Now". The main
// window is disabled while it waits, also while it is still invisible.
#ifndef OLM_SHELL_STOP_DIALOG_H
#define OLM_SHELL_STOP_DIALOG_H

#include <QDialog>

class QTimer;

namespace olm {
class DesignContext;
}

namespace olm::shell {

class StopDialog final : public QDialog {
 public:
  StopDialog(QWidget* parent, DesignContext& dc);
  // Waits until finish() is called; the run's end handling calls it.
  void wait();
  void finish();
  // The first second is up: the dialog may show.
  bool may_show() const { return may_show_; }
  void stop_now();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void tick();

  DesignContext& dc_;
  QTimer* timer_;
  int ticks_ = 0;
  bool may_show_ = false;
  bool done_ = false;
};

}  // namespace olm::shell

#endif
