// The main frame: its widgets, the caption bar, the console's way in, the
// run's and the document's effects on the window (the controllers decide
// them), dropped files and closing; the host and its render control
// outlive the frame.
#include "shell/main_frame.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "host/lua/console.h"
#include "host/lua/lua_main.h"
#include "platform/iup_lua.h"
#include "render/control/design_context.h"
#include "shell/design_view.h"
#include "shell/document.h"
#include "shell/editor_panes.h"
#include "shell/iup_widgets.h"
#include "shell/script_windows.h"
#include "shell/update_check.h"

namespace olm::shell {

MainFrame::MainFrame(LuaMain& host, DesignContext& dc, platform::MessageQueue& queue,
                     Prompts& prompts)
    : host_(host),
      dc_(dc),
      queue_(queue),
      prompts_(prompts),
      console_buffer_(this, [this](const std::string& text) {
        console_->append(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
        console_->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
      }) {
  setWindowTitle("Orbiloom");
  resize(1100, 750);
  setAcceptDrops(true);

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  caption_ = new QLabel("No Errors", central);
  caption_->setObjectName("caption_bar");
  // Dark text on the pale bar whatever the look's text colour.
  caption_->setStyleSheet("QLabel { background: #ffffe1; color: black; padding: 4px; }");
  caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  caption_->hide();
  column->addWidget(caption_);
  view_ = new DesignView(central);
  view_->set_resize_gate([this] { return run_ && run_->running(); });
  column->addWidget(view_, 1);
  setCentralWidget(central);

  source_pane_ = new SourcePane(this);
  editor_ = source_pane_->editor();
  connect(editor_, &QsciScintilla::modificationAttempted, this, [this] { on_modify_attempt(); });
  source_dock_ = new QDockWidget("Source Code", this);
  source_dock_->setObjectName("Source");
  source_dock_->setWidget(source_pane_);
  addDockWidget(Qt::LeftDockWidgetArea, source_dock_);

  console_ = make_console(this);
  install_editor_keys(console_, [this] { run_console_line(); });
  console_dock_ = new QDockWidget("Console", this);
  console_dock_->setObjectName("Console");
  console_dock_->setWidget(console_);
  addDockWidget(Qt::BottomDockWidgetArea, console_dock_);

  run_ = new RunController(dc_, host_, *this, statusBar(), this);
  documents_ = new DocumentController(host_, dc_, prompts_, *run_, editor_, view_, this, *this);

  // The host's jobs for this thread arrive on queue_: each arrival queues one
  // call that serves it from the event loop (one at a time is enough).
  queue_.set_arrival_hook([this] { wake_for_queue(); });
  wake_for_queue();  // jobs posted before the frame was made

  update_check_ = new UpdateCheck(this, prompts_);
  build_menus();
  build_toolbars();

  script_windows_ = new ScriptWindows(this);
  // Called on the callback's thread; removed (under the module's lock) before
  // the frame goes.
  platform::iup::set_callback_error_handler([this](const std::string& error) {
    QMetaObject::invokeMethod(this, [this, error] { show_callback_error(error); },
                              Qt::QueuedConnection);
  });
  // A Popup on this thread (a console line) must keep the window's events
  // going, or its dialog could never show nor close.
  platform::iup::set_modal_loop(&queue_, [](const std::function<bool()>& done) {
    while (!done())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  });
}

MainFrame::~MainFrame() {
  queue_.set_arrival_hook(nullptr);
  platform::iup::set_modal_loop(&queue_, nullptr);
  platform::iup::set_callback_error_handler(nullptr);
  // Before the frame's parts go: the controllers call back into them.
  delete documents_;
  documents_ = nullptr;
  delete run_;
  run_ = nullptr;
}

void MainFrame::show_callback_error(const std::string& error) { report_error(error); }

void MainFrame::report_error(const std::string& error) {
  show_error(QString::fromStdString(first_line(error)));
  console_new_line();
  console_write(error + "\n");
  console_buffer_.drain();
  select_error_line(error);
}

void MainFrame::console_new_line() {
  // What the run printed before comes first.
  console_buffer_.drain();
  const QString text = console_->text();
  if (!text.isEmpty() && !text.endsWith('\n')) {
    console_->append("\n");
    console_->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
  }
}

void MainFrame::first_layout(QSize picture) {
  // Columns of the source's font that make its pane readable, and the
  // console's height in lines.
  constexpr int kSourceColumns = 60;
  constexpr int kConsoleLines = 8;
  const QFontMetrics source_font(editor_->lexer() ? editor_->lexer()->font(0) : editor_->font());
  const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int margins = editor_->marginWidth(0) + editor_->marginWidth(1) + editor_->marginWidth(2);
  const int source_width =
      source_font.horizontalAdvance(QString(kSourceColumns, 'x')) + margins + scroll_bar + 8;
  const int console_height = console_->fontMetrics().lineSpacing() * kConsoleLines;
  auto place_docks = [&] {
    resizeDocks({source_dock_}, {source_width}, Qt::Horizontal);
    resizeDocks({console_dock_}, {console_height}, Qt::Vertical);
    if (QLayout* l = QWidget::layout()) l->activate();
  };
  place_docks();
  // The view takes what the window gains.
  const QSize view = view_->size();
  QSize want = size() + QSize(std::max(0, picture.width() - view.width()),
                              std::max(0, picture.height() - view.height()));
  if (const QScreen* s = screen()) {
    const QRect room = s->availableGeometry();
    const QSize decoration = frameGeometry().size() - geometry().size();
    want = want.boundedTo(room.size() - decoration);
    resize(want);
    if (!room.contains(frameGeometry())) move(room.topLeft());
  } else {
    resize(want);
  }
  place_docks();
}

void MainFrame::wake_for_queue() {
  if (!wake_pending_.exchange(true))
    QMetaObject::invokeMethod(this, [this] { serve_queue(); }, Qt::QueuedConnection);
}

void MainFrame::serve_queue() {
  wake_pending_.store(false);
  platform::MessageQueue::Step step;
  while ((step = queue_.step(false)) == platform::MessageQueue::Step::dispatched) {
  }
  // A quit ends this round; what came after it waits for the next.
  if (step == platform::MessageQueue::Step::quit && !queue_.empty()) wake_for_queue();
}

bool MainFrame::start_render(const std::string* run_path) { return run_->start(run_path); }

void MainFrame::stop_render() { run_->stop(); }

void MainFrame::pause_resume() { run_->pause_resume(); }

void MainFrame::run_starting() {
  show_error(QString());
  console_->clear();
  // A run that draws nothing shows nothing, not the last run's picture.
  view_->clear_picture();
  // A layout a script set belongs to its run.
  stored_layout_.reset();
}

void MainFrame::run_state_changed() {
  const bool running = run_->running();
  if (running) editor_->setReadOnly(true);
  pause_action_->setEnabled(running);
  pause_action_->setChecked(run_->user_paused());
  update_placeholder();
  update_actions();
}

void MainFrame::run_ended(const std::string& source, const std::string& error) {
  set_source_text(source);
  if (!error.empty()) report_error(error);
  // What the run printed is in the pane when its end has been handled.
  console_buffer_.drain();
}

void MainFrame::run_cleared() {
  view_->host(nullptr);
  view_->end_run();
  destroy_script_panes();
  script_windows_->close_all();
}

void MainFrame::show_error(const QString& text) {
  if (text.isEmpty()) {
    caption_->setText("No Errors");
    caption_->hide();
  } else {
    caption_->setText(text);
    caption_->show();
  }
}

void MainFrame::select_error_line(const std::string& error) {
  const int n = error_line(error, document_name().toStdString());
  if (n < 1 || n > editor_->lines()) return;
  const int next = n < editor_->lines() ? n : n - 1;
  if (next == n)
    editor_->setSelection(n - 1, 0, n, 0);
  else
    editor_->setSelection(n - 1, 0, n - 1, editor_->text(n - 1).size());
}

void MainFrame::set_source_text(const std::string& text) {
  editor_->setReadOnly(false);
  if (source_text() == text) return;
  const int first = editor_->firstVisibleLine();
  editor_->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  editor_->setFirstVisibleLine(first);
}

std::string MainFrame::source_text() const {
  const QByteArray bytes = editor_->text().toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString MainFrame::caption_text() const { return caption_->text(); }
bool MainFrame::caption_visible() const { return !caption_->isHidden(); }
QString MainFrame::rate_text() const { return run_->rate_text(); }
QString MainFrame::phase_text() const { return run_->phase_text(); }
int MainFrame::progress_value() const { return run_->progress_value(); }
bool MainFrame::progress_shown() const { return run_->progress_shown(); }

void MainFrame::enable_main_window(bool enable) {
  setEnabled(enable);
  if (enable) {
    raise();
    activateWindow();
  }
}

void* MainFrame::design_view_window() { return view_; }

void MainFrame::host_in_design_view(std::shared_ptr<platform::iup::Element> dialog) {
  // The script thread waits in its call to us, so the size can be given at
  // once; its resize_cb is posted to that thread.
  int w, h;
  view_->client_size(w, h);
  apply_raster_size(dialog, w, h);
  view_->host(dialog);
}

std::shared_ptr<platform::iup::Element> MainFrame::design_view_element() { return view_->hosted(); }

void MainFrame::design_view_size(int& width, int& height) { view_->client_size(width, height); }

void MainFrame::set_design_resize_held(bool held) { view_->set_resize_held(held); }

void MainFrame::editor_clear_all() { editor_->clear(); }

void MainFrame::editor_append_text(const std::string& text) {
  editor_->append(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

void MainFrame::document_titled(const QString& title) {
  setWindowTitle(title);
  update_placeholder();
}

void MainFrame::update_placeholder() {
  // Until a picture comes; a run has started, so no hint to start one.
  view_->set_placeholder(document_path().isEmpty() ? QString() : document_name(),
                         document_path().isEmpty() || running() ? QString() : "F5 runs the scene");
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.first().isLocalFile() && QFileInfo(urls.first().toLocalFile()).isFile())
    event->acceptProposedAction();
}

// A dropped file opens as a recent file does.
void MainFrame::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  const QString path = urls.first().toLocalFile();
  if (!QFileInfo(path).isFile()) return;
  event->acceptProposedAction();
  open_recent(path);
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // Cancel keeps the window and the run.
  if (!query_save_and_stop()) {
    event->ignore();
    return;
  }
  QSettings settings;
  settings.beginGroup("Workspace");
  settings.setValue("Geometry", saveGeometry());
  settings.setValue("State", saveState());
  settings.endGroup();
  event->accept();
}

}  // namespace olm::shell
