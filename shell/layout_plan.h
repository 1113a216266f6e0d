// The geometry of pane layouts, free of widgets: the free area that the
// layout text reports, and the docking plan that applying a layout follows.
//
// Applying turns the flat list of entry rectangles into a tree: entries with
// equal rectangles become tabbed groups, entries touching along a whole edge
// (within 4 pixels) side-by-side or stacked groups, repeatedly, until no pair
// joins. The tree is then taken apart from its edges inwards; each step says
// where one pane docks. The window carries the steps out with its own dock
// calls.
#ifndef OLM_SHELL_LAYOUT_PLAN_H
#define OLM_SHELL_LAYOUT_PLAN_H

#include <vector>

#include "host/app/shell_interface.h"

namespace olm::shell {

// Right and bottom are exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

// Sides, as the dock bars are named.
enum Side { side_none = 0, side_left = 1, side_top = 2, side_right = 3, side_bottom = 4 };

// The docking area less the fixed panes that lie along its edges: rectangles
// that touch (within 16 pixels) along a whole edge are joined first, then
// each one that spans the area's width or height (within 15 pixels) is cut
// off it.
Rect free_area(Rect docking_area, std::vector<Rect> fixed_panes);

// 5 equal (tabbed), 4 one above the other (stacked), 3 side by side, else 0.
int rect_adjacency(const Rect& a, const Rect& b);

struct DockStep {
  enum class How {
    on_bar,      // on the frame's dock bar of `side`
    right_of,    // beside `other`, to its right
    below,       // under `other`
    next_to,     // beside `other` on `side`
    tab_with,    // into `other`'s tab group
  };
  How how = How::on_bar;
  int entry = 0;   // the entry whose pane docks
  int other = -1;  // the entry of the pane it docks to
  int side = side_none;
  Rect target;           // where the pane (or its tab group) goes, free-area coordinates
  bool move = false;     // move the pane to target
  bool in_tabs = false;   // one of a tab group: shown whatever its flag
};

// The steps that dock the entries, in order. matched[i] tells whether entry i
// was given a pane (entry 0, the free area, never is). An entry a step names
// is placed: shown by its visible flag, or always when in a tab group, where
// a visible one becomes the active tab.
std::vector<DockStep> plan_layout(const std::vector<LayoutEntry>& entries,
                                  const std::vector<bool>& matched);

// For each pane title in order, the index of the first entry (from 1) not yet
// given to a pane whose title equals it exactly, or -1.
std::vector<int> match_entries(const std::vector<LayoutEntry>& entries,
                               const std::vector<std::string>& pane_titles);

}  // namespace olm::shell

#endif
