// The frame feed: the canvas's thread leaves the newest frame under the lock,
// and at most one queued call at a time gives it to the widget.
#include "shell/frame_feed.h"

#include <mutex>

namespace olm::shell {

struct FrameFeed::Shared {
  std::mutex mutex;
  QObject* receiver = nullptr;  // null once the feed is gone
  std::function<void(QImage)> take;
  QImage latest;
  bool pending = false;
};

namespace {

// Frames keep row 0 at the bottom.
QImage to_image(const platform::iup::Frame& f) {
  if (f.width <= 0 || f.height <= 0 ||
      f.rgba.size() < std::size_t(f.width) * std::size_t(f.height) * 4)
    return QImage();
  QImage image(f.rgba.data(), f.width, f.height, f.width * 4, QImage::Format_RGBX8888);
  return image.mirrored(false, true);  // a deep copy, flipped
}

}  // namespace

FrameFeed::FrameFeed(QObject* receiver, std::function<void(QImage)> take)
    : shared_(std::make_shared<Shared>()) {
  shared_->receiver = receiver;
  shared_->take = std::move(take);
}

FrameFeed::~FrameFeed() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->receiver = nullptr;
}

void FrameFeed::drop_waiting() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->latest = QImage();
}

platform::iup::Element::FrameListener FrameFeed::listener() const {
  return [shared = shared_](const platform::iup::Frame& frame) {
    QImage image = to_image(frame);
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->latest = std::move(image);
    if (shared->pending || !shared->receiver) return;
    shared->pending = true;
    QMetaObject::invokeMethod(
        shared->receiver,
        [shared] {
          QImage newest;
          {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->pending = false;
            if (!shared->receiver || shared->latest.isNull()) return;
            newest = std::move(shared->latest);
            shared->latest = QImage();
          }
          shared->take(std::move(newest));
        },
        Qt::QueuedConnection);
  };
}

}  // namespace olm::shell
