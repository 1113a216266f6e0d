// The about box and the version text it shows.
#include "shell/about_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QStyle>

namespace olm::shell {

// Lays out a fixed dialog in a two-column grid, icon on the left and text above an OK button on
// the right; the header's extern declaration gives this const array external linkage, so other
// files can use the same text.
const char kVersionText[] = "Orbiloom, Version 1.3.0.0 (64 bit)";

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Orbiloom");
  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setAlignment(Qt::AlignCenter);
  QIcon image = QApplication::windowIcon();
  // Without an application icon the style's computer icon fills the space.
  if (image.isNull()) image = style()->standardIcon(QStyle::SP_ComputerIcon);
  icon->setPixmap(image.pixmap(128, 128));
  // QIcon may return a pixmap smaller than asked; the minimum keeps the column's width.
  icon->setMinimumSize(128, 128);
  // Spans rows 0 to 3, so another text row needs a larger span.
  grid->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
  auto* version = new QLabel(kVersionText, this);
  version->setObjectName("version");
  grid->addWidget(version, 0, 1);
  grid->addWidget(new QLabel("Three-dimensional fractals of iterated function systems.", this), 1, 1);
  grid->addWidget(new QLabel("Copyright (C) Orbiloom Lab.", this), 2, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  grid->addWidget(buttons, 3, 1, Qt::AlignRight | Qt::AlignBottom);
}

}  // namespace olm::shell
