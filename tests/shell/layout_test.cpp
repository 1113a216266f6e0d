// Pane layouts: the free area, the docking plan, and a layout applied to the
// frame's real docks (their structure: areas, splits and tabs, not pixels).
#include "shell/layout_plan.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDockWidget>
#include <QSettings>
#include <functional>
#include <memory>
#include <sstream>

#include "host/lua/lua_main.h"
#include "platform/iup_element.h"
#include "platform/threads.h"
#include "shell/application.h"
#include "shell/design_view.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "shell/script_pane.h"
#include "tests/shell/qt_app.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

LayoutEntry entry(const std::string& title, int l, int t, int r, int b, bool visible = true) {
  LayoutEntry e;
  e.title = title;
  e.left = l;
  e.top = t;
  e.right = r;
  e.bottom = b;
  e.visible = visible;
  return e;
}

TEST(FreeArea, FixedPanesAlongTheEdgesAreCutOff) {
  const Rect area{0, 0, 1000, 700};
  struct Case {
    const char* what;
    std::vector<Rect> panes;
    Rect free;
  } cases[] = {
      {"none", {}, area},
      {"console across the bottom", {{0, 550, 1000, 700}}, {0, 0, 1000, 550}},
      {"source left above the console", {{0, 0, 300, 550}, {0, 550, 1000, 700}}, {300, 0, 1000, 550}},
      {"two stacked within 16 join", {{0, 0, 300, 300}, {0, 310, 300, 700}}, {300, 0, 1000, 700}},
      {"edges within 15 still cut", {{5, 0, 995, 100}}, {5, 100, 995, 700}},
      {"a pane in the middle stays", {{400, 200, 600, 400}}, area},
      {"empty rectangles are ignored", {{0, 0, 1000, 0}}, area},
  };
  for (const Case& c : cases) EXPECT_EQ(free_area(area, c.panes), c.free) << c.what;
}

TEST(LayoutPlan, AdjacencyNeedsAWholeEdgeWithinFourPixels) {
  const Rect a{0, 0, 100, 100};
  struct Case {
    Rect b;
    int adjacency;
  } cases[] = {
      {{0, 0, 100, 100}, 5},   {{0, 100, 100, 200}, 4}, {{0, 104, 100, 200}, 4},
      {{0, 105, 100, 200}, 0}, {{0, -50, 100, 0}, 4},   {{100, 0, 180, 100}, 3},
      {{-80, 0, -2, 100}, 3},  {{100, 0, 180, 99}, 0},  {{0, 90, 100, 200}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rect_adjacency(a, c.b), c.adjacency) << c.b;
    EXPECT_EQ(rect_adjacency(c.b, a), c.adjacency) << c.b;
  }
}

TEST(LayoutPlan, EqualTitlesGoToTheFirstUnmatchedEntry) {
  const std::vector<LayoutEntry> entries = {entry("Window", 0, 0, 1, 1), entry("A", 0, 0, 1, 1),
                                            entry("B", 0, 0, 1, 1), entry("A", 0, 0, 1, 1),
                                            entry("Window", 0, 0, 1, 1)};
  EXPECT_EQ(match_entries(entries, {"A", "a", "A", "A", "Window"}),
            (std::vector<int>{1, -1, 3, -1, 4}));
}

using How = DockStep::How;

struct Step {
  How how;
  int entry, other, side;
};

std::string describe(const std::vector<DockStep>& steps) {
  std::ostringstream os;
  for (const DockStep& s : steps)
    os << "(" << int(s.how) << " " << s.entry << " " << s.other << " " << s.side << ")";
  return os.str();
}

void expect_steps(const std::vector<LayoutEntry>& entries, const std::vector<Step>& want) {
  std::vector<bool> matched(entries.size(), true);
  matched[0] = false;
  const std::vector<DockStep> got = plan_layout(entries, matched);
  ASSERT_EQ(got.size(), want.size()) << describe(got);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].how, want[i].how) << i << " " << describe(got);
    EXPECT_EQ(got[i].entry, want[i].entry) << i << " " << describe(got);
    EXPECT_EQ(got[i].other, want[i].other) << i << " " << describe(got);
    if (want[i].how == How::on_bar || want[i].how == How::next_to) {
      EXPECT_EQ(got[i].side, want[i].side) << i << " " << describe(got);
    }
  }
}

TEST(LayoutPlan, EntriesBecomeTabsSplitsAndEdges) {
  const LayoutEntry window = entry("Window", 0, 0, 1000, 700);
  // Equal rectangles: one tab group on the right.
  expect_steps({window, entry("A", 700, 0, 1000, 700), entry("B", 700, 0, 1000, 700)},
               {{How::on_bar, 2, -1, side_right}, {How::tab_with, 1, 2, 0}});
  // Side by side within 4 pixels, docked from the left one on.
  expect_steps({window, entry("A", 700, 0, 850, 700), entry("B", 853, 0, 1000, 700)},
               {{How::on_bar, 1, -1, side_right}, {How::right_of, 2, 1, 0}});
  // Stacked along the bottom edge.
  expect_steps({window, entry("A", 0, 600, 1000, 650), entry("B", 0, 650, 1000, 700)},
               {{How::on_bar, 1, -1, side_bottom}, {How::below, 2, 1, 0}});
  // Separate edges: each on its own bar; the top one spans the width only
  // once the left one is off.
  expect_steps({window, entry("L", 0, 0, 200, 700), entry("T", 200, 0, 1000, 100)},
               {{How::on_bar, 1, -1, side_left}, {How::on_bar, 2, -1, side_top}});
  // A tab group above a pane, both on the right.
  expect_steps({window, entry("A", 700, 0, 1000, 350), entry("B", 700, 0, 1000, 350),
                entry("C", 700, 352, 1000, 700)},
               {{How::on_bar, 2, -1, side_right}, {How::tab_with, 1, 2, 0}, {How::below, 3, 2, 0}});
  // A pane alone in the middle lies along no edge: nothing docks it.
  expect_steps({window, entry("M", 300, 200, 600, 400)}, {});
}

TEST(LayoutPlan, OnlyMatchedEntriesArePlanned) {
  const std::vector<LayoutEntry> entries = {entry("Window", 0, 0, 1000, 700),
                                            entry("A", 700, 0, 1000, 700),
                                            entry("B", 700, 0, 1000, 700)};
  const std::vector<DockStep> steps = plan_layout(entries, {false, false, true});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].entry, 2);
  EXPECT_EQ(steps[0].how, How::on_bar);
}

class NoPrompts final : public Prompts {
 public:
  bool confirm(QWidget*, const QString&, const QString&) override { return false; }
  void open_url(const QUrl&) override {}
  void error(QWidget*, const QString&, const QString&) override {}
  Answer ask(QWidget*, const QString&, const QString&) override { return Answer::no; }
  QString save_file(QWidget*, const QString&, const QString&, const QString&) override {
    return QString();
  }
  bool browse(QWidget*, const QString&, const QString&, const QString&, const Selected&) override {
    if (while_browsing) while_browsing();
    return false;
  }
  std::function<void()> while_browsing;
};

class FrameLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    dir = std::make_unique<testing::TempDir>();
    app = start_window(*dir, prompts, kReadingStartup);
    ASSERT_TRUE(app);
    frame = app->frame();
    frame->resize(1200, 800);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    app.reset();
    dir.reset();
  }
  ScriptPaneDock* pane(const std::string& title) {
    return static_cast<ScriptPaneDock*>(frame->create_script_pane(title, 200, 200));
  }
  // The window's entry as the frame reports it, so entries fit its size.
  LayoutEntry window() { return frame->layout()[0]; }

  NoPrompts prompts;
  std::unique_ptr<testing::TempDir> dir;
  std::unique_ptr<Application> app;
  MainFrame* frame = nullptr;
};

TEST_F(FrameLayoutTest, WithoutScriptPanesTheLayoutIsTheFreeArea) {
  const std::vector<LayoutEntry> entries = frame->layout();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "Window");
  EXPECT_EQ(entries[0].left, 0);
  EXPECT_EQ(entries[0].top, 0);
  // The source pane on the left and the console at the bottom are cut off:
  // what is left is the design view's column.
  const QRect central = frame->centralWidget()->geometry();
  EXPECT_NEAR(entries[0].right, central.width(), 8);
  EXPECT_NEAR(entries[0].bottom, central.height(), 8);
}

TEST_F(FrameLayoutTest, AppliedLayoutsGiveTheirTabsSplitsAndSides) {
  ScriptPaneDock* a = pane("A");
  ScriptPaneDock* b = pane("B");
  ScriptPaneDock* c = pane("C");
  ScriptPaneDock* d = pane("D");
  ScriptPaneDock* stray = pane("not named");
  const LayoutEntry w = window();
  const int x = w.right - 300;
  // A and B tabbed on the right above C; D along the top; "not named" is in
  // no entry.
  frame->apply_layout(std::vector<LayoutEntry>{
      w, entry("A", x, 0, w.right, 300), entry("B", x, 0, w.right, 300),
      entry("C", x, 302, w.right, w.bottom), entry("D", 0, 0, x, 120)});
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->dockWidgetArea(a), Qt::RightDockWidgetArea);
  EXPECT_EQ(frame->dockWidgetArea(b), Qt::RightDockWidgetArea);
  EXPECT_EQ(frame->dockWidgetArea(c), Qt::RightDockWidgetArea);
  EXPECT_EQ(frame->dockWidgetArea(d), Qt::TopDockWidgetArea);
  EXPECT_TRUE(frame->tabifiedDockWidgets(a).contains(b));
  EXPECT_FALSE(frame->tabifiedDockWidgets(a).contains(c));
  EXPECT_TRUE(frame->tabifiedDockWidgets(c).isEmpty());
  EXPECT_LE(b->geometry().bottom(), c->geometry().top());
  EXPECT_TRUE(c->isVisible());
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(stray->isHidden());
  for (ScriptPaneDock* p : {a, b, c, d}) EXPECT_TRUE(p->placed) << p->title_bytes();
  EXPECT_FALSE(stray->placed);

  // Side by side on the left, the second one hidden by its flag.
  frame->apply_layout(std::vector<LayoutEntry>{w, entry("C", 0, 0, 150, w.bottom),
                                               entry("A", 152, 0, 300, w.bottom, false)});
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->dockWidgetArea(c), Qt::LeftDockWidgetArea);
  EXPECT_EQ(frame->dockWidgetArea(a), Qt::LeftDockWidgetArea);
  EXPECT_TRUE(frame->tabifiedDockWidgets(a).isEmpty());
  EXPECT_TRUE(a->isHidden());
  EXPECT_TRUE(c->isVisible());
  EXPECT_TRUE(b->isHidden());
  a->show();
  QCoreApplication::processEvents();
  EXPECT_LE(c->geometry().right(), a->geometry().left());
  EXPECT_EQ(c->geometry().top(), a->geometry().top());
}

// Entry rectangles are relative to the free area, which the fixed panes
// surround: a pane along its edge goes between them and the design view.
TEST_F(FrameLayoutTest, PanesAlongAnEdgeGoBetweenTheViewAndTheFixedPanes) {
  ScriptPaneDock* a = pane("A");
  ScriptPaneDock* b = pane("B");
  ScriptPaneDock* canvas = pane("Canvas");
  ScriptPaneDock* side = pane("Side");
  auto* console = frame->findChild<QDockWidget*>("Console");
  auto* source = frame->findChild<QDockWidget*>("Source");
  const LayoutEntry w = window();
  const int x = w.right - 200, y = w.bottom - 200;
  // A and B tabbed on the right above Canvas, which spans the bottom; Side
  // along the left.
  frame->apply_layout(std::vector<LayoutEntry>{
      w, entry("A", x, 0, w.right, y), entry("B", x, 0, w.right, y),
      entry("Canvas", 0, y, w.right, w.bottom), entry("Side", 0, 0, 150, y)});
  QCoreApplication::processEvents();
  auto in_frame = [&](QWidget* widget) {
    return QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size());
  };
  const QRect view = in_frame(frame->design_view());
  const QRect c = canvas->geometry();
  EXPECT_TRUE(canvas->isVisible());
  EXPECT_GE(c.top(), view.bottom()) << "below the view";
  EXPECT_LE(c.bottom(), console->geometry().top()) << "above the console";
  EXPECT_LE(c.left(), view.left());
  EXPECT_GE(c.right(), view.right());
  EXPECT_LE(a->geometry().bottom(), c.top());
  EXPECT_GE(a->geometry().left(), view.right());
  EXPECT_TRUE(frame->tabifiedDockWidgets(a).contains(b));
  const QRect s = side->geometry();
  EXPECT_GE(s.left(), source->geometry().right()) << "right of the source";
  EXPECT_LE(s.right(), view.left());
}

TEST_F(FrameLayoutTest, ALayoutSetWhileTheOpenDialogShowsWaitsForItsEnd) {
  ScriptPaneDock* a = pane("A");
  const LayoutEntry w = window();
  bool placed_meanwhile = true;
  prompts.while_browsing = [&] {
    frame->apply_layout(std::vector<LayoutEntry>{w, entry("A", 0, 0, 200, w.bottom)});
    placed_meanwhile = a->placed;
  };
  frame->show_open_dialog(false);
  EXPECT_FALSE(placed_meanwhile);
  QCoreApplication::processEvents();
  EXPECT_TRUE(a->placed);
  EXPECT_EQ(frame->dockWidgetArea(a), Qt::LeftDockWidgetArea);
}

TEST_F(FrameLayoutTest, TheLayoutTextReadsBackAsTheSameLayout) {
  pane("it's \"odd\"\n\\");
  pane("second");
  const LayoutEntry w = window();
  // Tabbed along the whole right edge.
  frame->apply_layout(std::vector<LayoutEntry>{
      w, entry("it's \"odd\"\n\\", w.right - 200, 0, w.right, w.bottom),
      entry("second", w.right - 200, 0, w.right, w.bottom)});
  QCoreApplication::processEvents();
  const std::vector<LayoutEntry> first = frame->layout();
  ASSERT_EQ(first.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(first[i].tabbed) << i;
    EXPECT_TRUE(first[i].docked) << i;
  }
  // Both asked to be shown: the later one in the tab group is in front.
  EXPECT_TRUE(first[1].visible);
  EXPECT_FALSE(first[2].visible);
  frame->apply_layout(first);
  QCoreApplication::processEvents();
  const std::vector<LayoutEntry> second = frame->layout();
  EXPECT_EQ(format_layout_text(second), format_layout_text(first));
}

TEST_F(FrameLayoutTest, PanesGoAtTheEndOfARunAndForgetTheirDialogs) {
  ScriptPaneDock* a = pane("A");
  QPointer<ScriptPaneDock> watch(a);
  // Neither a pane nor the view keeps a dialog the script destroyed alive.
  lua_State* L = lua_main()->state();
  auto dialog = std::make_shared<platform::iup::Element>(platform::iup::element_kind::dialog, nullptr, L);
  auto shown = std::make_shared<platform::iup::Element>(platform::iup::element_kind::dialog, nullptr, L);
  a->host(dialog);
  frame->host_in_design_view(shown);
  EXPECT_EQ(a->hosted(), dialog);
  EXPECT_EQ(frame->design_view_element(), shown);
  dialog.reset();
  shown.reset();
  EXPECT_EQ(a->hosted(), nullptr);
  EXPECT_EQ(frame->design_view_element(), nullptr);
  dialog = std::make_shared<platform::iup::Element>(platform::iup::element_kind::dialog, nullptr, L);
  a->host(dialog);
  frame->forget_pane_dialogs();
  EXPECT_EQ(a->hosted(), nullptr);
  frame->destroy_script_panes();
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(frame->layout().size(), 1u);
  // A layout kept from before is applied to no pane without harm.
  frame->apply_layout(std::nullopt);
}

TEST_F(FrameLayoutTest, AScriptsPanesTakeTheLayoutItSets) {
  // Two panes from dialogs, tabbed along the right edge by the layout the
  // script sets; the layout it reads back says so. The panes go with the run.
  const std::string scene =
      "local a = iup.dialog{iup.glcanvas{}; title = 'Alpha'}\n"
      "local b = iup.dialog{iup.glcanvas{}; title = 'Beta'}\n"
      "ifs.iup(a, 'p')\n"
      "ifs.iup(b, 'p')\n"
      "local text = ifs.ui.get_layout()\n"
      "local w = assert(loadstring('return {' .. text .. '}'))()[1]\n"
      "local W, H = w[4], w[5]\n"
      "ifs.ui.set_layout{{'Window', 0, 0, W, H, 1, 0, 0},\n"
      "  {'Alpha', W - 200, 0, W, H, 1, 1, 1}, {'Beta', W - 200, 0, W, H, 1, 1, 1}}\n"
      "print(ifs.ui.get_layout())\n";
  const std::string path = dir->write("panes.olm", scene);
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->run_action()->trigger();
  ASSERT_TRUE(frame->running());
  const int64_t start = platform::monotonic_ms();
  while (frame->running() && platform::monotonic_ms() - start < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_FALSE(frame->running());
  EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
  const std::string printed = frame->console()->text().toStdString();
  const size_t alpha = printed.find("{'Alpha',");
  const size_t beta = printed.find("{'Beta',");
  ASSERT_NE(alpha, std::string::npos) << printed;
  ASSERT_NE(beta, std::string::npos) << printed;
  // Docked and tabbed, one of the two in front.
  const std::string a_line = printed.substr(alpha, printed.find('\n', alpha) - alpha);
  const std::string b_line = printed.substr(beta, printed.find('\n', beta) - beta);
  EXPECT_TRUE(a_line.ends_with(",1,1,},")) << a_line;
  EXPECT_TRUE(b_line.ends_with(",1,1,},")) << b_line;
  EXPECT_NE(a_line.ends_with(",1,1,1,},"), b_line.ends_with(",1,1,1,},")) << a_line << b_line;
  EXPECT_TRUE(frame->script_panes().empty());
}

}  // namespace
}  // namespace olm::shell
