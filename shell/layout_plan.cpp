// Pane layout geometry without widgets: the free area and the docking plan;
// joining groups repeats until no pair joins, so each plan is finite.
//
// The free area is the central widget and the docked panes, less the source
// and console panes along its edges; entry rectangles are relative to it, so
// a pane docked on a side where the source or console pane docks goes
// between that pane and the design view. The frame carries the plan out with
// addDockWidget, splitDockWidget and tabifyDockWidget, splits before tabs (Qt
// adds a split beside a tabbed pane as one more tab), after taking every
// script pane out of the dock layout, and sizes the docks with resizeDocks.
// Inside a split group panes are taken from its left or top edge on, so that
// "right of / below the last one" keeps their order. A tab behind others
// reports the place of the front one, with its tab bar, and counts as not
// visible.
#include "shell/layout_plan.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace olm::shell {
namespace {

Rect unite(const Rect& a, const Rect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

bool near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

// Cuts r off f when it covers f's whole width or height from one edge;
// otherwise f stays as it is.
Rect subtract(Rect f, const Rect& r) {
  if (r.left <= f.left && r.right >= f.right) {
    if (r.top <= f.top && r.bottom > f.top) f.top = std::min(r.bottom, f.bottom);
    else if (r.bottom >= f.bottom && r.top < f.bottom) f.bottom = std::max(r.top, f.top);
  } else if (r.top <= f.top && r.bottom >= f.bottom) {
    if (r.left <= f.left && r.right > f.left) f.left = std::min(r.right, f.right);
    else if (r.right >= f.right && r.left < f.right) f.right = std::max(r.left, f.left);
  }
  return f;
}

enum Kind { root = 1, pane = 2, side_by_side = 3, stacked = 4, tabbed = 5 };

struct Node {
  int kind = pane;
  int entry = 0;
  Rect rect;
  std::vector<int> children;  // indices into the tree's nodes
};

struct Tree {
  std::vector<Node> nodes;
  std::vector<DockStep> steps;

  int make(int kind, int entry, Rect rect) {
    nodes.push_back({kind, entry, rect, {}});
    return static_cast<int>(nodes.size()) - 1;
  }

  void fit(int n) {
    Node& node = nodes[n];
    if (node.children.empty()) return;
    Rect r = nodes[node.children[0]].rect;
    for (int c : node.children) r = unite(r, nodes[c].rect);
    node.rect = r;
  }

  void merge_children(int n) {
    for (;;) {
      const std::vector<int>& ch = nodes[n].children;
      int x = -1, y = -1, k = 0;
      // Tab groups first: equal rectangles would otherwise join a split.
      for (int pass = 0; pass < 2 && x < 0; ++pass)
        for (size_t i = 0; i < ch.size() && x < 0; ++i)
          for (size_t j = 0; j < ch.size() && x < 0; ++j) {
            if (i == j) continue;
            const int a = rect_adjacency(nodes[ch[i]].rect, nodes[ch[j]].rect);
            if (a == 0 || a == nodes[n].kind || (pass == 0 && a != tabbed)) continue;
            x = ch[i];
            y = ch[j];
            k = a;
          }
      if (x < 0) return;
      std::vector<int>& children = nodes[n].children;
      std::erase(children, x);
      std::erase(children, y);
      const int joined = join(x, y, k);
      nodes[n].children.insert(nodes[n].children.begin(), joined);
    }
  }

  int join(int x, int y, int k) {
    const bool gx = nodes[x].kind == k, gy = nodes[y].kind == k;
    if (gx && gy) {
      for (int c : nodes[y].children) nodes[x].children.insert(nodes[x].children.begin(), c);
      nodes[y].children.clear();
      merge_children(x);
      fit(x);
      return x;
    }
    int g;
    if (gx || gy) {
      g = gx ? x : y;
      const int other = gx ? y : x;
      nodes[g].children.insert(nodes[g].children.begin(), other);
      fit(g);
      merge_children(g);
    } else {
      g = make(k, 0, Rect());
      nodes[g].children = {x, y};
    }
    fit(g);
    return g;
  }

  // Takes a child lying along an edge of n off it; -1 when none does.
  int split_off(int n, int filter, int& side) {
    Node& node = nodes[n];
    if (node.children.empty()) return -1;
    int taken = -1;
    side = side_none;
    if (node.kind == tabbed) {
      taken = node.children[0];
    } else {
      const int t = 4;
      for (int c : node.children) {
        const Rect& r = nodes[c].rect;
        Rect& p = node.rect;
        const bool full_height = near(r.top, p.top, t) && near(r.bottom, p.bottom, t);
        const bool full_width = near(r.left, p.left, t) && near(r.right, p.right, t);
        // The child lies along edge `which` of the parent, which the filter
        // allows: the parent's edge moves to the child's far edge.
        const auto along = [&](int which, int child_edge, int& parent_edge, int far_edge) {
          if (!near(child_edge, parent_edge, t) || (filter != 0 && filter != which)) return false;
          side = which;
          parent_edge = far_edge;
          return true;
        };
        if (!full_height && full_width) {
          if (!along(side_top, r.top, p.top, r.bottom)) along(side_bottom, r.bottom, p.bottom, r.top);
        } else if (full_height) {
          if (!along(side_left, r.left, p.left, r.right)) along(side_right, r.right, p.right, r.left);
        }
        if (side != side_none) {
          taken = c;
          break;
        }
      }
      if (taken < 0) return -1;
    }
    std::erase(nodes[n].children, taken);
    Node& child = nodes[taken];
    if (child.kind == side_by_side || child.kind == stacked) {
      const bool by_left = child.kind == side_by_side;
      std::stable_sort(child.children.begin(), child.children.end(), [&](int a, int b) {
        return by_left ? nodes[a].rect.left < nodes[b].rect.left
                       : nodes[a].rect.top < nodes[b].rect.top;
      });
    }
    return taken;
  }

  // Docks the node's children; gives the entry of a tab group's first pane
  // (the pane the level above docks to next), else -1.
  int dock(int n, int previous, int side) {
    if (nodes[n].kind != tabbed) {
      // Inside a split, panes are taken from its left or top edge on: each
      // next one docks right of or below the last, so peeling them from the
      // far edge would reverse their order.
      const int filter = nodes[n].kind == side_by_side ? side_left
                         : nodes[n].kind == stacked    ? side_top
                                                       : side;
      int last = -1;
      for (;;) {
        int child_side = side_none;
        int c = split_off(n, filter, child_side);
        if (c < 0) c = split_off(n, 0, child_side);
        if (c < 0) return -1;
        const Node child = nodes[c];
        const int docked = child.kind == pane ? child.entry : dock(c, last, child_side);
        if (docked >= 0) {
          DockStep s;
          s.entry = docked;
          s.target = child.rect;
          if (nodes[n].kind == root) {
            s.how = DockStep::How::on_bar;
            s.side = child_side;
          } else if (last >= 0) {
            s.how = nodes[n].kind == side_by_side ? DockStep::How::right_of : DockStep::How::below;
            s.other = last;
          } else {
            s.how = DockStep::How::on_bar;
            s.side = side;
          }
          s.move = child.kind == pane;
          // A tab group's first pane was docked by its own step already.
          if (child.kind == pane) steps.push_back(s);
          else relocate(docked, s);
          last = docked;
        }
      }
    }
    const Node group = nodes[n];
    int first = -1;
    for (int c : group.children) {
      if (nodes[c].kind != pane) {
        dock(c, previous, side);
        continue;
      }
      DockStep s;
      s.entry = nodes[c].entry;
      s.target = group.rect;
      s.in_tabs = true;
      if (first < 0) {
        s.how = previous >= 0 ? DockStep::How::next_to : DockStep::How::on_bar;
        s.other = previous;
        s.side = side;
        s.move = true;
        first = s.entry;
      } else {
        s.how = DockStep::How::tab_with;
        s.other = first;
      }
      steps.push_back(s);
    }
    return first;
  }

  // A tab group docks its first pane itself; the level above may then say
  // where that pane, and with it the group, goes instead.
  void relocate(int entry, const DockStep& where) {
    for (DockStep& s : steps)
      if (s.entry == entry && s.how != DockStep::How::tab_with) {
        s.how = where.how;
        s.other = where.other;
        s.side = where.side;
        return;
      }
  }
};

}  // namespace

Rect free_area(Rect f, std::vector<Rect> rects) {
  std::erase_if(rects, [](const Rect& r) { return r.empty(); });
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t i = 0; i < rects.size(); ++i)
      for (size_t j = i + 1; j < rects.size(); ++j) {
        const Rect& a = rects[i];
        const Rect& b = rects[j];
        const bool column = a.left == b.left && a.right == b.right &&
                            (std::abs(a.bottom - b.top) < 16 || std::abs(b.bottom - a.top) < 16);
        const bool row = a.top == b.top && a.bottom == b.bottom &&
                         (std::abs(a.right - b.left) < 16 || std::abs(b.right - a.left) < 16);
        if (!column && !row) continue;
        rects[i] = unite(a, b);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        --j;
        dropped = true;
      }
  }
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t i = 0; i < rects.size();) {
      Rect r = rects[i];
      if (near(r.left, f.left, 15) && near(r.right, f.right, 15)) {
        r.left = f.left = std::max(r.left, f.left);
        r.right = f.right = std::min(r.right, f.right);
      } else if (near(r.top, f.top, 15) && near(r.bottom, f.bottom, 15)) {
        r.top = f.top = std::max(r.top, f.top);
        r.bottom = f.bottom = std::min(r.bottom, f.bottom);
      } else {
        ++i;
        continue;
      }
      f = subtract(f, r);
      rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
      dropped = true;
    }
  }
  return f;
}

int rect_adjacency(const Rect& a, const Rect& b) {
  if (a == b) return tabbed;
  auto within = [](int gap) { return gap >= 0 && gap <= 4; };
  if (a.left == b.left && a.right == b.right && (within(b.top - a.bottom) || within(a.top - b.bottom)))
    return stacked;
  if (a.top == b.top && a.bottom == b.bottom && (within(b.left - a.right) || within(a.left - b.right)))
    return side_by_side;
  return 0;
}

std::vector<int> match_entries(const std::vector<LayoutEntry>& entries,
                               const std::vector<std::string>& titles) {
  std::vector<int> matched(titles.size(), -1);
  std::vector<bool> taken(entries.size(), false);
  for (size_t p = 0; p < titles.size(); ++p)
    for (size_t e = 1; e < entries.size(); ++e)
      if (!taken[e] && entries[e].title == titles[p]) {
        taken[e] = true;
        matched[p] = static_cast<int>(e);
        break;
      }
  return matched;
}

std::vector<DockStep> plan_layout(const std::vector<LayoutEntry>& entries,
                                  const std::vector<bool>& matched) {
  if (entries.empty()) return {};
  auto rect_of = [](const LayoutEntry& e) { return Rect{e.left, e.top, e.right, e.bottom}; };
  Tree tree;
  const int r = tree.make(root, 0, rect_of(entries[0]));
  // Collected in reverse entry order.
  for (size_t i = entries.size(); i-- > 1;)
    if (i < matched.size() && matched[i]) {
      const int n = tree.make(pane, static_cast<int>(i), rect_of(entries[i]));
      tree.nodes[r].children.push_back(n);
    }
  tree.merge_children(r);
  tree.nodes[r].rect = rect_of(entries[0]);
  tree.dock(r, -1, side_none);
  return std::move(tree.steps);
}

}  // namespace olm::shell
