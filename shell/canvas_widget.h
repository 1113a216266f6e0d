// The widget of a script's canvas or GL canvas: the area scripts draw into
// (a GL canvas shows its frames), whose size goes back as RASTERSIZE and
// whose mouse events go to the element's callbacks.
#ifndef OLM_SHELL_CANVAS_WIDGET_H
#define OLM_SHELL_CANVAS_WIDGET_H

#include <QImage>
#include <QSize>
#include <QWidget>
#include <memory>

#include "shell/frame_feed.h"

namespace olm::platform::iup {
class Element;
}

namespace olm::shell {

class Binding;

// Canvases: the area scripts draw into (a GL canvas shows its frames) and
// whose mouse events go to button_cb, motion_cb and wheel_cb. Its size is
// written back as RASTERSIZE, with resize_cb on the canvas's thread.
class CanvasWidget final : public QWidget {
 public:
  CanvasWidget(const std::shared_ptr<platform::iup::Element>& e, QWidget* parent);
  QSize sizeHint() const override {
    return QSize(hint_.width() > 0 ? hint_.width() : 100, hint_.height() > 0 ? hint_.height() : 100);
  }
  QSize minimumSizeHint() const override { return QSize(8, 8); }
  const QImage& picture() const { return picture_; }
  Binding* binding() const { return binding_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* ev) override;
  void mouseDoubleClickEvent(QMouseEvent* ev) override;
  void mouseReleaseEvent(QMouseEvent* ev) override;
  void mouseMoveEvent(QMouseEvent* ev) override;
  void wheelEvent(QWheelEvent* ev) override;

 private:
  void button(QMouseEvent* ev, bool pressed, bool dbl);

  Binding* binding_;
  QSize hint_;
  QImage picture_;
  FrameFeed feed_;
};

}  // namespace olm::shell

#endif
