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
#include "shell/frame_feed.h"

namespace olm::shell {

using platform::iup::Arg;
using platform::iup::Element;
using ElementPtr = std::shared_ptr<Element>;

namespace {

constexpr int kValSteps = 10000;  // slider positions between MIN and MAX

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

std::string utf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string attr(const Element& e, const char* name) {
  std::string v;
  platform::iup::read_attribute(e, name, v);
  return v;
}

bool is_no(const std::string& v) {
  const std::string u = upper(v);
  return u == "NO" || u == "OFF" || u == "0";
}

bool is_yes(const std::string& v) {
  const std::string u = upper(v);
  return u == "YES" || u == "ON" || u == "1";
}

double number(const std::string& text, double fallback) {
  double v = fallback;
  const char* end = text.data() + text.size();
  const char* p = text.data();
  while (p != end && *p == ' ') ++p;
  if (std::from_chars(p, end, v).ec != std::errc() || !std::isfinite(v)) return fallback;
  return v;
}

// Numbers written back for scripts: the shortest text that reads back the
// same double, with a point whatever the locale.
std::string number_text(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool is_container(const Element& e) {
  return e.kind() == "dialog" || e.kind() == "vbox" || e.kind() == "hbox";
}

bool is_canvas(const Element& e) { return e.kind() == "canvas" || e.kind() == "glcanvas"; }

// EXPAND in one direction. Boxes, dialogs and canvases expand by default,
// other controls not; a box expands only as far as one of its children does.
bool expands(const ElementPtr& e, bool horizontal) {
  std::string x = upper(e->get("EXPAND"));
  if (x.empty()) x = is_container(*e) || is_canvas(*e) ? "YES" : "NO";
  const bool own = x == "YES" || x.rfind(horizontal ? "HORIZONTAL" : "VERTICAL", 0) == 0;
  if (!own || !is_container(*e)) return own;
  for (const ElementPtr& c : e->children())
    if (expands(c, horizontal)) return true;
  return false;
}

// An attribute that children take from their boxes (GAP, MARGIN).
std::string inherited(ElementPtr e, const char* name) {
  for (; e; e = e->parent())
    if (e->has(name)) return e->get(name);
  return std::string();
}

// "WxH" with either side left out ("80x", "x40"): 0 for a missing side.
void parse_pair(const std::string& text, int& w, int& h) {
  w = h = 0;
  const auto x = text.find_first_of("xX");
  const std::string a = x == std::string::npos ? text : text.substr(0, x);
  const std::string b = x == std::string::npos ? std::string() : text.substr(x + 1);
  w = std::max(0, static_cast<int>(number(a, 0)));
  h = std::max(0, static_cast<int>(number(b, 0)));
}

// The size a script gave: RASTERSIZE in pixels, else SIZE in quarters of
// the average character width and eighths of the character height.
QSize user_size(const Element& e, const QWidget* w) {
  int cw = 0, ch = 0;
  if (e.has("RASTERSIZE")) {
    parse_pair(e.get("RASTERSIZE"), cw, ch);
  } else if (e.has("SIZE")) {
    parse_pair(e.get("SIZE"), cw, ch);
    const QFontMetrics m = w->fontMetrics();
    cw = cw * m.averageCharWidth() / 4;
    ch = ch * m.height() / 8;
  }
  return QSize(cw, ch);
}

QString mouse_status(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, bool dbl) {
  QString s(10, ' ');
  if (mods & Qt::ShiftModifier) s[0] = 'S';
  if (mods & Qt::ControlModifier) s[1] = 'C';
  if (buttons & Qt::LeftButton) s[2] = '1';
  if (buttons & Qt::MiddleButton) s[3] = '2';
  if (buttons & Qt::RightButton) s[4] = '3';
  if (dbl) s[5] = 'D';
  if (mods & Qt::AltModifier) s[6] = 'A';
  return s;
}

double button_code(Qt::MouseButton b) {
  return b == Qt::MiddleButton ? '2' : b == Qt::RightButton ? '3' : '1';
}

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
  Binding(const ElementPtr& e, QWidget* widget)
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
  ~Binding() override {
    {
      std::lock_guard<std::mutex> lock(link_->mutex);
      link_->binding = nullptr;
    }
    if (ElementPtr e = element_.lock()) e->set_listener(nullptr);
  }

  ElementPtr element() const { return element_.lock(); }

  // A user event: the callback runs on the element's thread.
  void fire(const char* name, std::vector<Arg> args = {}) {
    if (ElementPtr e = element()) platform::iup::call_callback(e, name, std::move(args));
  }
  bool has(const char* callback) const {
    ElementPtr e = element();
    return e && e->has_callback(callback);
  }
  void store(const char* name, std::string value) {
    if (ElementPtr e = element()) e->store(name, std::move(value));
  }

  // Applies one attribute ("" after a refresh: all of them).
  void changed(const std::string& attribute) {
    ElementPtr e = element();
    if (!e) {
      widget->hide();  // destroyed (iup.Destroy) since the change was queued
      return;
    }
    applying = true;
    apply(*e, attribute);
    applying = false;
  }

  std::function<void(Element&, const std::string&)> apply_kind;
  QWidget* const widget;
  bool applying = false;  // programmatic changes fire no callbacks

 private:
  void apply(Element& e, const std::string& a) {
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

  void apply_size(Element& e) {
    if (e.kind() == "dialog") return;  // its host or window gives its size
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

  std::weak_ptr<Element> element_;
  std::shared_ptr<Link> link_;
};

// Canvases: the area scripts draw into (a GL canvas shows its frames) and
// whose mouse events go to button_cb, motion_cb and wheel_cb. Its size is
// written back as RASTERSIZE, with resize_cb on the canvas's thread.
class CanvasWidget final : public QWidget {
 public:
  CanvasWidget(const ElementPtr& e, QWidget* parent) : QWidget(parent) {
    binding_ = new Binding(e, this);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    hint_ = user_size(*e, this);
    if (e->kind() == "glcanvas") e->set_frame_listener(feed_.listener());
  }
  QSize sizeHint() const override {
    return QSize(hint_.width() > 0 ? hint_.width() : 100, hint_.height() > 0 ? hint_.height() : 100);
  }
  QSize minimumSizeHint() const override { return QSize(8, 8); }
  const QImage& picture() const { return picture_; }
  Binding* binding() const { return binding_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor bg(255, 255, 255);
    if (ElementPtr e = binding_->element()) {
      int r, g, b;
      if (std::sscanf(e->get("BGCOLOR").c_str(), "%d %d %d", &r, &g, &b) == 3) bg = QColor(r, g, b);
    }
    p.fillRect(rect(), bg);
    if (!picture_.isNull()) p.drawImage(0, 0, picture_);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    ElementPtr e = binding_->element();
    if (!e) return;
    e->store("RASTERSIZE", platform::iup::format_size(width(), height()));
    platform::iup::refresh(e);  // resize_cb goes to the canvas's own thread
  }
  void mousePressEvent(QMouseEvent* ev) override { button(ev, true, false); }
  void mouseDoubleClickEvent(QMouseEvent* ev) override { button(ev, true, true); }
  void mouseReleaseEvent(QMouseEvent* ev) override { button(ev, false, false); }
  void mouseMoveEvent(QMouseEvent* ev) override {
    if (!binding_->has("motion_cb")) return;
    const QPoint at = ev->position().toPoint();
    binding_->fire("motion_cb", {double(at.x()), double(at.y()),
                                 utf8(mouse_status(ev->buttons(), ev->modifiers(), false))});
  }
  void wheelEvent(QWheelEvent* ev) override {
    const QPoint at = ev->position().toPoint();
    binding_->fire("wheel_cb", {ev->angleDelta().y() / 120.0, double(at.x()), double(at.y()),
                                utf8(mouse_status(ev->buttons(), ev->modifiers(), false))});
  }

 private:
  void button(QMouseEvent* ev, bool pressed, bool dbl) {
    const QPoint at = ev->position().toPoint();
    Qt::MouseButtons held = ev->buttons() | ev->button();
    binding_->fire("button_cb", {button_code(ev->button()), pressed ? 1.0 : 0.0, double(at.x()),
                                 double(at.y()), utf8(mouse_status(held, ev->modifiers(), dbl))});
  }

  Binding* binding_;
  QSize hint_;
  QImage picture_;
  FrameFeed feed_{this, [this](QImage image) {
                    picture_ = std::move(image);
                    update();
                  }};
};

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

struct KindBuilder {
  std::string_view kind;
  Binding* (*build)(const ElementPtr& e, QWidget* parent);
};

// Images and the like have no widget.
constexpr KindBuilder kBuilders[] = {
    {"dialog", build_box},   {"vbox", build_box},       {"hbox", build_box},
    {"label", build_label},  {"button", build_button},  {"toggle", build_toggle},
    {"text", build_text},    {"val", build_val},        {"list", build_list},
    {"canvas", build_canvas}, {"glcanvas", build_canvas},
};

QWidget* build_one(const ElementPtr& e, QWidget* parent) {
  const auto* it = std::find_if(std::begin(kBuilders), std::end(kBuilders),
                                [&](const KindBuilder& k) { return k.kind == e->kind(); });
  if (it == std::end(kBuilders)) return nullptr;
  Binding* b = it->build(e, parent);
  if (e->has("NAME")) b->widget->setObjectName(qtext(e->get("NAME")));
  b->changed("");
  return b->widget;
}

// Boxes, and the dialog as a box of its one child. The children's widgets
// are made again when a refresh finds other children than before.
Binding* build_box(const ElementPtr& e, QWidget* parent) {
  auto* box = new QWidget(parent);
  const bool vertical = e->kind() != "hbox";
  auto* layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, box);
  if (e->kind() == "dialog") box->setAutoFillBackground(true);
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

// A dialog shown on its own: its close box asks the dialog's thread first.
class ScriptWindow final : public QWidget {
 public:
  ScriptWindow(const ElementPtr& dialog, QWidget* frame)
      : QWidget(frame, Qt::Window), dialog_(dialog) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (QWidget* content = build_controls(dialog, this)) column->addWidget(content);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    ElementPtr d = dialog_.lock();
    if (!d) return;  // nothing left to ask
    event->ignore();
    platform::iup::request_close(d);
  }

 private:
  std::weak_ptr<Element> dialog_;
};

}  // namespace

bool has_controls(const ElementPtr& dialog) {
  if (!dialog) return false;
  const std::string& k = dialog->kind();
  if (k != "dialog" && k != "vbox" && k != "hbox" && k != "glcanvas") return true;
  for (const ElementPtr& c : dialog->children())
    if (has_controls(c)) return true;
  return false;
}

QWidget* build_controls(const ElementPtr& element, QWidget* parent) {
  return element ? build_one(element, parent) : nullptr;
}

ScriptWindows::ScriptWindows(QWidget* frame) : QObject(frame), frame_(frame) {
  // The presenter is called under the module's lock, and removed under it
  // below: no call reaches this object once it is gone.
  platform::iup::set_dialog_presenter([this](const ElementPtr& dialog) {
    const Element* key = dialog.get();
    std::weak_ptr<Element> weak = dialog;
    QMetaObject::invokeMethod(this, [this, key, weak] { sync(key, weak); }, Qt::QueuedConnection);
  });
}

ScriptWindows::~ScriptWindows() {
  platform::iup::set_dialog_presenter(nullptr);
  close_all();
}

void ScriptWindows::close_all() {
  for (auto& [key, window] : windows_) delete window.data();
  windows_.clear();
}

QWidget* ScriptWindows::window_of(const Element* dialog) const {
  auto it = windows_.find(dialog);
  return it == windows_.end() ? nullptr : it->second.data();
}

void ScriptWindows::sync(const Element* key, const std::weak_ptr<Element>& weak) {
  const ElementPtr dialog = weak.lock();
  QPointer<QWidget>& window = windows_[key];
  if (!dialog || dialog->get("VISIBLE") != "YES") {
    if (window) window->hide();
    if (!dialog) {
      delete window.data();
      windows_.erase(key);
    }
    return;
  }
  const bool first = !window;
  if (first) window = new ScriptWindow(dialog, frame_);
  window->setWindowTitle(qtext(dialog->get("TITLE")));
  const Qt::WindowModality modality =
      dialog->get("MODAL") == "YES" ? Qt::WindowModal : Qt::NonModal;
  if (window->windowModality() != modality) {
    window->hide();  // modality counts from the next show
    window->setWindowModality(modality);
  }
  const QSize size = user_size(*dialog, window);
  if (size.width() > 0 || size.height() > 0)
    window->resize(size.width() > 0 ? size.width() : window->sizeHint().width(),
                   size.height() > 0 ? size.height() : window->sizeHint().height());
  else if (first)
    window->adjustSize();
  // Positions: numbers place the window; CENTER and the other constants
  // (65530 and up) centre it on the frame; none keeps it where it is.
  const bool has_x = dialog->has("X"), has_y = dialog->has("Y");
  if (has_x || has_y || first) {
    const int x = static_cast<int>(number(dialog->get("X"), 65531));
    const int y = static_cast<int>(number(dialog->get("Y"), 65531));
    const QRect around = frame_->isVisible() ? frame_->frameGeometry()
                                             : frame_->screen()->availableGeometry();
    auto place = [first](int v, int now, int centred) {
      if (v == 65531 && !first) return now;  // iup.CURRENT after the first show
      return v >= 65530 ? centred : v;
    };
    window->move(place(x, window->x(), around.center().x() - window->width() / 2),
                 place(y, window->y(), around.center().y() - window->height() / 2));
  }
  window->show();
  window->raise();
}

}  // namespace olm::shell
