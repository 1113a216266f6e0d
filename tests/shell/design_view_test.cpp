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
#include <QSlider>
#include <Qsci/qsciscintilla.h>
#include <QSettings>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "host/lua/lua_main.h"
#include "platform/threads.h"
#include "render/camera/ifs_camera.h"
#include "render/control/design_context.h"
#include "shell/application.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "shell/script_pane.h"
#include "tests/shell/qt_app.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {
namespace {

// The width of the columns that hold tinted pixels: the reach of the
// scene's red, green and yellow copies.
int tinted_width(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  int left = rgb.width(), right = -1;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = rgb.pixel(x, y);
      if (qRed(c) > qBlue(c) + 40 || qGreen(c) > qBlue(c) + 40) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  return right < left ? 0 : right - left + 1;
}

// Whether the picture holds a pixel of the tetrahedron's tints: the grey of
// an empty view and the scene's blue background alone are not the picture.
bool shows_tints(const QImage& image) { return tinted_width(image) > 0; }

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
    // The camera's first picture comes at its quality target: ten million
    // points can take minutes under the thread sanitizer on two cores.
    QString text = frame->editor()->text();
    ASSERT_TRUE(text.contains("camera:set_quality(10)"));
    frame->editor()->setText(text.replace("camera:set_quality(10)", "camera:set_quality(1)"));

    frame->run_action()->trigger();
    ASSERT_TRUE(frame->running());
    // On a real display (xcb under xvfb-run) the screen's own pixels;
    // offscreen, the view painted into a picture.
    const bool on_screen = QGuiApplication::platformName() == "xcb";
    auto shot = [&] {
      if (!on_screen) return view->grab().toImage();
      QCoreApplication::processEvents();
      // What another window left there (the stop dialog) is repainted only
      // when the server's expose arrives: paint now, the grab follows it.
      view->repaint();
      return view->screen()->grabWindow(view->winId()).toImage();
    };
    auto drawn = [&] { return shows_tints(shot()); };
    EXPECT_TRUE(until(drawn)) << frame->caption_text().toStdString();
    // The canvas draws at the view's size, but at least the camera's whole
    // picture (640x480) once it has one: the view scales that down to fit.
    // The first frames, the camera's preview, are at the view's size alone.
    auto canvas_size = [&] { return view->size().expandedTo(QSize(640, 480)); };
    EXPECT_TRUE(until([&] { return view->picture().size() == canvas_size(); }))
        << view->picture().width() << "x" << view->picture().height();
    EXPECT_TRUE(view->hosted() != nullptr);

    // A bigger window: the canvas draws again at the view's new size, the
    // size having gone to the script thread that owns it.
    const QSize before = view->size();
    frame->resize(frame->width() + 120, frame->height() + 80);
    EXPECT_TRUE(until([&] {
      return view->size() != before && view->picture().size() == canvas_size();
    })) << view->picture().width() << "x" << view->picture().height();

    frame->stop_render();
    EXPECT_FALSE(frame->running());
    EXPECT_EQ(view->hosted(), nullptr);
    EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
    // The stopped run's picture stays until another document opens.
    EXPECT_TRUE(shows_tints(shot()));

    // A new scene starts with an empty view, and a run that draws no
    // picture shows none.
    frame->new_scene();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->picture().isNull());
    EXPECT_FALSE(shows_tints(shot()));
    frame->editor()->setText("print('no picture')\n");
    frame->run_action()->trigger();
    ASSERT_TRUE(until([&] { return !frame->running(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shows_tints(shot()));
    EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
    app->shut_down();
  }
  EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
}

// The share of the picture that is lit grey: the traced example's grey
// surfaces. Its preview shows only the coloured axes on a dark ground.
double grey_share(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  int64_t n = 0;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = rgb.pixel(x, y);
      n += qRed(c) > 40 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
    }
  return rgb.isNull() ? 0.0 : static_cast<double>(n) / (int64_t(rgb.width()) * rgb.height());
}

// A scene whose camera sees only traced branches records no point: the
// points that pass the traced edges must still count toward its target in
// the window, as in the runner, or the picture is never traced.
TEST(DesignViewScreenshot, ATracedOnlySceneFinishesItsPictureInTheView) {
  qt_app();
  testing::TempDir dir;
  SilentPrompts prompts;
  {
    std::unique_ptr<Application> app = start_on_example(dir, prompts, "tetrahedron_traced.olm");
    ASSERT_TRUE(app);
    MainFrame* frame = app->frame();
    frame->resize(900, 700);
    DesignView* view = frame->design_view();
    ASSERT_TRUE(until([&] { return view->width() > 100; }));
    ASSERT_TRUE(frame->editor()->text().contains("camera:set_quality(0.05)"));
    DesignContext& dc = static_cast<DesignContext&>(lua_main()->render());

    frame->run_action()->trigger();
    ASSERT_TRUE(frame->running());
    ASSERT_TRUE(until([&] { return dc.target_pictures.load() > 0; }))
        << frame->caption_text().toStdString();
    ref_ptr<ifs_camera> camera = dc.pool.active_camera();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->counters.quality_reached.load(), 50000u);
    // Workers hand over their counts in batches: a few more may come.
    EXPECT_GE(camera->counters.point_count.load(), 50000u);
    // The finished picture reaches the view: a good part of it is surface.
    EXPECT_TRUE(until([&] { return grey_share(view->picture()) > 0.05; }))
        << grey_share(view->picture());
    EXPECT_TRUE(frame->running());  // finished, not ended: the scene waits in its loop
    frame->stop_render();
    EXPECT_FALSE(frame->running());
    EXPECT_GT(grey_share(view->picture()), 0.05);
    EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
    app->shut_down();
  }
  EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
}

// Whether the camera's finished picture shows: its background colour
// (0.1, 0.2, 0.4) covers a good part of it.
bool finished(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  int64_t n = 0;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = rgb.pixel(x, y);
      n += std::abs(qRed(c) - 26) <= 2 && std::abs(qGreen(c) - 51) <= 2 && std::abs(qBlue(c) - 102) <= 2;
    }
  return n > int64_t(rgb.width()) * rgb.height() / 20;
}

// The live controls example: its pane's slider, moved as a user would move
// it, changes the maps while the scene renders, and the picture follows.
// With OLM_TEST_SHOTS set the window is saved there before and after. Two
// whole renders are still too slow for the thread sanitizer.
TEST(LiveControlsScreenshot, TheSliderChangesThePicture) {
  qt_app();
  testing::TempDir dir;
  SilentPrompts prompts;
  const std::unique_ptr<Application> owned = start_on_example(dir, prompts, "live_controls.olm");
  ASSERT_NE(owned, nullptr);
  Application& app = *owned;
  MainFrame* frame = app.frame();
  frame->resize(1200, 800);
  DesignView* view = frame->design_view();
  // A thirtieth of the example's points keeps two whole renders quick under the
  // sanitizers.
  QString text = frame->editor()->text();
  ASSERT_TRUE(text.contains("camera:set_quality(10)"));
  frame->editor()->setText(text.replace("camera:set_quality(10)", "camera:set_quality(0.3)"));
  frame->run_action()->trigger();
  ASSERT_TRUE(frame->running());
  QSlider* slider = nullptr;
  ASSERT_TRUE(until([&] {
    for (ScriptPaneDock* pane : frame->script_panes())
      if (pane && (slider = pane->findChild<QSlider*>())) return true;
    return false;
  }));
  // The finished picture (the previews before it show no background) has
  // the copies' full reach.
  ASSERT_TRUE(until([&] { return finished(view->picture()); })) << frame->caption_text().toStdString();
  const int before = tinted_width(view->picture());
  const QString shots = qEnvironmentVariable("OLM_TEST_SHOTS");
  auto shoot = [&](const char* name) {
    if (shots.isEmpty()) return;
    QCoreApplication::processEvents();
    const QImage shot = QGuiApplication::platformName() == "xcb"
                            ? frame->screen()->grabWindow(0).toImage()
                            : frame->grab().toImage();
    shot.save(shots + "/" + name);
  };
  shoot("live_controls_before.png");

  slider->setValue(slider->maximum());
  // Shrinking by 0.6 instead of 0.5 the copies reach a quarter further out.
  EXPECT_TRUE(until([&] {
    return finished(view->picture()) && tinted_width(view->picture()) > before * 11 / 10;
  })) << before << " " << tinted_width(view->picture());
  EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
  shoot("live_controls_after.png");
  frame->stop_render();
  app.shut_down();
}

}  // namespace
}  // namespace olm::shell
