// A script canvas's widget: paints its background colour and the GL
// canvas's newest frame, writes its size back, passes mouse events on.
#include "shell/canvas_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstdio>

#include "platform/iup_element.h"
#include "platform/iup_lua.h"
#include "shell/binding.h"
#include "shell/iup_attributes.h"

namespace olm::shell {

using platform::iup::Element;
using ElementPtr = std::shared_ptr<Element>;

// Ties the widget to its element through a child Binding, which carries mouse events to the
// script's callbacks on the element's own thread. For a GL canvas the feed's listener is
// registered too, so that frames land in picture_ and ask for a repaint. The binding holds the
// element weakly, so painting and resizing fetch it anew and must cope with null.
CanvasWidget::CanvasWidget(const ElementPtr& e, QWidget* parent)
    : QWidget(parent), feed_(this, [this](QImage image) {
        picture_ = std::move(image);
        update();
      }) {
  binding_ = new Binding(e, this);
  // Without tracking, Qt reports moves only while a button is held, and motion_cb would miss plain
  // hovering.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  hint_ = user_size(*e, this);
  if (e->kind() == platform::iup::element_kind::glcanvas) e->set_frame_listener(feed_.listener());
}

void CanvasWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor bg(255, 255, 255);
  if (ElementPtr e = binding_->element()) {
    int r, g, b;
    // Fewer than three numbers, as in "255 0", leave the background white.
    if (std::sscanf(e->get("BGCOLOR").c_str(), "%d %d %d", &r, &g, &b) == 3) bg = QColor(r, g, b);
  }
  p.fillRect(rect(), bg);
  // Drawn unscaled: a larger frame is cut off at the edges, a smaller one leaves background
  // showing.
  if (!picture_.isNull()) p.drawImage(0, 0, picture_);
}

void CanvasWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ElementPtr e = binding_->element();
  if (!e) return;
  e->store("RASTERSIZE", platform::iup::format_size(width(), height()));
  platform::iup::refresh(e);  // resize_cb goes to the canvas's own thread
}

void CanvasWidget::mousePressEvent(QMouseEvent* ev) { button(ev, true, false); }
// Qt sends this in place of the second press, so button_cb still sees a press for each release.
void CanvasWidget::mouseDoubleClickEvent(QMouseEvent* ev) { button(ev, true, true); }
void CanvasWidget::mouseReleaseEvent(QMouseEvent* ev) { button(ev, false, false); }

void CanvasWidget::mouseMoveEvent(QMouseEvent* ev) {
  if (!binding_->has("motion_cb")) return;
  const QPoint at = ev->position().toPoint();
  binding_->fire("motion_cb", {double(at.x()), double(at.y()),
                               utf8(mouse_status(ev->buttons(), ev->modifiers(), false))});
}

void CanvasWidget::wheelEvent(QWheelEvent* ev) {
  const QPoint at = ev->position().toPoint();
  // Qt counts 120 per wheel notch: a delta of -120 gives -1.0, a fine step of 30 gives 0.25.
  binding_->fire("wheel_cb", {ev->angleDelta().y() / 120.0, double(at.x()), double(at.y()),
                              utf8(mouse_status(ev->buttons(), ev->modifiers(), false))});
}

void CanvasWidget::button(QMouseEvent* ev, bool pressed, bool dbl) {
  const QPoint at = ev->position().toPoint();
  // On release, buttons() no longer holds the released button; adding button() keeps it in the
  // status.
  Qt::MouseButtons held = ev->buttons() | ev->button();
  binding_->fire("button_cb", {button_code(ev->button()), pressed ? 1.0 : 0.0, double(at.x()),
                               double(at.y()), utf8(mouse_status(held, ev->modifiers(), dbl))});
}

}  // namespace olm::shell
