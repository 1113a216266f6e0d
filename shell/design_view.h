// The design view: the frame's client area, which shows the pictures the
// hosted dialog's GL canvas draws on the script thread.
//
// Frames arrive on the script thread through the canvas's frame listener;
// a FrameFeed hands them to the view by one queued call, so the widget is
// touched only on the window's thread. The hosted element is a
// weak reference: a dialog the script destroys is not kept alive by the view.
#ifndef OLM_SHELL_DESIGN_VIEW_H
#define OLM_SHELL_DESIGN_VIEW_H

#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/frame_feed.h"

class QPainter;

namespace olm::platform::iup {
class Element;
}

namespace olm::shell {

class DesignView final : public QWidget {
 public:
  explicit DesignView(QWidget* parent);
  ~DesignView() override;

  // Shows the element from now on (none: nothing), listening to the first GL
  // canvas in its tree. The picture shown stays until the new one draws. A
  // dialog with controls gets its widgets instead, filling the view.
  void host(const std::shared_ptr<platform::iup::Element>& dialog);
  std::shared_ptr<platform::iup::Element> hosted() const;

  // Any thread: the client size last measured on the window's thread.
  void client_size(int& width, int& height) const;
  // Set while a layout is applied: the view does not resize the element.
  void set_resize_held(bool held) { resize_held_ = held; }
  bool resize_held() const { return resize_held_; }
  // Whether a size change may post a resize to the element's thread (only
  // while a run is active).
  void set_resize_gate(std::function<bool()> gate) { resize_gate_ = std::move(gate); }
  // Replaces what a size change does (by default: post_raster_size).
  void set_resize_handler(std::function<void()> handler) { resize_handler_ = std::move(handler); }
  // Black while the open dialog shows, grey otherwise.
  void set_dark(bool dark);
  // What the view says while it has no picture: the scene's name, and a
  // hint below it (none: no hint).
  void set_placeholder(const QString& name, const QString& hint);
  const QString& placeholder_name() const { return placeholder_name_; }
  const QString& placeholder_hint() const { return placeholder_hint_; }

  // The picture shown (null before the first frame). One larger than the
  // view is shown scaled down to fit, else 1:1.
  const QImage& picture() const { return picture_; }
  // Shows no picture until the next frame (a new document, a new run).
  void clear_picture();
  // The run ended: a blank (all black) picture, now or from a frame still
  // on its way, gives way to the placeholder; the next hosted dialog's
  // frames show as they are.
  void end_run();
  // Where the picture is drawn in the view.
  QRect picture_rect() const;
  // Posts the stored size to the hosted element's thread (when allowed).
  void post_raster_size();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void measure();
  void paint_placeholder(QPainter& painter);

  FrameFeed feed_;
  mutable std::mutex mutex_;
  std::weak_ptr<platform::iup::Element> element_;  // under mutex_
  std::weak_ptr<platform::iup::Element> canvas_;   // under mutex_
  int width_ = 0, height_ = 0;                     // under mutex_
  std::atomic<bool> resize_held_{false};
  std::function<bool()> resize_gate_;
  std::function<void()> resize_handler_;
  QImage picture_;
  bool dark_ = false;
  bool run_over_ = false;
  QString placeholder_name_, placeholder_hint_;
  QWidget* controls_ = nullptr;  // the hosted dialog's widgets, if it has controls
};

}  // namespace olm::shell

#endif
