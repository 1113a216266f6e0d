// The windows of dialogs scripts show on their own: one per dialog, made at
// the first show, sized and placed from the dialog's attributes; the close
// box asks the dialog's thread (close_cb) before anything closes.
#include "shell/script_windows.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/iup_element.h"
#include "platform/iup_lua.h"
#include "shell/iup_attributes.h"
#include "shell/iup_widgets.h"

namespace olm::shell {

using platform::iup::Element;
using ElementPtr = std::shared_ptr<Element>;

namespace {

// A dialog shown on its own: its close box asks the dialog's thread first.
class ScriptWindow final : public QWidget {
 public:
  ScriptWindow(const ElementPtr& dialog, QWidget* frame)
      : QWidget(frame, Qt::Window), dialog_(dialog) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (QWidget* content = build_controls(dialog, this)) column->addWidget(content);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    ElementPtr d = dialog_.lock();
    if (!d) return;  // nothing left to ask
    event->ignore();
    platform::iup::request_close(d);
  }

 private:
  std::weak_ptr<Element> dialog_;
};

}  // namespace

ScriptWindows::ScriptWindows(QWidget* frame) : QObject(frame), frame_(frame) {
  // The presenter is called under the module's lock, and removed under it
  // below: no call reaches this object once it is gone.
  platform::iup::set_dialog_presenter([this](const ElementPtr& dialog) {
    const Element* key = dialog.get();
    std::weak_ptr<Element> weak = dialog;
    QMetaObject::invokeMethod(this, [this, key, weak] { sync(key, weak); }, Qt::QueuedConnection);
  });
}

ScriptWindows::~ScriptWindows() {
  platform::iup::set_dialog_presenter(nullptr);
  close_all();
}

void ScriptWindows::close_all() {
  for (auto& [key, window] : windows_) delete window.data();
  windows_.clear();
}

void ScriptWindows::sync(const Element* key, const std::weak_ptr<Element>& weak) {
  const ElementPtr dialog = weak.lock();
  QPointer<QWidget>& window = windows_[key];
  if (!dialog || dialog->get("VISIBLE") != "YES") {
    if (window) window->hide();
    if (!dialog) {
      delete window.data();
      windows_.erase(key);
    }
    return;
  }
  const bool first = !window;
  if (first) window = new ScriptWindow(dialog, frame_);
  window->setWindowTitle(qtext(dialog->get("TITLE")));
  const Qt::WindowModality modality =
      dialog->get("MODAL") == "YES" ? Qt::WindowModal : Qt::NonModal;
  if (window->windowModality() != modality) {
    window->hide();  // modality counts from the next show
    window->setWindowModality(modality);
  }
  const QSize size = user_size(*dialog, window);
  if (size.width() > 0 || size.height() > 0)
    window->resize(size.width() > 0 ? size.width() : window->sizeHint().width(),
                   size.height() > 0 ? size.height() : window->sizeHint().height());
  else if (first)
    window->adjustSize();
  // Positions: numbers place the window; CENTER and the other constants
  // (65530 and up) centre it on the frame; none keeps it where it is.
  const bool has_x = dialog->has("X"), has_y = dialog->has("Y");
  if (has_x || has_y || first) {
    const int x = static_cast<int>(number(dialog->get("X"), 65531));
    const int y = static_cast<int>(number(dialog->get("Y"), 65531));
    const QRect around = frame_->isVisible() ? frame_->frameGeometry()
                                             : frame_->screen()->availableGeometry();
    auto place = [first](int v, int now, int centred) {
      if (v == 65531 && !first) return now;  // iup.CURRENT after the first show
      return v >= 65530 ? centred : v;
    };
    window->move(place(x, window->x(), around.center().x() - window->width() / 2),
                 place(y, window->y(), around.center().y() - window->height() / 2));
  }
  window->show();
  window->raise();
}

}  // namespace olm::shell
