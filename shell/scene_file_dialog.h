// The scene file dialog: an open dialog that opens each scene the moment it
// is selected, so that browsing through scenes previews each one.
#ifndef OLM_SHELL_SCENE_FILE_DIALOG_H
#define OLM_SHELL_SCENE_FILE_DIALOG_H

#include <QFileDialog>
#include <QString>
#include <functional>

namespace olm::shell {

// The dialog's selection handling: a selected path is opened once, however
// often it is selected in a row, and not retried when its open failed.
class ScenePreview {
 public:
  using Opener = std::function<bool(const QString& path)>;
  explicit ScenePreview(Opener open) : open_(std::move(open)) {}
  void selected(const QString& path);
  const QString& last_opened() const { return last_; }
  // Whether the last opened path did open.
  bool last_succeeded() const { return last_ok_; }

 private:
  Opener open_;
  QString last_;
  bool last_ok_ = false;
  bool in_change_ = false;  // an open may serve events that select again
};

// The Qt dialog: its own widgets (the platform's dialog reports no
// selection changes), regular files only.
class SceneFileDialog final : public QFileDialog {
 public:
  SceneFileDialog(QWidget* parent, const QString& title, const QString& filter,
                  const QString& folder, std::function<void(const QString&)> selected);
  // Runs the dialog; true on OK.
  bool run();

 private:
  std::function<void(const QString&)> selected_;
};

}  // namespace olm::shell

#endif
