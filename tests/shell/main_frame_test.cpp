// The frame on the offscreen platform, with a start-up script that runs each
// scene from ifs.get_src and opens documents by reading them.
#include "shell/main_frame.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "host/lua/lua_main.h"
#include "host/lua/thread_context.h"
#include "lua.h"
#include "platform/message_queue.h"
#include "platform/threads.h"
#include "render/camera/camera_counters.h"
#include "render/camera/ifs_camera.h"
#include "render/control/design_context.h"
#include "shell/application.h"
#include "shell/design_view.h"
#include "shell/editor_panes.h"
#include "shell/looks.h"
#include "shell/prompts.h"
#include "shell/stop_dialog.h"
#include "tests/shell/qt_app.h"
#include "tests/support/scene_texts.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {
namespace {

// Drives a started window as a user would, through its actions, key events and dialogs, and checks
// the editor, console, caption, files and settings. The fixture starts an Application in a fresh
// folder with the script below, and TestPrompts answers whatever would wait for a user. A run goes
// on beside the window, so tests wait with until() before they read what a scene printed. Stop is
// different: it blocks until the run has ended, so anything to be done meanwhile must come from a
// timer started before it.
constexpr char kStartup[] =
    "function ifs.system.run()\n"
    "  local src, file = ifs.get_src()\n"
    "  local chunk, err = loadstring(src, file and '@' .. file)\n"
    "  if not chunk then error(err, 0) end\n"
    "  return chunk()\n"
    "end\n"
    "imports = {}\n"
    "function ifs.system.import_file(path)\n"
    "  imports[#imports + 1] = path\n"
    "  local f = assert(io.open(path, 'rb'))\n"
    "  local text = f:read('*a')\n"
    "  f:close()\n"
    "  return text, text:find('-- run now', 1, true) ~= nil\n"
    "end\n"
    "function ifs.UpdateSource() ifs.set_src('-- as the scene has it\\n') end\n"
    "ifs.system.update_settings{check_for_updates = 0}\n"
    "local function say(title) print('menu ' .. title) end\n"
    "ifs.system.set_menu{{'Tools', {'Say', say}, {}, {'Broken', function() error('menu broke', 0) end}}}\n";

// Answers the dialogs and notes the messages.
class TestPrompts final : public Prompts {
 public:
  // Notes the question before answering, so a test can check both the wording and that nothing was
  // asked. It shares the list with ask(), so the counts in the tests cover both.
  bool confirm(QWidget*, const QString&, const QString& text) override {
    questions.push_back(text);
    return confirm_answer;
  }
  void open_url(const QUrl&) override {}
  void error(QWidget*, const QString& title, const QString& text) override {
    errors.push_back(title + ": " + text);
  }
  Answer ask(QWidget*, const QString&, const QString& text) override {
    questions.push_back(text);
    return answer;
  }
  QString save_file(QWidget*, const QString&, const QString&, const QString& initial) override {
    // Keeps the name the frame proposed. An empty save_answer, which is the default, acts as a
    // cancelled dialog, and a save_initial that did not change shows that no dialog came up.
    save_initial = initial;
    return save_answer;
  }
  bool browse(QWidget*, const QString&, const QString&, const QString& folder,
              const Selected& selected) override {
    browse_folder = folder;
    // Plays a user who clicks through the list: each path is reported in order, repeats included,
    // before the dialog ends with OK or Cancel. Skipping the repeats is left to the frame.
    for (const QString& path : browse_selections) selected(path);
    return browse_ok;
  }

  std::vector<QString> errors, questions;
  // The default drops unsaved edits, so a test that wants them kept or saved must set cancel or
  // yes before it replaces the document or closes the window.
  Answer answer = Answer::no;
  QString save_answer, save_initial, browse_folder;
  std::vector<QString> browse_selections;
  bool browse_ok = true;
  bool confirm_answer = false;
};

class MainFrameTest : public ::testing::Test {
 protected:
  // The order matters: Qt first, then the folder that will hold the start-up script, then the
  // window that reads it. If the start fails, the assertion leaves frame null and the test body
  // does not run.
  void SetUp() override {
    qt_app();
    dir = std::make_unique<testing::TempDir>();
    app = start_window(*dir, prompts, kStartup);
    ASSERT_TRUE(app);
    frame = app->frame();
  }
  void TearDown() override {
    // The window goes before its folder, so the script and scenes it was started with are still
    // there while it shuts down.
    app.reset();
    dir.reset();
  }

  // Opens a scene file with the text and presses F5; true when the run ended.
  bool run(const std::string& scene) {
    // Gives false when the file does not open, when the run does not start and when it does not
    // end in time. The check right after trigger() keeps a scene that was never started from
    // passing as one that ended at once.
    const std::string path = dir->write("scene.olm", scene);
    if (!frame->open_document(QString::fromStdString(path))) return false;
    frame->run_action()->trigger();
    if (!frame->running()) return false;
    return until([&] { return !frame->running(); });
  }

  // Presses "Stop Now" in the stop dialog once it shows.
  void press_stop_now_when_shown(QTimer& poll, bool& pressed) {
    // For a run that does not answer Stop. The stop dialog waits inside the call that triggered
    // it, so the button has to be pressed by a timer firing within that wait. The timer must be
    // started before Stop, and pressed must live as long as the timer may fire, because the
    // callback holds a reference to it.
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&pressed] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<StopDialog*>(w); dialog && dialog->may_show() && !pressed) {
          // Set before the click, so that a later tick does not press the button of a dialog that
          // is already closing.
          pressed = true;
          dialog->findChild<QPushButton*>("stop_now")->click();
        }
    });
    poll.start();
  }

  std::string console() { return frame->console()->text().toStdString(); }
  // The cast holds because the window's Lua state renders through a DesignContext. Tests reach the
  // run's status bits, active camera and counters through it.
  DesignContext& dc() { return static_cast<DesignContext&>(lua_main()->render()); }

  // Declared before app and so destroyed after it: the Application is given a reference to these
  // prompts.
  TestPrompts prompts;
  std::unique_ptr<testing::TempDir> dir;
  std::unique_ptr<Application> app;
  MainFrame* frame = nullptr;
};

TEST_F(MainFrameTest, PrintedTextShowsInTheConsole) {
  // print puts nothing between its arguments and no line end after them, so 'hello', 1 comes out
  // as "hello1" and both line ends in the result are ones the scene passed itself.
  ASSERT_TRUE(run("print('hello', 1)\nprint('\\n')\nprint('done', '\\n')\n"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(frame->caption_visible());
  EXPECT_EQ(console(), "hello1\ndone\n");
}

TEST_F(MainFrameTest, AnErrorShowsInTheCaptionAndSelectsItsLine) {
  ASSERT_TRUE(run("local a = 1\nlocal b = 2\nerror('boom')\nlocal c = 3\n"));
  QCoreApplication::processEvents();
  ASSERT_TRUE(frame->caption_visible());
  // The chunk is named after the document's file, as the runner's is.
  const std::string caption = frame->caption_text().toStdString();
  EXPECT_EQ(caption, "scene.olm:3: boom");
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
  // Level 0 keeps Lua from adding a position, so the one line number in the message is 99, in a
  // text of two lines. getSelection() answers -1 when nothing is selected.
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
  // Makes sure there is a step that opening has to clear. Were it kept, an undo in the new
  // document would bring back text of the old one.
  ASSERT_TRUE(frame->editor()->isUndoAvailable());
  const std::string path = dir->write("other.olm", "print('other')\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  EXPECT_FALSE(frame->editor()->isUndoAvailable());
  EXPECT_EQ(frame->editor()->text(), "print('other')\n");
  EXPECT_EQ(frame->document_path().toStdString(), path);
}

// The stop dialog as shown: its text and button whole, and room for its
// title in a title bar.
void expect_whole(QDialog* dialog) {
  // Lets the layout settle, since the sizes compared below are final only after the pending events
  // are handled.
  QCoreApplication::processEvents();
  const QRect inside = dialog->rect();
  auto* button = dialog->findChild<QPushButton*>("stop_now");
  auto* text = dialog->findChild<QLabel*>("stop_text");
  // An assertion in a helper ends the helper, not the test that called it; the caller goes on and
  // still presses the button.
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  EXPECT_FALSE(text->text().isEmpty());
  for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(text)}) {
    EXPECT_TRUE(inside.contains(w->geometry())) << w->objectName().toStdString();
    // A widget narrower or lower than its size hint would cut off its text, even when it lies
    // wholly inside the dialog.
    EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
    EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
  }
  // The title is drawn by the window's title bar and does not widen the dialog by itself. The 100
  // pixels on top of the text leave room for what else the bar holds.
  EXPECT_GE(dialog->width(), dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()) + 100);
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
      // The dialog exists before it may show. The frame must be disabled during that time too, so
      // that clicks and keys do not reach it while the stop is under way.
      if (!dialog->may_show()) {
        if (!frame->isEnabled()) frame_disabled_while_hidden = true;
      } else if (!pressed) {
        pressed = true;
        EXPECT_EQ(dialog->windowTitle(), "Stopping...");
        expect_whole(dialog);
        dialog->findChild<QPushButton*>("stop_now")->click();
      }
    }
  });
  poll.start();
  // Returns after the run has ended, so the timer's callback does its work inside this call. The
  // script does not leave its loop by itself, so without the pressed button this would not come
  // back.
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
  // Nothing turns the window's event loop until here, so a stop_render() that waited for the
  // window on the other thread would hang this join. The run still going afterwards shows that the
  // stop is handled by the window's own loop, in the until() below.
  other.join();
  EXPECT_TRUE(frame->running());
  QTimer poll;
  bool pressed = false;
  press_stop_now_when_shown(poll, pressed);
  ASSERT_TRUE(until([&] { return !frame->running(); }));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(frame->isEnabled());
}

std::string read_file(const std::string& path) {
  // Binary mode keeps line ends and non-ASCII bytes as they are on disk. A file that cannot be
  // opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> recent_files() {
  QSettings settings;
  std::vector<std::string> files;
  // The entries are numbered from 1 and reading stops at the first missing number, so a removed
  // entry must be closed up by the ones after it, or the rest would drop out of sight.
  for (int i = 1; settings.contains(QString("Recent File List/File%1").arg(i)); ++i)
    files.push_back(settings.value(QString("Recent File List/File%1").arg(i)).toString().toStdString());
  return files;
}

TEST_F(MainFrameTest, SaveWritesTheEditorTextAndKeepsRecentFilesInOrder) {
  const std::string a = dir->path() + "a.olm";
  const std::string b = dir->path() + "b.olm";
  frame->editor()->setText("print('saved')\n");
  // Unnamed: Save asks for the name.
  prompts.save_answer = QString::fromStdString(a);
  ASSERT_TRUE(frame->save_document(false));
  EXPECT_TRUE(frame->document_named());
  prompts.save_answer = QString::fromStdString(b);
  ASSERT_TRUE(frame->save_document(true));
  prompts.save_answer.clear();
  ASSERT_TRUE(frame->save_document(false));  // named now: no dialog
  // The first save proposed something else, Save As proposed a, and the third save would have
  // proposed b. That a is still noted proves the third one put up no dialog.
  EXPECT_EQ(prompts.save_initial.toStdString(), a);
  EXPECT_EQ(read_file(a), "print('saved')\n");
  EXPECT_EQ(read_file(b), "print('saved')\n");
  EXPECT_EQ(recent_files(), (std::vector<std::string>{b, a}));
  EXPECT_FALSE(frame->unsaved());
  EXPECT_TRUE(prompts.errors.empty());

  // The list keeps the 8 latest, newest first.
  std::vector<std::string> expected;
  // Ten files, r0 to r9, go in. The list then holds r9 down to r2, and a and b from the saves
  // above have fallen off its end.
  for (int i = 0; i < 10; ++i) {
    const std::string path = dir->write("r" + std::to_string(i) + ".olm", "-- " + std::to_string(i));
    ASSERT_TRUE(frame->open_recent(QString::fromStdString(path)));
    expected.insert(expected.begin(), path);
  }
  expected.resize(8);
  EXPECT_EQ(recent_files(), expected);
  // A recent file that no longer opens leaves the list.
  std::remove(expected[3].c_str());
  // Index 3 is r6, whose file was just deleted. The failed open takes it out, and the seven others
  // keep their order.
  EXPECT_FALSE(frame->open_recent(QString::fromStdString(expected[3])));
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(recent_files(), expected);
}

TEST_F(MainFrameTest, AFailingSaveReportsAndLosesNothing) {
  const std::string path = dir->write("kept.olm", "print('on disk')\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->editor()->setText("print('edited')\n");
  // Files may hold no more than the old text: the write fails (for root
  // too), and the file and the editor stay as they were.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // The edited text is 16 bytes long, so it cannot be written whole under a soft limit of 8. The
  // hard limit stays, which allows the old value to be set again.
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = frame->save_document(false);
  // The limit holds for the whole process, test log included, so it is put back before any check
  // that could leave the test early. That is why the result is kept in saved and tested
  // afterwards.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(saved);
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0], "Orbiloom: File Access Error");
  EXPECT_EQ(read_file(path), "print('on disk')\n");
  EXPECT_TRUE(frame->unsaved());
  EXPECT_EQ(frame->editor()->text(), "print('edited')\n");
}

TEST_F(MainFrameTest, SaveDuringARunTakesTheScenesSource) {
  // iup.MainLoop() lets the script answer requests from the window while it runs. Saving then has
  // it call ifs.UpdateSource, which the start-up script defines to set a fixed text, and that
  // text, not the editor's, goes to the file.
  const std::string path = dir->write("loop.olm", "print('looping')\niup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return console() == "looping"; }));
  ASSERT_TRUE(frame->save_document(false));
  EXPECT_EQ(read_file(path), "-- as the scene has it\n");
  EXPECT_EQ(frame->editor()->text(), "-- as the scene has it\n");
  EXPECT_TRUE(frame->editor()->isReadOnly());
  EXPECT_TRUE(prompts.errors.empty());
  frame->run_action()->trigger();
  EXPECT_FALSE(frame->running());
  EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
}

TEST_F(MainFrameTest, SaveDuringARunThatNeverAnswersLeavesTheFileAlone) {
  const std::string text = "print('looping')\nwhile true do end\n";
  const std::string path = dir->write("busy.olm", text);
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  // Makes the editor differ from the file, so that the later checks can tell an untouched file
  // from one written with the editor's text.
  frame->editor()->append("-- edited\n");
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return console() == "looping"; }));
  // The script is in a loop of its own and does not come round to handing over its source. The
  // save has to give up with an error rather than wait for it or write the editor's text in its
  // place.
  EXPECT_FALSE(frame->save_document(false));
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0], "Orbiloom: Unable To Save");
  EXPECT_EQ(read_file(path), text);
  EXPECT_TRUE(frame->unsaved());
  QTimer poll;
  bool pressed = false;
  press_stop_now_when_shown(poll, pressed);
  frame->run_action()->trigger();
  EXPECT_FALSE(frame->running());
}

TEST_F(MainFrameTest, ReplacingTheDocumentAsksFirst) {
  const std::string a = dir->write("a.olm", "print('a')\n");
  const std::string b = dir->write("b.olm", "print('b')\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(a)));
  // Only opened, nothing to lose: opening another asks nothing.
  EXPECT_FALSE(frame->unsaved());
  prompts.browse_selections = {QString::fromStdString(b)};
  frame->show_open_dialog(false);
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(frame->document_path().toStdString(), b);
  EXPECT_EQ(prompts.browse_folder.toStdString(), lua_main()->user_folder());
  // An edit is asked about; Cancel keeps it.
  frame->editor()->setText("print('b2')\n");
  // The dialog would offer a, but Cancel must win: b stays open with its edit, and the next call
  // below asks the same question again.
  prompts.answer = Prompts::Answer::cancel;
  prompts.browse_selections = {QString::fromStdString(a)};
  frame->show_open_dialog(false);
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].toStdString(), "Save changes to " + b + "?");
  EXPECT_EQ(frame->document_path().toStdString(), b);
  // No: the edit is dropped and the other opens.
  prompts.answer = Prompts::Answer::no;
  frame->show_open_dialog(false);
  EXPECT_EQ(frame->document_path().toStdString(), a);
  EXPECT_EQ(frame->editor()->text(), "print('a')\n");
  EXPECT_EQ(read_file(b), "print('b')\n");
  // Yes: saved first, then replaced.
  frame->editor()->setText("print('a2')\n");
  prompts.answer = Prompts::Answer::yes;
  prompts.browse_selections = {QString::fromStdString(b)};
  frame->show_open_dialog(false);
  EXPECT_EQ(read_file(a), "print('a2')\n");
  EXPECT_EQ(frame->editor()->text(), "print('b')\n");
  // One question for each of the three calls made with an edit pending: cancel, no and yes. The
  // first call, with nothing edited, added none.
  EXPECT_EQ(prompts.questions.size(), 3u);
}

TEST_F(MainFrameTest, FilesAreSavedBackAsTheyWereRead) {
  // A lone 0xe9 byte is not valid UTF-8, so the second file is taken as Latin-1. The editor shows
  // it as the two bytes c3 a9, and saving must turn it back into the single byte, or an unedited
  // file would change on disk.
  struct Case {
    const char* name;
    std::string bytes;
    const char* shown;  // the editor's text, UTF-8
  } cases[] = {
      {"utf8.olm", "-- caf\xc3\xa9\n", "-- caf\xc3\xa9\n"},
      {"latin1.olm", "-- caf\xe9\n", "-- caf\xc3\xa9\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir->write(c.name, c.bytes);
    ASSERT_TRUE(frame->open_document(QString::fromStdString(path))) << c.name;
    EXPECT_EQ(frame->editor()->text().toStdString(), c.shown) << c.name;
    EXPECT_FALSE(frame->unsaved()) << c.name;
    EXPECT_FALSE(frame->save_action()->isEnabled()) << c.name;
    // Save is greyed out for an unchanged document, but a direct call still writes, which is what
    // puts the bytes through both conversions.
    ASSERT_TRUE(frame->save_document(false)) << c.name;
    EXPECT_EQ(read_file(path), c.bytes) << c.name;
  }
  EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(MainFrameTest, AFileWithNulBytesIsRefusedAndTheDocumentStays) {
  const std::string scene = dir->write("scene.olm", "print('kept')\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(scene)));
  frame->editor()->append("-- edited\n");
  // The length is given because the bytes include NULs; built from the pointer alone, the string
  // would end after the first 8 bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20);
  const std::string picture = dir->write("picture.png", png);
  EXPECT_FALSE(frame->open_document(QString::fromStdString(picture)));
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0].toStdString(),
            "Orbiloom: Cannot open " + picture + ": it holds NUL bytes, so it is not a scene text.");
  // The refusal has to come before anything is replaced: path, text, the unsaved edit and the
  // picture file are all as they were.
  EXPECT_EQ(frame->document_path().toStdString(), scene);
  EXPECT_EQ(frame->editor()->text(), "print('kept')\n-- edited\n");
  EXPECT_TRUE(frame->unsaved());
  EXPECT_EQ(read_file(picture), png);
}

TEST_F(MainFrameTest, AnotherDocumentStartsAtColumnOne) {
  // The long line gives the view something to scroll over, and the check after setting the offset
  // makes sure it really moved. Without that, a final offset of 0 would prove nothing.
  const std::string wide = dir->write("wide.olm", "-- " + std::string(400, 'x') + "\n");
  const std::string other = dir->write("other.olm", "print('other')\n");
  frame->resize(900, 700);
  frame->show();
  ASSERT_TRUE(frame->open_document(QString::fromStdString(wide)));
  QsciScintilla* e = frame->editor();
  e->SendScintilla(QsciScintilla::SCI_SETXOFFSET, 600ul);
  QCoreApplication::processEvents();
  ASSERT_EQ(e->SendScintilla(QsciScintilla::SCI_GETXOFFSET), 600);
  ASSERT_TRUE(frame->open_document(QString::fromStdString(other)));
  QCoreApplication::processEvents();
  EXPECT_EQ(e->SendScintilla(QsciScintilla::SCI_GETXOFFSET), 0);
}

TEST_F(MainFrameTest, BrowsingOpensEachSelectedSceneOnce) {
  std::vector<QString> paths;
  for (const char* name : {"one.olm", "two.olm", "three.olm"})
    paths.push_back(QString::fromStdString(dir->write(name, std::string("-- ") + name + "\n")));
  // Five selections but three reads: a path equal to the one already open is not read again. The
  // start-up script's import_file adds an entry to imports for each file it reads.
  prompts.browse_selections = {paths[0], paths[0], paths[1], paths[2], paths[2]};
  prompts.browse_ok = false;  // Cancel keeps the last one open
  frame->show_open_dialog(false);
  lua_State* L = current_lua_state;
  // Reads the script's table straight from the window's Lua state. The pop leaves the stack as it
  // was found.
  lua_getglobal(L, "imports");
  EXPECT_EQ(lua_objlen(L, -1), 3u);
  lua_pop(L, 1);
  EXPECT_EQ(frame->editor()->text(), "-- three.olm\n");
  // All three scenes were opened, yet a cancelled dialog puts none of them on the recent list; OK
  // below lists the one opened there.
  EXPECT_TRUE(recent_files().empty());
  // OK lists the opened scene.
  prompts.answer = Prompts::Answer::no;
  prompts.browse_selections = {paths[1]};
  prompts.browse_ok = true;
  frame->show_open_dialog(false);
  EXPECT_EQ(recent_files(), std::vector<std::string>{paths[1].toStdString()});
}

TEST_F(MainFrameTest, AnExampleIsNamedIntoTheUserFolderAndRunsInItsOwn) {
  const std::string scenes = dir->path() + "scenes/";
  ASSERT_EQ(mkdir(scenes.c_str(), 0700), 0);
  const std::string example = scenes + "spin.olm";
  // The "-- run now" text makes import_file return true as its second value, and the frame then
  // starts the scene without F5. The script opens its own file by bare name, which succeeds only
  // if the current folder is the examples folder.
  std::ofstream(example) << "-- run now\nprint(tostring(io.open('spin.olm') ~= nil))\n";
  prompts.browse_selections = {QString::fromStdString(example)};
  frame->show_open_dialog(true);
  EXPECT_EQ(prompts.browse_folder.toStdString(), scenes);
  ASSERT_TRUE(until([&] { return !frame->running(); }));
  QCoreApplication::processEvents();
  // It ran in the examples folder, where it is found by its name.
  EXPECT_EQ(console(), "true");
  EXPECT_FALSE(frame->document_named());
  // Save asks for a name, starting in the user folder.
  prompts.answer = Prompts::Answer::cancel;
  EXPECT_FALSE(frame->save_document(false));
  // The proposed name lies in the user folder although the scene was read from scenes, so
  // accepting it does not write over the example.
  EXPECT_EQ(prompts.save_initial.toStdString(), lua_main()->user_folder() + "spin.olm");
}

TEST_F(MainFrameTest, CtrlRRunsTheLineOrSelectionInTheConsole) {
  QsciScintilla* c = frame->console();
  // The key goes to the console itself, so no window has to be active. The events are handled
  // afterwards because printed text reaches the console through the event loop.
  auto ctrl_r = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, "r");
    QApplication::sendEvent(c, &press);
    QCoreApplication::processEvents();
  };
  struct Case {
    const char* text;
    int line;             // the caret's line, or -1: select all
    std::string printed;  // what the console then ends with
  };
  // What a line prints, and every error, starts on a line of its own.
  const Case cases[] = {
      {"print(1+1)\n", 0, "2"},
      {"print(\"hello \" .. 6*7)", 0, "\nhello 42"},
      {"x = = 1", 0, "\n[string \"x = = 1\"]:1: unexpected symbol near '='\n"},
      {"print('x') error('late', 0)\n", 0, "x\nlate\nstack traceback:"},
      {"error('no')\n", 0, "[string \"error('no')...\"]:1: no\nstack traceback:"},
      {"print('a')\nprint('b')\n", -1, "ab"},
      {"print('a')\n\n", 1, ""},
  };
  // Text without a line end, as in the second case, gets one before its output. With everything
  // selected, both lines run as one piece and print "ab"; a caret on the empty line runs nothing.
  // The chunk is named after its own text, and Lua cuts that at the first line end and adds dots,
  // hence "error('no')..." but a whole "x = = 1".
  for (const Case& k : cases) {
    c->setText(k.text);
    if (k.line < 0)
      c->selectAll();
    else
      c->setCursorPosition(k.line, 0);
    ctrl_r();
    // Cuts off the text that was put in, so what is left is just what running it added.
    const std::string after = console().substr(std::string(k.text).size());
    // With a traceback, only the beginning is compared, since the frames listed after it belong to
    // the window's own calls. rfind() with position 0 tests for a prefix.
    if (k.printed.find("stack traceback:") != std::string::npos)
      EXPECT_EQ(after.rfind(k.printed, 0), 0u) << k.text << " gave " << after;
    else
      EXPECT_EQ(after, k.printed) << k.text;
  }
}

// A console line that never ends: after a moment a box offers Stop, which
// ends the line with "Interrupted" and gives the window back.
TEST_F(MainFrameTest, AnEndlessConsoleLineCanBeStopped) {
  QsciScintilla* c = frame->console();
  auto ctrl_r = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, "r");
    QApplication::sendEvent(c, &press);
    QCoreApplication::processEvents();
  };
  bool offered = false;
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    // The endless line runs inside ctrl_r(), so this callback depends on the window still handling
    // events meanwhile. Until the box is up there is no modal widget and a tick does nothing.
    if (auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
      offered = true;
      box->cancel();
    }
  });
  stopper.start(100);
  // n is a global on purpose: it outlives the interrupted line, and the next line reads it to show
  // that the same Lua state goes on.
  c->setText("n = 0 while true do n = n + 1 end\n");
  c->setCursorPosition(0, 0);
  ctrl_r();
  stopper.stop();
  EXPECT_TRUE(offered);
  EXPECT_NE(console().find("\nInterrupted\nstack traceback:"), std::string::npos) << console();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The state is the window's again: the next line runs, with no hook left.
  c->setText("print(n > 0 and 'yes' or 'no')\n");
  c->setCursorPosition(0, 0);
  ctrl_r();
  EXPECT_EQ(console(), "print(n > 0 and 'yes' or 'no')\nyes");
  // A hook left on the state would go on being called for later lines and could interrupt them.
  EXPECT_EQ(lua_gethook(current_lua_state), nullptr);
}

TEST_F(MainFrameTest, RunAndPauseFollowTheRun) {
  EXPECT_FALSE(frame->pause_action()->isEnabled());
  const std::string path = dir->write("loop.olm", "print('looping')\niup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->run_action()->trigger();
  ASSERT_TRUE(frame->running());
  EXPECT_TRUE(frame->editor()->isReadOnly());
  EXPECT_TRUE(frame->pause_action()->isEnabled());
  // A second Run while running is refused.
  EXPECT_FALSE(frame->start_render(nullptr));
  ASSERT_TRUE(until([&] { return console() == "looping"; }));
  frame->pause_action()->trigger();
  EXPECT_TRUE(frame->pause_action()->isChecked());
  // st_user_pause is the request, set as soon as the action is triggered. st_paused is a separate
  // bit that follows later, once the workers hold; the rendering test waits for that one.
  EXPECT_NE(dc().status.load() & st_user_pause, 0u);
  // Typing into the read-only editor is refused with a word.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(frame->editor(), &key);
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0], "Orbiloom: To edit source code, please stop render process.");
  // Stop ends a run that serves its loop without "Stop Now".
  frame->run_action()->trigger();
  // The scene sits in iup.MainLoop(), which notices the stop by itself, so no timer is needed here
  // to press "Stop Now".
  EXPECT_FALSE(frame->running());
  EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
  EXPECT_FALSE(frame->pause_action()->isEnabled());
  EXPECT_FALSE(frame->pause_action()->isChecked());
  EXPECT_FALSE(frame->editor()->isReadOnly());
}

TEST_F(MainFrameTest, TheConsoleKeepsItsColoursAfterAStop) {
  const std::string path = dir->write("loop.olm", "print('looping')\niup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->resize(900, 700);
  frame->show();
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return console() == "looping"; }));
  frame->run_action()->trigger();  // F5: Stop
  ASSERT_FALSE(frame->running());
  QCoreApplication::processEvents();
  QsciScintilla* c = frame->console();
  // Scintilla's colours are 0xBBGGRR.
  for (unsigned long style : {static_cast<unsigned long>(QsciScintilla::STYLE_DEFAULT), 0ul}) {
    EXPECT_EQ(c->SendScintilla(QsciScintilla::SCI_STYLEGETFORE, style), 0xffffff) << style;
    // In BGR order 0x845c5c is blue 132, green 92, red 92, the same colour as the QColor(92, 92,
    // 132) expected in the picture below.
    EXPECT_EQ(c->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, style), 0x845c5c) << style;
  }
  // The styles could be right and the painting still wrong, so the widget is drawn too. The one
  // short word stands in the top left corner, so the middle pixel shows plain background.
  const QImage shot = c->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() / 2)), QColor(92, 92, 132));
}

TEST(StartUp, AStartUpScriptErrorShowsInABoxAndTheWindowDoesNotStart) {
  qt_app();
  testing::TempDir dir;
  dir.write("orbiloom.lua", "error('no start-up today', 0)\n");
  keep_settings_in(dir);
  TestPrompts prompts;
  // Built by hand because the fixture demands a start that succeeds. The folder and the prompts
  // are declared first, so both outlive the Application.
  Application app(prompts, QString::fromStdString(dir.path()));
  QString error;
  EXPECT_FALSE(app.start(CommandLine{}, error));
  ASSERT_EQ(prompts.errors.size(), 1u);
  // The message with its traceback.
  EXPECT_EQ(prompts.errors[0].toStdString().rfind("Error: no start-up today\n", 0), 0u)
      << prompts.errors[0].toStdString();
  // The start may fail before or after the frame is made; what counts is that the user sees no
  // window.
  EXPECT_TRUE(app.frame() == nullptr || !app.frame()->isVisible());
}

TEST_F(MainFrameTest, ClosingDuringARunAsksAndCancelKeepsTheRun) {
  const std::string path = dir->write("loop.olm", "print('looping')\niup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return console() == "looping"; }));
  frame->show();
  prompts.answer = Prompts::Answer::cancel;
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->running());
  EXPECT_TRUE(frame->isVisible());
  prompts.answer = Prompts::Answer::no;
  // With the answer no, closing stops the run and drops what the scene would have saved. The two
  // questions are one for each close(), and the file still has its first text.
  EXPECT_TRUE(frame->close());
  EXPECT_FALSE(frame->running());
  EXPECT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(read_file(path), "print('looping')\niup.MainLoop()\n");
}

// A tetrahedron rendered by the workers until stopped.
const std::string kRenderScene =
    std::string(testing::kTetrahedronLua) +
    "local camera = ifs.camera{type = {'image'}, size = {64, 48}, location = {2.2, -3.4, 1.6},\n"
    "                          look_at = {0, 0, 0}, sky = {0, 0, 1}, fov = 40}\n"
    "ifs.worker.set_ifs{camera, t}\n"
    "ifs.worker.set_ifs(camera)\n"
    "ifs.worker.start()\n"
    "print('rendering')\n"
    "iup.MainLoop()\n";

TEST_F(MainFrameTest, PauseHoldsTheWorkersAndSavePictureWritesTheCamerasPicture) {
  // Without an active camera there is nothing to save.
  const std::string loop = dir->write("loop.olm", "print('looping')\niup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(loop)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return console() == "looping"; }));
  frame->save_picture();
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0], "Orbiloom: Unable To Save");
  frame->run_action()->trigger();
  ASSERT_FALSE(frame->running());
  prompts.errors.clear();

  const std::string scene = dir->write("render.olm", kRenderScene);
  ASSERT_TRUE(frame->open_document(QString::fromStdString(scene)));
  frame->run_action()->trigger();
  // The printed word alone is not enough: the workers start on their own time, and the camera has
  // no output until they have delivered some. The local ref_ptr keeps the camera alive during the
  // check.
  ASSERT_TRUE(until([&] {
    ref_ptr<ifs_camera> camera = dc().pool.active_camera();
    return console() == "rendering" && camera && camera->output();
  }));
  frame->pause_action()->trigger();
  EXPECT_TRUE(frame->pause_action()->isChecked());
  // Pausing is a request the workers take up at their next chance, so the bit is waited for, and
  // so is its clearing after Resume.
  ASSERT_TRUE(until([&] { return (dc().status.load() & st_paused) != 0; }));
  frame->pause_action()->trigger();  // Resume
  EXPECT_FALSE(frame->pause_action()->isChecked());
  EXPECT_EQ(dc().status.load() & st_user_pause, 0u);
  ASSERT_TRUE(until([&] { return (dc().status.load() & st_paused) == 0; }));

  const std::string picture = dir->path() + "picture.png";
  prompts.save_answer = QString::fromStdString(picture);
  frame->save_picture();
  EXPECT_TRUE(prompts.errors.empty());
  // A PNG file starts with one non-ASCII byte followed by these three letters.
  EXPECT_EQ(read_file(picture).substr(1, 3), "PNG");
  EXPECT_EQ(prompts.save_initial.toStdString(), dir->path() + "picture.png");

  // The rate shows once the workers have counted; Stop clears it.
  ASSERT_TRUE(until([&] { return !frame->rate_text().isEmpty(); }));
  EXPECT_EQ(frame->rate_text().left(5), "Rate:");
  frame->run_action()->trigger();
  EXPECT_FALSE(frame->running());
  EXPECT_TRUE(frame->rate_text().isEmpty());
  EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
}

// A Lua map that raises on every point: its error reaches the console once
// per run, not once per point, and not never.
TEST_F(MainFrameTest, AFailingLuaMapIsToldInTheConsoleOncePerRun) {
  const std::string scene = dir->write(
      "typo.olm",
      "local typo = ifs.luafunc(function(x, y, z) return sqr(x), y, z end, 3, 3)\n"
      "local t = ifs{}\n"
      "ifs.eq(t, ifs{{typo{}, ifs.affine3d.scale{0.5}, t}, {ifs.affine3d.scale{0.5}, t}, '+'})\n"
      "local camera = ifs.camera{type = {'image'}, size = {64, 48}, location = {0, 0, 5},\n"
      "                          look_at = {0, 0, 0}, sky = {0, 1, 0}, fov = 40}\n"
      "ifs.worker.set_ifs{camera, t}\n"
      "ifs.worker.set_ifs(camera)\n"
      "ifs.worker.start()\n"
      "iup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(scene)));
  const std::string told = "a Lua map failed: typo.olm:1: ";
  auto times_told = [&] {
    const std::string text = console();
    int n = 0;
    // Counts each place the message appears, moving on one character after a find. It reads the
    // whole console, so it needs the console to be cleared when a run starts.
    for (size_t at = text.find(told); at != std::string::npos; at = text.find(told, at + 1)) ++n;
    return n;
  };
  // Two runs of the same scene: a mark of having told the error that was kept for the life of the
  // window would pass the first round and fail the second.
  for (int run = 1; run <= 2; ++run) {
    frame->run_action()->trigger();
    ASSERT_TRUE(frame->running());
    ASSERT_EQ(times_told(), 0);
    // Each run starts with a clear console: the second must tell it again.
    ASSERT_TRUE(until([&] { return times_told() == 1; })) << run << console();
    EXPECT_NE(console().find(told + "attempt to call global 'sqr' (a nil value)\n"), std::string::npos)
        << console();
    // Many more points fail meanwhile; the text stays told once.
    ASSERT_TRUE(until([&] {
      // The pointer is null until a camera is active, so it is tested before use. Waiting for more
      // than 2000 points gives a message told per point ample chance to show up again.
      camera_counters* c = dc().pool.active_counters.load();
      return c && c->point_count.load() > 2000;
    }));
    EXPECT_EQ(times_told(), 1) << console();
    frame->run_action()->trigger();  // Stop
    ASSERT_FALSE(frame->running());
  }
}

TEST_F(MainFrameTest, ScriptMenusCallTheirItems) {
  QMenu* tools = nullptr;
  for (QAction* a : frame->menuBar()->actions())
    if (a->text() == "Tools") tools = a->menu();
  ASSERT_NE(tools, nullptr);
  // Before "&Window".
  const QList<QAction*> bar = frame->menuBar()->actions();
  int at = 0;
  while (bar[at]->menu() != tools) ++at;
  EXPECT_EQ(bar[at + 1]->text(), "&Window");
  // Say, a separator and Broken: the empty table in the start-up script's menu becomes the
  // separator, so Broken is at index 2. The error it raises must come up in a box, as no run is
  // there to show it in the caption.
  ASSERT_EQ(tools->actions().size(), 3);
  tools->actions()[0]->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(console(), "menu Say");
  tools->actions()[2]->trigger();
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0], "Error: menu broke");
}

TEST_F(MainFrameTest, LooksAreKeptAndAResetStartUpDropsThemButNotTheRecentFiles) {
  EXPECT_EQ(current_look(), kDefaultLook);
  EXPECT_TRUE(apply_look(213));
  // 209 and 221 lie outside the accepted looks. Refusing them must leave both the current and the
  // stored look at 213.
  EXPECT_FALSE(apply_look(209));
  EXPECT_FALSE(apply_look(221));
  EXPECT_EQ(current_look(), 213);
  EXPECT_EQ(stored_look(), 213);
  frame->add_recent(QString::fromStdString(dir->path() + "kept.olm"));

  // Started again with a script that keeps the workspace: the look stays.
  app.reset();
  // The reset above has to come first: assigning straight from make_unique would build the second
  // Application while the first is still alive. From that reset on, frame points to a window that
  // is gone, and it is not used again until it is fetched anew.
  app = std::make_unique<Application>(prompts, QString::fromStdString(dir->path()));
  ASSERT_TRUE(start_without_scene(*app));
  EXPECT_EQ(current_look(), 213);

  // A start-up script that returns true resets it.
  app.reset();
  dir->write("orbiloom.lua", std::string(kStartup) + "print('from start-up')\nreturn true\n");
  app = std::make_unique<Application>(prompts, QString::fromStdString(dir->path()));
  ASSERT_TRUE(start_without_scene(*app));
  frame = app->frame();
  // What the start-up script printed waits for the shown frame's event loop.
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(console(), "");
  QCoreApplication::processEvents();
  EXPECT_EQ(console(), "from start-up");
  EXPECT_EQ(current_look(), kDefaultLook);
  EXPECT_EQ(stored_look(), kDefaultLook);
  EXPECT_EQ(recent_files(), std::vector<std::string>{dir->path() + "kept.olm"});
  EXPECT_TRUE(frame->editor()->text().isEmpty());  // "-n" opened nothing
  EXPECT_EQ(frame->source_pane()->position_text(), "1:1");
}

TEST_F(MainFrameTest, StartUpOpensTheGivenSceneElseTheLatestElseANewScene) {
  dir->write("new_scene.olm", "-- template\n");
  const std::string scene = dir->write("given.olm", "-- given\n");
  // Each restart drops the old window before making the new one and then refreshes frame, which
  // would otherwise dangle. The recent files survive, as they are kept in the settings, and the
  // later steps build on that.
  auto restart = [&](const CommandLine& line) {
    app.reset();
    app = std::make_unique<Application>(prompts, QString::fromStdString(dir->path()));
    QString error;
    ASSERT_TRUE(app->start(line, error)) << error.toStdString();
    frame = app->frame();
  };
  // Nothing given, nothing recent: the template, named into the user folder.
  restart(CommandLine{});
  EXPECT_EQ(frame->editor()->text(), "-- template\n");
  EXPECT_EQ(frame->document_path().toStdString(), lua_main()->user_folder() + "new_scene.olm");
  EXPECT_FALSE(frame->document_named());
  EXPECT_TRUE(recent_files().empty());
  // A given scene opens and leads the recent files.
  CommandLine given;
  given.scene = QString::fromStdString(scene);
  restart(given);
  EXPECT_EQ(frame->editor()->text(), "-- given\n");
  EXPECT_EQ(recent_files(), std::vector<std::string>{scene});
  // A given scene that does not open: the latest one.
  given.scene = QString::fromStdString(dir->path() + "missing.olm");
  restart(given);
  // The missing scene falls back to the latest recent one, which is given.olm from the step
  // before. The path that failed does not get into the list.
  EXPECT_EQ(frame->editor()->text(), "-- given\n");
  EXPECT_TRUE(frame->document_named());
  EXPECT_EQ(recent_files(), std::vector<std::string>{scene});
}

// The ids of the menus' mnemonics: one letter, one item, in every menu.
void expect_distinct_mnemonics(QMenu* menu) {
  std::map<QChar, QString> taken;
  for (QAction* a : menu->actions()) {
    const QString text = a->text();
    // Finds the letter after the ampersand, so "E&xit" gives x and "Save &As..." gives a. Lower
    // case is used because Alt with a letter does not tell the cases apart.
    const int at = text.indexOf(QRegularExpression("&[^&]"));
    if (at >= 0) {
      const QChar key = text[at + 1].toLower();
      EXPECT_FALSE(taken.count(key))
          << menu->title().toStdString() << ": " << text.toStdString() << " and "
          << taken[key].toStdString();
      taken[key] = text;
    }
    // A submenu starts with an empty map of its own: a letter may be used again there, because
    // just one menu takes the key at a time.
    if (a->menu()) expect_distinct_mnemonics(a->menu());
  }
}

TEST_F(MainFrameTest, SaveAsIsAlwaysOfferedAndMnemonicsAreDistinct) {
  // Only opened, unchanged: Save has nothing to do, Save As makes a copy.
  const std::string path = dir->write("opened.olm", "print('copy me')\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  EXPECT_FALSE(frame->save_action()->isEnabled());
  EXPECT_TRUE(frame->save_as_action()->isEnabled());
  const std::string copy = dir->path() + "copy.olm";
  prompts.save_answer = QString::fromStdString(copy);
  frame->save_as_action()->trigger();
  EXPECT_EQ(read_file(copy), "print('copy me')\n");
  EXPECT_EQ(frame->document_path().toStdString(), copy);
  // A new document likewise.
  dir->write("new_scene.olm", "-- template\n");
  frame->new_scene();
  EXPECT_TRUE(frame->save_as_action()->isEnabled());

  QMenu* file = nullptr;
  for (QAction* a : frame->menuBar()->actions()) {
    ASSERT_NE(a->menu(), nullptr);
    expect_distinct_mnemonics(a->menu());
    if (a->text() == "&File") file = a->menu();
  }
  ASSERT_NE(file, nullptr);
  // Alt+F, X: the x is Exit's.
  int with_x = 0;
  for (QAction* a : file->actions())
    if (a->text().contains("&x", Qt::CaseInsensitive)) {
      // Counted as well as compared, so that the test fails both when another item takes the x and
      // when Exit loses it.
      ++with_x;
      EXPECT_EQ(a->text(), "E&xit");
    }
  EXPECT_EQ(with_x, 1);
  // Save As keeps its mnemonic.
  EXPECT_EQ(frame->save_as_action()->text(), "Save &As...");
}

TEST_F(MainFrameTest, ANewOrOpenedDocumentStartsWithoutTheLastError) {
  ASSERT_TRUE(run("error('old', 0)\n"));
  ASSERT_TRUE(frame->caption_visible());
  const std::string other = dir->write("other.olm", "print('other')\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(other)));
  EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();

  ASSERT_TRUE(run("error('old', 0)\n"));
  ASSERT_TRUE(frame->caption_visible());
  dir->write("new_scene.olm", "-- template\n");
  frame->new_scene();
  EXPECT_EQ(frame->editor()->text(), "-- template\n");
  EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
  // Not yet saved: named by its file alone, as its errors are.
  EXPECT_EQ(frame->windowTitle(), "new_scene.olm - Orbiloom");
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return !frame->running(); }));
  frame->editor()->setText("local x = 1\nx = = 2\n");
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return !frame->running(); }));
  EXPECT_EQ(frame->caption_text().toStdString(), "new_scene.olm:2: unexpected symbol near '='");
  int line_from, index_from, line_to, index_to;
  frame->editor()->getSelection(&line_from, &index_from, &line_to, &index_to);
  EXPECT_EQ(line_from, 1);
}

TEST_F(MainFrameTest, ARunsErrorStartsOnALineOfItsOwn) {
  // The traceback names the scene's file too.
  const std::string expected = "start\nstopped\nstack traceback:\n\t[C]: in function 'error'\n"
                               "\tscene.olm:2: in main chunk\n";
  ASSERT_TRUE(run("print('start')\nerror('stopped', 0)\n"));
  EXPECT_EQ(console(), expected);
  // A printed line end is not doubled.
  ASSERT_TRUE(run("print('start\\n')\nerror('stopped', 0)\n"));
  EXPECT_EQ(console(), expected);
}

TEST_F(MainFrameTest, SaveDuringABusyRunFailsWithoutRenamingTheDocument) {
  // Opened as an example is: named into a folder where it has no file yet.
  const std::string examples = dir->path() + "examples/";
  ASSERT_EQ(mkdir(examples.c_str(), 0755), 0);
  const std::string text = "print('busy')\nwhile true do end\n";
  const std::string example = dir->write("examples/busy.olm", text);
  ASSERT_TRUE(frame->open_document(QString::fromStdString(example),
                                   QString::fromStdString(dir->path()),
                                   QString::fromStdString(examples)));
  // Kept to show that a failed save leaves the name alone. If the chosen name were taken over
  // before the source arrived, the window would show a file that does not exist.
  const QString shown = frame->document_path();
  ASSERT_FALSE(frame->document_named());
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return console() == "busy"; }));
  // Closing asks; Yes saves, under a name the user gives: the script cannot
  // hand its source over, so nothing is written and nothing renamed.
  const std::string chosen = dir->path() + "chosen.olm";
  prompts.answer = Prompts::Answer::yes;
  prompts.save_answer = QString::fromStdString(chosen);
  frame->show();
  // The failed save calls the close off as a whole: the window stays and the run goes on, so
  // nothing is lost by answering yes.
  EXPECT_FALSE(frame->close());
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0], "Orbiloom: Unable To Save");
  EXPECT_EQ(frame->document_path(), shown);
  EXPECT_FALSE(frame->document_named());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(chosen)));
  EXPECT_TRUE(frame->running());
  QTimer poll;
  bool pressed = false;
  press_stop_now_when_shown(poll, pressed);
  frame->run_action()->trigger();
  EXPECT_FALSE(frame->running());
  // After the run the same Save As writes and renames.
  ASSERT_TRUE(frame->save_document(false));
  EXPECT_EQ(read_file(chosen), text);
  EXPECT_EQ(frame->document_path().toStdString(), chosen);
  EXPECT_TRUE(frame->document_named());
}

TEST_F(MainFrameTest, ALatin1FileBecomesUtf8OnlyWhenTheUserAgrees) {
  // The euro sign appended below has no place in Latin-1, so the file cannot keep its encoding.
  // confirm_answer is still false at the first save, which therefore writes nothing.
  const std::string bytes = "-- caf\xe9\n";
  const std::string path = dir->write("latin1.olm", bytes);
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->editor()->append(QString::fromUtf8("-- \xe2\x82\xac\n"));  // the euro sign
  // Cancel: the file and its encoding stay, and the changes too.
  ASSERT_FALSE(frame->save_document(false));
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_NE(prompts.questions[0].indexOf("UTF-8"), -1) << prompts.questions[0].toStdString();
  EXPECT_EQ(read_file(path), bytes);
  EXPECT_TRUE(frame->unsaved());
  // Agreed: UTF-8.
  prompts.confirm_answer = true;
  ASSERT_TRUE(frame->save_document(false));
  EXPECT_EQ(read_file(path), "-- caf\xc3\xa9\n-- \xe2\x82\xac\n");
  EXPECT_FALSE(frame->unsaved());
  // From now on it is a UTF-8 file: no more questions.
  frame->editor()->append("-- more\n");
  ASSERT_TRUE(frame->save_document(false));
  // One question was refused and one agreed to; the save after those added none. The second file
  // ends at the same count, because its added character fits in Latin-1 as the byte 0xfc.
  EXPECT_EQ(prompts.questions.size(), 2u);
  // A Latin-1 text that stays within Latin-1 is saved without a word.
  const std::string plain = dir->write("plain.olm", bytes);
  ASSERT_TRUE(frame->open_document(QString::fromStdString(plain)));
  frame->editor()->append(QString::fromUtf8("-- \xc3\xbc\n"));
  ASSERT_TRUE(frame->save_document(false));
  EXPECT_EQ(read_file(plain), "-- caf\xe9\n-- \xfc\n");
  EXPECT_EQ(prompts.questions.size(), 2u);
}

TEST_F(MainFrameTest, TheStatusBarShowsTheCamerasPhaseAndItsEnd) {
  // No camera: no bar.
  const std::string loop = dir->write("loop.olm", "print('looping')\niup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(loop)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return console() == "looping"; }));
  // A few ticks of the status timer go by.
  until([] { return false; }, 300);
  EXPECT_FALSE(frame->progress_shown());
  EXPECT_TRUE(frame->phase_text().isEmpty());
  frame->run_action()->trigger();
  ASSERT_FALSE(frame->running());

  // A camera far from its target: its phase is shown as it changes, with
  // the progress of that phase.
  const std::string far = std::string(kRenderScene);
  // Cuts the shared scene before the workers start, so that the quality target is set before any
  // of them can reach it. The high value keeps the camera busy for the rest of this part.
  const std::string scene = dir->write(
      "far.olm", far.substr(0, far.find("ifs.worker.start()")) +
                     "camera:set_quality(100000)\nifs.worker.start()\niup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(scene)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return frame->phase_text() == "Calculating:"; }));
  EXPECT_TRUE(frame->progress_shown());
  // The counters belong to the running camera, so the pointer is used up to the Stop below and not
  // after it.
  camera_counters* cam = dc().pool.active_counters.load();
  ASSERT_NE(cam, nullptr);
  // No checkpoint comes before the target: the phase stays as set here.
  cam->progress.store(0.5);
  cam->phase.store(phase_building);
  ASSERT_TRUE(until([&] { return frame->progress_value() == 50; }));
  EXPECT_EQ(frame->phase_text(), "Building:");
  cam->progress.store(0.25);
  cam->phase.store(phase_rendering);
  ASSERT_TRUE(until([&] { return frame->progress_value() == 25; }));
  EXPECT_EQ(frame->phase_text(), "Rendering:");
  cam->phase.store(phase_calculating);
  frame->run_action()->trigger();
  ASSERT_FALSE(frame->running());
  EXPECT_FALSE(frame->progress_shown());

  // A camera that reaches its target: finished, whole.
  const std::string near = dir->write(
      "near.olm", far.substr(0, far.find("ifs.worker.start()")) +
                      "camera:set_quality(0.02)\nifs.worker.start()\niup.MainLoop()\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(near)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return frame->phase_text() == "Finished"; }));
  EXPECT_EQ(frame->progress_value(), 100);
  frame->run_action()->trigger();
  ASSERT_FALSE(frame->running());
}

TEST_F(MainFrameTest, TheViewNamesTheSceneUntilAPictureComes) {
  EXPECT_TRUE(frame->design_view()->placeholder_name().isEmpty());
  const std::string path = dir->write("quiet.olm", "print('no picture')\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  EXPECT_EQ(frame->design_view()->placeholder_name(), "quiet.olm");
  EXPECT_EQ(frame->design_view()->placeholder_hint(), "F5 runs the scene");
  // Painted: lighter text on the view's grey, where no picture is.
  DesignView* view = frame->design_view();
  view->resize(320, 200);
  const QImage idle = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Counts the pixels clearly lighter than the background grey of 83. More than 20 means that text
  // was painted; the pixel near the corner checks the bare background.
  int light = 0;
  for (int y = 0; y < idle.height(); ++y)
    for (int x = 0; x < idle.width(); ++x) light += qGray(idle.pixel(x, y)) > 150;
  EXPECT_GT(light, 20);
  EXPECT_EQ(qGray(idle.pixel(2, 2)), qGray(qRgb(83, 83, 83)));
  ASSERT_TRUE(run("print('no picture')\n"));
  EXPECT_EQ(view->placeholder_name(), "scene.olm");
  EXPECT_EQ(view->placeholder_hint(), "F5 runs the scene");
}

// A scene that draws its own view: a black frame does not outlast the run,
// a frame with something in it does.
TEST_F(MainFrameTest, NoBlackViewAfterARun) {
  struct Case {
    const char* clear;  // the colour the scene draws
    bool kept;
  } cases[] = {{"0, 0, 0", false}, {"0.5, 0.25, 0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clear);
    // The black scene must leave the placeholder behind, the brown one its picture. Both swap one
    // frame, so the colour is the sole difference between the cases.
    ASSERT_TRUE(run(std::string("local canvas = iup.glcanvas{expand = 'YES'}\n"
                                "local dialog = iup.dialog{canvas}\n"
                                "ifs.iup(dialog, 'v')\n"
                                "iup.GLMakeCurrent(canvas)\n"
                                "gl.ClearColor(") +
                    c.clear +
                    ", 1)\n"
                    "gl.Clear('COLOR_BUFFER_BIT')\n"
                    "iup.GLSwapBuffers(canvas)\n"));
    EXPECT_FALSE(frame->caption_visible()) << frame->caption_text().toStdString();
    // Frames on their way arrive.
    until([] { return false; }, 200);
    const QImage picture = frame->design_view()->picture();
    EXPECT_EQ(!picture.isNull(), c.kept);
    if (picture.isNull()) {
      EXPECT_EQ(frame->design_view()->placeholder_name(), "scene.olm");
    } else {
      // The mask drops the alpha byte: an opaque black pixel is 0xff000000 and would otherwise
      // count as not black.
      EXPECT_NE(picture.pixel(0, 0) & 0xffffffu, 0u);
    }
  }
}

// A job posted to the window from another thread runs on the window's
// thread as soon as the event loop turns: a queued call, no timer.
TEST_F(MainFrameTest, AJobPostedToTheWindowRunsAtTheNextTurnOfTheLoop) {
  std::atomic<bool> ran_here{false};
  std::thread other([&] {
    // The job compares the thread it runs on with the one the frame lives in. Run straight from
    // post(), it would be on the other thread and store false.
    frame->window_queue().post(platform::make_job(
        [&] { ran_here = QThread::currentThread() == frame->thread(); }));
  });
  other.join();
  // Only the events already posted: no timer fires here.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(ran_here.load());
}

// Through the start-up script the build ships, as a user meets it.
TEST(ShippedStartUp, ErrorsInTheWindowNameTheScenesFile) {
  qt_app();
  // The test needs this variable to name the folder with the built program's files. It is checked
  // before use, as the path below is made from it.
  const char* bin = std::getenv("OLM_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  testing::TempDir dir;
  keep_settings_in(dir);
  SilentPrompts prompts;
  Application app(prompts, QString::fromUtf8(bin) + "/");
  ASSERT_TRUE(start_without_scene(app));
  MainFrame* frame = app.frame();
  const std::string path = dir.write("live.olm", "local a = 1\nprint(a)\nlocal t = {)\n");
  ASSERT_TRUE(frame->open_document(QString::fromStdString(path)));
  frame->run_action()->trigger();
  ASSERT_TRUE(until([&] { return !frame->running(); }));
  EXPECT_EQ(frame->caption_text().toStdString(), "live.olm:3: unexpected symbol near ')'");
  int line_from, index_from, line_to, index_to;
  frame->editor()->getSelection(&line_from, &index_from, &line_to, &index_to);
  EXPECT_EQ(line_from, 2);
}

// A message box is wide enough for its title in a title bar, however short
// its text ("Unable To Save").
TEST(QtPromptsTest, AMessageBoxHasRoomForItsTitle) {
  qt_app();
  QtPrompts prompts;
  int width = 0, title = 0;
  // error() does not return until its box is closed, so this is queued beforehand and runs inside
  // the box's own event loop. It measures the box and then closes it, which lets error() return.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(until([&] { return QApplication::activeModalWidget() != nullptr; }, 5000));
    QWidget* box = QApplication::activeModalWidget();
    QCoreApplication::processEvents();
    width = box->width();
    title = box->fontMetrics().horizontalAdvance(box->windowTitle());
    box->close();
  });
  prompts.error(nullptr, "Orbiloom", "Unable To Save");
  // Both numbers start at 0, so this fails if the callback did not get as far as measuring or the
  // box had no title; the width check alone could not tell.
  EXPECT_GT(title, 0);
  // Beside the title, a title bar holds the window's icon and three buttons.
  EXPECT_GE(width, title + 160);
}

TEST(CommandLine, OnlyAnExactDashNOpensNothing) {
  struct Case {
    QStringList args;
    bool no_scene;
    QString scene;  // relative to the current folder
  };
  // "-n" counts wherever it stands and also drops a scene given before it. Otherwise the first
  // argument is the scene and later ones are ignored. The match is exact, so "-N" and "--n" are
  // taken as file names.
  const Case cases[] = {
      {{"orbiloom"}, false, ""},
      {{"orbiloom", "-n"}, true, ""},
      {{"orbiloom", "a.olm", "-n"}, true, ""},
      {{"orbiloom", "a.olm", "b.olm"}, false, "a.olm"},
      {{"orbiloom", "-N"}, false, "-N"},
      {{"orbiloom", "--n"}, false, "--n"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse_command_line(c.args);
    EXPECT_EQ(line.no_scene, c.no_scene) << c.args.join(' ').toStdString();
    // A relative name is expected as an absolute path from the current folder, whether or not the
    // file exists; no scene stays an empty string.
    const QString expected = c.scene.isEmpty() ? QString() : QFileInfo(c.scene).absoluteFilePath();
    EXPECT_EQ(line.scene, expected) << c.args.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace olm::shell
