/*
 * Checks the helpers around a scene document: finding the line an error message names, turning
 * file bytes into text and back, saving, the progress value and the dialog filter. The table tests
 * pair each input with its expected result and print the input or its label on failure. Decoding
 * and encoding share one encoding variable: decoding sets it, and encoding reads it and may change
 * it, so both must be given the same one, in that order.
 */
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

// The earliest match that carries a number wins, and 0 means none was found. The name must not be
// the tail of a longer one, so "myscene.olm:3" gives 0, and a name without a number does not end
// the search: "scene.olm: no line, then scene.olm:8" gives 8.
TEST(ErrorLine, ReadsTheNumberAfterTheFirstBracketColonOrTheDocumentsName) {
  struct Case {
    const char* error;
    int line;
    const char* name = "";  // the document's file name
  } cases[] = {
      {"[string \"print(1)\"]:3: boom", 3},
      {"[string \"a\"]:12: x\nstack traceback:\n\t[string \"a\"]:4: in main chunk", 12},
      {"[string \"a\"]: 7: x", 7},
      {"[string \"a\"]:-2: x", -2},
      {"scene.olm:3: no bracket", 0},
      {"Interrupted", 0},
      {"[string \"a\"]:x", 0},
      // A chunk named after the document: its name, a colon and the line.
      {"scene.olm:3: boom", 3, "scene.olm"},
      {"scene.olm:5: x\nstack traceback:\n\tscene.olm:9: in main chunk", 5, "scene.olm"},
      {"other.olm:3: in an include", 0, "scene.olm"},
      {"myscene.olm:3: another name's end", 0, "scene.olm"},
      {"scene.olm: no line, then scene.olm:8: x", 8, "scene.olm"},
      {"[string \"a\"]:2: first\n\tscene.olm:6: later", 2, "scene.olm"},
      {"scene.olm:6: first\n\t[string \"a\"]:2: later", 6, "scene.olm"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_line(c.error, c.name), c.line) << c.error;
}

// One malformed sequence turns the whole text to Latin-1, where each byte is one character:
// "x\xc3" becomes x and U+00C3, which the expected string spells as c3 83.
TEST(SceneText, ValidUtf8IsReadAsUtf8AndAnythingElseAsLatin1ByteForByte) {
  struct Case {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
    QString text;
  } cases[] = {
      {"ascii", "print('a')\n", TextEncoding::utf8, "print('a')\n"},
      {"utf-8 e acute", "-- caf\xc3\xa9\n", TextEncoding::utf8, QString::fromUtf8("-- caf\xc3\xa9\n")},
      {"utf-8 with a byte order mark", "\xef\xbb\xbfx", TextEncoding::utf8, QString(QChar(0xfeff)) + "x"},
      {"latin-1 e acute", "-- caf\xe9\n", TextEncoding::latin1, QString::fromUtf8("-- caf\xc3\xa9\n")},
      {"a cut utf-8 sequence", "x\xc3", TextEncoding::latin1, QString::fromUtf8("x\xc3\x83")},
      {"an overlong slash", "\xc0\xaf", TextEncoding::latin1, QString::fromUtf8("\xc3\x80\xc2\xaf")},
      {"a utf-8 surrogate", "\xed\xa0\x80", TextEncoding::latin1, QString::fromUtf8("\xc3\xad\xc2\xa0\xc2\x80")},
      {"empty", "", TextEncoding::utf8, ""},
  };
  for (const Case& c : cases) {
    // Starts from the opposite encoding, so the check below passes only if decoding really sets
    // it.
    TextEncoding encoding = c.encoding == TextEncoding::utf8 ? TextEncoding::latin1 : TextEncoding::utf8;
    const std::optional<QString> text = decode_scene_text(c.bytes, encoding);
    ASSERT_TRUE(text.has_value()) << c.what;
    EXPECT_EQ(*text, c.text) << c.what;
    EXPECT_EQ(encoding, c.encoding) << c.what;
    // Saved unchanged, the file keeps its bytes.
    EXPECT_EQ(encode_scene_text(*text, encoding), c.bytes) << c.what;
    EXPECT_EQ(encoding, c.encoding) << c.what;
  }
}

TEST(SceneText, BytesWithANulAreNotAText) {
  TextEncoding encoding = TextEncoding::utf8;
  // The lengths are given because a string built from a bare literal ends at its first NUL: "a\0b"
  // would shrink to "a", which is valid text.
  for (const std::string& bytes : {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
                                  std::string("a\0b", 3), std::string("\0", 1)})
    EXPECT_FALSE(decode_scene_text(bytes, encoding).has_value()) << bytes.size();
}

TEST(SceneText, ALatin1TextThatGainsAWiderCharacterIsSavedAsUtf8) {
  TextEncoding encoding = TextEncoding::latin1;
  const QString text = QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac");  // e acute and the euro sign
  // The euro sign, U+20AC, lies above Latin-1's last character, U+00FF, so the e acute also grows
  // from one byte to two.
  EXPECT_EQ(encode_scene_text(text, encoding), "caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(encoding, TextEncoding::utf8);
}

std::string read(const std::string& path) {
  // Binary mode keeps line ends untranslated, so comparisons are byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SaveText, ReplacesTheFileWholeOrNotAtAll) {
  testing::TempDir dir;
  const std::string path = dir.write("scene.olm", "old text that is longer");
  QString why;
  // Shorter than the old text, so a leftover tail would show; the NUL counts among the 8 bytes.
  ASSERT_TRUE(save_text(QString::fromStdString(path), std::string("new\0text", 8), why));
  EXPECT_EQ(read(path), std::string("new\0text", 8));

  const std::string missing = dir.path() + "no-folder/scene.olm";
  EXPECT_FALSE(save_text(QString::fromStdString(missing), "text", why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_FALSE(std::ifstream(missing).good());
}

// Rounds to the nearest percent, then clamps: 0.005 gives 1 and 0.999 already gives 100. NaN
// counts as 0.
TEST(ProgressPercent, StaysWithinTheBar) {
  struct Case {
    double fraction;
    int percent;
  } cases[] = {{0, 0}, {0.004, 0}, {0.005, 1}, {0.5, 50}, {0.999, 100}, {1, 100},
               {7.5, 100}, {-0.3, 0}, {-1e300, 0}, {std::nan(""), 0},
               {std::numeric_limits<double>::infinity(), 100}};
  for (const Case& c : cases) EXPECT_EQ(progress_percent(c.fraction), c.percent) << c.fraction;
}

// Qt matches "*.*" literally, which would hide names without a dot.
TEST(QtFilter, AllFilesMeansEveryName) {
  EXPECT_EQ(qt_filter("Orbiloom File (*.olm);;All Files (*.*)"), "Orbiloom File (*.olm);;All Files (*)");
}

}  // namespace
}  // namespace olm::shell
