// The main frame's script panes and the pane layout: the layout that
// ifs.ui.get_layout reports and the application of ifs.ui.set_layout's.
#include <QDockWidget>
#include <QLayout>
#include <algorithm>
#include <QStatusBar>
#include <QTabBar>
#include <cstdlib>

#include "shell/design_view.h"
#include "shell/layout_plan.h"
#include "shell/main_frame.h"
#include "shell/script_pane.h"

namespace olm::shell {
namespace {

Rect to_rect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

Qt::DockWidgetArea area_of(int side) {
  switch (side) {
    case side_left: return Qt::LeftDockWidgetArea;
    case side_top: return Qt::TopDockWidgetArea;
    case side_bottom: return Qt::BottomDockWidgetArea;
    default: return Qt::RightDockWidgetArea;
  }
}

bool same_layout(const std::vector<LayoutEntry>& a, const std::vector<LayoutEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const LayoutEntry& x = a[i];
    const LayoutEntry& y = b[i];
    if (x.title != y.title || x.left != y.left || x.top != y.top || x.right != y.right ||
        x.bottom != y.bottom || x.visible != y.visible || x.docked != y.docked || x.tabbed != y.tabbed)
      return false;
  }
  return true;
}

}  // namespace

ScriptPane* MainFrame::create_script_pane(const std::string& title, int width, int height) {
  const int id = static_cast<int>(panes_.size()) + 1;
  auto* pane = new ScriptPaneDock(title, id, width, height, this);
  panes_.push_back(pane);
  addDockWidget(Qt::RightDockWidgetArea, pane);
  return pane;
}

void MainFrame::forget_pane_dialogs() {
  for (const QPointer<ScriptPaneDock>& pane : panes_)
    if (pane) pane->forget();
}

std::vector<ScriptPaneDock*> MainFrame::script_panes() const {
  std::vector<ScriptPaneDock*> list;
  for (const QPointer<ScriptPaneDock>& pane : panes_) list.push_back(pane.data());
  return list;
}

void MainFrame::destroy_script_panes() {
  for (const QPointer<ScriptPaneDock>& pane : panes_)
    if (pane) {
      removeDockWidget(pane);
      delete pane.data();
    }
  panes_.clear();
}

// The part of the frame where panes dock and the view lies, inside the menu
// bar, the toolbars and the status bar: the central widget and the docked
// panes, in frame coordinates.
QRect MainFrame::docking_area() const {
  QRect area = centralWidget()->geometry();
  for (QDockWidget* dock : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (shows_docked(dock)) area = area.united(dock->geometry());
  return area;
}

// Docked, visible and, in a tab group, the current tab: Qt keeps the other
// tabs "visible" but moves them out of the frame.
bool MainFrame::shows_docked(const QDockWidget* dock) const {
  return dock->isVisible() && !dock->isFloating() && rect().contains(dock->geometry());
}

std::vector<LayoutEntry> MainFrame::layout() {
  // Docks placed since the last event loop pass have their places now.
  if (QLayout* l = QWidget::layout()) l->activate();
  const QRect dock_area = docking_area();
  std::vector<Rect> fixed;
  for (QDockWidget* dock : {source_dock_, console_dock_})
    if (shows_docked(dock) && !dock->geometry().isEmpty())
      fixed.push_back(to_rect(dock->geometry()));
  const Rect free = free_area(to_rect(dock_area), fixed);

  std::vector<LayoutEntry> entries;
  LayoutEntry window;
  window.title = "Window";
  window.right = free.right - free.left;
  window.bottom = free.bottom - free.top;
  window.visible = true;
  entries.push_back(window);
  for (const QPointer<ScriptPaneDock>& pane : panes_) {
    if (!pane) continue;
    LayoutEntry e;
    e.title = pane->title_bytes();
    const QList<QDockWidget*> tabs = tabifiedDockWidgets(pane);
    QRect r = pane->geometry();
    if (pane->isFloating()) {
      r = QRect(mapFromGlobal(pane->frameGeometry().topLeft()), pane->frameGeometry().size());
    } else {
      // A tab behind others has the place of the one in front.
      for (QDockWidget* tab : tabs)
        if (!shows_docked(pane) && shows_docked(tab)) r = tab->geometry();
      // A tab group's place includes its tab bar, which Qt puts beside it.
      if (!tabs.isEmpty())
        for (QTabBar* bar : findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
          const QRect b = bar->geometry();
          if (bar->isVisible() && b.left() == r.left() && b.width() == r.width() &&
              (std::abs(b.top() - r.bottom() - 1) <= 4 || std::abs(r.top() - b.bottom() - 1) <= 4)) {
            r = r.united(b);
            break;
          }
        }
    }
    e.left = r.left() - free.left;
    e.top = r.top() - free.top;
    e.right = e.left + r.width();
    e.bottom = e.top + r.height();
    e.visible = pane->isVisible() && (pane->isFloating() || shows_docked(pane));
    e.docked = !pane->isFloating();
    e.tabbed = !tabs.isEmpty();
    entries.push_back(std::move(e));
  }
  return entries;
}

// Entry rectangles are relative to the free area, inside the source and
// console panes: a pane on a side where one of them docks goes between it
// and the design view, not beside it on the far edge.
void MainFrame::dock_inside_fixed(QDockWidget* pane, int side) {
  const Qt::DockWidgetArea area = area_of(side);
  QDockWidget* fixed = nullptr;
  for (QDockWidget* dock : {source_dock_, console_dock_})
    if (shows_docked(dock) && dockWidgetArea(dock) == area) fixed = dock;
  if (!fixed) {
    addDockWidget(area, pane);
    return;
  }
  const Qt::Orientation across =
      side == side_left || side == side_right ? Qt::Horizontal : Qt::Vertical;
  if (side == side_left || side == side_top) {
    splitDockWidget(fixed, pane, across);
    return;
  }
  // Qt splits only after a dock: the fixed pane is docked again after this one.
  const QSize size = fixed->size();
  addDockWidget(area, pane, across);
  removeDockWidget(fixed);
  splitDockWidget(pane, fixed, across);
  fixed->show();
  if (across == Qt::Horizontal)
    resizeDocks({fixed}, {size.width()}, across);
  else
    resizeDocks({fixed}, {size.height()}, across);
}

void MainFrame::apply_layout(std::optional<std::vector<LayoutEntry>> entries) {
  if (entries && !(stored_layout_ && same_layout(*entries, *stored_layout_)))
    stored_layout_ = std::move(entries);
  // The open dialog's end applies the stored layout again.
  if (open_dialog_shown()) return;
  std::vector<ScriptPaneDock*> panes;
  for (const QPointer<ScriptPaneDock>& pane : panes_)
    if (pane) panes.push_back(pane.data());
  if (!stored_layout_) {
    for (ScriptPaneDock* pane : panes) addDockWidget(Qt::RightDockWidgetArea, pane);
    return;
  }
  const std::vector<LayoutEntry>& stored = *stored_layout_;
  std::vector<std::string> titles;
  for (ScriptPaneDock* pane : panes) titles.push_back(pane->title_bytes());
  const std::vector<int> match = match_entries(stored, titles);
  std::vector<ScriptPaneDock*> pane_of(stored.size(), nullptr);
  std::vector<bool> matched(stored.size(), false);
  for (size_t p = 0; p < panes.size(); ++p) {
    panes[p]->placed = false;
    panes[p]->shown = true;
    if (match[p] < 0) continue;
    pane_of[static_cast<size_t>(match[p])] = panes[p];
    matched[static_cast<size_t>(match[p])] = true;
    panes[p]->shown = stored[static_cast<size_t>(match[p])].visible;
  }

  // Entry rectangles are relative to the docking area; Qt places docks by
  // their order and sizes, so only the sizes are carried over.
  QList<QDockWidget*> moved;
  QList<int> widths, heights;
  std::vector<ScriptPaneDock*> active;
  // Docked afresh: Qt would keep a pane in the tab group it is in.
  for (ScriptPaneDock* pane : panes) removeDockWidget(pane);
  // Splits first, tabs last: a split beside a pane that is already in a tab
  // group would join the group instead.
  std::vector<DockStep> steps = plan_layout(stored, matched);
  std::stable_partition(steps.begin(), steps.end(),
                        [](const DockStep& s) { return s.how != DockStep::How::tab_with; });
  for (const DockStep& s : steps) {
    ScriptPaneDock* pane = pane_of[static_cast<size_t>(s.entry)];
    ScriptPaneDock* other = s.other >= 0 ? pane_of[static_cast<size_t>(s.other)] : nullptr;
    if (!pane) continue;
    pane->setFloating(false);
    switch (s.how) {
      case DockStep::How::on_bar:
        dock_inside_fixed(pane, s.side);
        break;
      case DockStep::How::right_of:
      case DockStep::How::below:
      case DockStep::How::next_to: {
        const bool across = s.how == DockStep::How::right_of ||
                            (s.how == DockStep::How::next_to &&
                             (s.side == side_left || s.side == side_right));
        if (other)
          splitDockWidget(other, pane, across ? Qt::Horizontal : Qt::Vertical);
        else
          dock_inside_fixed(pane, s.side);
        break;
      }
      case DockStep::How::tab_with:
        if (other) tabifyDockWidget(other, pane);
        break;
    }
    pane->placed = true;
    if (s.in_tabs) {
      pane->shown = true;
      if (stored[static_cast<size_t>(s.entry)].visible) active.push_back(pane);
    }
    if (s.move) {
      moved.push_back(pane);
      widths.push_back(s.target.right - s.target.left);
      heights.push_back(s.target.bottom - s.target.top);
    }
  }
  for (ScriptPaneDock* pane : panes) {
    if (!pane->placed) {
      addDockWidget(Qt::RightDockWidgetArea, pane);
      pane->hide();
    } else {
      pane->setVisible(pane->shown);
    }
  }
  for (ScriptPaneDock* pane : active) pane->raise();
  if (!moved.isEmpty()) {
    resizeDocks(moved, widths, Qt::Horizontal);
    resizeDocks(moved, heights, Qt::Vertical);
  }
  if (QLayout* l = QWidget::layout()) l->activate();
}

}  // namespace olm::shell
