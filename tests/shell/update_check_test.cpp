// The update check: the version file's evaluation under its bounds, and the
// whole check against a server on the loopback interface.
#include "shell/update_check.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "shell/application.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "tests/shell/qt_app.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {
namespace {

// Checks first how a version file becomes a question, then the whole check with its download.
// make_update_prompt() is called directly with file texts and yields the question or nothing. The
// fixture tests start an Application whose update source is a VersionServer in the same process,
// while RecordingPrompts notes the questions and the pages opened. Client and server share one
// event loop, so a check moves on only while a test serves events, mostly through until().
// finished() tells when a check is over and connections how many reached the server.
const char* const kNewer = "Version 1,3,0,1 available.\nDownload new version?";

// The file must be a Lua expression giving a table whose version holds exactly four numbers or
// numerals. They compare from the left: {1, 2, 9, 9} is older than 1,3,0,0 because the second
// number decides. Fractions are dropped, so {1.9, 3, 0, 0} equals the own version and 1.99 in the
// last place counts as 1.
TEST(UpdateFile, OnlyANewerWellFormedVersionAsks) {
  const Version own = {1, 3, 0, 0};
  // The padded rows sit right at the limit. The 24 characters of the first plus 487 spaces make
  // 511, so "error" is cut off whole; in the second, 23 plus 488 make 511 and the closing brace is
  // lost, which leaves a broken expression.
  struct Case {
    // A std::string, as one row holds a zero byte and needs its length given.
    std::string file;
    const char* prompt;  // null: nothing is asked
  } cases[] = {
      {"{version = {1, 3, 0, 1}}", kNewer},
      {"{version = {1, 3, 0, 0}}", nullptr},
      {"{version = {1, 2, 9, 9}}", nullptr},
      {"{version = {0, 99, 99, 99}}", nullptr},
      {"{version = {2, 0, 0}}", nullptr},
      {"{version = {2, 0, 0, 0, 0}}", nullptr},
      {"{version = {'1', '4', '0', '0'}}", "Version 1,4,0,0 available.\nDownload new version?"},
      {"{version = {'1', 'four', '0', '0'}}", nullptr},
      {"{version = {1.9, 3, 0, 0}}", nullptr},
      {"{version = {1, 3, 0, 1.99}}", kNewer},
      {"{version = 'abcd'}", nullptr},
      {"{version = {1, 3, 0, true}}", nullptr},
      {"{1, 3, 0, 1}", nullptr},
      {"'{version = {1, 3, 0, 1}}'", nullptr},
      {"x = {version = {1, 3, 0, 1}}", nullptr},
      {"", nullptr},
      // Only the first 511 bytes count, and nothing after a zero byte.
      {"{version = {1, 3, 0, 1}}" + std::string(487, ' ') + "error", kNewer},
      {"{version = {1, 3, 0, 1}" + std::string(488, ' ') + "}", nullptr},
      {std::string("{version = {1, 3, 0, 1}}\0garbage", 33), kNewer},
      // Numbers out of range are refused before they are converted.
      {"{version = {2147483647, 0, 0, 0}}",
       "Version 2147483647,0,0,0 available.\nDownload new version?"},
      {"{version = {2147483648, 0, 0, 0}}", nullptr},
      {"{version = {1e300, 0, 0, 0}}", nullptr},
      {"{version = {1/0, 0, 0, 0}}", nullptr},
      {"{version = {0/0, 0, 0, 0}}", nullptr},
      {"{version = {-1, 9, 9, 9}}", nullptr},
      {"{version = {'1e400', 0, 0, 0}}", nullptr},
      // No globals and no libraries.
      {"{version = {io.open('/etc/passwd'):read('*a')}}", nullptr},
      {"{version = {tonumber('2'), 0, 0, 0}}", nullptr},
      {"{version = {#(('x'):rep(2^30)), 0, 0, 0}}", nullptr},
      // Bounded in time and memory.
      {"(function() while true do end end)()", nullptr},
      {"(function() local s = 'x' for i = 1, 40 do s = s .. s end return s end)()", nullptr},
      {"(function() local t = {} for i = 1, 1e9 do t[i] = {} end end)()", nullptr},
      {"(function() local function f() return f() + 1 end return f() end)()", nullptr},
      // Work within the bounds is fine.
      {"(function() local t = {} for i = 1, 1000 do t[i] = i end "
       "return {version = {1, 3, 0, t[1000] - 999}} end)()",
       kNewer},
  };
  for (const Case& c : cases) {
    const std::optional<QString> prompt = make_update_prompt(c.file, own);
    if (c.prompt) {
      ASSERT_TRUE(prompt.has_value()) << c.file;
      EXPECT_EQ(prompt->toStdString(), c.prompt) << c.file;
    } else {
      // The message is evaluated only when the check fails, so an empty prompt is not dereferenced
      // here.
      EXPECT_FALSE(prompt.has_value()) << c.file << " gave " << prompt->toStdString();
    }
  }
}

TEST(UpdateFile, TheProgramsOwnVersionIsNotNewer) {
  const Version own = own_version();
  // The fixture tests compare against this version too: when it is raised, kNewer and the files
  // they serve have to move with it.
  EXPECT_EQ(own, (Version{1, 3, 0, 0}));
  EXPECT_FALSE(make_update_prompt("{version = {1, 3, 0, 0}}", own).has_value());
}

// Stands in for the user: confirm() notes the question and gives the answer set in answer_ok, and
// open_url() notes the page without opening it.
class RecordingPrompts final : public Prompts {
 public:
  void error(QWidget*, const QString&, const QString&) override {}
  Answer ask(QWidget*, const QString&, const QString&) override { return Answer::no; }
  QString save_file(QWidget*, const QString&, const QString&, const QString&) override {
    return QString();
  }
  bool browse(QWidget*, const QString&, const QString&, const QString&, const Selected&) override {
    return false;
  }
  bool confirm(QWidget*, const QString&, const QString& text) override {
    questions.push_back(text.toStdString());
    return answer_ok;
  }
  void open_url(const QUrl& url) override { opened.push_back(url.toString().toStdString()); }

  std::vector<std::string> questions, opened;
  bool answer_ok = true;
};

// Serves one body to every request, over plain HTTP on the loopback.
class VersionServer {
 public:
  VersionServer() {
    qt_app();  // before the first socket
    // No port is named, so the system picks a free one; url() reads it back.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        // Shared with the handler below, so the buffer lives as long as the connection needs it.
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
          *request += socket->readAll();
          // A request may arrive in several pieces; the blank line marks the end of its headers,
          // and nothing is answered before it.
          if (!request->contains("\r\n\r\n")) return;
          // status and body are read when the answer is written, so a test can change them between
          // checks.
          socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          // Closes only after the pending bytes are written, so a large body still goes out whole.
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString url() const { return QString("http://127.0.0.1:%1/version.txt").arg(server_.serverPort()); }

  QByteArray body;
  QByteArray status = "200 OK";
  int connections = 0;

 private:
  QTcpServer server_;
};


class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    dir = std::make_unique<testing::TempDir>();
    // A start-up script that leaves the settings alone, so the start-up check runs; a test may
    // overwrite it before start().
    dir->write("orbiloom.lua", "function ifs.system.run() end\n");
    // Has to come before the QSettings below and before the Application, so that both use the
    // test's folder and not the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(dir->path() + "settings"));
    QSettings().setValue("Test/UpdateSource", server.url());
  }
  void TearDown() override {
    app.reset();
    dir.reset();
  }
  // Starts the window, whose start-up checks once.
  void start(const QByteArray& body) {
    // Set before the window starts, since the start-up check may fetch it as soon as events are
    // served.
    server.body = body;
    app = std::make_unique<Application>(prompts, QString::fromStdString(dir->path()));
    ASSERT_TRUE(start_without_scene(*app));
    check = app->frame()->update_check();
  }
  // Runs one more check from the Help menu's command.
  bool check_again(const QByteArray& body) {
    server.body = body;
    // Compares with the count before, so earlier checks don't end the wait. False means that the
    // check did not finish in time.
    const int before = check->finished();
    check->start();
    return until([&] { return check->finished() > before; });
  }

  // server and prompts are declared before app, so they are still there while the application
  // shuts down.
  VersionServer server;
  RecordingPrompts prompts;
  std::unique_ptr<testing::TempDir> dir;
  std::unique_ptr<Application> app;
  UpdateCheck* check = nullptr;
};

TEST_F(UpdateCheckTest, TheStartUpCheckOffersTheDownloadsPageForANewerVersion) {
  start("{version = {1, 3, 0, 1}}");
  ASSERT_TRUE(until([&] { return check->finished() == 1; }));
  EXPECT_EQ(server.connections, 1);
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0], kNewer);
  // The page is the fixed one, whatever the file says.
  ASSERT_EQ(prompts.opened.size(), 1u);
  EXPECT_EQ(prompts.opened[0], UpdateCheck::kDownloadsUrl);

  // Cancel opens nothing.
  prompts.answer_ok = false;
  // The page field must change nothing: the question is asked again, but with the answer no the
  // list of opened pages stays at one.
  ASSERT_TRUE(check_again("{version = {1, 3, 0, 1}, page = 'http://elsewhere/'}"));
  EXPECT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(prompts.opened.size(), 1u);
}

TEST_F(UpdateCheckTest, TheStartUpChecksOnlyWhenTheSettingsAsk) {
  dir->write("orbiloom.lua", "ifs.system.update_settings{check_for_updates = 0}\n");
  start("{version = {1, 3, 0, 1}}");
  EXPECT_FALSE(check->running());
  // The Help menu's command checks all the same; chosen twice quickly, once.
  QAction* command = nullptr;
  QAction* site = nullptr;
  for (QAction* a : app->frame()->findChildren<QAction*>()) {
    if (a->text() == "Check For Updates") command = a;
    if (a->text() == "Orbiloom Web Site") site = a;
  }
  ASSERT_NE(command, nullptr);
  command->trigger();
  command->trigger();
  ASSERT_TRUE(until([&] { return check->finished() == 1; }));
  EXPECT_EQ(server.connections, 1);
  EXPECT_EQ(prompts.questions.size(), 1u);
  ASSERT_NE(site, nullptr);
  site->trigger();
  // The first page comes from the question, answered yes by default, the second from the web site
  // command.
  ASSERT_EQ(prompts.opened.size(), 2u);
  EXPECT_EQ(prompts.opened[1], UpdateCheck::kWebSiteUrl);
}

TEST_F(UpdateCheckTest, NothingIsAskedForTheSameOrAnOlderVersionOrAFailedDownload) {
  start("{version = {1, 3, 0, 0}}");
  ASSERT_TRUE(until([&] { return check->finished() == 1; }));
  ASSERT_TRUE(check_again("{version = {1, 2, 9, 9}}"));
  // The file served with this status would be newer, so only the failed download can keep the
  // question away. The check still counts as finished.
  server.status = "404 Not Found";
  ASSERT_TRUE(check_again("{version = {9, 0, 0, 0}}"));
  EXPECT_TRUE(prompts.questions.empty());
}

TEST_F(UpdateCheckTest, HostileFilesAreRefusedAndTheProgramGoesOn) {
  start("(function() while true do end end)()");
  ASSERT_TRUE(until([&] { return check->finished() == 1; }));
  // Too much memory in two ways, then numbers out of range. Each check must still finish, which
  // shows that the program survived the one before.
  for (const char* body : {"{version = {('x'):rep(2^30), 0, 0, 0}}",
                           "(function() local s = 'x' for i = 1, 40 do s = s .. s end end)()",
                           "{version = {1e308, 1e308, 1e308, 1e308}}"})
    ASSERT_TRUE(check_again(body)) << body;
  EXPECT_TRUE(prompts.questions.empty());
  // A megabyte of file: the first 511 bytes are all that is read.
  ASSERT_TRUE(check_again("{version = {1, 3, 0, 1}}" + QByteArray(1 << 20, ' ')));
  EXPECT_EQ(prompts.questions.size(), 1u);
  // Still answering: a check asked for twice runs once.
  const int before = server.connections;
  check->start();
  check->start();
  ASSERT_TRUE(until([&] { return !check->running(); }));
  EXPECT_EQ(server.connections, before + 1);
}

TEST_F(UpdateCheckTest, AnAbortedDownloadAsksNothing) {
  start("{version = {1, 3, 0, 1}}");
  // Shut-down aborts the same way.
  ASSERT_TRUE(check->running());
  check->abort();
  EXPECT_FALSE(check->running());
  // Serves events for 200 ms, so that an answer arriving after the abort would have time to raise
  // a question.
  const int64_t start = platform::monotonic_ms();
  while (platform::monotonic_ms() - start < 200) QCoreApplication::processEvents();
  EXPECT_TRUE(prompts.questions.empty());
  // An aborted check doesn't count as finished, so waiting for finished() after abort() would run
  // into the time limit.
  EXPECT_EQ(check->finished(), 0);
}

}  // namespace
}  // namespace olm::shell
