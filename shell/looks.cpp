// The application looks 210..220 as Qt styles and palettes; an unknown id
// changes nothing.
#include "shell/looks.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <cmath>

namespace olm::shell {
namespace {

int current = kDefaultLook;

// Disabled text: part way from the text colour to its background, so that
// it reads as dimmed on either a light or a dark background.
QColor dimmed(const QColor& text, const QColor& background) {
  constexpr double kToBackground = 0.55;
  auto mix = [](int a, int b) { return static_cast<int>(a + (b - a) * kToBackground + 0.5); };
  return QColor(mix(text.red(), background.red()), mix(text.green(), background.green()),
                mix(text.blue(), background.blue()));
}

// WCAG's relative luminance.
double luminance(const QColor& c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// White or black, whichever reads better on the colour: white text on a
// light orange or pale blue highlight does not.
QColor ink_on(const QColor& background) {
  const double l = luminance(background);
  const double on_white = 1.05 / (l + 0.05);
  const double on_black = (l + 0.05) / 0.05;
  return on_black > on_white ? QColor(Qt::black) : QColor(Qt::white);
}

// A palette from a window colour, a base colour, the text on each and the
// highlight.
QPalette palette(QColor window, QColor window_text, QColor base, QColor text, QColor highlight) {
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, window_text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, window_text);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, ink_on(highlight));
  p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
  p.setColor(QPalette::ToolTipText, Qt::black);
  p.setColor(QPalette::Disabled, QPalette::Text, dimmed(text, base));
  p.setColor(QPalette::Disabled, QPalette::WindowText, dimmed(window_text, window));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed(window_text, window));
  return p;
}

// Menus are drawn on the base colour, but their arrows and marks take the
// window's text colour: in a dark look that is light on light. A menu's
// palette is therefore its look's base and text throughout.
QPalette menu_palette(const QPalette& look) {
  const QColor base = look.color(QPalette::Base);
  const QColor text = look.color(QPalette::Text);
  QPalette p = look;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, base);
    p.setColor(group, QPalette::Button, base);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::Text, text);
  }
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, dimmed(text, base));
  return p;
}

QPalette look_palette(int id) {
  switch (id) {
    case 210: return palette(QColor(212, 208, 200), Qt::black, Qt::white, Qt::black, QColor(10, 36, 106));
    case 211: return palette(QColor(236, 233, 216), Qt::black, Qt::white, Qt::black, QColor(49, 106, 197));
    case 212: return palette(QColor(240, 240, 240), Qt::black, Qt::white, Qt::black, QColor(51, 153, 255));
    case 213: return palette(QColor(246, 244, 236), Qt::black, Qt::white, Qt::black, QColor(10, 36, 106));
    case 214: return palette(QColor(195, 218, 249), Qt::black, Qt::white, Qt::black, QColor(49, 106, 197));
    case 215: return palette(QColor(191, 219, 255), QColor(21, 66, 139), Qt::white, Qt::black, QColor(255, 213, 140));
    case 216: return palette(QColor(83, 83, 83), Qt::white, QColor(235, 235, 235), Qt::black, QColor(255, 189, 105));
    case 217: return palette(QColor(208, 212, 221), QColor(76, 83, 92), Qt::white, Qt::black, QColor(255, 213, 140));
    case 218: return palette(QColor(196, 202, 217), QColor(40, 50, 70), Qt::white, Qt::black, QColor(135, 169, 213));
    case 219: return palette(QColor(236, 233, 216), Qt::black, Qt::white, Qt::black, QColor(193, 210, 238));
    default: return palette(QColor(207, 214, 229), Qt::black, Qt::white, Qt::black, QColor(51, 94, 168));
  }
}

}  // namespace

const std::vector<LookItem>& look_items() {
  static const std::vector<LookItem> items = {
      {210, "Windows &2000", nullptr},
      {211, "&Windows XP", nullptr},
      {212, nullptr, nullptr},
      {213, "Office &XP", nullptr},
      {214, "Office 200&3", nullptr},
      {215, "&Blue Style", "Office 200&7"},
      {216, "B&lack Style", "Office 200&7"},
      {217, "&Silver Style", "Office 200&7"},
      {218, "&Aqua Style", "Office 200&7"},
      {219, "Visual Studio.NET 200&5", nullptr},
      {220, "Visual Studio.NET 200&8", nullptr},
  };
  return items;
}

bool apply_look(int id) {
  if (id < kFirstLook || id > kLastLook) return false;
  // The older looks take Qt's plain Windows style where it is built in.
  const bool classic = id <= 211 && QStyleFactory::keys().contains("Windows");
  if (QStyle* style = QStyleFactory::create(classic ? "Windows" : "Fusion"))
    QApplication::setStyle(style);
  const QPalette look = look_palette(id);
  QApplication::setPalette(look);
  QApplication::setPalette(menu_palette(look), "QMenu");
  current = id;
  QSettings settings;
  settings.setValue("Workspace/ApplicationLook", id);
  return true;
}

int stored_look() {
  QSettings settings;
  bool ok = false;
  const int id = settings.value("Workspace/ApplicationLook", kDefaultLook).toInt(&ok);
  return ok && id >= kFirstLook && id <= kLastLook ? id : kDefaultLook;
}

int current_look() { return current; }

}  // namespace olm::shell
