// The design view: paints the newest frame of the hosted dialog's GL canvas,
// or its controls; widgets are touched only on the window's thread.
//
// The canvas's frame listener (script thread) leaves the newest frame in a
// sink and posts one queued call to the widget. The dialog is held as a
// weak_ptr, so a dialog the script destroys is gone from the view too. Size
// changes post apply_raster_size to the element's own thread, only during a
// run and not while ifs.ui.set_layout holds it. A frame larger than the view
// is scaled down to fit (aspect kept), else shown 1:1; opening a document and
// starting a run clear the picture, so a run that draws nothing shows
// nothing. At the first start (no saved window state) the frame sizes itself,
// within the screen, so that the view holds a picture of image_width x
// image_height beside a source pane 60 columns wide and an 8-line console.
#include "shell/design_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include "host/app/shell_interface.h"
#include "platform/iup_element.h"
#include "platform/message_queue.h"
#include "shell/iup_widgets.h"

namespace olm::shell {

using platform::iup::Element;

namespace {

// All black, or nothing: what a canvas shows before anything was drawn.
bool is_blank(const QImage& image) {
  if (image.isNull()) return true;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if ((row[x] & 0xffffff) != 0) return false;
  }
  return true;
}

std::shared_ptr<Element> first_gl_canvas(const std::shared_ptr<Element>& e) {
  if (e->kind() == platform::iup::element_kind::glcanvas) return e;
  for (const std::shared_ptr<Element>& child : e->children())
    if (std::shared_ptr<Element> c = first_gl_canvas(child)) return c;
  return nullptr;
}

}  // namespace

DesignView::DesignView(QWidget* parent)
    : QWidget(parent), feed_(this, [this](QImage image) {
        // A blank frame that comes after the run holds nothing to keep.
        if (run_over_ && is_blank(image)) image = QImage();
        picture_ = std::move(image);
        update();
      }) {
  setObjectName("design_view");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(64, 64);
}

DesignView::~DesignView() = default;

void DesignView::host(const std::shared_ptr<Element>& dialog) {
  if (dialog) run_over_ = false;
  delete controls_;
  controls_ = nullptr;
  const bool controls = has_controls(dialog);
  if (controls) {
    controls_ = build_controls(dialog, this);
    controls_->setGeometry(rect());
    controls_->show();
  }
  // The controls are no layout's child: the view keeps room for them.
  setMinimumSize(controls_ ? controls_->minimumSizeHint().expandedTo(QSize(64, 64)) : QSize(64, 64));
  std::shared_ptr<Element> old_canvas;
  // With controls, each GL canvas shows its own frames among them.
  std::shared_ptr<Element> canvas = dialog && !controls ? first_gl_canvas(dialog) : nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old_canvas = canvas_.lock();
    element_ = dialog;
    canvas_ = canvas;
  }
  if (old_canvas && old_canvas != canvas) old_canvas->set_frame_listener(nullptr);
  if (!canvas) return;
  canvas->set_frame_listener(feed_.listener());
}

std::shared_ptr<Element> DesignView::hosted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return element_.lock();
}

void DesignView::end_run() {
  run_over_ = true;
  if (is_blank(picture_)) clear_picture();
}

void DesignView::clear_picture() {
  feed_.drop_waiting();
  picture_ = QImage();
  update();
}

QRect DesignView::picture_rect() const {
  if (picture_.isNull()) return QRect();
  if (picture_.width() <= width() && picture_.height() <= height())
    return QRect(QPoint(0, 0), picture_.size());
  const QSize fit = picture_.size().scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
}

void DesignView::client_size(int& width, int& height) const {
  std::lock_guard<std::mutex> lock(mutex_);
  width = width_;
  height = height_;
}

void DesignView::measure() {
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width();
  height_ = height();
}

void DesignView::set_dark(bool dark) {
  dark_ = dark;
  update();
}

void DesignView::set_placeholder(const QString& name, const QString& hint) {
  placeholder_name_ = name;
  placeholder_hint_ = hint;
  update();
}

void DesignView::post_raster_size() {
  measure();
  if (resize_held_ || (resize_gate_ && !resize_gate_())) return;
  std::shared_ptr<Element> element = hosted();
  if (!element || !element->owner()) return;
  int w, h;
  client_size(w, h);
  // The element belongs to the script thread, which applies the size there.
  std::weak_ptr<Element> weak = element;
  element->owner()->post(platform::make_job([weak, w, h] {
    if (std::shared_ptr<Element> e = weak.lock()) apply_raster_size(e, w, h);
  }));
}

void DesignView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), dark_ ? QColor(0, 0, 0) : QColor(83, 83, 83));
  if (picture_.isNull()) {
    if (!dark_ && !controls_) paint_placeholder(painter);
    return;
  }
  const QRect at = picture_rect();
  if (at.size() != picture_.size()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(at, picture_);
}

void DesignView::paint_placeholder(QPainter& painter) {
  if (placeholder_name_.isEmpty() && placeholder_hint_.isEmpty()) return;
  // Quiet: light grey on the view's grey, the name a little larger.
  painter.setPen(QColor(200, 200, 200));
  QFont name_font = font();
  name_font.setPointSizeF(name_font.pointSizeF() * 1.4);
  const QFontMetrics name_metrics(name_font);
  const QFontMetrics hint_metrics(font());
  const int gap = hint_metrics.height() / 2;
  const int total = name_metrics.height() + (placeholder_hint_.isEmpty() ? 0 : gap + hint_metrics.height());
  int y = (height() - total) / 2;
  painter.setFont(name_font);
  painter.drawText(QRect(0, y, width(), name_metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                   name_metrics.elidedText(placeholder_name_, Qt::ElideMiddle, width() - 16));
  if (placeholder_hint_.isEmpty()) return;
  y += name_metrics.height() + gap;
  painter.setFont(font());
  painter.drawText(QRect(0, y, width(), hint_metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                   placeholder_hint_);
}

void DesignView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (controls_) controls_->setGeometry(rect());
  if (resize_handler_) {
    measure();
    resize_handler_();
  } else if (hosted())
    post_raster_size();
  else
    measure();
}

}  // namespace olm::shell
