// Find and replace in an editor pane: one search state shared by every
// editor, the searches themselves, and the modeless dialog that drives them.
//
// Positions are the editor's byte positions. Replace All starts each search
// where the last replacement ended, and one character further after an empty
// match, so a pattern that matches the empty string still ends.
#ifndef OLM_SHELL_FIND_REPLACE_H
#define OLM_SHELL_FIND_REPLACE_H

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QsciScintilla;

namespace olm::shell {

struct FindReplaceState {
  QString find;
  QString replace;
  bool match_case = false;
  bool down = true;
  bool whole_word = false;
  bool regexp = false;
};

// The one state of the process; it outlives every dialog.
FindReplaceState& find_replace_state();

// Searches from the selection (one position past its start going down, up to
// just before it going up; no wrap-around) and selects the match.
bool find_next(QsciScintilla* editor, const FindReplaceState& state);
// Whether the selection is exactly a match of the search.
bool selection_matches(QsciScintilla* editor, const FindReplaceState& state);
// Replaces the selection when it matches, then finds the next match.
bool replace_current(QsciScintilla* editor, const FindReplaceState& state);
// Replaces every match from the start of the text down; the count of
// replacements. One undo step.
int replace_all(QsciScintilla* editor, const FindReplaceState& state);

// The find dialog (find_only) or the replace dialog, at most one at a time.
class FindReplaceDialog final : public QDialog {
 public:
  FindReplaceDialog(QsciScintilla* editor, bool find_only);
  bool find_only() const { return find_only_; }

  // Opens the dialog of the mode for the editor, or brings the open one up;
  // seeds the search with a one-line selection.
  static FindReplaceDialog* open(QsciScintilla* editor, bool find_only);
  static FindReplaceDialog* current();

 private:
  void store();
  // Find Next and Replace: the dialog moves out of the way of what step
  // found, or beeps when it found nothing.
  void on_step(bool (*step)(QsciScintilla*, const FindReplaceState&));
  void on_replace_all();
  void move_aside();

  QPointer<QsciScintilla> editor_;
  bool find_only_;
  QLineEdit* find_edit_;
  QLineEdit* replace_edit_ = nullptr;
  QCheckBox* match_case_;
  QCheckBox* whole_word_;
  QCheckBox* regexp_;
  QRadioButton* up_;
};

}  // namespace olm::shell

#endif
