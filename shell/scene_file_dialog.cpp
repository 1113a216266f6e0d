// The scene open dialog that previews each selected scene; a path is opened
// once however often it is selected, and never from inside its own opening.
#include "shell/scene_file_dialog.h"

#include <QFileInfo>

#include "shell/prompts.h"

namespace olm::shell {

void ScenePreview::selected(const QString& path) {
  if (in_change_ || path.isEmpty() || path == last_) return;
  in_change_ = true;
  last_ = path;
  last_ok_ = open_(path);
  in_change_ = false;
}

SceneFileDialog::SceneFileDialog(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& folder,
                                 std::function<void(const QString&)> selected)
    : QFileDialog(parent, title, folder, qt_filter(filter)), selected_(std::move(selected)) {
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
    if (QFileInfo(path).isFile()) selected_(path);
  });
}

bool SceneFileDialog::run() {
  if (exec() != QDialog::Accepted) return false;
  const QStringList files = selectedFiles();
  if (!files.isEmpty() && QFileInfo(files.first()).isFile()) selected_(files.first());
  return true;
}

}  // namespace olm::shell
