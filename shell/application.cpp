// The application's start-up and shut-down: the host below the window comes up
// before the frame opens a scene and goes down only after the frame is gone.
#include "shell/application.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <string>

#include "formula/formula_module.h"
#include "host/lua/console.h"
#include "host/lua/lua_main.h"
#include "render/control/design_context.h"
#include "render/control/host_start.h"
#include "render/memory_budget.h"
#include "shell/looks.h"
#include "shell/main_frame.h"
#include "shell/update_check.h"
#include "xd/ifs_xd.h"

namespace olm::shell {

CommandLine parse_command_line(const QStringList& arguments) {
  CommandLine c;
  c.no_scene = arguments.indexOf("-n", 1) >= 1;
  if (!c.no_scene && arguments.size() > 1) c.scene = QFileInfo(arguments[1]).absoluteFilePath();
  return c;
}

void start_new_instance() {
  const QString self = QCoreApplication::applicationFilePath();
  if (self.isEmpty()) return;
  QProcess::startDetached(self, {"-n"});
}

Application::Application(Prompts& prompts, QString app_folder)
    : prompts_(prompts), app_folder_(std::move(app_folder)) {}

Application::~Application() { shut_down(); }

bool Application::start(const CommandLine& command_line, QString& error) {
  host_start how;
  how.main_queue = &queue_;
  how.openers = {register_xd, register_formula};
  how.app_folder = app_folder_.toStdString();
  how.before_script = [this](LuaMain& host, DesignContext& dc, std::string&) {
    // The most one camera's or light's buffers may take; none or 0: half the
    // physical memory.
    const double budget_mb = QSettings().value("Render/MemoryBudgetMB", 0).toDouble();
    set_memory_budget(budget_mb > 0 && budget_mb < 1e12 ? static_cast<uint64_t>(budget_mb * (1 << 20)) : 0);
    frame_ = std::make_unique<MainFrame>(host, dc, queue_, prompts_);
    // The console's text waits in the buffer until the frame is shown.
    set_console_sink([buffer = &frame_->console_buffer()](std::string_view text) {
      buffer->write(text);
    });
    return true;
  };
  started_host started = start_host(how);
  host_up_ = true;
  LuaMain& host = started.host;
  if (!started.ok) {
    error = QString::fromStdString(started.error);
    // Said where a user who started the window sees it, not only on the
    // standard error of a terminal that may not exist.
    prompts_.error(nullptr, "Error", error);
    return false;
  }
  host.set_shell(frame_.get());
  // A start-up script that asks for it gets the saved layout and look back
  // to their defaults; the recent files stay.
  if (host.reset_workspace) QSettings().remove("Workspace");
  apply_look(stored_look());
  frame_->install_script_menus();
  bool first_start = true;
  {
    QSettings settings;
    settings.beginGroup("Workspace");
    first_start = !frame_->restoreState(settings.value("State").toByteArray());
    frame_->restoreGeometry(settings.value("Geometry").toByteArray());
  }
  frame_->show();
  if (first_start)
    frame_->first_layout(QSize(host.settings.image_width, host.settings.image_height));
  if (host.settings.check_for_updates) frame_->update_check()->start();

  if (command_line.no_scene) return true;
  if (!command_line.scene.isEmpty() && frame_->open_document(command_line.scene)) {
    frame_->add_recent(command_line.scene);
    return true;
  }
  const QString recent = QSettings().value("Recent File List/File1").toString();
  if (recent.isEmpty() || !frame_->open_document(recent)) frame_->new_scene();
  return true;
}

void Application::shut_down() {
  if (!host_up_) return;
  host_up_ = false;
  if (frame_) {
    frame_->update_check()->abort();
    frame_->stop_render();
    if (LuaMain* host = lua_main()) host->set_shell(nullptr);
  }
  set_console_sink(nullptr);
  // The frame holds the render control, which the host owns: frame first.
  frame_.reset();
  exit_lua_main();
  platform::MessageQueue::bind_current(nullptr);
}

}  // namespace olm::shell
