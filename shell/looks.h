// The application looks: the ids 210..220 of the "&Application Look" menu,
// approximated with Qt's styles and palettes. The chosen id is kept in the
// settings' "Workspace/ApplicationLook".
#ifndef OLM_SHELL_LOOKS_H
#define OLM_SHELL_LOOKS_H

#include <QString>
#include <vector>

namespace olm::shell {

constexpr int kFirstLook = 210;
constexpr int kLastLook = 220;
constexpr int kDefaultLook = 216;

struct LookItem {
  int id;
  const char* text;     // the menu text; 212 has none
  const char* submenu;  // "Office 200&7" for the 2007 styles, else null
};
const std::vector<LookItem>& look_items();

// Applies the look to the application and stores it; false (and nothing
// changes) for an id outside 210..220.
bool apply_look(int id);
// The stored look, the default when none is stored.
int stored_look();
// The look applied last (the default before any).
int current_look();

}  // namespace olm::shell

#endif
