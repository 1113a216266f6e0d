// The source and console editing controls, their markers and keys; Ctrl+R
// runs Lua on the window's thread.
#include "shell/editor_panes.h"

#include <Qsci/qscilexerlua.h>
#include <Qsci/qsciscintilla.h>

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "host/lua/lua_util.h"
#include "host/lua/thread_context.h"
#include "lauxlib.h"
#include "lua.h"
#include "shell/find_replace.h"

namespace olm::shell {

// Builds two QScintilla controls: a Lua source pane with folding, line numbers and a caret label,
// and a console without a lexer. An event filter turns a few Ctrl keys into redo, the find dialogs
// or a run callback, and sees each key twice, first as a shortcut override and then as a key
// press. console_run_text gives UTF-8 text in the form run_lua_text takes, which loads and calls
// it in the thread's Lua state. While a chunk runs, a count hook reaches the interrupt question
// through a thread-local pointer; hook and pointer are put back afterwards, so runs can nest.
const char kLuaKeywords[] =
    "and break do else elseif end false for function if in local nil not or repeat return then "
    "true until while self";
const char kEngineKeywords[] = "require ifs ifs.formula iup cd im print assert pairs error type";

namespace {

using Sci = QsciScintillaBase;

// The console line's interrupt question, while one runs on this thread.
thread_local const std::function<bool()>* t_interrupt = nullptr;
constexpr int kInterruptEvery = 10000;  // Lua instructions between questions

// A Lua hook is a plain function and can't capture anything, so the question comes through
// t_interrupt. luaL_error doesn't return: it unwinds to the lua_pcall in run_lua_text, which
// reports it like any other error of the chunk.
void interrupt_hook(lua_State* L, lua_Debug* ar) {
  if (ar->event == LUA_HOOKCOUNT && t_interrupt && (*t_interrupt)()) luaL_error(L, "Interrupted");
}

QFont editor_font(int points) {
  QFont font("Courier New", points);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  return font;
}

// Lua with our two keyword sets and colours, black on white.
class SceneLexer final : public QsciLexerLua {
 public:
  explicit SceneLexer(QObject* parent) : QsciLexerLua(parent) {}
  const char* keywords(int set) const override {
    // The lexer counts its sets from 1.
    if (set == 1) return kLuaKeywords;
    // Words of this set are drawn in the BasicFunctions style, so they get its lighter blue and
    // stay regular, while set 1 is bold.
    if (set == 2) return kEngineKeywords;
    return nullptr;
  }
  QColor defaultColor(int style) const override {
    switch (style) {
      case Comment: case LineComment: case 3: case 15: case 17: case 18:
        return QColor(0, 128, 0);
      case Number: return QColor(0, 128, 128);
      case Keyword: return QColor(0, 0, 128);
      case BasicFunctions: return QColor(0, 0, 192);
      case String: return QColor(128, 0, 128);
      case Preprocessor: return QColor(128, 0, 0);
      case Operator: return QColor(128, 128, 0);
      default: return QColor(0, 0, 0);
    }
  }
  QColor defaultPaper(int) const override { return Qt::white; }
  bool defaultEolFill(int) const override { return false; }
  QFont defaultFont(int style) const override {
    QFont font = editor_font(11);
    font.setBold(style == Keyword);
    return font;
  }
};

// The casts pick the SendScintilla overload for each message; the QColor overload converts the
// colour to the integer Scintilla expects.
void define_marker(QsciScintilla* e, int number, int symbol, const QColor& back) {
  e->SendScintilla(Sci::SCI_MARKERDEFINE, static_cast<unsigned long>(number),
                   static_cast<long>(symbol));
  e->SendScintilla(Sci::SCI_MARKERSETFORE, static_cast<unsigned long>(number), QColor(Qt::white));
  e->SendScintilla(Sci::SCI_MARKERSETBACK, static_cast<unsigned long>(number), back);
}

class EditorKeys final : public QObject {
 public:
  // The editor is the filter's parent, so the filter is deleted with it and editor_ stays valid
  // for as long as the filter exists.
  EditorKeys(QsciScintilla* editor, std::function<void()> run)
      : QObject(editor), editor_(editor), run_(std::move(run)) {}

  // Returning true ends the event here, false lets the control have it. Modifiers are compared as
  // a whole, so Ctrl+Alt+F, for example, is not taken.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    std::function<void()> action;
    // The control has no Ctrl+Shift+Z of its own.
    if (key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_Z)
      action = [this] { editor_->redo(); };
    else if (key->modifiers() != Qt::ControlModifier)
      return false;
    else if (key->key() == Qt::Key_F)
      action = [this] { FindReplaceDialog::open(editor_, true); };
    else if (key->key() == Qt::Key_H)
      action = [this] { FindReplaceDialog::open(editor_, false); };
    else if (key->key() == Qt::Key_R && run_)
      action = run_;
    // Other Ctrl keys end up here, and so does Ctrl+R when no run was given.
    if (!action) return false;
    // Taking the override keeps the frame's shortcuts off the key.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    // Reached only for a key press; the override that came before it did not act, so one press
    // acts once.
    action();
    return true;
  }

 private:
  QsciScintilla* editor_;
  std::function<void()> run_;
};

}  // namespace

SourcePane::SourcePane(QWidget* parent) : QWidget(parent) {
  editor_ = new QsciScintilla(this);
  editor_->setObjectName("source_editor");
  editor_->setUtf8(true);
  auto* lexer = new SceneLexer(editor_);
  editor_->setLexer(lexer);
  // The lexer works out fold levels only while this property is 1; without it the fold margin
  // would have nothing to show.
  editor_->SendScintilla(Sci::SCI_SETPROPERTY, "fold", "1");

  // setFolding installs its own markers and margin width for the style, so the width and the
  // define_marker calls have to come after it.
  editor_->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
  editor_->setMarginWidth(2, 16);
  editor_->setMarginSensitivity(2, true);
  define_marker(editor_, Sci::SC_MARKNUM_FOLDEROPEN, Sci::SC_MARK_MINUS, QColor(0, 0, 255));
  define_marker(editor_, Sci::SC_MARKNUM_FOLDER, Sci::SC_MARK_PLUS, Qt::black);
  // The connecting lines of the fold tree are left out. Scintilla falls back to the FOLDEROPEN and
  // FOLDER symbols where the nested-header markers are empty, so inner blocks still show minus and
  // plus.
  for (int n : {Sci::SC_MARKNUM_FOLDERSUB, Sci::SC_MARKNUM_FOLDERTAIL, Sci::SC_MARKNUM_FOLDEREND,
                Sci::SC_MARKNUM_FOLDEROPENMID, Sci::SC_MARKNUM_FOLDERMIDTAIL})
    define_marker(editor_, n, Sci::SC_MARK_EMPTY, Qt::black);

  editor_->setTabWidth(2);
  // With a newline as separator, an autocompletion entry may contain spaces.
  editor_->SendScintilla(Sci::SCI_AUTOCSETSEPARATOR, static_cast<unsigned long>('\n'));
  editor_->SendScintilla(Sci::SCI_SETMOUSEDWELLTIME, 1000ul);
  editor_->setMarginWidth(1, 0);
  editor_->setMarginType(0, QsciScintilla::NumberMargin);
  editor_->setMarginWidth(0, 32);
  // No run is passed, so Ctrl+R in the source pane is left to the control and the frame's
  // shortcuts.
  install_editor_keys(editor_);

  position_ = new QLabel(this);
  position_->setObjectName("caret_position");
  position_->setMinimumWidth(position_->fontMetrics().horizontalAdvance(QString(14, ' ')));
  // QScintilla counts lines and columns from 0 and the label from 1: the start of the third line
  // arrives as (2, 0) and shows as "3:1".
  auto update = [this](int line, int index) {
    position_->setText(QString("%1:%2").arg(line + 1).arg(index + 1));
  };
  connect(editor_, &QsciScintilla::cursorPositionChanged, this, update);
  // The signal comes only when the caret moves, so the first "1:1" is written by hand.
  update(0, 0);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(editor_, 1);
  column->addWidget(position_);
  setFocusProxy(editor_);
}

QString SourcePane::position_text() const { return position_->text(); }

QsciScintilla* make_console(QWidget* parent) {
  auto* console = new QsciScintilla(parent);
  console->setObjectName("console");
  console->setUtf8(true);
  console->SendScintilla(Sci::SCI_STYLESETFORE, static_cast<unsigned long>(Sci::STYLE_DEFAULT),
                         QColor(255, 255, 255));
  console->SendScintilla(Sci::SCI_STYLESETBACK, static_cast<unsigned long>(Sci::STYLE_DEFAULT),
                         QColor(92, 92, 132));
  const QByteArray family = editor_font(8).family().toUtf8();
  console->SendScintilla(Sci::SCI_STYLESETFONT, static_cast<unsigned long>(Sci::STYLE_DEFAULT),
                         family.constData());
  console->SendScintilla(Sci::SCI_STYLESETSIZE, static_cast<unsigned long>(Sci::STYLE_DEFAULT), 8l);
  // Copies STYLE_DEFAULT to every other style, so the colours, font and size must be set before
  // it; later changes to the default would not reach them.
  console->SendScintilla(Sci::SCI_STYLECLEARALL);
  // The control puts its own colours back when it is enabled again (the
  // frame is disabled while a run stops): they must be these too.
  console->setColor(QColor(255, 255, 255));
  console->setPaper(QColor(92, 92, 132));
  console->setCaretForegroundColor(Qt::white);
  console->setMarginWidth(0, 0);
  console->setMarginWidth(1, 0);
  return console;
}

// A selection may span several lines and is taken whole; the caret is looked at only when nothing
// is selected.
std::string console_run_text(QsciScintilla* console) {
  QString text = console->selectedText();
  if (text.isEmpty()) {
    int line, index;
    console->getCursorPosition(&line, &index);
    text = console->text(line);
  }
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string run_lua_text(const std::string& text, const std::function<bool()>& interrupt) {
  lua_State* L = current_lua_state;
  // Without a Lua state on this thread, or with no text, nothing runs and the result looks the
  // same as success.
  if (!L || text.empty()) return std::string();
  // Restoring this height at the end drops the handler and any error message, whichever way the
  // chunk ended.
  const int top = lua_gettop(L);
  const int handler = push_traceback(L);
  std::string error;
  if (luaL_loadbuffer(L, text.data(), text.size(), text.c_str()) != 0) {
    error = error_text(L, -1);
  } else {
    // A line that loops for ever must not take the window with it.
    const lua_Hook old_hook = lua_gethook(L);
    // The previous hook, mask, count and question are kept because a chunk may itself lead to
    // another run on this thread, whose end must bring back the outer one's interrupt.
    const int old_mask = lua_gethookmask(L), old_count = lua_gethookcount(L);
    const std::function<bool()>* outer = t_interrupt;
    if (interrupt) {
      t_interrupt = &interrupt;
      lua_sethook(L, interrupt_hook, LUA_MASKCOUNT, kInterruptEvery);
    }
    // The chunk's return values are discarded. lua_pcall also catches the "Interrupted" error, so
    // the restoring below is reached; otherwise t_interrupt would go on pointing at the caller's
    // function after it is gone.
    if (lua_pcall(L, 0, 0, handler) != 0) error = error_text(L, -1);
    if (interrupt) {
      lua_sethook(L, old_hook, old_mask, old_count);
      t_interrupt = outer;
    }
  }
  lua_settop(L, top);
  return error;
}

void install_editor_keys(QsciScintilla* editor, std::function<void()> run) {
  editor->installEventFilter(new EditorKeys(editor, std::move(run)));
}

}  // namespace olm::shell
