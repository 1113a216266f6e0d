// The window's document: the path its text is saved under, whether it has
// a file there yet, the encoding its file was read with; opening, the save
// question, Save and Save As, the open dialogs, New Scene, Save
// Picture/Mesh As and the recent files. What a document does to the rest
// of the window goes through its Window.
#ifndef OLM_SHELL_DOCUMENT_CONTROLLER_H
#define OLM_SHELL_DOCUMENT_CONTROLLER_H

#include <QObject>
#include <QString>
#include <string>

#include "shell/document.h"

class QMenu;
class QWidget;
class QsciScintilla;

namespace olm {
class DesignContext;
class LuaMain;
}  // namespace olm

namespace olm::shell {

class DesignView;
class Prompts;
class RunController;

class DocumentController final : public QObject {
 public:
  // The window's side of a document, on the window's thread.
  class Window {
   public:
    virtual ~Window() = default;
    // The window's title for the document.
    virtual void document_titled(const QString& title) = 0;
    // Another document replaced the last: its error goes.
    virtual void document_replaced() = 0;
    // During a run, the scene's own source, which Save writes.
    virtual void take_source(const std::string& source) = 0;
    // What may be saved changed.
    virtual void documents_changed() = 0;
    // The open dialog closed: the stored layout again.
    virtual void open_dialog_closed() = 0;
  };

  // parent: the frame, over which the dialogs show.
  DocumentController(LuaMain& host, DesignContext& dc, Prompts& prompts, RunController& run,
                     QsciScintilla* editor, DesignView* view, QWidget* parent, Window& window);
  // The File menu's list of recent files.
  void set_recent_menu(QMenu* menu);

  // Open goes through the import hook; false when it refused. A display
  // folder names the document into that folder (it then counts as unnamed);
  // a run path is where its runs take their current folder.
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
  // The document's file name: "new_scene.olm" for a new one.
  QString document_name() const;
  // The title's name: the path of a named document, else its file's name.
  QString shown_name() const;
  bool unsaved() const;
  bool open_dialog_shown() const { return open_dialog_shown_; }

 private:
  void set_caption();
  void mark_saved();
  void remove_recent(const QString& path);
  void load_recent_menu();

  LuaMain& host_;
  DesignContext& dc_;
  Prompts& prompts_;
  RunController& run_;
  QsciScintilla* editor_;
  DesignView* view_;
  QWidget* parent_;
  Window& window_;
  QMenu* recent_menu_ = nullptr;
  QString document_path_;
  bool named_ = false;
  TextEncoding encoding_ = TextEncoding::utf8;  // how the document's file was read
  bool open_dialog_shown_ = false;
};

}  // namespace olm::shell

#endif
