// The window's document: open through the import hook, the save question,
// the open dialogs, New Scene, Save and Save As (during a run the scene's
// source first, through ifs.UpdateSource), Save Picture/Mesh As, and the
// recent-file list.
#include "shell/document_controller.h"

#include <Qsci/qsciscintilla.h>

#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include "host/lua/lua_main.h"
#include "platform/message_queue.h"
#include "render/camera/ifs_camera.h"
#include "render/camera/subcam.h"
#include "render/control/design_context.h"
#include "shell/design_view.h"
#include "shell/prompts.h"
#include "shell/run_controller.h"
#include "shell/document.h"
#include "shell/scene_file_dialog.h"

namespace olm::shell {
namespace {

constexpr int kRecentFiles = 8;
// How long Save waits for the running script to hand over its source.
constexpr int kUpdateSourceMs = 5000;

QString folder_of(const QString& path) {
  const int slash = path.lastIndexOf('/');
  return slash < 0 ? QString() : path.left(slash + 1);
}

QStringList read_recent() {
  QSettings settings;
  QStringList files;
  for (int i = 1; i <= kRecentFiles; ++i) {
    const QString f = settings.value(QString("Recent File List/File%1").arg(i)).toString();
    if (!f.isEmpty()) files << f;
  }
  return files;
}

void write_recent(const QStringList& files) {
  QSettings settings;
  settings.beginGroup("Recent File List");
  for (int i = 1; i <= kRecentFiles; ++i) {
    const QString key = QString("File%1").arg(i);
    if (i <= files.size())
      settings.setValue(key, files[i - 1]);
    else
      settings.remove(key);
  }
  settings.endGroup();
}

}  // namespace

DocumentController::DocumentController(LuaMain& host, DesignContext& dc, Prompts& prompts,
                                       RunController& run, QsciScintilla* editor, DesignView* view,
                                       QWidget* parent, Window& window)
    : QObject(parent),
      host_(host),
      dc_(dc),
      prompts_(prompts),
      run_(run),
      editor_(editor),
      view_(view),
      parent_(parent),
      window_(window) {}

void DocumentController::set_recent_menu(QMenu* menu) {
  recent_menu_ = menu;
  load_recent_menu();
}

bool DocumentController::open_document(const QString& path, const QString& display_folder,
                              const QString& run_path) {
  std::string text;
  bool run_now = false;
  if (!call_import_file(path.toLocal8Bit().constData(), &text, &run_now)) return false;
  // Saving an editor that holds a binary file up to its first NUL would cut
  // the file: such a file is refused and the document stays as it was.
  TextEncoding encoding = TextEncoding::utf8;
  const std::optional<QString> decoded = decode_scene_text(text, encoding);
  if (!decoded) {
    prompts_.error(parent_, "Orbiloom",
                   "Cannot open " + path + ": it holds NUL bytes, so it is not a scene text.");
    return false;
  }
  run_.stop();
  const QString name = path.mid(path.lastIndexOf('/') + 1);
  document_path_ = folder_of(display_folder.isEmpty() ? path : display_folder) + name;
  named_ = display_folder.isEmpty();
  set_caption();
  // The last document's error is not this one's.
  window_.document_replaced();
  encoding_ = encoding;
  editor_->setReadOnly(false);
  editor_->setText(*decoded);
  // A fresh document: undoing past its text would bring back the last one,
  // and what was only opened has no changes to lose.
  editor_->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
  editor_->SendScintilla(QsciScintilla::SCI_SETXOFFSET, 0ul);
  mark_saved();
  // The last document's picture is not this one's.
  view_->clear_picture();
  if (run_now) {
    const std::string given = run_path.toStdString();
    run_.start(run_path.isEmpty() ? nullptr : &given);
  }
  return true;
}

bool DocumentController::unsaved() const { return editor_->isModified(); }

void DocumentController::mark_saved() {
  editor_->setModified(false);
  window_.documents_changed();
}

QString DocumentController::document_name() const {
  return document_path_.mid(document_path_.lastIndexOf('/') + 1);
}

QString DocumentController::shown_name() const {
  // An unnamed document's folder is only where Save As starts: it has no
  // file there yet.
  return named_ ? document_path_ : document_name();
}

void DocumentController::set_caption() {
  window_.document_titled(document_path_.isEmpty() ? QString("Orbiloom")
                                                  : shown_name() + " - Orbiloom");
}

bool DocumentController::query_save_and_stop() {
  if (unsaved() || run_.running()) {
    switch (prompts_.ask(parent_, "Orbiloom", "Save changes to " + shown_name() + "?")) {
      case Prompts::Answer::cancel:
        return false;
      case Prompts::Answer::no:
        mark_saved();
        break;
      case Prompts::Answer::yes:
        if (!save_document(false)) return false;
        break;
    }
  }
  run_.stop();
  return true;
}

bool DocumentController::save_document(bool as_new_name) {
  // The document takes a new name only once its file was written there.
  QString path = document_path_;
  if (as_new_name || !named_) {
    path = prompts_.save_file(parent_, "Save As", "Orbiloom File (*.olm)", document_path_);
    if (path.isEmpty()) return false;
  }
  if (run_.running() && dc_.run_active()) {
    // The running scene may have changed its source: ask it first. The file
    // is not touched until the text is known.
    const bool answered = dc_.call_script(
        platform::make_job([] { call_lua_hook("UpdateSource", nullptr); }), kUpdateSourceMs);
    if (!answered && dc_.run_active()) {
      prompts_.error(parent_, "Orbiloom", "Unable To Save");
      return false;
    }
    window_.take_source(dc_.source());
    editor_->setReadOnly(run_.running());
  }
  TextEncoding encoding = encoding_;
  const std::string text = encode_scene_text(editor_->text(), encoding);
  if (encoding != encoding_ &&
      !prompts_.confirm(parent_, "Orbiloom",
                        shown_name() +
                            " was read as Latin-1, and its text now holds characters that "
                            "Latin-1 cannot hold. Save it as UTF-8?")) {
    return false;
  }
  QString why;
  if (!save_text(path, text, why)) {
    prompts_.error(parent_, "Orbiloom", "File Access Error");
    return false;
  }
  encoding_ = encoding;
  if (path != document_path_ || !named_) {
    document_path_ = path;
    named_ = true;
    set_caption();
  }
  add_recent(document_path_);
  mark_saved();
  return true;
}

void DocumentController::new_scene() {
  if (!query_save_and_stop()) return;
  const QString user = QString::fromStdString(host_.user_folder());
  open_document(QString::fromStdString(host_.app_folder() + "new_scene.olm"), user, user);
}

void DocumentController::show_open_dialog(bool examples) {
  if (!query_save_and_stop()) return;
  const QString user = QString::fromStdString(host_.user_folder());
  QString folder, display, run;
  if (examples) {
    folder = QString::fromStdString(host_.app_folder()) + "scenes/";
    display = user;
    run = folder;
  } else {
    QSettings settings;
    folder = folder_of(settings.value("Recent File List/File1").toString());
    if (folder.isEmpty()) folder = user;
  }
  ScenePreview preview([&](const QString& path) { return open_document(path, display, run); });
  open_dialog_shown_ = true;
  view_->set_dark(true);
  const bool ok = prompts_.browse(
      parent_, examples ? "Open Example" : "Open",
      examples ? "Sample File (*.olm);;All Files (*.*)"
               : "Orbiloom File (*.olm);;Include File(*.inc);;All Files (*.*)",
      folder, [&](const QString& path) { preview.selected(path); });
  open_dialog_shown_ = false;
  view_->set_dark(false);
  if (ok && !examples && preview.last_succeeded()) add_recent(preview.last_opened());
  window_.open_dialog_closed();
}

bool DocumentController::open_recent(const QString& path) {
  if (!query_save_and_stop()) return true;
  if (!open_document(path)) {
    remove_recent(path);
    return false;
  }
  add_recent(path);
  return true;
}

void DocumentController::save_picture() {
  if (!run_.running()) return;
  ref_ptr<ifs_camera> camera = dc_.pool.active_camera();
  std::shared_ptr<subcam> output = camera ? camera->output() : nullptr;
  if (!output) {
    prompts_.error(parent_, "Orbiloom", "Unable To Save");
    return;
  }
  const bool mesh = output->type() == camera_type::volume;
  const QString path = prompts_.save_file(
      parent_, mesh ? "Save Mesh As" : "Save Picture As",
      mesh ? "Wavefront OBJ (*.obj)" : "PNG Picture (*.png)",
      folder_of(document_path_) + (mesh ? "mesh.obj" : "picture.png"));
  if (path.isEmpty()) return;
  if (!output->save(path.toStdString())) prompts_.error(parent_, "Orbiloom", "Unable To Save");
}

void DocumentController::add_recent(const QString& path) {
  QStringList files = read_recent();
  files.removeAll(path);
  files.prepend(path);
  write_recent(files.mid(0, kRecentFiles));
  load_recent_menu();
}

void DocumentController::remove_recent(const QString& path) {
  QStringList files = read_recent();
  files.removeAll(path);
  write_recent(files);
  load_recent_menu();
}

void DocumentController::load_recent_menu() {
  if (!recent_menu_) return;
  recent_menu_->clear();
  const QStringList files = read_recent();
  for (int i = 0; i < files.size(); ++i) {
    const QString f = files[i];
    recent_menu_->addAction(QString("&%1 %2").arg(i + 1).arg(f), this, [this, f] { open_recent(f); });
  }
}

}  // namespace olm::shell
