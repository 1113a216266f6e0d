// Find and replace on a bare editor control.
#include "shell/find_replace.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "shell/editor_panes.h"
#include "tests/shell/qt_app.h"

namespace olm::shell {
namespace {

// Drives the search functions, the find and replace dialog and the editor keys against a live
// QsciScintilla control with no main frame around it. A test gives Editor its starting text,
// builds the search with search() or through the dialog, and reads back the text and the
// selection, which selection() gives as byte positions. Shortcuts go in as key events sent
// straight to the control. find_replace_state() is shared by the process, so a search set there or
// by one dialog carries over to the next.
struct Editor {
  explicit Editor(const char* text) {
    e.setUtf8(true);
    e.setText(text);
  }
  std::pair<long, long> selection() {
    return {e.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART),
            e.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND)};
  }
  // Members are initialised in the order they are declared, so the comma expression runs qt_app()
  // before e is built; a widget needs the QApplication first.
  bool app = (qt_app(), true);  // before the control
  QsciScintilla e;
};

FindReplaceState search(const char* find, bool regexp = false, const char* replace = "") {
  FindReplaceState s;
  s.find = find;
  s.replace = replace;
  s.regexp = regexp;
  return s;
}

TEST(FindReplace, FindNextStepsOverlappingMatchesAndStopsAtTheEnds) {
  Editor ed("aaa");
  const FindReplaceState s = search("aa");
  ASSERT_TRUE(find_next(&ed.e, s));
  EXPECT_EQ(ed.selection(), std::make_pair(0l, 2l));
  // The next search starts one character after the start of the last match, not at its end, so
  // from 0..2 it finds 1..3. A third match would have to start at 2, where one "a" is left.
  ASSERT_TRUE(find_next(&ed.e, s));
  EXPECT_EQ(ed.selection(), std::make_pair(1l, 3l));
  EXPECT_FALSE(find_next(&ed.e, s));  // no wrap-around
  EXPECT_EQ(ed.selection(), std::make_pair(1l, 3l));

  FindReplaceState up = s;
  up.down = false;
  ASSERT_TRUE(find_next(&ed.e, up));
  EXPECT_EQ(ed.selection(), std::make_pair(0l, 2l));
  ed.e.SendScintilla(QsciScintilla::SCI_GOTOPOS, 0ul);
  EXPECT_FALSE(find_next(&ed.e, up));
}

TEST(FindReplace, ReplaceAllEndsOnEmptyMatchesAndReplacementsThatMatch) {
  struct Case {
    const char* text;
    const char* find;
    bool regexp;
    const char* replace;
    const char* result;
    int count;
  };
  // An empty match counts and the search then moves on one character, or it would never end: "x*"
  // on "abc" matches at 0, 1, 2 and 3. "b*" on "ab\ncd" matches before a, the b itself, at the
  // line's end, before c, before d and at the end, which makes 6. Text just put in is not searched
  // again, so "a" to "ab" stops after 3.
  const Case cases[] = {
      {"abc", "x*", true, "-", "-a-b-c-", 4},
      {"abc", "x*", true, "", "abc", 4},
      {"ab\ncd", "b*", true, "+", "+a++\n+c+d+", 6},
      {"aaa", "a", true, "ab", "ababab", 3},
      {"aaa", "a", false, "ab", "ababab", 3},
      {"banana", "an", false, "", "ba", 2},
      {"x1 y22", "([a-z])([0-9]+)", true, "\\2\\1", "1x 22y", 2},
      {"abc", "z", false, "q", "abc", 0},
  };
  for (const Case& c : cases) {
    Editor ed(c.text);
    EXPECT_EQ(replace_all(&ed.e, search(c.find, c.regexp, c.replace)), c.count) << c.text << " " << c.find;
    EXPECT_EQ(ed.e.text().toStdString(), c.result) << c.text << " " << c.find;
  }
}

TEST(FindReplace, ReplaceAllIsOneUndoStep) {
  Editor ed("a a a");
  // Drops the setText above from the history, so the one undo() has just the replacement to take
  // back. Three separate steps would leave two of them in place.
  ed.e.SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
  ASSERT_EQ(replace_all(&ed.e, search("a", false, "bb")), 3);
  ed.e.undo();
  EXPECT_EQ(ed.e.text(), "a a a");
}

TEST(FindReplace, ReplaceTakesOnlyAMatchingSelection) {
  Editor ed("cat cart cat");
  const FindReplaceState s = search("cat", false, "dog");
  ed.e.SendScintilla(QsciScintilla::SCI_SETSEL, 4ul, 8l);  // "cart"
  EXPECT_FALSE(selection_matches(&ed.e, s));
  ASSERT_TRUE(replace_current(&ed.e, s));  // replaces nothing, finds the last cat
  EXPECT_EQ(ed.e.text(), "cat cart cat");
  EXPECT_EQ(ed.selection(), std::make_pair(9l, 12l));
  // The result tells whether another match was found, not whether text was replaced: here the
  // selected cat becomes dog, but no cat follows.
  EXPECT_FALSE(replace_current(&ed.e, s));
  EXPECT_EQ(ed.e.text(), "cat cart dog");
}

TEST(FindReplace, TheDialogTakesAOneLineSelectionAndOneDialogAtATime) {
  Editor ed("first line\nsecond line\n");
  install_editor_keys(&ed.e);
  auto press = [&](Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(&ed.e, &event);
  };
  find_replace_state().find = "earlier";
  ed.e.setSelection(0, 0, 0, 5);
  press(Qt::Key_F);
  FindReplaceDialog* find = FindReplaceDialog::current();
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->find_only());
  EXPECT_EQ(find->findChild<QLineEdit*>("find_text")->text(), "first");
  EXPECT_EQ(find->findChild<QLineEdit*>("replace_text"), nullptr);

  // A QPointer turns null when its object is deleted, so the check below holds whether the first
  // dialog is deleted or just hidden.
  QPointer<FindReplaceDialog> first(find);
  // Two lines selected: the last search stays; the find dialog gives way.
  ed.e.setSelection(0, 6, 1, 6);
  press(Qt::Key_H);
  QCoreApplication::processEvents();
  FindReplaceDialog* replace = FindReplaceDialog::current();
  ASSERT_NE(replace, nullptr);
  EXPECT_FALSE(replace->find_only());
  EXPECT_EQ(replace->findChild<QLineEdit*>("find_text")->text(), "first");
  EXPECT_TRUE(first.isNull() || !first->isVisible());
  replace->close();
}

TEST(FindReplace, TheLabelsMnemonicsMoveToTheirFields) {
  Editor ed("text\n");
  FindReplaceDialog* dialog = FindReplaceDialog::open(&ed.e, false);
  ASSERT_NE(dialog, nullptr);
  // A field gets the keyboard focus in an active window, so hasFocus() means nothing before this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  auto* find = dialog->findChild<QLineEdit*>("find_text");
  auto* replace = dialog->findChild<QLineEdit*>("replace_text");
  QTest::keyClick(dialog, Qt::Key_P, Qt::AltModifier);
  EXPECT_TRUE(replace->hasFocus());
  QTest::keyClick(dialog, Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(find->hasFocus());
  // Nothing shows an ampersand: a label without a field shows it as written.
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->text().contains('&')) continue;
    EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
  }
  dialog->close();
}

TEST(EditorKeys, TheEditKeysActOnTheText) {
  Editor ed("");
  install_editor_keys(&ed.e);
  auto key = [&](int k, Qt::KeyboardModifiers mods, const QString& text = QString()) {
    QKeyEvent event(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(&ed.e, &event);
  };
  key(Qt::Key_A, Qt::NoModifier, "a");
  key(Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_EQ(ed.e.text(), "ab");
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ed.e.text(), "");
  key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(ed.e.text(), "ab");
  key(Qt::Key_Z, Qt::ControlModifier);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(ed.e.text(), "ab");
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(ed.e.selectedText(), "ab");
  key(Qt::Key_Insert, Qt::ControlModifier);  // copy
  key(Qt::Key_Delete, Qt::ShiftModifier);    // cut
  EXPECT_EQ(ed.e.text(), "");
  // The cut left "ab" on the clipboard and the text empty, so two pastes give "abab".
  key(Qt::Key_Insert, Qt::ShiftModifier);    // paste
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(ed.e.text(), "abab");
}

}  // namespace
}  // namespace olm::shell
