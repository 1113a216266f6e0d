/*
 * Checks two text helpers against fixed strings: the directory part keeps its trailing slash, and
 * numbers print with 14 significant digits, changing to exponent form from 1e14 upwards.
 */
#include "host/text/text.h"

#include <gtest/gtest.h>

namespace olm {
namespace {

TEST(Text, DirectoryOf) {
  EXPECT_EQ(directory_of("/a/b/c.olm"), "/a/b/");
  EXPECT_EQ(directory_of("c.olm"), "");
  EXPECT_EQ(directory_of("/"), "/");
}

TEST(Text, FormatNumberLikePrintf14g) {
  const struct {
    double x;
    const char* text;
  } cases[] = {{0.5, "0.5"}, {1.5, "1.5"}, {12, "12"}, {1e20, "1e+20"}, {-0.1, "-0.1"},
               {1.0 / 3, "0.33333333333333"}, {1e15, "1e+15"}, {100000000000000.0, "1e+14"}};
  for (const auto& c : cases) EXPECT_EQ(format_number(c.x), c.text) << c.x;
}

}  // namespace
}  // namespace olm
