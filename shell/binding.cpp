// A script dialog element's widget binding: the common attributes (ACTIVE,
// VISIBLE, TIP, the size) here, the kind's own through apply_kind.
#include "shell/binding.h"

#include <QSizePolicy>
#include <QWidget>

#include "platform/iup_lua.h"
#include "shell/iup_attributes.h"

namespace olm::shell {

using platform::iup::Arg;
using platform::iup::Element;
using ElementPtr = std::shared_ptr<Element>;

Binding::Binding(const ElementPtr& e, QWidget* widget)
    : QObject(widget), widget(widget), element_(e), link_(std::make_shared<Link>()) {
  link_->binding = this;
  link_->changed = [this](const std::string& a) { changed(a); };
  e->set_listener([link = link_](Element&, std::string_view attribute) {
    std::lock_guard<std::mutex> lock(link->mutex);
    if (!link->binding) return;
    QMetaObject::invokeMethod(
        link->binding, [link, a = std::string(attribute)] { link->changed(a); },
        Qt::QueuedConnection);
  });
}

Binding::~Binding() {
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->binding = nullptr;
  }
  if (ElementPtr e = element_.lock()) e->set_listener(nullptr);
}

void Binding::fire(const char* name, std::vector<Arg> args) {
  if (ElementPtr e = element()) platform::iup::call_callback(e, name, std::move(args));
}

bool Binding::has(const char* callback) const {
  ElementPtr e = element();
  return e && e->has_callback(callback);
}

void Binding::store(const char* name, std::string value) {
  if (ElementPtr e = element()) e->store(name, std::move(value));
}

void Binding::changed(const std::string& attribute) {
  ElementPtr e = element();
  if (!e) {
    widget->hide();  // destroyed (iup.Destroy) since the change was queued
    return;
  }
  applying = true;
  apply(*e, attribute);
  applying = false;
}

void Binding::apply(Element& e, const std::string& a) {
  const bool all = a.empty();
  if (all || a == "ACTIVE") widget->setEnabled(!is_no(attr(e, "ACTIVE")));
  // A dialog's own VISIBLE hides its widgets too (iup.Hide, iup.Destroy of
  // a hosted dialog).
  if (all || a == "VISIBLE") {
    // A hidden element keeps its place, as the toolkit's layout does.
    QSizePolicy p = widget->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(p);
    const bool visible = !is_no(attr(e, "VISIBLE"));
    if (widget->isVisibleTo(widget->parentWidget()) != visible) widget->setVisible(visible);
  }
  if (all || a == "TIP") widget->setToolTip(qtext(attr(e, "TIP")));
  if (all || a == "SIZE" || a == "RASTERSIZE" || a == "EXPAND") apply_size(e);
  if (apply_kind) apply_kind(e, a);
}

void Binding::apply_size(Element& e) {
  if (e.kind() == platform::iup::element_kind::dialog) return;  // its host or window gives its size
  const ElementPtr self = element();
  const bool eh = expands(self, true), ev = expands(self, false);
  widget->setSizePolicy(QSizePolicy(eh ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                                    ev ? QSizePolicy::Expanding : QSizePolicy::Fixed));
  if (is_canvas(e) || is_container(e)) return;  // canvases take theirs as a hint
  const QSize s = user_size(e, widget);
  if (s.width() > 0) {
    if (eh)
      widget->setMinimumWidth(s.width());
    else
      widget->setFixedWidth(s.width());
  }
  if (s.height() > 0) {
    if (ev)
      widget->setMinimumHeight(s.height());
    else
      widget->setFixedHeight(s.height());
  }
}

}  // namespace olm::shell
