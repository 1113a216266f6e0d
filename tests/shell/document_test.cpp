#include "shell/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "shell/prompts.h"
#include "tests/support/temp_dir.h"

namespace olm::shell {
namespace {

TEST(ErrorLine, ReadsTheNumberAfterTheFirstBracketColon) {
  struct Case {
    const char* error;
    int line;
  } cases[] = {
      {"[string \"print(1)\"]:3: boom", 3},
      {"[string \"a\"]:12: x\nstack traceback:\n\t[string \"a\"]:4: in main chunk", 12},
      {"[string \"a\"]: 7: x", 7},
      {"[string \"a\"]:-2: x", -2},
      {"scene.olm:3: no bracket", 0},
      {"Interrupted", 0},
      {"[string \"a\"]:x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(error_line(c.error), c.line) << c.error;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SaveText, ReplacesTheFileWholeOrNotAtAll) {
  testing::TempDir dir;
  const std::string path = dir.write("scene.olm", "old text that is longer");
  QString why;
  ASSERT_TRUE(save_text(QString::fromStdString(path), std::string("new\0text", 8), why));
  EXPECT_EQ(read(path), std::string("new\0text", 8));

  const std::string missing = dir.path() + "no-folder/scene.olm";
  EXPECT_FALSE(save_text(QString::fromStdString(missing), "text", why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_FALSE(std::ifstream(missing).good());
}

TEST(ProgressPercent, StaysWithinTheBar) {
  struct Case {
    double fraction;
    int percent;
  } cases[] = {{0, 0}, {0.004, 0}, {0.005, 1}, {0.5, 50}, {0.999, 100}, {1, 100},
               {7.5, 100}, {-0.3, 0}, {-1e300, 0}, {std::nan(""), 0},
               {std::numeric_limits<double>::infinity(), 100}};
  for (const Case& c : cases) EXPECT_EQ(progress_percent(c.fraction), c.percent) << c.fraction;
}

TEST(QtFilter, AllFilesMeansEveryName) {
  EXPECT_EQ(qt_filter("Orbiloom File (*.olm);;All Files (*.*)"), "Orbiloom File (*.olm);;All Files (*)");
}

}  // namespace
}  // namespace olm::shell
