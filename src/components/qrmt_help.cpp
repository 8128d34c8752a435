/*
 * A top-level help window: a toolbar with Back and Contents above a text browser that opens the
 * bundled help index, follows links within the help and sends outside links to the desktop.
 */
#include "qrmt_help.h"

#include <QAction>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "core/qrmt_version.h"
#include "qrmt_icons.h"

namespace qrmt {

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("HelpWindow");
  setWindowTitle(tr("%1 Help").arg(QRMT_TITLE));
  resize(720, 560);
  FBrowser = new QTextBrowser(this);
  FBrowser->setObjectName("HelpBrowser");
  FBrowser->setOpenExternalLinks(true);
  auto* bar = new QToolBar(this);
  QAction* back = bar->addAction(CommandIcon("go-previous"), tr("Back"));
  QAction* contents = bar->addAction(CommandIcon("go-home"), tr("Contents"));
  back->setObjectName("helpBack");
  contents->setObjectName("helpContents");
  connect(back, &QAction::triggered, FBrowser, &QTextBrowser::backward);
  // Back is enabled only while the browser has a page to return to, and starts disabled because no
  // history exists yet.
  connect(FBrowser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  back->setEnabled(false);
  connect(contents, &QAction::triggered, this, &THelpWindow::ShowContents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(FBrowser);
  ShowContents();
}

void THelpWindow::ShowContents() {
  FBrowser->setSource(QUrl("qrc:/qrmt/help/index.html"));
}

}  // namespace qrmt
