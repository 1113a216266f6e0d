// The about box: the program's name and version.
#ifndef OLM_SHELL_ABOUT_BOX_H
#define OLM_SHELL_ABOUT_BOX_H

#include <QDialog>

namespace olm::shell {

extern const char kVersionText[];  // "Orbiloom, Version 1.3.0.0 (64 bit)"

class AboutBox final : public QDialog {
 public:
  explicit AboutBox(QWidget* parent);
};

}  // namespace olm::shell

#endif
