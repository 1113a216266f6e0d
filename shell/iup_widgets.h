// The widgets of scripts' dialogs: each element of a dialog (boxes, label,
// button, text, toggle, val, list, canvas, GL canvas) becomes a Qt widget on
// the window's thread, laid out by its boxes.
//
// A widget follows its element: the element's listener (any thread) queues
// the change to the widget, which reads the attribute back. What the user
// changes is written back into the element with store(), so the attributes
// always hold what the widgets show, and user events go to the element's
// callbacks on its own thread (platform::iup::call_callback). Nothing here
// ever waits for the script thread.
#ifndef OLM_SHELL_IUP_WIDGETS_H
#define OLM_SHELL_IUP_WIDGETS_H

#include <QWidget>
#include <memory>

namespace olm::platform::iup {
class Element;
}

namespace olm::shell {

// Whether a dialog holds controls: anything but boxes and GL canvases. A
// dialog of GL canvases alone (the design view's) is shown by the view that
// hosts it, which paints its first canvas's frames.
bool has_controls(const std::shared_ptr<platform::iup::Element>& dialog);

// The widget tree of an element under parent (window's thread); deleting the
// returned widget ends the tree and its links to the elements.
QWidget* build_controls(const std::shared_ptr<platform::iup::Element>& element, QWidget* parent);

}  // namespace olm::shell

#endif
