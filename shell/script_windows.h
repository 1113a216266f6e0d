// Dialogs scripts show on their own (iup.Show, ShowXY, Popup) as windows
// above the frame.
#ifndef OLM_SHELL_SCRIPT_WINDOWS_H
#define OLM_SHELL_SCRIPT_WINDOWS_H

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

namespace olm::platform::iup {
class Element;
}

namespace olm::shell {

// Dialogs shown on their own (iup.Show, ShowXY, Popup): a window each, above
// the frame, made at the first show and hidden by Hide. The close box asks
// the dialog's own thread (close_cb) and hides it after; a Popup is modal to
// the frame. Installs itself as the dialog presenter while it lives.
class ScriptWindows final : public QObject {
 public:
  explicit ScriptWindows(QWidget* frame);
  ~ScriptWindows() override;
  ScriptWindows(const ScriptWindows&) = delete;
  ScriptWindows& operator=(const ScriptWindows&) = delete;

  // At the end of a run: every window goes.
  void close_all();

 private:
  void sync(const platform::iup::Element* key, const std::weak_ptr<platform::iup::Element>& dialog);

  QWidget* frame_;
  std::map<const platform::iup::Element*, QPointer<QWidget>> windows_;
};

}  // namespace olm::shell

#endif
