// The link between one element of a script's dialog and its Qt widget: the
// element's changes (any thread) are queued to the widget, which reads the
// attribute back; the user's changes are stored back into the element and
// its callbacks run on the element's own thread.
#ifndef OLM_SHELL_BINDING_H
#define OLM_SHELL_BINDING_H

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/iup_element.h"
#include "platform/iup_lua.h"

class QWidget;

namespace olm::shell {

// The link from an element's listener (any thread) to its binding (window's
// thread); the binding clears it under the mutex when it goes, so the
// listener never posts to a binding that is gone.
struct Link {
  std::mutex mutex;
  QObject* binding = nullptr;
  std::function<void(const std::string&)> changed;
};

// The widget of one element: applies attribute changes, passes user events
// on. Lives as a child of its widget.
class Binding : public QObject {
 public:
  Binding(const std::shared_ptr<platform::iup::Element>& e, QWidget* widget);
  ~Binding() override;

  std::shared_ptr<platform::iup::Element> element() const { return element_.lock(); }

  // A user event: the callback runs on the element's thread.
  void fire(const char* name, std::vector<platform::iup::Arg> args = {});
  bool has(const char* callback) const;
  void store(const char* name, std::string value);

  // Applies one attribute ("" after a refresh: all of them).
  void changed(const std::string& attribute);

  // What the element's kind sets beyond the common attributes.
  std::function<void(platform::iup::Element&, const std::string&)> apply_kind;
  QWidget* const widget;
  bool applying = false;  // programmatic changes fire no callbacks

 private:
  void apply(platform::iup::Element& e, const std::string& a);
  void apply_size(platform::iup::Element& e);

  std::weak_ptr<platform::iup::Element> element_;
  std::shared_ptr<Link> link_;
};

}  // namespace olm::shell

#endif
