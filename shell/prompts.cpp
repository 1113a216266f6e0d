// The Qt answers to the window's message boxes and file dialogs; tests
// replace them through Prompts.
#include "shell/prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include "shell/scene_file_dialog.h"

namespace olm::shell {

QString qt_filter(QString filter) { return filter.replace("*.*", "*"); }

void QtPrompts::error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

Prompts::Answer QtPrompts::ask(QWidget* parent, const QString& title, const QString& text) {
  switch (QMessageBox::question(parent, title, text,
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes: return Answer::yes;
    case QMessageBox::No: return Answer::no;
    default: return Answer::cancel;
  }
}

QString QtPrompts::save_file(QWidget* parent, const QString& title, const QString& filter,
                             const QString& initial) {
  QFileDialog dialog(parent, title, initial, qt_filter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  const QString suffix = QFileInfo(initial).suffix();
  if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

bool QtPrompts::browse(QWidget* parent, const QString& title, const QString& filter,
                       const QString& folder, const Selected& selected) {
  SceneFileDialog dialog(parent, title, filter, folder, selected);
  return dialog.run();
}

bool QtPrompts::confirm(QWidget* parent, const QString& title, const QString& text) {
  return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

void QtPrompts::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace olm::shell
