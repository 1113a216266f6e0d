// The frame on the offscreen platform, with a start-up script that runs each
// scene from ifs.get_src and opens documents by reading them.
#include "shell/main_frame.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "shell/application.h"
#include "shell/prompts.h"
#include "shell/stop_dialog.h"
#include "tests/shell/qt_app.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {
namespace {

constexpr char kStartup[] =
    "function ifs.system.run()\n"
    "  local chunk, err = loadstring(ifs.get_src())\n"
    "  if not chunk then error(err, 0) end\n"
    "  return chunk()\n"
    "end\n"
    "function ifs.system.import_file(path)\n"
    "  local f = assert(io.open(path, 'rb'))\n"
    "  local text = f:read('*a')\n"
    "  f:close()\n"
    "  return text, false\n"
    "end\n";

// Answers the dialogs and notes the messages.
class TestPrompts final : public Prompts {
 public:
  void error(QWidget*, const QString& title, const QString& text) override {
    errors.push_back(title + ": " + text);
  }
  QString open_file(QWidget*, const QString&, const QString&) override { return open_answer; }
  QString save_file(QWidget*, const QString&, const QString&) override { return save_answer; }

  std::vector<QString> errors;
  QString open_answer, save_answer;
};

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    dir = std::make_unique<testing::TempDir>();
    dir->write("orbiloom.lua", kStartup);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(dir->path() + "settings"));
    app = std::make_unique<Application>(prompts, QString::fromStdString(dir->path()));
    CommandLine none;
    none.new_scene = true;
    QString error;
    ASSERT_TRUE(app->start(none, error)) << error.toStdString();
    frame = app->frame();
  }
  void TearDown() override {
    app.reset();
    dir.reset();
  }

  // Serves the event loop until the condition holds; the cap only keeps a
  // broken run from hanging the test.
  bool until(const std::function<bool()>& done) {
    const int64_t start = platform::monotonic_ms();
    while (!done()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (platform::monotonic_ms() - start > 30000) return false;
    }
    return true;
  }

  // Opens a scene file with the text and presses F5; true when the run ended.
  bool run(const std::string& scene) {
    const std::string path = dir->write("scene.olm", scene);
    if (!frame->open_document(QString::fromStdString(path))) return false;
    frame->run_action()->trigger();
    if (!frame->running()) return false;
    return until([&] { return !frame->running(); });
  }

  // Presses "Stop Now" in the stop dialog once it shows.
  void press_stop_now_when_shown(QTimer& poll, bool& pressed) {
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&pressed] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<StopDialog*>(w); dialog && dialog->may_show() && !pressed) {
          pressed = true;
          dialog->findChild<QPushButton*>("stop_now")->click();
        }
    });
    poll.start();
  }

  std::string console() { return frame->console()->text().toStdString(); }

  TestPrompts prompts;
  std::unique_ptr<testing::TempDir> dir;
  std::unique_ptr<Application> app;
  MainFrame* frame = nullptr;
};

TEST_F(MainFrameTest, PrintedTextShowsInTheConsole) {
  ASSERT_TRUE(run("print('hello', 1)\nprint('\\n')\nprint('done', '\\n')\n"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(frame->caption_visible());
  EXPECT_EQ(console(), "hello1\ndone\n");
}

TEST_F(MainFrameTest, AnErrorShowsInTheCaptionAndSelectsItsLine) {
  ASSERT_TRUE(run("local a = 1\nlocal b = 2\nerror('boom')\nlocal c = 3\n"));
  QCoreApplication::processEvents();
  ASSERT_TRUE(frame->caption_visible());
  const std::string caption = frame->caption_text().toStdString();
  EXPECT_EQ(caption.rfind("[string \"", 0), 0u) << caption;
  EXPECT_NE(caption.find("\"]:3: boom"), std::string::npos) << caption;
  EXPECT_EQ(caption.find('\n'), std::string::npos);
  EXPECT_NE(console().find(caption), std::string::npos);
  int line_from, index_from, line_to, index_to;
  frame->editor()->getSelection(&line_from, &index_from, &line_to, &index_to);
  EXPECT_EQ(line_from, 2);
  EXPECT_EQ(index_from, 0);
  EXPECT_EQ(line_to, 3);
  EXPECT_EQ(index_to, 0);
  EXPECT_FALSE(frame->editor()->isReadOnly());

  // A line beyond the text selects nothing.
  frame->editor()->setSelection(0, 0, 0, 0);
  ASSERT_TRUE(run("error('far', 0)\n"));
  ASSERT_TRUE(run("local t = {}\nerror('[string \"x\"]:99: beyond', 0)\n"));
  frame->editor()->getSelection(&line_from, &index_from, &line_to, &index_to);
  EXPECT_EQ(line_from, -1);
}

TEST_F(MainFrameTest, AnEmptyEditorStartsNoRun) {
  const std::string path = dir->write("empty.olm", "");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->run_action()->trigger();
  EXPECT_FALSE(frame->running());
  EXPECT_FALSE(frame->editor()->isReadOnly());
}

TEST_F(MainFrameTest, OpeningADocumentLeavesNothingToUndo) {
  frame->editor()->insert("typed before");
  ASSERT_TRUE(frame->editor()->isUndoAvailable());
  const std::string path = dir->write("other.olm", "print('other')\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  EXPECT_FALSE(frame->editor()->isUndoAvailable());
  EXPECT_EQ(frame->editor()->text(), "print('other')\n");
  EXPECT_EQ(frame->document_path().toStdString(), path);
}

TEST_F(MainFrameTest, StopNowInterruptsAScriptThatIgnoresTheStop) {
  const std::string path = dir->write("loop.olm", "print('looping')\nwhile true do end\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->run_action()->trigger();
  ASSERT_TRUE(frame->running());
  // Stop once the script is in its loop, not before it started.
  ASSERT_TRUE(until([&] { return console() == "looping"; }));
  bool frame_disabled_while_hidden = false;
  bool pressed = false;
  // Inside the stop dialog's wait: find the dialog, note the frame's state
  // while the dialog is still hidden, and press "Stop Now" once it shows.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = dynamic_cast<StopDialog*>(w);
      if (!dialog) continue;
      if (!dialog->may_show()) {
        if (!frame->isEnabled()) frame_disabled_while_hidden = true;
      } else if (!pressed) {
        pressed = true;
        EXPECT_EQ(dialog->windowTitle(), "Stopping...");
        dialog->findChild<QPushButton*>("stop_now")->click();
      }
    }
  });
  poll.start();
  frame->run_action()->trigger();  // F5 again: Stop
  poll.stop();
  EXPECT_FALSE(frame->running());
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(frame_disabled_while_hidden);
  EXPECT_TRUE(frame->isEnabled());
  EXPECT_NE(frame->caption_text().toStdString().find("Interrupted"), std::string::npos)
      << frame->caption_text().toStdString() << "\n" << console();
}

TEST_F(MainFrameTest, StopFromAnotherThreadWaitsOnTheWindowsThread) {
  const std::string path = dir->write("loop.olm", "print('looping')\nwhile true do end\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return console() == "looping"; }));
  // The other thread only hands the stop over: no dialog and no wait there.
  std::thread other([&] { frame->stop_render(); });
  other.join();
  EXPECT_TRUE(frame->running());
  QTimer poll;
  bool pressed = false;
  press_stop_now_when_shown(poll, pressed);
  ASSERT_TRUE(until([&] { return !frame->running(); }));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(frame->isEnabled());
}

TEST_F(MainFrameTest, SaveWritesTheEditorTextAndKeepsRecentFilesInOrder) {
  const std::string a = dir->path() + "a.olm";
  const std::string b = dir->path() + "b.olm";
  frame->editor()->setText("print('saved')\n");
  prompts.save_answer = QString::fromStdString(a);
  ASSERT_TRUE(frame->save_as());
  ASSERT_TRUE(frame->save_document(QString::fromStdString(b)));
  ASSERT_TRUE(frame->save_document(QString::fromStdString(a)));
  std::ifstream in(a, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "print('saved')\n");
  QSettings settings;
  EXPECT_EQ(settings.value("Recent File List/File1").toString().toStdString(), a);
  EXPECT_EQ(settings.value("Recent File List/File2").toString().toStdString(), b);
  EXPECT_FALSE(settings.contains("Recent File List/File3"));
  EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(MainFrameTest, AFailingSaveReportsAndKeepsTheDocumentChanged) {
  frame->editor()->setText("print('kept')\n");
  const QString bad = QString::fromStdString(dir->path() + "no-folder/a.olm");
  EXPECT_FALSE(frame->save_document(bad));
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0], "Orbiloom: File Access Error");
  EXPECT_TRUE(frame->editor()->isModified());
  EXPECT_EQ(frame->editor()->text(), "print('kept')\n");
}

}  // namespace
}  // namespace olm::shell
