// A script pane: a dock that shows a script's dialog through a design view,
// holding the dialog only weakly.
#include "shell/script_pane.h"

#include "platform/iup_element.h"
#include "platform/iup_lua.h"
#include "shell/design_view.h"

namespace olm::shell {

ScriptPaneDock::ScriptPaneDock(const std::string& title, int id, int width, int height,
                               QWidget* parent)
    : QDockWidget(QString::fromUtf8(title.data(), static_cast<int>(title.size())), parent),
      title_(title),
      view_(new DesignView(this)) {
  setObjectName(QString("ScriptPane%1").arg(id));
  setAllowedAreas(Qt::AllDockWidgetAreas);
  view_->resize(width, height);
  view_->set_resize_handler([this] { give_size(); });
  setWidget(view_);
}

void* ScriptPaneDock::native_window() { return view_; }

void ScriptPaneDock::client_size(int& width, int& height) {
  width = view_->width();
  height = view_->height();
}

void ScriptPaneDock::host(std::shared_ptr<platform::iup::Element> dialog) { view_->host(dialog); }

void ScriptPaneDock::forget() { view_->host(nullptr); }

std::shared_ptr<platform::iup::Element> ScriptPaneDock::hosted() const { return view_->hosted(); }

// The element's size follows the pane's here, on the window's thread; its
// resize_cb is delivered on its own thread.
void ScriptPaneDock::give_size() {
  const std::shared_ptr<platform::iup::Element> e = view_->hosted();
  if (!e) return;
  e->set("RASTERSIZE", platform::iup::format_size(view_->width(), view_->height()));
  platform::iup::refresh(e);
}

}  // namespace olm::shell
