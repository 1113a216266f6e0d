// The window started on an example scene with the real start-up script: the
// design view shows what the scene's GL canvas draws on the script thread.
// The view paints the frame image, so the offscreen platform is enough; the
// canvas draws through its own offscreen GL context.
#include "shell/design_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/threads.h"
#include "shell/application.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "tests/shell/qt_app.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {
namespace {

// Whether the picture holds a pixel of the tetrahedron's tints: the grey of
// an empty view and the scene's blue background alone are not the picture.
bool shows_tints(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = rgb.pixel(x, y);
      if (qRed(c) > qBlue(c) + 40 || qGreen(c) > qBlue(c) + 40) return true;
    }
  return false;
}

TEST(DesignViewScreenshot, TheExampleScenesPictureShowsInTheView) {
  qt_app();
  testing::TempDir dir;
  SilentPrompts prompts;
  {
    std::unique_ptr<Application> app = start_on_example(dir, prompts, "tetrahedron_color.olm");
    ASSERT_TRUE(app);
    MainFrame* frame = app->frame();
    frame->resize(900, 700);
    DesignView* view = frame->design_view();
    ASSERT_TRUE(until([&] { return view->width() > 100; }));

    frame->run_action()->trigger();
    ASSERT_TRUE(frame->running());
    // On a real display (xcb under xvfb-run) the screen's own pixels;
    // offscreen, the view painted into a picture.
    const bool on_screen = QGuiApplication::platformName() == "xcb";
    auto shot = [&] {
      if (!on_screen) return view->grab().toImage();
      QCoreApplication::processEvents();
      return view->screen()->grabWindow(view->winId()).toImage();
    };
    auto drawn = [&] { return shows_tints(shot()); };
    EXPECT_TRUE(until(drawn)) << frame->caption_text().toStdString();
    // The canvas draws at the view's size.
    ASSERT_FALSE(view->picture().isNull());
    EXPECT_EQ(view->picture().size(), view->size());
    EXPECT_TRUE(view->hosted() != nullptr);

    // A bigger window: the canvas draws again at the view's new size, the
    // size having gone to the script thread that owns it.
    const QSize before = view->size();
    frame->resize(frame->width() + 120, frame->height() + 80);
    EXPECT_TRUE(until([&] {
      return view->size() != before && view->picture().size() == view->size();
    })) << view->picture().width() << "x" << view->picture().height();

    frame->stop_render();
    EXPECT_FALSE(frame->running());
    EXPECT_EQ(view->hosted(), nullptr);
    EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
    // The stopped run's picture stays until another document opens.
    EXPECT_TRUE(shows_tints(shot()));

    // A new scene starts with an empty view, and its run, which draws no
    // picture, shows none.
    frame->new_scene();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->picture().isNull());
    EXPECT_FALSE(shows_tints(shot()));
    frame->run_action()->trigger();
    ASSERT_TRUE(until([&] { return !frame->running(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shows_tints(shot()));
    EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
    app->shut_down();
  }
  EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
}

}  // namespace
}  // namespace olm::shell
