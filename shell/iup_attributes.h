// Reading and writing the attributes of scripts' dialog elements for their
// Qt widgets: the text forms of sizes, numbers and flags, and which elements
// expand. Shared by the widgets, their bindings and the dialogs' windows.
#ifndef OLM_SHELL_IUP_ATTRIBUTES_H
#define OLM_SHELL_IUP_ATTRIBUTES_H

#include <QSize>
#include <QString>
#include <Qt>
#include <memory>
#include <string>

class QWidget;

namespace olm::platform::iup {
class Element;
}

namespace olm::shell {

std::string upper(std::string s);
QString qtext(const std::string& s);
std::string utf8(const QString& s);
// An attribute as scripts read it (the defaults included).
std::string attr(const platform::iup::Element& e, const char* name);
bool is_no(const std::string& v);
bool is_yes(const std::string& v);
// A number from an attribute's text; fallback when it is none.
double number(const std::string& text, double fallback);
// Numbers written back for scripts: the shortest text that reads back the
// same double, with a point whatever the locale.
std::string number_text(double v);
bool is_container(const platform::iup::Element& e);
bool is_canvas(const platform::iup::Element& e);
// EXPAND in one direction. Boxes, dialogs and canvases expand by default,
// other controls not; a box expands only as far as one of its children does.
bool expands(const std::shared_ptr<platform::iup::Element>& e, bool horizontal);
// An attribute that children take from their boxes (GAP, MARGIN).
std::string inherited(std::shared_ptr<platform::iup::Element> e, const char* name);
// "WxH" with either side left out ("80x", "x40"): 0 for a missing side.
void parse_pair(const std::string& text, int& w, int& h);
// The size a script gave: RASTERSIZE in pixels, else SIZE in quarters of
// the average character width and eighths of the character height.
QSize user_size(const platform::iup::Element& e, const QWidget* w);
// The status text of mouse callbacks.
QString mouse_status(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, bool dbl);
double button_code(Qt::MouseButton b);

}  // namespace olm::shell

#endif
