/*
 * Builds and runs the modal dialog that edits one comment definition: a type chosen from a list,
 * start and end symbols, and a fixed column from 0 to 100. SetComment loads the widgets from a
 * TComment and Comment reads them back into a new one, so a caller sets, runs the dialog, and then
 * reads. The done override checks the entries before the dialog may close with OK.
 */
#include "CommentsEditor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/qrmt_global.h"
#include "app/qrmt_platform.h"
#include "components/qrmt_strings.h"
#include "core/qrmt_version.h"

namespace qrmt {

TfrmCommentsEditor::TfrmCommentsEditor(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCommentsEditor");
  setWindowTitle(tr("Edit comment"));
  // A fixed-size dialog with only a title and a close button.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("btnCancel");
  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName("btnOk");
  ok->setDefault(true);
  FType = new QComboBox(this);
  FType->setObjectName("commentType");
  // The type names come from the global object when one exists, otherwise from the free
  // CommentTypeNames().
  const auto names = Global ? Global->CommentTypeNames() : CommentTypeNames();
  for (const std::string& n : names) FType->addItem(QString::fromStdString(n));
  FType->setCurrentIndex(0);
  FStart = new QLineEdit(this);
  FStart->setObjectName("commentStart");
  FEnd = new QLineEdit(this);
  FEnd->setObjectName("commentEnd");
  FFixed = new QSpinBox(this);
  FFixed->setObjectName("commentFixedColumn");
  FFixed->setRange(0, 100);
  // The spin box's inner line edit gets an object name of its own, so it can be found by that
  // name.
  FFixed->findChild<QLineEdit*>()->setObjectName("Edit3");
  auto* grid = new QGridLayout(this);
  auto label = [this](const char* text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };
  // Each label is the buddy of its field, so its "&" letter moves the focus there.
  grid->addWidget(label("&Type", FType), 0, 0);
  grid->addWidget(FType, 0, 1, 1, 2);
  grid->addWidget(label("&Start", FStart), 1, 0);
  grid->addWidget(FStart, 1, 1);
  grid->addWidget(label("&End", FEnd), 2, 0);
  grid->addWidget(FEnd, 2, 1);
  grid->addWidget(label("&Fixed column", FFixed), 3, 0);
  grid->addWidget(FFixed, 3, 1);
  grid->setColumnStretch(2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 4, 0, 1, 3);
  // Tab runs Cancel, OK, Type, Start, End, Fixed column.
  setTabOrder(cancel, ok);
  setTabOrder(ok, FType);
  setTabOrder(FType, FStart);
  setTabOrder(FStart, FEnd);
  setTabOrder(FEnd, FFixed);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumSize(226, 187);
  // The first size is the layout's wish, but never under 226 by 187.
  resize(sizeHint().expandedTo(QSize(226, 187)));
}

void TfrmCommentsEditor::SetComment(const TComment& comment) {
  // A type outside the list leaves no item selected: index -1.
  FType->setCurrentIndex(comment.CommentType < FType->count() ? comment.CommentType : -1);
  FStart->setText(QString::fromStdString(comment.StartSymbol));
  FEnd->setText(QString::fromStdString(comment.StopSymbol));
  FFixed->setValue(comment.FixedCol);
}

TComment TfrmCommentsEditor::Comment() const {
  TComment c;
  // With no item selected, the type is stored as 2.
  c.CommentType = static_cast<uint8_t>(FType->currentIndex() < 0 ? 2 : FType->currentIndex());
  c.StartSymbol = FStart->text().toStdString();
  c.StopSymbol = FEnd->text().toStdString();
  c.FixedCol = static_cast<uint16_t>(FFixed->value());
  return c;
}

void TfrmCommentsEditor::done(int result) {
  if (result == QDialog::Accepted) {
    const std::string& title = Global ? Global->Title : std::string(QRMT_TITLE);
    QString problem;
    // Type 0 needs a start symbol, and type 1 needs both symbols. Other types close with any
    // entries.
    if (FType->currentIndex() == 0 && FStart->text().isEmpty()) problem = tr("Start symbol not defined");
    if (FType->currentIndex() == 1 && (FStart->text().isEmpty() || FEnd->text().isEmpty()))
      problem = tr("Start or Stop symbol not defined");
    if (!problem.isEmpty()) {
      // The error box is shown and the early return skips QDialog::done, so the dialog stays open
      // with the user's entries.
      Dialogs().MessageBox(S(problem), title, TMsgIcon::Error, TMsgButtons::OK);
      return;  // stays open
    }
  }
  QDialog::done(result);
}

}  // namespace qrmt
