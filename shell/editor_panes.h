// The source and console panes: two editing controls set up for Lua and for
// the console, the keys they take before the frame's shortcuts, and the
// source pane's caret-position line.
//
// Ctrl+F and Ctrl+H open the find and the replace dialog in either control,
// Ctrl+Shift+Z redoes as Ctrl+Y does (the control's other keys are its own);
// Ctrl+R in the console runs the selection, or else the caret's line, as Lua
// on the window's thread.
#ifndef OLM_SHELL_EDITOR_PANES_H
#define OLM_SHELL_EDITOR_PANES_H

#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QsciScintilla;

namespace olm::shell {

// The keyword sets of the source editor's Lua.
extern const char kLuaKeywords[];
extern const char kEngineKeywords[];

// The source pane: the editor above a line with the caret's line:column.
class SourcePane final : public QWidget {
 public:
  explicit SourcePane(QWidget* parent);
  QsciScintilla* editor() const { return editor_; }
  QString position_text() const;

 private:
  QsciScintilla* editor_;
  QLabel* position_;
};

// The console control: light text on slate, no margins.
QsciScintilla* make_console(QWidget* parent);

// Ctrl+R's text: the selection, else the caret's whole line with its end.
std::string console_run_text(QsciScintilla* console);

// Runs text as a Lua chunk named by the text itself in the calling thread's
// state, under the traceback handler; the error text, empty on success. The
// chunk's own prints go to the console stream. interrupt, when given, is asked
// every few thousand Lua instructions; true ends the chunk with "Interrupted".
std::string run_lua_text(const std::string& text, const std::function<bool()>& interrupt = {});

// Installs the keys on an editor. run: what Ctrl+R does (none: not taken).
void install_editor_keys(QsciScintilla* editor, std::function<void()> run = nullptr);

}  // namespace olm::shell

#endif
