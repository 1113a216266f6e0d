// The frame's menus and toolbars, the script menus, the console's Ctrl+R and
// the read-only editor's answer.
#include "shell/main_frame.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QElapsedTimer>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include "host/lua/lua_main.h"
#include "shell/about_box.h"
#include "shell/application.h"
#include "shell/editor_panes.h"
#include "shell/find_replace.h"
#include "shell/looks.h"
#include "shell/update_check.h"

namespace olm::shell {
namespace {

// How long a console line runs before the box that can stop it shows.
constexpr qint64 kConsoleLineQuietMs = 1000;

QIcon standard(QWidget* w, QStyle::StandardPixmap which) { return w->style()->standardIcon(which); }

// Calls itself for each submenu, so entries may nest to any depth. Each action belongs to the menu
// it sits in and goes with it, and carries its own copy of invoke, so whatever invoke captures
// must outlive the menus.
void add_script_entries(QMenu* menu, const std::vector<ScriptMenuEntry>& entries,
                        const std::function<void(int)>& invoke) {
  for (const ScriptMenuEntry& entry : entries) {
    const QString title = QString::fromStdString(entry.title);
    switch (entry.kind) {
      case ScriptMenuEntry::Kind::separator:
        menu->addSeparator();
        break;
      case ScriptMenuEntry::Kind::submenu:
        add_script_entries(menu->addMenu(title), entry.entries, invoke);
        break;
      case ScriptMenuEntry::Kind::item: {
        // The action fires after this loop has ended, so it keeps the number and not a reference
        // to entry.
        const int command = entry.command;
        menu->addAction(title, menu, [invoke, command] { invoke(command); });
        break;
      }
    }
  }
}

}  // namespace

// Runs before build_toolbars() and install_script_menus(), which reuse the actions and
// window_menu_ made here. editor_ and documents_ must exist already, since both are used while the
// menus are built.
void MainFrame::build_menus() {
  QMenu* file = menuBar()->addMenu("&File");
  QAction* new_scene_action = file->addAction(standard(this, QStyle::SP_FileIcon), "&New Scene",
                                              this, [this] { new_scene(); });
  // build_toolbars() finds this action by its object name; changing the name here alone drops the
  // button from the toolbar.
  new_scene_action->setObjectName("new_scene");
  new_scene_action->setShortcut(QKeySequence::New);
  new_scene_action->setStatusTip("Create an empty scene");
  QAction* open = file->addAction(standard(this, QStyle::SP_DialogOpenButton), "&Open...", this,
                                  [this] { show_open_dialog(false); });
  open->setObjectName("open");
  open->setShortcut(QKeySequence::Open);
  QAction* example = file->addAction(standard(this, QStyle::SP_DirIcon), "Open Exa&mple...", this,
                                     [this] { show_open_dialog(true); });
  example->setObjectName("open_example");
  example->setStatusTip("Open example");
  QMenu* examples = file->addMenu("&Examples");
  // The name is joined without a separator, so app_folder() has to end in one: "/opt/app/" gives
  // "/opt/app/scenes", but "/opt/app" would give "/opt/appscenes".
  const QDir scenes(QString::fromStdString(host_.app_folder() + "scenes"));
  // The folder is read once, as the menu is built, so a scene added later is not listed. A missing
  // folder leaves the submenu empty.
  for (const QString& name : scenes.entryList({"*.olm"}, QDir::Files, QDir::Name)) {
    const QString path = scenes.filePath(name);
    examples->addAction(name, this, [this, path, scenes] {
      if (query_save_and_stop())
        open_document(path, QString::fromStdString(host_.user_folder()),
                      scenes.absolutePath() + "/");
    });
  }
  save_action_ = file->addAction(standard(this, QStyle::SP_DialogSaveButton), "&Save", this,
                                 [this] { save_document(false); });
  save_action_->setShortcut(QKeySequence::Save);
  save_as_action_ = file->addAction("Save &As...", this, [this] { save_document(true); });
  save_picture_action_ =
      file->addAction("Save &Picture/Mesh As...", this, [this] { save_picture(); });
  save_picture_action_->setEnabled(false);
  file->addSeparator();
  documents_->set_recent_menu(file->addMenu("Recent &Files"));
  file->addSeparator();
  file->addAction("New &Instance", this, [] { start_new_instance(); });
  file->addAction("E&xit", this, [this] { close(); });

  // The edit commands act on the pane that has the focus, the source by default.
  auto focused = [this] { return console_->hasFocus() ? console_ : editor_; };
  QMenu* edit = menuBar()->addMenu("&Edit");
  // focused runs when the entry is picked, not while the menu is built, so the command follows the
  // focus of that moment.
  edit->addAction("&Undo", this, [focused] { focused()->undo(); });
  edit->addAction("&Redo", this, [focused] { focused()->redo(); });
  edit->addSeparator();
  edit->addAction("Cu&t", this, [focused] { focused()->cut(); });
  edit->addAction("&Copy", this, [focused] { focused()->copy(); });
  edit->addAction("&Paste", this, [focused] { focused()->paste(); });
  edit->addAction("&Delete", this, [focused] { focused()->removeSelectedText(); });
  edit->addAction("Select &All", this, [focused] { focused()->selectAll(); });
  edit->addSeparator();
  edit->addAction("&Find...", this, [focused] { FindReplaceDialog::open(focused(), true); });
  edit->addAction("R&eplace...", this, [focused] { FindReplaceDialog::open(focused(), false); });

  QMenu* view = menuBar()->addMenu("&View");
  // on is the action's new check state, which needs the setCheckable call below: without it on
  // would be false at each pick and the bar could not be shown again.
  QAction* caption = view->addAction("&Caption Bar", this, [this](bool on) {
    caption_->setVisible(on);
  });
  caption->setCheckable(true);
  connect(view, &QMenu::aboutToShow, this, [this, caption] { caption->setChecked(caption_visible()); });
  QMenu* looks = view->addMenu("&Application Look");
  // One exclusive group spans both menus, so picking a look in the submenu clears the mark in the
  // parent menu.
  auto* group = new QActionGroup(this);
  QMenu* office2007 = nullptr;
  for (const LookItem& item : look_items()) {
    if (!item.text) continue;
    QMenu* into = looks;
    if (item.submenu) {
      // Made at the first item that names a submenu; later items that name one join the same menu.
      if (!office2007) office2007 = looks->addMenu(item.submenu);
      into = office2007;
    }
    const int id = item.id;
    QAction* action = into->addAction(item.text, this, [id] { apply_look(id); });
    action->setCheckable(true);
    action->setActionGroup(group);
    action->setData(id);
  }
  connect(looks, &QMenu::aboutToShow, this, [group] {
    for (QAction* a : group->actions()) a->setChecked(a->data().toInt() == current_look());
  });
  // The Office 2007 submenu is filled when shown too.
  if (office2007)
    connect(office2007, &QMenu::aboutToShow, this, [group] {
      for (QAction* a : group->actions()) a->setChecked(a->data().toInt() == current_look());
    });

  QMenu* run = menuBar()->addMenu("&Run");
  run_action_ = run->addAction(standard(this, QStyle::SP_MediaPlay), "Run/Stop", this, [this] {
    if (running())
      stop_render();
    else
      start_render(nullptr);
  });
  run_action_->setShortcut(Qt::Key_F5);
  run_action_->setStatusTip("Run/Stop script");
  pause_action_ = run->addAction(standard(this, QStyle::SP_MediaPause), "Pause/Resume", this,
                                 [this] { pause_resume(); });
  pause_action_->setCheckable(true);
  // update_actions() leaves this action alone, so the code that follows the run has to enable it.
  pause_action_->setEnabled(false);
  pause_action_->setStatusTip("Pause/Resume ");

  window_menu_ = menuBar()->addMenu("&Window");
  window_menu_->setObjectName("window_menu");
  // Panes and toolbars, as they exist when the menu opens.
  connect(window_menu_, &QMenu::aboutToShow, this, [this] {
    // Clearing deletes the old separator, which the menu owns, but not the toggle actions, which
    // belong to their docks and toolbars.
    window_menu_->clear();
    for (QDockWidget* dock : findChildren<QDockWidget*>()) window_menu_->addAction(dock->toggleViewAction());
    window_menu_->addSeparator();
    for (QToolBar* bar : findChildren<QToolBar*>()) window_menu_->addAction(bar->toggleViewAction());
  });

  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("Orbiloom Web Site", this,
                  [this] { prompts_.open_url(QUrl(UpdateCheck::kWebSiteUrl)); });
  help->addAction("Check For Updates", this, [this] { update_check_->start(); });
  help->addSeparator();
  help->addAction("&About Orbiloom...", this, [this] {
    AboutBox about(this);
    about.exec();
  });

  // Save follows the editor's modified state and the run.
  connect(editor_, &QsciScintilla::modificationChanged, this, [this] { update_actions(); });
  // Sets the starting state; it uses the save and run actions, so it must come after all of them
  // are made.
  update_actions();
}

void MainFrame::update_actions() {
  // During a run Save is enabled even for an unmodified document.
  save_action_->setEnabled(unsaved() || running());
  // Save As never loses anything: a copy of an example is one step.
  save_as_action_->setEnabled(true);
  save_picture_action_->setEnabled(running());
  run_action_->setIcon(standard(this, running() ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
}

void MainFrame::build_toolbars() {
  QToolBar* main = addToolBar("Toolbar");
  main->setObjectName("Toolbar");
  // Takes the first menu on the bar to be File, so a menu put before it would lose these three
  // buttons. They appear in the File menu's order, not in the order of the names tested.
  for (QAction* a : menuBar()->actions()[0]->menu()->actions())
    if (a->objectName() == "new_scene" || a->objectName() == "open" ||
        a->objectName() == "open_example")
      main->addAction(a);
  // Toolbar and menu share one action object, so enabling it or changing its icon shows in both.
  main->addAction(save_action_);
  main->addSeparator();
  main->addAction(run_action_);
  main->addAction(pause_action_);
  QToolBar* misc = addToolBar("Misc");
  misc->setObjectName("Misc");
  misc->addAction(standard(this, QStyle::SP_MessageBoxInformation), "About", this, [this] {
    AboutBox about(this);
    about.exec();
  });
  // Hidden at first, the bar can still be shown from the Window menu, which lists every toolbar.
  misc->hide();
}

void MainFrame::install_script_menus() {
  auto invoke = [this](int command) {
    std::string error;
    if (!host_.invoke_menu(command, error))
      prompts_.error(this, "Error", QString::fromStdString(error));
  };
  // Before "&Window", in the order declared.
  for (const ScriptMenu& menu : host_.script_menus()) {
    // Each menu goes directly before Window, which keeps the declared order: A is inserted, then B
    // lands between A and Window. Nothing is removed first, so a second call adds the menus again.
    auto* m = new QMenu(QString::fromStdString(menu.title), this);
    add_script_entries(m, menu.entries, invoke);
    menuBar()->insertMenu(window_menu_->menuAction(), m);
  }
}

void MainFrame::run_console_line() {
  // The text is read before the new line is added, while the console still ends with what was
  // typed.
  const std::string text = console_run_text(console_);
  // What the line prints starts below it.
  console_new_line();
  // A long line gets a box whose Stop interrupts it; the box is modal, so
  // nothing else in the window can start meanwhile.
  QElapsedTimer clock;
  clock.start();
  // Serving events may destroy the box, for instance along with its parent; the QPointer then
  // turns null instead of dangling.
  QPointer<QProgressDialog> waiting;
  qint64 served = 0;
  // The callback is polled while the line runs, and returning true interrupts it. It works on
  // locals by reference, so it must not be called after run_lua_text returns.
  const std::string error = run_lua_text(text, [&] {
    const qint64 now = clock.elapsed();
    if (now < kConsoleLineQuietMs) return false;
    if (!waiting) {
      // The range 0 to 0 gives a busy bar with no percentage. The box is shown with show(), not
      // exec(), so the script goes on running behind it.
      waiting = new QProgressDialog("The console line is still running.", "Stop", 0, 0, this);
      waiting->setWindowTitle("Orbiloom");
      waiting->setWindowModality(Qt::ApplicationModal);
      waiting->show();
    }
    // Events are served at most once in 50 ms, to keep the script from being slowed by each poll.
    // served starts at 0, so the first poll after the quiet time, say at 1000 ms, paints the box
    // at once; the next turn comes at 1050 ms or later.
    if (now - served >= 50) {
      served = now;
      QCoreApplication::processEvents();
    }
    // A box that vanished while events were served counts as Stop.
    return !waiting || waiting->wasCanceled();
  });
  // Null when the line ended within the quiet time, and deleting null does nothing.
  delete waiting.data();
  if (error.empty()) return;
  console_new_line();
  // Passing the size keeps an error text whole even if it contains a zero byte.
  console_->append(QString::fromUtf8(error.data(), static_cast<int>(error.size())) + "\n");
  console_->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
}

// Only tells the user; the run goes on and the editor's state is not changed here.
void MainFrame::on_modify_attempt() {
  prompts_.error(this, "Orbiloom", "To edit source code, please stop render process.");
}

}  // namespace olm::shell
