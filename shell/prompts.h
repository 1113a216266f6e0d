// Every message box and file dialog of the window goes through Prompts, so
// that tests can answer them.
#ifndef OLM_SHELL_PROMPTS_H
#define OLM_SHELL_PROMPTS_H

#include <QString>

class QWidget;

namespace olm::shell {

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
  // A path, or empty when the user cancelled.
  virtual QString open_file(QWidget* parent, const QString& title, const QString& filter) = 0;
  virtual QString save_file(QWidget* parent, const QString& title, const QString& filter) = 0;
};

// The real dialogs.
class QtPrompts final : public Prompts {
 public:
  void error(QWidget* parent, const QString& title, const QString& text) override;
  QString open_file(QWidget* parent, const QString& title, const QString& filter) override;
  QString save_file(QWidget* parent, const QString& title, const QString& filter) override;
};

// Qt reads "*.*" as files with a dot only.
QString qt_filter(QString filter);

}  // namespace olm::shell

#endif
