// Every message box and file dialog of the window goes through Prompts, so
// that tests can answer them.
#ifndef OLM_SHELL_PROMPTS_H
#define OLM_SHELL_PROMPTS_H

#include <QString>
#include <functional>

class QUrl;
class QWidget;

namespace olm::shell {

class Prompts {
 public:
  enum class Answer { yes, no, cancel };
  using Selected = std::function<void(const QString& path)>;

  virtual ~Prompts() = default;
  virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
  // A Yes/No/Cancel question.
  virtual Answer ask(QWidget* parent, const QString& title, const QString& text) = 0;
  // A path to write, starting from initial; empty when the user cancelled.
  virtual QString save_file(QWidget* parent, const QString& title, const QString& filter,
                            const QString& initial) = 0;
  // The scene file dialog: selected runs for each regular file the user
  // selects while browsing, and once more for the file chosen with OK. True
  // when it ended with OK.
  virtual bool browse(QWidget* parent, const QString& title, const QString& filter,
                      const QString& folder, const Selected& selected) = 0;
  // An OK/Cancel question; true for OK.
  virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
  // Opens a web page in the user's browser.
  virtual void open_url(const QUrl& url) = 0;
};

// The real dialogs.
class QtPrompts final : public Prompts {
 public:
  void error(QWidget* parent, const QString& title, const QString& text) override;
  Answer ask(QWidget* parent, const QString& title, const QString& text) override;
  QString save_file(QWidget* parent, const QString& title, const QString& filter,
                    const QString& initial) override;
  bool browse(QWidget* parent, const QString& title, const QString& filter,
              const QString& folder, const Selected& selected) override;
  bool confirm(QWidget* parent, const QString& title, const QString& text) override;
  void open_url(const QUrl& url) override;
};

// Qt reads "*.*" as files with a dot only.
QString qt_filter(QString filter);

}  // namespace olm::shell

#endif
