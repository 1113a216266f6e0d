// The attribute texts of scripts' dialog elements, as their widgets read
// and write them.
#include "shell/iup_attributes.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/iup_element.h"
#include "platform/iup_lua.h"

namespace olm::shell {

using platform::iup::Element;
using platform::iup::element_kind;
using ElementPtr = std::shared_ptr<Element>;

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
  return e.kind() == element_kind::dialog || e.kind() == element_kind::vbox || e.kind() == element_kind::hbox;
}

bool is_canvas(const Element& e) { return e.kind() == element_kind::canvas || e.kind() == element_kind::glcanvas; }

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

}  // namespace olm::shell
