/*
 * Builds the About dialog: a logo, the program's title, version, rights and warning labels laid
 * out in a grid, with a column of buttons on the right. The Update, Support and WebSite buttons
 * hand their work to Global when it is set, and OK closes the dialog as accepted.
 */
#include "About.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qrmt_global.h"
#include "app/qrmt_messages.h"
#include "app/qrmt_proc.h"

namespace qrmt {

namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  // Buttons never become default on focus, so Enter always goes to OK, made default below.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle(tr("About"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  auto* logo = new QLabel(this);
  logo->setObjectName("imgLogo");
  logo->setPixmap(QPixmap(":/qrmt/logo.png"));
  logo->setFixedSize(64, 64);
  logo->setAlignment(Qt::AlignCenter);

  // Global may be null: the title then falls back to msg::AppTitle and the version label stays
  // empty.
  auto* title = new QLabel(Global ? QString::fromStdString(Global->Title) : QString(msg::AppTitle), this);
  title->setObjectName("lblAppTitle");
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  title->setFont(bold);
  auto* version = new QLabel(Global ? QString::fromStdString(Global->VersionText) : QString(), this);
  version->setObjectName("lblAppVersion");
  auto* rights = new QLabel(QString::fromStdString(Tr(msg::AboutRights)), this);
  rights->setObjectName("Label4");
  auto* warning = new QLabel(QString::fromStdString(Tr(msg::AboutWarning)), this);
  warning->setObjectName("Label5");
  warning->setWordWrap(true);

  QPushButton* update = Button(this, "btnCheckForUpdates", tr("Update"));
  QPushButton* support = Button(this, "btnSupport", tr("Support"));
  QPushButton* web = Button(this, "btnWebSite", tr("WebSite"));
  QPushButton* ok = Button(this, "btnOK", tr("OK"));
  ok->setDefault(true);
  // Global is checked at each click rather than once here, so a null Global makes the button do
  // nothing.
  connect(update, &QPushButton::clicked, this, [] {
    if (Global) Global->RequestUpdateCheck();
  });
  connect(support, &QPushButton::clicked, this, [] {
    if (Global) Global->OpenSupportMail();
  });
  connect(web, &QPushButton::clicked, this, [] {
    if (Global) Global->OpenWebSite();
  });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  // The logo spans rows 0 to 2 of column 0, the warning fills row 3 across columns 0 and 1, and
  // the buttons span all four rows of column 2.
  grid->addWidget(logo, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(title, 0, 1);
  grid->addWidget(version, 1, 1);
  grid->addWidget(rights, 2, 1, Qt::AlignTop);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(update);
  buttons->addStretch(1);
  buttons->addWidget(support);
  buttons->addWidget(web);
  buttons->addSpacing(8);
  buttons->addWidget(ok);
  grid->addLayout(buttons, 0, 2, 4, 1);
  grid->addWidget(warning, 3, 0, 1, 2);
  // Only the text column takes extra width when the dialog grows.
  grid->setColumnStretch(1, 1);
  setMinimumSize(400, 240);
}

}  // namespace qrmt
