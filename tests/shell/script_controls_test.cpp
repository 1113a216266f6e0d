// Scripts' dialogs in the window on the offscreen platform: their widgets in
// panes, the design view and windows of their own, attributes both ways,
// callbacks on the script thread, their errors, and Popup.
#include "shell/iup_widgets.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <memory>
#include <string>

#include "host/lua/lua_main.h"
#include "lauxlib.h"
#include "lua.h"
#include "shell/application.h"
#include "shell/design_view.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "shell/script_pane.h"
#include "tests/shell/qt_app.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {
namespace {

// Every control, hosted where the scene says; a "Report" button prints what
// the script reads back, on which thread it runs.
constexpr char kControls[] =
    "home = tostring(coroutine.running())\n"
    "lbl = iup.label{title = 'Label'}\n"
    "go = iup.button{title = 'Go'}\n"
    "val = iup.val{'HORIZONTAL'; min = 0, max = 2, value = 0.5}\n"
    "txt = iup.text{value = 'x'}\n"
    "tog = iup.toggle{title = 'On'}\n"
    "lst = iup.list{'one', 'two', 'three'; value = 1}\n"
    "report = iup.button{title = 'Report'}\n"
    "function report:action()\n"
    "  print(string.format('[%s|%s|%s|%s|%s|%s]', tostring(tostring(coroutine.running()) == home),\n"
    "    val.value, iup.GetAttribute(txt, 'VALUE'), tog.value, lst.value, lst.count))\n"
    "end\n"
    "function go:action()\n"
    "  iup.SetAttribute(lbl, 'TITLE', 'Changed')\n"
    "  val.value = 1.5\n"
    "  txt.value = 'typed by the script'\n"
    "  tog.value = 'ON'\n"
    "  lst.appenditem = 'four'\n"
    "  lst.value = 4\n"
    "  report.active = 'NO'\n"
    "  lbl.visible = 'NO'\n"
    "end\n"
    "function val:valuechanged_cb() print('moved ' .. self.value .. ' ' .. "
    "tostring(tostring(coroutine.running()) == home) .. ';') end\n"
    "function tog:action(state) print('toggled ' .. state .. ';') end\n"
    "function lst:action(text, item, state) print(text .. item .. state .. ';') end\n"
    "dlg = iup.dialog{iup.vbox{lbl, go, val, txt, tog, lst, report; gap = 4, margin = '5x5'};"
    " title = 'Controls'}\n";

// Fixture that runs a scene in a real main frame and acts on the widgets its script builds. A test
// hands its scene to start(), which writes it to a temporary folder, opens it and triggers the
// run. The script works on its own thread, so its effects show up later: tests wait with until()
// for a pane, a widget or console text before they use it. They then drive the Qt widgets as a
// user would and read the outcome from the widgets or from console().
class ScriptControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    dir = std::make_unique<testing::TempDir>();
    app = start_window(*dir, prompts, kReadingStartup);
    ASSERT_TRUE(app);
    frame = app->frame();
  }
  // Stops a run that is still going while the frame is there to stop it, then drops the
  // application and last the folder it worked in. frame comes from app, so nothing may use it
  // after app.reset().
  void TearDown() override {
    if (frame->running()) frame->stop_render();
    app.reset();
    dir.reset();
  }

  // Opens the scene and presses F5; the run goes on.
  bool start(const std::string& scene) {
    // running() is read right after the trigger, so true means that the run began, not that the
    // script has got anywhere. The scenes here end in MainLoop or a Popup, which keeps them
    // running.
    const std::string path = dir->write("scene.olm", scene);
    if (!frame->open_document(QString::fromStdString(path))) return false;
    frame->run_action()->trigger();
    return frame->running();
  }

  // Tests search this text for substrings. The scripts end their prints with ';' so that a match
  // covers a whole value: "asked1;" can't match "asked10;".
  std::string console() { return frame->console()->text().toStdString(); }

  // Returns the first W below the widget, at any depth, or null. With a text only an exact match
  // counts, and a class without text(), such as QSlider, then never matches, as the comparison is
  // compiled out for it.
  template <class W>
  W* find(QWidget* in, const QString& text = QString()) {
    for (W* w : in->findChildren<W*>()) {
      if (text.isEmpty()) return w;
      if constexpr (requires { w->text(); })
        if (w->text() == text) return w;
    }
    return nullptr;
  }

  // The window of a dialog shown on its own, by its title.
  QWidget* window_titled(const QString& title) {
    // topLevelWidgets() lists hidden windows too, so a result doesn't mean that the dialog is on
    // screen; callers check isVisible() as well.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == title && w != frame) return w;
    return nullptr;
  }

  // Declared before app, and so destroyed after it: the application is started with these prompts.
  SilentPrompts prompts;
  std::unique_ptr<testing::TempDir> dir;
  std::unique_ptr<Application> app;
  MainFrame* frame = nullptr;
};

TEST_F(ScriptControlsTest, AHostedDialogGetsItsWidgetsInAPaneAndInTheDesignView) {
  // v is declared on a line of its own so that the button's action captures the local; written as
  // one "local v = ..." statement, the name inside the constructor would mean a global.
  ASSERT_TRUE(start(std::string(kControls) +
                    "ifs.iup(dlg, 'p')\n"
                    "local v\n"
                    "v = iup.dialog{iup.hbox{iup.button{title = 'In view', action = function() iup.Destroy(v) end}}}\n"
                    "ifs.iup(v, 'v')\n"
                    "iup.MainLoop()\n"));
  // The script hosts its dialog after start() has returned, so both the list and its first entry
  // are tested before the pane is used.
  ASSERT_TRUE(until([&] { return !frame->script_panes().empty() && frame->script_panes()[0]; }));
  ScriptPaneDock* pane = frame->script_panes()[0];
  EXPECT_EQ(pane->windowTitle(), "Controls");
  // The pane being there doesn't promise its contents, so Go gets a wait of its own. The dialog's
  // other widgets are then looked up without one.
  ASSERT_TRUE(until([&] { return find<QPushButton>(pane, "Go") != nullptr; }));
  EXPECT_NE(find<QLabel>(pane, "Label"), nullptr);
  auto* slider = find<QSlider>(pane);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->orientation(), Qt::Horizontal);
  EXPECT_EQ(slider->value(), slider->maximum() / 4);  // 0.5 of 0..2
  EXPECT_EQ(find<QLineEdit>(pane)->text(), "x");
  EXPECT_FALSE(find<QCheckBox>(pane, "On")->isChecked());
  auto* list = find<QListWidget>(pane);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 3);
  // The script counts items from 1 and Qt counts rows from 0, so value = 1 is row 0.
  EXPECT_EQ(list->currentRow(), 0);
  // Laid out by the box: the widgets are visible, in order, GAP apart.
  pane->show();
  // isVisible() needs all parents shown too. Positions are read only after this.
  ASSERT_TRUE(until([&] { return find<QPushButton>(pane, "Go")->isVisible(); }));
  QWidget* go = find<QPushButton>(pane, "Go");
  QWidget* label = find<QLabel>(pane, "Label");
  // Label and Go are the first two children of the vbox, so the space between the bottom of one
  // and the top of the other is a single gap of 4. The label's x is the horizontal margin of 5.
  EXPECT_EQ(go->y() - (label->y() + label->height()), 4);
  EXPECT_EQ(label->x(), 5);

  ASSERT_TRUE(until([&] { return find<QPushButton>(frame->design_view(), "In view") != nullptr; }));
  QPushButton* in_view = find<QPushButton>(frame->design_view(), "In view");
  EXPECT_TRUE(in_view->isVisible());
  in_view->click();  // destroys its dialog: its widgets go from sight
  // in_view is read after its dialog is destroyed by the script, so the test relies on the widget
  // being hidden but not yet deleted. Only after stop_render() must it be gone from the design
  // view.
  EXPECT_TRUE(until([&] { return !in_view->isVisible(); }));
  frame->stop_render();
  EXPECT_EQ(find<QPushButton>(frame->design_view(), "In view"), nullptr);
}

// Goes from the widgets to the script first, then the other way. The scene stores the text of
// coroutine.running() in home, and the callbacks print whether they see the same value, which is
// the "true" in the expected output.
TEST_F(ScriptControlsTest, AttributesFlowBothWaysAndCallbacksRunOnTheScriptThread) {
  ASSERT_TRUE(start(std::string(kControls) + "ifs.iup(dlg, 'p')\niup.MainLoop()\n"));
  ASSERT_TRUE(until([&] { return !frame->script_panes().empty() && frame->script_panes()[0]; }));
  ScriptPaneDock* pane = frame->script_panes()[0];
  ASSERT_TRUE(until([&] { return find<QPushButton>(pane, "Go") != nullptr; }));

  // The user's changes: what the script reads back, and the callbacks.
  auto* slider = find<QSlider>(pane);
  slider->setValue(slider->maximum() / 2);  // 1 of 0..2
  ASSERT_TRUE(until([&] { return console().find("moved 1 true;") != std::string::npos; })) << console();
  find<QLineEdit>(pane)->setText("ignored");  // programmatic: not the user's
  QLineEdit* text = find<QLineEdit>(pane);
  // With everything selected the insert replaces the old text; without it the box would hold
  // "ignoreduser".
  text->selectAll();
  text->insert("user");  // as typed
  find<QCheckBox>(pane, "On")->click();
  ASSERT_TRUE(until([&] { return console().find("toggled 1;") != std::string::npos; })) << console();
  find<QListWidget>(pane)->setCurrentRow(2);
  // The action prints text, item number and state: item one, number 1, goes to state 0, then item
  // three, number 3, goes to state 1. The deselection must come first.
  ASSERT_TRUE(until([&] { return console().find("one10;three31;") != std::string::npos; }))
      << console();
  find<QPushButton>(pane, "Report")->click();
  ASSERT_TRUE(until([&] { return console().find("]") != std::string::npos; })) << console();
  // In order: same coroutine, slider value, text, toggle, selected item and item count. "user"
  // shows that the script reads the typed text.
  EXPECT_NE(console().find("[true|1|user|ON|3|3]"), std::string::npos) << console();

  // The script's changes reach the widgets, and fire no callbacks.
  const std::string before = console();
  find<QPushButton>(pane, "Go")->click();
  ASSERT_TRUE(until([&] { return find<QLabel>(pane, "Changed") != nullptr; }));
  ASSERT_TRUE(until([&] { return find<QListWidget>(pane)->count() == 4; }));
  // go:action() disables Report after setting the slider, text, toggle and list, so once this
  // shows, those can be checked without waits.
  ASSERT_TRUE(until([&] { return !find<QPushButton>(pane, "Report")->isEnabled(); }));
  // 1.5 of 0..2 is three quarters of the slider's way.
  EXPECT_EQ(slider->value(), slider->maximum() * 3 / 4);
  EXPECT_EQ(find<QLineEdit>(pane)->text(), "typed by the script");
  EXPECT_TRUE(find<QCheckBox>(pane, "On")->isChecked());
  EXPECT_EQ(find<QListWidget>(pane)->currentRow(), 3);
  // isHidden() tells that the label itself was hidden; isVisible() would be false as well if only
  // the pane were out of sight.
  EXPECT_TRUE(find<QLabel>(pane, "Changed")->isHidden());
  // Gives output still on its way a chance to arrive. go:action() prints nothing, so a longer
  // console would mean that a callback had fired.
  QCoreApplication::processEvents();
  EXPECT_EQ(console(), before);
}

TEST_F(ScriptControlsTest, ACanvasPassesItsMouseAndItsSizeToTheScript) {
  ASSERT_TRUE(start("local c = iup.canvas{name = 'area', rastersize = '120x80', bgcolor = '10 20 30'}\n"
                    "function c:button_cb(but, pressed, x, y, status)\n"
                    "  print(string.format('b%d %d %d %d %s;', but, pressed, x, y,\n"
                    "    tostring(iup.isbutton1(status) and iup.isshift(status))))\n"
                    "end\n"
                    "function c:resize_cb(w, h) print('size ' .. w .. 'x' .. h .. ';') end\n"
                    "ifs.iup(iup.dialog{iup.vbox{c}; title = 'Canvas'}, 'p')\n"
                    "iup.MainLoop()\n"));
  ASSERT_TRUE(until([&] { return !frame->script_panes().empty() && frame->script_panes()[0]; }));
  ScriptPaneDock* pane = frame->script_panes()[0];
  pane->show();
  QWidget* canvas = nullptr;
  // The script's name attribute serves as the Qt object name here, and the condition itself
  // assigns canvas, which is set once the wait succeeds.
  ASSERT_TRUE(until([&] { return (canvas = pane->findChild<QWidget*>("area")) && canvas->isVisible(); }));
  EXPECT_EQ(canvas->grab().toImage().pixel(2, 2), qRgb(10, 20, 30));
  // Built from the widget's actual size, so the test holds even if the layout gives the canvas
  // something other than the 120x80 it asked for.
  const QString size = QString("size %1x%2;").arg(canvas->width()).arg(canvas->height());
  ASSERT_TRUE(until([&] { return console().find(size.toStdString()) != std::string::npos; })) << console();
  // The two button arguments are the one that changed and those held after the event. The press
  // holds left with Shift, so the script's status test prints true; the release holds neither and
  // prints false.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 4), canvas->mapToGlobal(QPointF(3, 4)),
                    Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 6), canvas->mapToGlobal(QPointF(5, 6)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &press);
  QApplication::sendEvent(canvas, &release);
  // Waits for the release, the later of the two, so that the next check can ask for both lines in
  // order and with nothing between them.
  ASSERT_TRUE(until([&] { return console().find("b49 0 5 6") != std::string::npos; })) << console();
  EXPECT_NE(console().find("b49 1 3 4 true;b49 0 5 6 false;"), std::string::npos) << console();
}

TEST_F(ScriptControlsTest, ACallbacksErrorShowsAsARunErrorAndTheRunGoesOn) {
  ASSERT_TRUE(start("local b = iup.button{title = 'Break'}\n"
                    "function b:action()\n"
                    "  error('click broke')\n"
                    "end\n"
                    "ifs.iup(iup.dialog{b; title = 'Broken'}, 'p')\n"
                    "iup.MainLoop()\n"));
  ASSERT_TRUE(until([&] { return !frame->script_panes().empty() && frame->script_panes()[0]; }));
  ScriptPaneDock* pane = frame->script_panes()[0];
  ASSERT_TRUE(until([&] { return find<QPushButton>(pane, "Break") != nullptr; }));
  find<QPushButton>(pane, "Break")->click();
  ASSERT_TRUE(until([&] { return frame->caption_visible(); }));
  const std::string caption = frame->caption_text().toStdString();
  // Lua puts the chunk name and line before the message. error() stands on the scene's third line;
  // only the tail of the chunk name is matched.
  EXPECT_NE(caption.find("\"]:3: click broke"), std::string::npos) << caption;
  EXPECT_TRUE(until([&] { return console().find("click broke") != std::string::npos; })) << console();
  int line_from, index_from, line_to, index_to;
  frame->editor()->getSelection(&line_from, &index_from, &line_to, &index_to);
  EXPECT_EQ(line_from, 2);
  EXPECT_TRUE(frame->running());
}

TEST_F(ScriptControlsTest, ShowOpensAWindowAndHideClosesIt) {
  ASSERT_TRUE(start("local hide = iup.button{title = 'Hide me'}\n"
                    "local dlg = iup.dialog{iup.vbox{iup.label{title = 'Alone'}, hide};"
                    " title = 'Own window', rastersize = '240x120'}\n"
                    "function hide:action() iup.Hide(dlg) end\n"
                    "ifs.iup(dlg)\n"
                    "iup.Show(dlg)\n"
                    "iup.MainLoop()\n"));
  ASSERT_TRUE(until([&] { return window_titled("Own window") && window_titled("Own window")->isVisible(); }));
  QWidget* window = window_titled("Own window");
  // size() leaves out the window's frame, so rastersize gives the area inside it.
  EXPECT_EQ(window->size(), QSize(240, 120));
  ASSERT_NE(find<QLabel>(window, "Alone"), nullptr);
  find<QPushButton>(window, "Hide me")->click();
  ASSERT_TRUE(until([&] { return !window->isVisible(); }));
  frame->stop_render();
  // Hide only takes the window from sight, and the wait above still reads it; the end of the run
  // removes it.
  EXPECT_EQ(window_titled("Own window"), nullptr);
}

TEST_F(ScriptControlsTest, PopupReturnsWhenItsDialogClosesOrTheRunStops) {
  // The close box: close_cb says no once, then the dialog closes and Popup
  // returns; a button returning iup.CLOSE ends the second one.
  ASSERT_TRUE(start("local asked = 0\n"
                    "local dlg = iup.dialog{iup.button{title = 'Done', action = function() return iup.CLOSE end};"
                    " title = 'Ask'}\n"
                    "function dlg:close_cb()\n"
                    "  asked = asked + 1 print('asked' .. asked .. ';')\n"
                    "  if asked == 1 then return iup.IGNORE end\n"
                    "end\n"
                    "print('before;')\n"
                    "print('closed ' .. iup.Popup(dlg) .. ' ' .. asked .. ';')\n"
                    "iup.Popup(dlg)\n"
                    "print('done;')\n"
                    "iup.Popup(dlg)\n"
                    "print('after the stop;')\n"));
  ASSERT_TRUE(until([&] { return window_titled("Ask") && window_titled("Ask")->isVisible(); }));
  QWidget* window = window_titled("Ask");
  EXPECT_EQ(window->windowModality(), Qt::WindowModal);
  window->close();  // refused by close_cb
  ASSERT_TRUE(until([&] { return console().find("asked1;") != std::string::npos; })) << console();
  // One more turn of the event loop, so that a dialog closing in spite of the refusal would be
  // noticed.
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  window->close();
  // 0 is what Popup returned. asked is read after that call, left to right, so it already counts
  // both tries to close: 2.
  ASSERT_TRUE(until([&] { return console().find("closed 0 2;") != std::string::npos; })) << console();
  // The second Popup shows the same window again, which is why the pointer stays in use.
  ASSERT_TRUE(until([&] { return window->isVisible(); }));
  find<QPushButton>(window, "Done")->click();
  ASSERT_TRUE(until([&] { return console().find("done;") != std::string::npos; })) << console();
  // The third waits until Stop ends it; the scene goes on to its end.
  ASSERT_TRUE(until([&] { return window->isVisible(); }));
  // Must return only after the script has ended: the last print is looked for below without a
  // wait.
  frame->stop_render();
  EXPECT_FALSE(frame->running());
  EXPECT_EQ(window_titled("Ask"), nullptr);
  EXPECT_NE(console().find("done;after the stop;"), std::string::npos) << console();
}

// A console line's Popup runs on the window's thread: the window's events
// go on meanwhile, so its dialog shows, and closing it returns.
TEST_F(ScriptControlsTest, APopupOnTheWindowsThreadKeepsTheWindowGoing) {
  // luaL_dostring() blocks this thread until Popup returns, so the closing has to come from a
  // timer, which fires only if Popup serves events meanwhile.
  QTimer poll;
  poll.setInterval(10);
  bool closed = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = window_titled("Console dialog");
    if (w && w->isVisible() && !closed) {
      closed = true;
      w->close();
    }
  });
  poll.start();
  lua_State* L = lua_main()->state();
  // A failed call leaves its message on top of the stack, where the output below reads it.
  ASSERT_EQ(luaL_dostring(L, "popped = iup.Popup(iup.dialog{iup.label{title = 'x'}; title = 'Console dialog'})"), 0)
      << lua_tostring(L, -1);
  EXPECT_TRUE(closed);
  lua_getglobal(L, "popped");
  EXPECT_EQ(lua_tointeger(L, -1), 0);
  lua_pop(L, 1);
}

}  // namespace
}  // namespace olm::shell
