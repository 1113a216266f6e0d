// The main frame: menus, the source and console panes, the design view, the
// caption bar and the status bar. A run's life is its RunController's, the
// document's its DocumentController's; the frame carries out what they decide.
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
#include "shell/document_controller.h"
#include "shell/prompts.h"
#include "shell/run_controller.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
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
class UpdateCheck;

class MainFrame final : public QMainWindow,
                        public ShellInterface,
                        private RunController::Window,
                        private DocumentController::Window {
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

  // Documents (DocumentController has the rules).
  bool open_document(const QString& path, const QString& display_folder = QString(),
                     const QString& run_path = QString()) {
    return documents_->open_document(path, display_folder, run_path);
  }
  bool query_save_and_stop() { return documents_->query_save_and_stop(); }
  bool save_document(bool as_new_name) { return documents_->save_document(as_new_name); }
  void new_scene() { documents_->new_scene(); }
  void show_open_dialog(bool examples) { documents_->show_open_dialog(examples); }
  void save_picture() { documents_->save_picture(); }
  bool open_recent(const QString& path) { return documents_->open_recent(path); }
  void add_recent(const QString& path) { documents_->add_recent(path); }
  const QString& document_path() const { return documents_->document_path(); }
  bool document_named() const { return documents_->document_named(); }
  bool unsaved() const { return documents_->unsaved(); }
  bool open_dialog_shown() const { return documents_->open_dialog_shown(); }
  QString document_name() const { return documents_->document_name(); }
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
  void update_placeholder();
  void update_actions();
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
  QString run_document_path() const override { return document_path(); }
  QString run_document_name() const override { return document_name(); }
  void run_state_changed() override;
  void run_ended(const std::string& source, const std::string& error) override;
  void run_cleared() override;
  void hold_input(bool held) override { setEnabled(!held); }

  // DocumentController::Window
  void document_titled(const QString& title) override;
  void document_replaced() override { show_error(QString()); }
  void take_source(const std::string& source) override { set_source_text(source); }
  void documents_changed() override { update_actions(); }
  void open_dialog_closed() override { apply_layout(std::nullopt); }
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
  UpdateCheck* update_check_ = nullptr;
  RunController* run_ = nullptr;
  DocumentController* documents_ = nullptr;
  ScriptWindows* script_windows_ = nullptr;

  ConsoleBuffer console_buffer_;
  std::atomic<bool> wake_pending_{false};
};

}  // namespace olm::shell

#endif
