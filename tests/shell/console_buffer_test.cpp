#include "shell/console_buffer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/qt_app.h"

namespace olm::shell {
namespace {

// Writers that hold a lock the window's thread is waiting for must not wait
// for the window: the window's thread here sits in join() while they write.
TEST(ConsoleBufferThreads, WritersNeverWaitForTheWindow) {
  qt_app();
  QObject target;
  std::string shown;
  ConsoleBuffer buffer(&target, [&](const std::string& text) { shown += text; });
  std::mutex held;
  std::vector<std::thread> writers;
  {
    std::lock_guard<std::mutex> lock(held);
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) buffer.write(std::string(1, static_cast<char>('a' + t)));
      });
    for (std::thread& w : writers) w.join();
  }
  EXPECT_TRUE(shown.empty());  // nothing reached the pane off its thread
  QCoreApplication::processEvents();
  ASSERT_EQ(shown.size(), 800u);
  for (char c : {'a', 'b', 'c', 'd'})
    EXPECT_EQ(std::count(shown.begin(), shown.end(), c), 200) << c;
}

TEST(ConsoleBuffer, OneQueuedDrainCarriesEveryPieceInOrder) {
  qt_app();
  QObject target;
  std::string shown;
  int calls = 0;
  ConsoleBuffer buffer(&target, [&](const std::string& text) {
    shown += text;
    ++calls;
  });
  buffer.write("one ");
  buffer.write("two ");
  buffer.write("three");
  QCoreApplication::processEvents();
  EXPECT_EQ(shown, "one two three");
  EXPECT_EQ(calls, 1);
  buffer.write("!");
  QCoreApplication::processEvents();
  EXPECT_EQ(shown, "one two three!");
}

}  // namespace
}  // namespace olm::shell
