// The Qt widgets of scripts' dialogs: each follows its element's attributes
// and writes the user's changes back; nothing here waits for the script thread.
//
// Boxes become QBoxLayouts (GAP, MARGIN inherited; EXPAND, ALIGNMENT; a
// stretch keeps children at the start when none grows); a text with MULTILINE
// is a plain-text edit, a toggle a check box, a val a slider of 10000 steps
// between MIN and MAX, a list a list or, with DROPDOWN, a combo box. The
// listener queues an element's change to its widget, which reads the
// attribute back; a user's change goes back with Element::store (no listener
// call, no loop), so GetAttribute reads the widgets' state and only user
// changes fire callbacks, posted to the element's thread. Since nothing waits
// for the script thread, a text's ACTION (which could refuse an edit before
// it happens) and a list's MULTIPLE and EDITBOX modes are not passed on.
#include "shell/iup_widgets.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/iup_element.h"
#include "platform/iup_lua.h"
#include "shell/binding.h"
#include "shell/canvas_widget.h"
#include "shell/iup_attributes.h"

namespace olm::shell {

using platform::iup::Arg;
using platform::iup::Element;
using platform::iup::element_kind;
using ElementPtr = std::shared_ptr<Element>;

namespace {

constexpr int kValSteps = 10000;  // slider positions between MIN and MAX

Binding* build_box(const ElementPtr& e, QWidget* parent);

// True when applying attribute a (empty: all of them) sets attribute name.
bool sets(const std::string& a, const char* name) { return a.empty() || a == name; }

using KindSetter = std::function<void(Element&, const std::string&)>;

// The binding of a control that shows TITLE as its text; more sets the
// kind's other attributes.
template <class W>
Binding* bind_titled(const ElementPtr& e, W* w, KindSetter more = {}) {
  auto* b = new Binding(e, w);
  b->apply_kind = [w, more](Element& el, const std::string& a) {
    if (sets(a, "TITLE")) w->setText(qtext(el.get("TITLE")));
    if (more) more(el, a);
  };
  return b;
}

// The binding of a text edit: VALUE, replaced only when it differs so that
// typing keeps the cursor, and READONLY; more sets the kind's other
// attributes.
template <class Edit>
Binding* bind_text(const ElementPtr& e, Edit* edit, QString (Edit::*get)() const,
                   void (Edit::*set)(const QString&), KindSetter more = {}) {
  auto* b = new Binding(e, edit);
  b->apply_kind = [edit, get, set, more](Element& el, const std::string& a) {
    if (sets(a, "VALUE") && utf8((edit->*get)()) != el.get("VALUE")) (edit->*set)(qtext(el.get("VALUE")));
    if (sets(a, "READONLY")) edit->setReadOnly(is_yes(el.get("READONLY")));
    if (more) more(el, a);
  };
  return b;
}

Binding* build_label(const ElementPtr& e, QWidget* parent) {
  const std::string sep = upper(e->get("SEPARATOR"));
  if (sep == "HORIZONTAL" || sep == "VERTICAL") {
    auto* line = new QFrame(parent);
    line->setFrameShape(sep == "HORIZONTAL" ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return new Binding(e, line);
  }
  auto* label = new QLabel(parent);
  return bind_titled(e, label, [label](Element& el, const std::string& a) {
    if (sets(a, "WORDWRAP")) label->setWordWrap(is_yes(el.get("WORDWRAP")));
  });
}

Binding* build_button(const ElementPtr& e, QWidget* parent) {
  auto* button = new QPushButton(parent);
  Binding* b = bind_titled(e, button);
  auto button_cb = [b, button](bool pressed) {
    if (!b->has("button_cb")) return;
    const QPoint at = button->mapFromGlobal(QCursor::pos());
    b->fire("button_cb", {double('1'), pressed ? 1.0 : 0.0, double(at.x()), double(at.y()),
                          utf8(mouse_status(Qt::LeftButton, QGuiApplication::keyboardModifiers(), false))});
  };
  QObject::connect(button, &QPushButton::pressed, b, [button_cb] { button_cb(true); });
  QObject::connect(button, &QPushButton::released, b, [button_cb] { button_cb(false); });
  QObject::connect(button, &QPushButton::clicked, b, [b] { b->fire("action"); });
  return b;
}

Binding* build_toggle(const ElementPtr& e, QWidget* parent) {
  auto* box = new QCheckBox(parent);
  Binding* b = bind_titled(e, box, [box](Element& el, const std::string& a) {
    if (sets(a, "VALUE")) box->setChecked(attr(el, "VALUE") == "ON");
  });
  QObject::connect(box, &QCheckBox::clicked, b, [b](bool on) {
    b->store("VALUE", on ? "ON" : "OFF");
    b->fire("action", {on ? 1.0 : 0.0});
    b->fire("valuechanged_cb");
  });
  return b;
}

Binding* build_text(const ElementPtr& e, QWidget* parent) {
  if (is_yes(e->get("MULTILINE"))) {
    auto* edit = new QPlainTextEdit(parent);
    Binding* b = bind_text(e, edit, &QPlainTextEdit::toPlainText, &QPlainTextEdit::setPlainText);
    QObject::connect(edit, &QPlainTextEdit::textChanged, b, [b, edit] {
      if (b->applying) return;
      b->store("VALUE", utf8(edit->toPlainText()));
      b->fire("valuechanged_cb");
    });
    return b;
  }
  auto* edit = new QLineEdit(parent);
  Binding* b = bind_text(e, edit, &QLineEdit::text, &QLineEdit::setText, [edit](Element& el, const std::string& a) {
    if (sets(a, "NC")) {
      const int nc = static_cast<int>(number(el.get("NC"), 32767));
      edit->setMaxLength(nc > 0 ? nc : 32767);
    }
  });
  QObject::connect(edit, &QLineEdit::textEdited, b, [b](const QString& text) {
    b->store("VALUE", utf8(text));
    b->fire("valuechanged_cb");
  });
  return b;
}

Binding* build_val(const ElementPtr& e, QWidget* parent) {
  auto* slider = new QSlider(parent);
  slider->setRange(0, kValSteps);
  auto* b = new Binding(e, slider);
  b->apply_kind = [slider](Element& el, const std::string& a) {
    const bool vertical = upper(el.get("ORIENTATION")) == "VERTICAL";
    if (a.empty() || a == "ORIENTATION" || a == "INVERTED") {
      slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
      // INVERTED puts the maximum at the top or left; a vertical slider has
      // it so by default, as Qt's has.
      const std::string inv = el.get("INVERTED");
      const bool inverted = inv.empty() ? vertical : is_yes(inv);
      slider->setInvertedAppearance(vertical ? !inverted : inverted);
    }
    if (a.empty() || a == "STEP" || a == "PAGESTEP") {
      slider->setSingleStep(std::max(1, int(std::lround(number(el.get("STEP"), 0.01) * kValSteps))));
      slider->setPageStep(std::max(1, int(std::lround(number(el.get("PAGESTEP"), 0.1) * kValSteps))));
    }
    if (a.empty() || a == "VALUE" || a == "MIN" || a == "MAX") {
      const double lo = number(attr(el, "MIN"), 0), hi = number(attr(el, "MAX"), 1);
      const double v = number(attr(el, "VALUE"), lo);
      const double t = hi > lo ? (v - lo) / (hi - lo) : 0;
      slider->setValue(int(std::lround(std::clamp(t, 0.0, 1.0) * kValSteps)));
    }
  };
  auto value = [b, slider] {
    ElementPtr el = b->element();
    if (!el) return 0.0;
    const double lo = number(attr(*el, "MIN"), 0), hi = number(attr(*el, "MAX"), 1);
    return lo + (hi - lo) * slider->value() / kValSteps;
  };
  QObject::connect(slider, &QSlider::valueChanged, b, [b, slider, value] {
    if (b->applying) return;
    const double v = value();
    b->store("VALUE", number_text(v));
    // The older callbacks only when there is no valuechanged_cb.
    if (b->has("valuechanged_cb"))
      b->fire("valuechanged_cb");
    else
      b->fire(slider->isSliderDown() ? "mousemove_cb" : "button_press_cb", {v});
  });
  QObject::connect(slider, &QSlider::sliderReleased, b, [b, value] {
    if (!b->has("valuechanged_cb")) b->fire("button_release_cb", {value()});
  });
  return b;
}

// A list's selection: the old item's action(text, item, 0), the new one's
// action(text, item, 1), then valuechanged_cb.
void list_selected(Binding* b, int row) {
  ElementPtr el = b->element();
  if (!el) return;
  const std::vector<std::string> items = platform::iup::list_items(*el);
  const int old = static_cast<int>(number(attr(*el, "VALUE"), 0));
  const int now = row + 1;
  if (old == now) return;
  b->store("VALUE", std::to_string(std::max(now, 0)));
  if (old >= 1 && old <= int(items.size())) b->fire("action", {items[old - 1], double(old), 0.0});
  if (now >= 1 && now <= int(items.size())) b->fire("action", {items[now - 1], double(now), 1.0});
  b->fire("valuechanged_cb");
}

bool is_item_attribute(const std::string& a) {
  return !a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Both kinds of list: the items again when one of them changes, then the
// selection; the user's choice goes to list_selected.
template <class W>
Binding* bind_list(const ElementPtr& e, W* w, void (W::*select)(int), void (W::*chosen)(int)) {
  auto* b = new Binding(e, w);
  b->apply_kind = [w, select](Element& el, const std::string& a) {
    if (a.empty() || is_item_attribute(a)) {
      w->clear();
      for (const std::string& item : platform::iup::list_items(el)) w->addItem(qtext(item));
    }
    (w->*select)(static_cast<int>(number(attr(el, "VALUE"), 0)) - 1);
  };
  QObject::connect(w, chosen, b, [b](int row) {
    if (!b->applying) list_selected(b, row);
  });
  return b;
}

Binding* build_list(const ElementPtr& e, QWidget* parent) {
  if (is_yes(e->get("DROPDOWN"))) {
    auto* combo = new QComboBox(parent);
    return bind_list(e, combo, &QComboBox::setCurrentIndex, &QComboBox::currentIndexChanged);
  }
  auto* list = new QListWidget(parent);
  Binding* b = bind_list(e, list, &QListWidget::setCurrentRow, &QListWidget::currentRowChanged);
  QObject::connect(list, &QListWidget::itemDoubleClicked, b, [b, list](QListWidgetItem* item) {
    b->fire("dblclick_cb", {double(list->row(item) + 1), utf8(item->text())});
  });
  return b;
}

Binding* build_canvas(const ElementPtr& e, QWidget* parent) { return (new CanvasWidget(e, parent))->binding(); }

// Null for a kind without a widget.
Binding* (*builder_of(element_kind k))(const ElementPtr& e, QWidget* parent) {
  switch (k) {
    case element_kind::dialog:
    case element_kind::vbox:
    case element_kind::hbox: return build_box;
    case element_kind::label: return build_label;
    case element_kind::button: return build_button;
    case element_kind::toggle: return build_toggle;
    case element_kind::text: return build_text;
    case element_kind::val: return build_val;
    case element_kind::list: return build_list;
    case element_kind::canvas:
    case element_kind::glcanvas: return build_canvas;
    case element_kind::image:
    case element_kind::count: return nullptr;
  }
  return nullptr;
}

QWidget* build_one(const ElementPtr& e, QWidget* parent) {
  const auto build = builder_of(e->kind());
  if (!build) return nullptr;
  Binding* b = build(e, parent);
  if (e->has("NAME")) b->widget->setObjectName(qtext(e->get("NAME")));
  b->changed("");
  return b->widget;
}

// Boxes, and the dialog as a box of its one child. The children's widgets
// are made again when a refresh finds other children than before.
Binding* build_box(const ElementPtr& e, QWidget* parent) {
  auto* box = new QWidget(parent);
  const bool vertical = e->kind() != element_kind::hbox;
  auto* layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, box);
  if (e->kind() == element_kind::dialog) box->setAutoFillBackground(true);
  auto* b = new Binding(e, box);
  auto built = std::make_shared<std::vector<Element*>>();
  b->apply_kind = [box, layout, vertical, built, b](Element& el, const std::string& a) {
    const ElementPtr self = b->element();
    const std::vector<ElementPtr> children = el.children();
    std::vector<Element*> now;
    for (const ElementPtr& c : children) now.push_back(c.get());
    if (a.empty() && now != *built) {
      while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
      }
      for (const ElementPtr& c : children)
        if (QWidget* w = build_one(c, box)) layout->addWidget(w);
      *built = now;
    }
    if (!a.empty() && a != "GAP" && a != "MARGIN" && a != "ALIGNMENT" && a != "EXPAND") return;
    int mw, mh;
    parse_pair(inherited(self, "MARGIN"), mw, mh);
    layout->setContentsMargins(mw, mh, mw, mh);
    layout->setSpacing(static_cast<int>(number(inherited(self, "GAP"), 0)));
    // Across the box, children that do not expand sit by ALIGNMENT.
    const std::string align = upper(el.get("ALIGNMENT"));
    Qt::Alignment across = vertical ? Qt::AlignLeft : Qt::AlignTop;
    if (align == "ACENTER") across = vertical ? Qt::AlignHCenter : Qt::AlignVCenter;
    if (align == "ARIGHT" && vertical) across = Qt::AlignRight;
    if (align == "ABOTTOM" && !vertical) across = Qt::AlignBottom;
    bool any_expands = false;
    int i = 0;
    for (const ElementPtr& c : children) {
      QLayoutItem* item = layout->itemAt(i);
      if (!item || !item->widget()) continue;
      ++i;
      const bool along = expands(c, !vertical);
      any_expands = any_expands || along;
      layout->setStretchFactor(item->widget(), along ? 1 : 0);
      layout->setAlignment(item->widget(), expands(c, vertical) ? Qt::Alignment() : across);
    }
    // Without a child that grows, the children keep to the start.
    if (QLayoutItem* last = layout->itemAt(layout->count() - 1); last && last->spacerItem())
      delete layout->takeAt(layout->count() - 1);
    if (!any_expands) layout->addStretch(1);
  };
  return b;
}

}  // namespace

bool has_controls(const ElementPtr& dialog) {
  if (!dialog) return false;
  const element_kind k = dialog->kind();
  if (k != element_kind::dialog && k != element_kind::vbox && k != element_kind::hbox && k != element_kind::glcanvas)
    return true;
  for (const ElementPtr& c : dialog->children())
    if (has_controls(c)) return true;
  return false;
}

QWidget* build_controls(const ElementPtr& element, QWidget* parent) {
  return element ? build_one(element, parent) : nullptr;
}

}  // namespace olm::shell
