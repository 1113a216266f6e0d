// The main frame: menus, the source and console panes, the design view, the
// caption bar, the status bar, and the life of a run on the window's side.
#ifndef OLM_SHELL_MAIN_FRAME_H
#define OLM_SHELL_MAIN_FRAME_H

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "host/app/shell_interface.h"
#include "shell/console_buffer.h"
#include "shell/document.h"
#include "shell/prompts.h"
#include "shell/run_controller.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QsciScintilla;

namespace olm {
class DesignContext;
class LuaMain;
}  // namespace olm

namespace olm::shell {

class DesignView;
class ScriptPaneDock;
class ScriptWindows;
class SourcePane;
class StopDialog;
class UpdateCheck;

class MainFrame final : public QMainWindow, public ShellInterface, private RunController::Window {
 public:
  MainFrame(LuaMain& host, DesignContext& dc, platform::MessageQueue& queue, Prompts& prompts);
  ~MainFrame() override;

  // ShellInterface
  platform::MessageQueue& window_queue() override { return queue_; }
  bool start_render(const std::string* run_path) override;
  void stop_render() override;
  void* main_window() override { return this; }
  void enable_main_window(bool enable) override;
  void* design_view_window() override;
  void host_in_design_view(std::shared_ptr<platform::iup::Element> dialog) override;
  std::shared_ptr<platform::iup::Element> design_view_element() override;
  void design_view_size(int& width, int& height) override;
  void set_design_resize_held(bool held) override;
  ScriptPane* create_script_pane(const std::string& title, int width, int height) override;
  void forget_pane_dialogs() override;
  std::vector<LayoutEntry> layout() override;
  void apply_layout(std::optional<std::vector<LayoutEntry>> entries) override;
  void editor_clear_all() override;
  void editor_append_text(const std::string& text) override;

  // Documents. Open goes through the import hook; false when it refused. A
  // display folder names the document into that folder (it then counts as
  // unnamed); a run path is where its runs take their current folder.
  bool open_document(const QString& path, const QString& display_folder = QString(),
                     const QString& run_path = QString());
  // Asks "Save changes to" when there is something to lose, then stops a
  // run; false when the user cancelled.
  bool query_save_and_stop();
  // Save, or Save As (as_new_name or an unnamed document).
  bool save_document(bool as_new_name);
  void new_scene();
  // The open dialog for scenes, or for the examples beside the program.
  void show_open_dialog(bool examples);
  void save_picture();
  // A recent file, a dropped file: asks first, then opens and lists it.
  bool open_recent(const QString& path);
  // Puts a path first in the recent-file list (of 8).
  void add_recent(const QString& path);
  const QString& document_path() const { return document_path_; }
  bool document_named() const { return named_; }
  bool unsaved() const;
  bool open_dialog_shown() const { return open_dialog_shown_; }
  // Inserts the menus the start-up script declared.
  void install_script_menus();
  // At the first start, with no saved layout: a window (within the screen)
  // whose design view holds a picture of the default size beside a source
  // pane that shows a readable width of text.
  void first_layout(QSize picture);

  // The console stream's target; the frame routes it here once shown.
  ConsoleBuffer& console_buffer() { return console_buffer_; }

  // Pause or resume the run.
  void pause_resume();
  // True from Run until the end of the run's end handling.
  bool running() const { return run_->running(); }

  QsciScintilla* editor() const { return editor_; }
  SourcePane* source_pane() const { return source_pane_; }
  QsciScintilla* console() const { return console_; }
  DesignView* design_view() const { return view_; }
  // The script panes in creation order (null for one already gone).
  std::vector<ScriptPaneDock*> script_panes() const;
  // At the end of every run; the stored layout stays.
  void destroy_script_panes();
  QString caption_text() const;
  bool caption_visible() const;
  QString rate_text() const;
  QString phase_text() const;
  int progress_value() const;
  bool progress_shown() const;
  QAction* run_action() const { return run_action_; }
  QAction* pause_action() const { return pause_action_; }
  QAction* save_action() const { return save_action_; }
  QAction* save_as_action() const { return save_as_action_; }
  // The document's name as users see it: its file's name, "new_scene.olm"
  // for a new one; runs name their chunk after it.
  QString document_name() const;

  UpdateCheck* update_check() const { return update_check_; }
  // The windows of dialogs scripts show on their own (iup.Show, iup.Popup).
  ScriptWindows* script_windows() const { return script_windows_; }

  // Runs jobs the other threads sent to the window.
  void serve_queue();
  // Any thread: queues one call of serve_queue unless one is queued.
  void wake_for_queue();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void build_menus();
  void build_toolbars();
  void set_caption();
  // The title's name: the path of a named document, else its file's name.
  QString shown_name() const;
  void update_placeholder();
  void update_actions();
  void remove_recent(const QString& path);
  void mark_saved();
  void run_console_line();
  void on_modify_attempt();
  void show_error(const QString& text);
  // A run's or a callback's error: the caption bar, the console (from a line
  // of its own) and the editor's line.
  void report_error(const std::string& error);
  // What the console shows next starts on a line of its own.
  void console_new_line();
  // A script callback's error, shown as a run's error is; the run goes on.
  void show_callback_error(const std::string& error);
  void select_error_line(const std::string& error);
  void set_source_text(const std::string& text);
  std::string source_text() const;
  // RunController::Window
  void run_starting() override;
  std::string run_text() const override { return source_text(); }
  QString run_document_path() const override { return document_path_; }
  QString run_document_name() const override { return document_name(); }
  void run_state_changed() override;
  void run_ended(const std::string& source, const std::string& error) override;
  void run_cleared() override;
  void hold_input(bool held) override { setEnabled(!held); }
  void load_recent_menu();
  QRect docking_area() const;
  bool shows_docked(const QDockWidget* dock) const;
  void dock_inside_fixed(QDockWidget* pane, int side);

  LuaMain& host_;
  DesignContext& dc_;
  platform::MessageQueue& queue_;
  Prompts& prompts_;

  SourcePane* source_pane_ = nullptr;
  QsciScintilla* editor_ = nullptr;
  QsciScintilla* console_ = nullptr;
  DesignView* view_ = nullptr;
  QDockWidget* source_dock_ = nullptr;
  QDockWidget* console_dock_ = nullptr;
  std::vector<QPointer<ScriptPaneDock>> panes_;
  std::optional<std::vector<LayoutEntry>> stored_layout_;
  QLabel* caption_ = nullptr;
  QAction* run_action_ = nullptr;
  QAction* pause_action_ = nullptr;
  QAction* save_action_ = nullptr;
  QAction* save_as_action_ = nullptr;
  QAction* save_picture_action_ = nullptr;
  QMenu* window_menu_ = nullptr;
  QMenu* recent_menu_ = nullptr;
  UpdateCheck* update_check_ = nullptr;
  RunController* run_ = nullptr;
  ScriptWindows* script_windows_ = nullptr;

  ConsoleBuffer console_buffer_;
  QString document_path_;
  bool named_ = false;
  TextEncoding encoding_ = TextEncoding::utf8;  // how the document's file was read
  bool open_dialog_shown_ = false;
  std::atomic<bool> wake_pending_{false};
};

}  // namespace olm::shell

#endif
