#include "shell/prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace olm::shell {

QString qt_filter(QString filter) { return filter.replace("*.*", "*"); }

void QtPrompts::error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

QString QtPrompts::open_file(QWidget* parent, const QString& title, const QString& filter) {
  const QString path = QFileDialog::getOpenFileName(parent, title, QString(), qt_filter(filter));
  // Only regular files: a device or a folder is no scene.
  return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QString QtPrompts::save_file(QWidget* parent, const QString& title, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, title, QString(), qt_filter(filter));
}

}  // namespace olm::shell
