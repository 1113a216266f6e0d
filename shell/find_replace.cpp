// Find and replace in the editors: one shared search state and one modeless
// dialog at a time; Replace All always moves forward, so it ends.
#include "shell/find_replace.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace olm::shell {
namespace {

using Sci = QsciScintillaBase;

// Searches and replaces through Scintilla's target range, with a dialog that feeds it from one
// process-wide state. A button press first stores the dialog's fields in that state, then hands it
// to find_next, replace_current or replace_all. Each of these goes through search, which leaves
// the target on the match and, for a regular expression, the captured groups that replace_target
// needs; so a replacement has to follow its own search directly. The dialog deletes itself on
// closing, and this pointer then becomes null by itself.
QPointer<FindReplaceDialog> open_dialog;

long send(QsciScintilla* e, unsigned int message, unsigned long w = 0, long l = 0) {
  return e->SendScintilla(message, w, l);
}

// Direction is not among the flags: search goes backwards when its range is given end first.
int search_flags(const FindReplaceState& s) {
  int flags = 0;
  if (s.match_case) flags |= Sci::SCFIND_MATCHCASE;
  if (s.whole_word) flags |= Sci::SCFIND_WHOLEWORD;
  if (s.regexp) flags |= Sci::SCFIND_REGEXP | Sci::SCFIND_CXX11REGEX;
  return flags;
}

// Searches the range [from, to) (backwards when to < from); the match's
// bounds, or -1.
long search(QsciScintilla* e, const FindReplaceState& s, long from, long to, long& end) {
  // Scintilla wants the length in UTF-8 bytes, which can be more than the number of characters
  // typed. An empty search text never matches.
  const QByteArray text = s.find.toUtf8();
  if (text.isEmpty()) return -1;
  send(e, Sci::SCI_SETTARGETSTART, static_cast<unsigned long>(from));
  send(e, Sci::SCI_SETTARGETEND, static_cast<unsigned long>(to));
  send(e, Sci::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(search_flags(s)));
  const long at = e->SendScintilla(Sci::SCI_SEARCHINTARGET, static_cast<unsigned long>(text.size()),
                                   text.constData());
  // An invalid regular expression also ends up here, so it looks like no match; end is left
  // untouched.
  if (at < 0) return -1;
  // On a match Scintilla moves the target onto it, so the target's end is the match's end.
  end = send(e, Sci::SCI_GETTARGETEND);
  return at;
}

// Replaces the target; the length of what went in.
long replace_target(QsciScintilla* e, const FindReplaceState& s) {
  // The regular-expression form fills in \1 to \9 from the last search, so the returned length can
  // differ from the text's: finding (a)b and replacing with \1\1 sends four bytes but inserts "aa"
  // and returns 2.
  const QByteArray text = s.replace.toUtf8();
  return e->SendScintilla(s.regexp ? Sci::SCI_REPLACETARGETRE : Sci::SCI_REPLACETARGET,
                          static_cast<unsigned long>(text.size()), text.constData());
}

}  // namespace

FindReplaceState& find_replace_state() {
  static FindReplaceState state;
  return state;
}

// Stepping off the selection keeps a repeated search from finding the same match. With bytes 10 to
// 13 selected, going down starts at 11, and going up searches from 12 back to 0, where 10 to 13 no
// longer fits but 9 to 12 does. With only a caret, the search starts right at it.
bool find_next(QsciScintilla* e, const FindReplaceState& s) {
  long start = send(e, Sci::SCI_GETSELECTIONSTART);
  long end = send(e, Sci::SCI_GETSELECTIONEND);
  if (start != end) {
    if (s.down)
      start = send(e, Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(start));
    else
      end = end - 1;  // a match that starts before the selection still fits
  }
  const long length = send(e, Sci::SCI_GETLENGTH);
  long match_end = 0;
  long at = -1;
  if (s.down)
    at = search(e, s, start, length, match_end);
  else if (end >= 0)
    at = search(e, s, end, 0, match_end);
  if (at < 0) return false;
  // The caret goes to the match's end, and SCI_SETSEL scrolls it into view.
  send(e, Sci::SCI_SETSEL, static_cast<unsigned long>(at), match_end);
  return true;
}

bool selection_matches(QsciScintilla* e, const FindReplaceState& s) {
  const long start = send(e, Sci::SCI_GETSELECTIONSTART);
  const long end = send(e, Sci::SCI_GETSELECTIONEND);
  // A plain search can be ruled out by length alone; a pattern's length says nothing about its
  // match.
  if (!s.regexp && e->selectedText().size() != s.find.size()) return false;
  long match_end = 0;
  const long at = search(e, s, start, end, match_end);
  // The match must fill the selection: a+ on a selected "aaab" matches only the first three
  // characters, so this is false.
  return at == start && match_end == end;
}

// When the selection isn't a match yet, this only finds one, so the first press selects and the
// next one replaces. The result tells whether a further match was found, not whether anything was
// replaced.
bool replace_current(QsciScintilla* e, const FindReplaceState& s) {
  if (selection_matches(e, s)) {
    // The search in selection_matches has just run, so its captured groups are the ones used for
    // this replacement.
    send(e, Sci::SCI_TARGETFROMSELECTION);
    const long start = send(e, Sci::SCI_GETTARGETSTART);
    const long n = replace_target(e, s);
    send(e, Sci::SCI_SETSEL, static_cast<unsigned long>(start), start + n);
  }
  return find_next(e, s);
}

int replace_all(QsciScintilla* e, const FindReplaceState& state) {
  // A copy, so that forcing the direction doesn't change the caller's state.
  FindReplaceState s = state;
  s.down = true;
  int count = 0;
  send(e, Sci::SCI_BEGINUNDOACTION);
  send(e, Sci::SCI_GOTOPOS, 0);
  send(e, Sci::SCI_HIDESELECTION, 1);
  long from = 0;
  for (;;) {
    // Read anew each time round, since replacements change the length.
    const long length = send(e, Sci::SCI_GETLENGTH);
    if (from > length) break;
    long match_end = 0;
    const long at = search(e, s, from, length, match_end);
    if (at < 0) break;
    const bool empty = match_end == at;
    send(e, Sci::SCI_SETTARGETSTART, static_cast<unsigned long>(at));
    send(e, Sci::SCI_SETTARGETEND, static_cast<unsigned long>(match_end));
    // The next search starts behind the inserted text, so that text is not searched again:
    // replacing "a" with "aa" in "aba" gives "aabaa" and a count of 2.
    from = at + replace_target(e, s);
    ++count;
    // An empty match would be found again where it was: step over one
    // character of the text (or past its end).
    if (empty)
      from = from < send(e, Sci::SCI_GETLENGTH)
                 ? send(e, Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(from))
                 : from + 1;
  }
  // The loop is left only by break, so the selection is shown again and the undo action closed
  // even when nothing matched.
  send(e, Sci::SCI_HIDESELECTION, 0);
  send(e, Sci::SCI_ENDUNDOACTION);
  return count;
}

// The editor's window is the parent, so the dialog stays above it and goes away with it.
FindReplaceDialog::FindReplaceDialog(QsciScintilla* editor, bool find_only)
    : QDialog(editor->window()), editor_(editor), find_only_(find_only) {
  setWindowTitle(find_only ? "Find" : "Replace");
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  const FindReplaceState& s = find_replace_state();

  auto* grid = new QGridLayout;
  // A label's mnemonic works, and shows as one, only with a buddy.
  const auto field = [&](int row, const char* label, const QString& text, const char* name) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(name);
    auto* l = new QLabel(label, this);
    l->setBuddy(edit);
    grid->addWidget(l, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
  };
  find_edit_ = field(0, "Fi&nd what:", s.find, "find_text");
  if (!find_only) replace_edit_ = field(1, "Re&place with:", s.replace, "replace_text");
  match_case_ = new QCheckBox("Match &case", this);
  match_case_->setChecked(s.match_case);
  whole_word_ = new QCheckBox("Match &whole word only", this);
  whole_word_->setChecked(s.whole_word);
  regexp_ = new QCheckBox("Regular &expression", this);
  regexp_->setChecked(s.regexp);
  auto* checks = new QVBoxLayout;
  checks->addWidget(whole_word_);
  checks->addWidget(match_case_);
  checks->addWidget(regexp_);
  // The group is hidden in the replace dialog but still built, so up_ is valid in both modes.
  auto* direction = new QGroupBox("Direction", this);
  up_ = new QRadioButton("&Up", direction);
  auto* down = new QRadioButton("&Down", direction);
  (s.down ? down : up_)->setChecked(true);
  auto* dir_row = new QHBoxLayout(direction);
  dir_row->addWidget(up_);
  dir_row->addWidget(down);
  direction->setVisible(find_only);

  auto* buttons = new QVBoxLayout;
  auto* next = new QPushButton("&Find Next", this);
  next->setDefault(true);
  connect(next, &QPushButton::clicked, this, [this] { on_step(find_next); });
  buttons->addWidget(next);
  if (!find_only) {
    auto* replace = new QPushButton("&Replace", this);
    connect(replace, &QPushButton::clicked, this, [this] { on_step(replace_current); });
    auto* all = new QPushButton("Replace &All", this);
    connect(all, &QPushButton::clicked, this, [this] { on_replace_all(); });
    buttons->addWidget(replace);
    buttons->addWidget(all);
  }
  auto* cancel = new QPushButton("Cancel", this);
  // Cancel doesn't store the fields; text typed since the last search or replacement is lost.
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(cancel);
  buttons->addStretch();

  auto* left = new QVBoxLayout;
  left->addLayout(grid);
  auto* row = new QHBoxLayout;
  row->addLayout(checks);
  row->addWidget(direction);
  left->addLayout(row);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addLayout(buttons);
}

FindReplaceDialog* FindReplaceDialog::current() { return open_dialog.data(); }

// An open dialog of the same mode and editor keeps its fields, and the selection is not looked at.
// Otherwise the old one is closed and the state seeded before the new one is built, because the
// constructor copies the state into its fields.
FindReplaceDialog* FindReplaceDialog::open(QsciScintilla* editor, bool find_only) {
  if (open_dialog && open_dialog->find_only_ == find_only && open_dialog->editor_ == editor) {
    open_dialog->show();
    open_dialog->raise();
    open_dialog->activateWindow();
    return open_dialog.data();
  }
  if (open_dialog) open_dialog->close();
  FindReplaceState& s = find_replace_state();
  const QString selection = editor->selectedText();
  if (!selection.isEmpty() && !selection.contains('\n') && !selection.contains('\r'))
    s.find = selection;
  open_dialog = new FindReplaceDialog(editor, find_only);
  open_dialog->show();
  open_dialog->raise();
  open_dialog->activateWindow();
  return open_dialog.data();
}

void FindReplaceDialog::store() {
  FindReplaceState& s = find_replace_state();
  s.find = find_edit_->text();
  // The find dialog has no replacement field, so the text stored earlier is kept for the next
  // replace dialog.
  if (replace_edit_) s.replace = replace_edit_->text();
  s.match_case = match_case_->isChecked();
  s.whole_word = whole_word_->isChecked();
  s.regexp = regexp_->isChecked();
  // Replace always goes down, even if Up was stored by an earlier find dialog.
  s.down = !find_only_ || !up_->isChecked();
}

void FindReplaceDialog::on_step(bool (*step)(QsciScintilla*, const FindReplaceState&)) {
  // The pointer turns null if the editor is destroyed while the dialog is still open.
  if (!editor_) return;
  store();
  // Replace can beep after it has replaced something, since replace_current reports only whether
  // another match follows.
  if (step(editor_, find_replace_state()))
    move_aside();
  else
    QApplication::beep();
}

void FindReplaceDialog::on_replace_all() {
  if (!editor_) return;
  store();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int n = replace_all(editor_, find_replace_state());
  QApplication::restoreOverrideCursor();
  if (n == 0) QApplication::beep();
}

// Keeps the dialog off the match it just selected.
void FindReplaceDialog::move_aside() {
  const long pos = editor_->SendScintilla(Sci::SCI_GETSELECTIONSTART);
  const int x = static_cast<int>(editor_->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0ul, pos));
  const int y = static_cast<int>(editor_->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0ul, pos));
  // Scintilla gives the point relative to the text area, while the dialog's frame is in screen
  // coordinates.
  const QPoint point = editor_->viewport()->mapToGlobal(QPoint(x, y));
  const QRect frame = frameGeometry();
  if (!frame.contains(point)) return;
  const QRect screen = this->screen() ? this->screen()->geometry() : QRect();
  // Above the match if there is room, else below, else it stays. With the screen's top at 0, the
  // match at y 500 and a frame 200 high, the top goes to 280, which leaves 20 pixels free; at y
  // 150 it goes to 190, 40 below the point so that the matched line stays visible.
  if (frame.height() < point.y() - screen.top())
    move(frame.left(), point.y() - 20 - frame.height());
  else if (point.y() + 40 + frame.height() <= screen.bottom())
    move(frame.left(), point.y() + 40);
}

}  // namespace olm::shell
