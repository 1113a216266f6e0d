// The Qt answers to the window's message boxes and file dialogs; tests
// replace them through Prompts.
#include "shell/prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QUrl>

#include "shell/scene_file_dialog.h"

namespace olm::shell {

QString qt_filter(QString filter) { return filter.replace("*.*", "*"); }

namespace {

// Room a title bar takes beside its title: the window's icon and buttons.
constexpr int kTitleBarButtons = 160;

int run_box(QMessageBox& box) {
  // A short message makes a box too narrow for its title, which the title
  // bar then cuts off. The box sizes itself from its layout, so the layout
  // holds the width.
  const int want = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarButtons;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(want, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  return box.exec();
}

}  // namespace

void QtPrompts::error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  run_box(box);
}

Prompts::Answer QtPrompts::ask(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  switch (run_box(box)) {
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
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
  return run_box(box) == QMessageBox::Ok;
}

void QtPrompts::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace olm::shell
