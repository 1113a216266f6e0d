// The window as the screen shows it: on a real display (xcb under
// xvfb-run), the screen's pixels are read back and the colours of text are
// compared with their background, in every look; and the first start's
// layout shows the default picture and a readable source pane. Offscreen
// there is no screen to read, so these tests skip there.
//
// OLM_TEST_SHOTS names a folder that receives the grabbed pictures.
#include <gtest/gtest.h>

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QFontMetrics>
#include <QMap>
#include <QMouseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "shell/application.h"
#include "shell/design_view.h"
#include "shell/looks.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "tests/shell/qt_app.h"
#include "tests/support/scene_texts.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {
namespace {

bool on_screen() { return QGuiApplication::platformName() == "xcb"; }

// WCAG's relative luminance and contrast ratio (1 for equal colours, 21 for
// black on white).
double luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// In a region of a picture: its background (the commonest colour) and the
// strongest contrast of any pixel against it, which is that of the text or
// mark drawn on it.
struct Ink {
  QRgb background = 0;
  double contrast = 1;
};

Ink ink_in(const QImage& image, const QRect& region) {
  const QRect r = region.intersected(image.rect());
  QMap<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  Ink ink;
  int most = 0;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > most) most = it.value(), ink.background = it.key();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    ink.contrast = std::max(ink.contrast, contrast(it.key(), ink.background));
  return ink;
}

QRect global_rect(QWidget* w, const QRect& r) { return QRect(w->mapToGlobal(r.topLeft()), r.size()); }

QImage screen_shot(const std::string& name) {
  QCoreApplication::processEvents();
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
      QImage::Format_RGB32);
  if (const char* folder = std::getenv("OLM_TEST_SHOTS"))
    shot.save(QString(folder) + "/" + QString::fromStdString(name) + ".png");
  return shot;
}

QMenu* menu_titled(const QList<QAction*>& actions, const QString& title) {
  for (QAction* a : actions)
    if (a->menu() && a->text() == title) return a->menu();
  return nullptr;
}

// Whether the screen shows the widget as the widget paints itself.
bool screen_shows(QWidget* w) {
  const QImage own = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect at = global_rect(w, w->rect());
  const QImage seen = QGuiApplication::primaryScreen()
                          ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  if (seen.size() != own.size()) return false;
  int same = 0;
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x) same += own.pixel(x, y) == seen.pixel(x, y);
  return same >= own.width() * own.height() * 9 / 10;
}

// The picture a shown menu paints (kept under OLM_TEST_SHOTS); then hides it.
QImage grab_and_hide(QMenu* menu, const std::string& name) {
  QCoreApplication::processEvents();
  const QImage picture = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (const char* folder = std::getenv("OLM_TEST_SHOTS"))
    picture.save(QString(folder) + "/" + QString::fromStdString(name) + ".png");
  menu->hide();
  return picture;
}

// Pops a menu up as the user opens it (its items updated, laid out and
// styled as shown) and gives the picture it paints. Xvfb without a window
// manager sometimes leaves a popup unmapped after the style changed, so the
// menu's own picture is read rather than the screen's.
QImage popped_up(QMenu* menu, QPoint at, const std::string& name) {
  menu->popup(at);
  EXPECT_TRUE(until([&] { return menu->isVisible(); }, 3000)) << menu->title().toStdString();
  return grab_and_hide(menu, name);
}

class Legibility : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    if (!on_screen()) GTEST_SKIP() << "reads the screen: runs under xvfb-run";
    dir = std::make_unique<testing::TempDir>();
    app = start_window(*dir, prompts, kReadingStartup);
    ASSERT_TRUE(app);
    frame = app->frame();
    frame->move(0, 0);
    frame->resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  }
  void TearDown() override {
    apply_look(kDefaultLook);
    app.reset();
    dir.reset();
  }

  SilentPrompts prompts;
  std::unique_ptr<testing::TempDir> dir;
  std::unique_ptr<Application> app;
  MainFrame* frame = nullptr;
};

// The error bar, a disabled menu item, a submenu's arrow and the looks'
// radio mark, in every look.
TEST_F(Legibility, TextAndMarksStandOutInEveryLook) {
  const std::string path = dir->write("broken.olm", "error('boom')\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return !frame->running(); }));
  ASSERT_TRUE(frame->caption_visible());
  // Saved, Save is disabled: the menu check needs a disabled item.
  ASSERT_TRUE(frame->save_document(false));
  ASSERT_FALSE(frame->save_action()->isEnabled());

  QMenu* file = menu_titled(frame->menuBar()->actions(), "&File");
  QMenu* view = menu_titled(frame->menuBar()->actions(), "&View");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(view, nullptr);
  QMenu* looks = menu_titled(view->actions(), "&Application Look");
  ASSERT_NE(looks, nullptr);
  QWidget* caption = frame->findChild<QWidget*>("caption_bar");
  ASSERT_NE(caption, nullptr);
  // Items reach the menu's frame, whose line is not the item's ink.
  constexpr int kBorder = 4;

  for (int id = kFirstLook; id <= kLastLook; ++id) {
    SCOPED_TRACE("look " + std::to_string(id));
    ASSERT_TRUE(apply_look(id));
    ASSERT_TRUE(until([&] { return screen_shows(caption); }));
    const std::string look = std::to_string(id);

    // Text on the pale error bar: the ratio asked of body text.
    const QImage window = screen_shot(look + "-window");
    EXPECT_GE(ink_in(window, global_rect(caption, caption->rect())).contrast, 4.5);

    // Save, disabled, shows its shortcut text right of the middle ...
    const QImage file_shot = popped_up(file, frame->mapToGlobal(QPoint(20, 40)), look + "-file-menu");
    const QRect save = file->actionGeometry(frame->save_action());
    const double disabled = ink_in(file_shot, save.adjusted(save.width() / 2, 1, -kBorder, -1)).contrast;
    EXPECT_GE(disabled, 3.0);
    // ... and dimmed: fainter than New Scene's "Ctrl+N".
    const QRect new_scene = file->actionGeometry(file->actions().front());
    EXPECT_LT(disabled, ink_in(file_shot, new_scene.adjusted(new_scene.width() / 2, 1, -kBorder, -1)).contrast);

    // The arrow of the looks' submenu, at the item's right end.
    const QImage view_shot = popped_up(view, frame->mapToGlobal(QPoint(20, 40)), look + "-view-menu");
    const QRect item = view->actionGeometry(looks->menuAction());
    EXPECT_GE(ink_in(view_shot, item.adjusted(item.width() - 24, 1, -kBorder, -1)).contrast, 3.0);

    // The radio mark of the current look, left of its text.
    QMenu* holder = looks;
    QAction* current = nullptr;
    for (QAction* a : looks->actions()) {
      const QList<QAction*> inner = a->menu() ? a->menu()->actions() : QList<QAction*>{a};
      for (QAction* b : inner)
        if (b->data().toInt() == id) current = b, holder = a->menu() ? a->menu() : looks;
    }
    if (!current) continue;  // 212 has no menu item
    const QImage looks_shot = popped_up(holder, frame->mapToGlobal(QPoint(20, 40)), look + "-looks-menu");
    ASSERT_TRUE(current->isChecked());
    const QRect mark = holder->actionGeometry(current);
    // The mark's column ends where the text starts, some 26 pixels in.
    EXPECT_GE(ink_in(looks_shot, QRect(mark.left() + kBorder, mark.top() + 1, 18, mark.height() - 2)).contrast,
              3.0);
  }
}

// Pops the menu up with the item highlighted, by the keyboard or under the
// mouse, and gives the picture it paints.
QImage highlighted(QMenu* menu, QAction* item, QPoint at, bool hover, const std::string& name) {
  menu->popup(at);
  EXPECT_TRUE(until([&] { return menu->isVisible(); }, 3000)) << menu->title().toStdString();
  QCoreApplication::processEvents();
  if (hover) {
    // As the pointer comes in over the item: the menu follows moves only.
    const QPoint to = menu->actionGeometry(item).center();
    for (const QPoint p : {to + QPoint(0, 30), to + QPoint(1, 0), to}) {
      QMouseEvent move(QEvent::MouseMove, p, menu->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(menu, &move);
    }
  } else
    menu->setActiveAction(item);
  EXPECT_TRUE(until([&] { return menu->activeAction() == item; }, 3000));
  return grab_and_hide(menu, name);
}

// A highlighted menu item, chosen by the keyboard or the mouse, and a
// section's label: text that body text's ratio holds for, in every look.
TEST_F(Legibility, HighlightedItemsAndSectionLabelsReadInEveryLook) {
  QMenu* file = menu_titled(frame->menuBar()->actions(), "&File");
  ASSERT_NE(file, nullptr);
  QAction* new_scene = file->actions().front();
  QMenu sections(frame);
  sections.addSection("Section Label");
  sections.addAction("Item");
  for (int id = kFirstLook; id <= kLastLook; ++id) {
    SCOPED_TRACE("look " + std::to_string(id));
    ASSERT_TRUE(apply_look(id));
    const std::string look = std::to_string(id);
    for (bool hover : {false, true}) {
      SCOPED_TRACE(hover ? "hovered" : "keyboard");
      const QImage shot = highlighted(file, new_scene, frame->mapToGlobal(QPoint(20, 40)), hover,
                                      look + (hover ? "-hovered" : "-selected"));
      // The text, inside the highlight's outline and right of its icon.
      const QRect item = file->actionGeometry(new_scene);
      const QFontMetrics metrics(file->font());
      const QRect text(item.left() + 30, item.top() + 3,
                       std::min(metrics.horizontalAdvance("New Scene"), item.width() / 2),
                       item.height() - 6);
      EXPECT_GE(ink_in(shot, text).contrast, 4.5);
    }
    const QImage shot = popped_up(&sections, frame->mapToGlobal(QPoint(20, 40)), look + "-section");
    // The classic style draws a section as a bare separator, without text.
    const QRect label = sections.actionGeometry(sections.actions().front());
    if (label.height() > 4) {
      EXPECT_GE(ink_in(shot, label.adjusted(4, 1, -4, -1)).contrast, 4.5);
    }
  }
}

// At the first start (no saved layout) the view holds the default picture
// and the source pane a readable width; a picture larger than the view
// shows whole, scaled down.
TEST(FirstStart, TheViewShowsTheDefaultPictureBesideAReadableSource) {
  qt_app();
  if (!on_screen()) GTEST_SKIP() << "sizes the window on a screen: runs under xvfb-run";
  testing::TempDir dir;
  SilentPrompts prompts;
  std::unique_ptr<Application> app = start_on_example(dir, prompts, "tetrahedron_color.olm");
  ASSERT_TRUE(app);
  MainFrame* frame = app->frame();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  QCoreApplication::processEvents();
  DesignView* view = frame->design_view();
  screen_shot("first-start");
  EXPECT_GE(view->width(), 640);
  EXPECT_GE(view->height(), 480);
  const QRect room = frame->screen()->availableGeometry();
  EXPECT_TRUE(room.contains(frame->frameGeometry()));
  // Sixty columns of the source's font, beside its margins.
  QsciScintilla* editor = frame->editor();
  const QFontMetrics font(editor->lexer()->font(0));
  EXPECT_GE(editor->viewport()->width(),
            font.horizontalAdvance(QString(60, 'x')) + editor->marginWidth(0) + editor->marginWidth(2));

  // A 640x480 picture, whole: 1:1 while it fits, then scaled. The camera's
  // small target is soon reached, and its picture then drawn.
  const std::string scene = dir.write(
      "picture.olm", std::string(testing::kTetrahedronLua) +
                         "local camera = ifs.camera{type = {'image'}, size = {640, 480},\n"
                         "  location = {2.2, -3.4, 1.6}, look_at = {0, 0, 0}, sky = {0, 0, 1}, fov = 40}\n"
                         "camera:set_quality(0.05)\n"
                         "ifs.worker.set_ifs{camera, t}\n"
                         "ifs.worker.set_ifs(camera)\n"
                         "ifs.worker.start()\n"
                         "iup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(scene)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return frame->progress_value() == 100; }));
  ASSERT_TRUE(until([&] { return !view->picture().isNull(); }));
  EXPECT_EQ(view->picture_rect().size(), view->picture().size());
  frame->resize(frame->width() - 300, frame->height() - 200);
  ASSERT_TRUE(until([&] {
    return view->width() < 640 && view->picture().size() == QSize(640, 480).expandedTo(view->size());
  })) << view->width() << "x" << view->height() << " showing " << view->picture().width() << "x"
       << view->picture().height() << (frame->running() ? "" : ", run ended: ")
       << frame->caption_text().toStdString();
  QCoreApplication::processEvents();
  const QRect shown = view->picture_rect();
  EXPECT_TRUE(view->rect().contains(shown));
  EXPECT_NEAR(double(shown.width()) / shown.height(),
              double(view->picture().width()) / view->picture().height(), 0.02);
  screen_shot("first-start-smaller");
  frame->stop_render();
  app->shut_down();
}

}  // namespace
}  // namespace olm::shell
