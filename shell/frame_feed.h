// The frames a GL canvas draws, handed from the canvas's thread to a widget
// on the window's thread: the canvas's frame listener leaves the newest
// frame here and posts one queued call at a time, which gives it to the
// widget. Newer frames that arrive meanwhile only replace the waiting one.
#ifndef OLM_SHELL_FRAME_FEED_H
#define OLM_SHELL_FRAME_FEED_H

#include <QImage>
#include <QObject>
#include <functional>
#include <memory>

#include "platform/iup_element.h"

namespace olm::shell {

class FrameFeed {
 public:
  // take runs on the receiver's thread with each newest frame, top row first.
  FrameFeed(QObject* receiver, std::function<void(QImage)> take);
  // Nothing reaches the receiver afterwards, even from a listener still held.
  ~FrameFeed();
  FrameFeed(const FrameFeed&) = delete;
  FrameFeed& operator=(const FrameFeed&) = delete;

  // Forgets a frame that has not reached the receiver yet.
  void drop_waiting();

  // The listener to give a canvas; it never calls back into the element.
  platform::iup::Element::FrameListener listener() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace olm::shell

#endif
