#include "host/text/text.h"

#include <gtest/gtest.h>

namespace olm {
namespace {

TEST(Text, Utf8RoundTrip) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  auto w = ansi_to_wide(s);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, (std::wstring{L'a', 0xE9, 0x20AC, 0x1F600}));
  EXPECT_EQ(wide_to_ansi(*w), s);
}

TEST(Text, InvalidOrEmptyGivesNothing) {
  for (const char* bad : {"", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"})
    EXPECT_FALSE(ansi_to_wide(bad)) << bad;
  EXPECT_FALSE(wide_to_ansi(L""));
}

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
