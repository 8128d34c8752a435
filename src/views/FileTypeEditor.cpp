/*
 * The dialog edits one file format: a title, a list of extension masks each carrying a check
 * state, and a grid of comment definitions. The grid mirrors the FComments vector row for row;
 * ShowRow writes a stored comment into its row with FShowing raised, and CellEdited writes the
 * user's in-place edits back into the vector and redisplays that row. Format assembles a TFileType
 * from the widgets, and SetFormat replaces their whole contents with one. ValidateFormat gates
 * both OK (through done) and saving, while loading reads a size-limited file and refuses any
 * format whose definition text would not survive unchanged.
 */
#include "FileTypeEditor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <climits>

#include "CommentsEditor.h"
#include "Modal.h"
#include "app/qrmt_global.h"
#include "app/qrmt_platform.h"
#include "app/qrmt_proc.h"
#include "components/qrmt_strings.h"
#include "core/qrmt_files.h"
#include "core/qrmt_version.h"

namespace qrmt {

namespace {

// QT_TRANSLATE_NOOP only marks these texts for the translation tools; the raw English text is
// handed to Tr at each place a message is shown.
constexpr const char* MaskPrompt = QT_TRANSLATE_NOOP("qrmt", "Type new extension like *.pas");
constexpr const char* NothingSelected = QT_TRANSLATE_NOOP("qrmt", "Nothing selected");
// A single-format file is a few hundred bytes; anything this large is not one.
constexpr qint64 MaxFormatFileSize = 16 << 20;

// Message box title: the global title once Global exists, else the built-in QRMT_TITLE, held in a
// static so the returned reference outlives the call.
const std::string& AppTitle() {
  static const std::string fallback = QRMT_TITLE;
  return Global ? Global->Title : fallback;
}

// True only when none of Shift, Control or Alt is held; other modifiers are not tested, so Enter
// on the keypad, which carries the keypad modifier, still counts as plain.
bool PlainKey(const QKeyEvent* key) {
  return (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
}

// The in-place editors of the comment grid: a list of the types, text,
// and an unbounded spin box for the fixed column.
class TCommentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Column 0 gets a drop-down of the comment type names, column 3 a spin box, and the Start and
  // End columns the default text editor.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.column() == 0) {
      auto* box = new QComboBox(parent);
      // The names come from Global when it exists, else from the free CommentTypeNames.
      const auto names = Global ? Global->CommentTypeNames() : CommentTypeNames();
      for (const std::string& n : names) box->addItem(Q(n));
      return box;
    }
    if (index.column() == 3) {
      auto* spin = new QSpinBox(parent);
      // The full int range lets any typed whole number through; CellEdited then narrows it to the
      // 16-bit field.
      spin->setRange(INT_MIN, INT_MAX);
      return spin;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  // A cell text missing from the drop-down, such as "..." shown for a type other than 0 or 1,
  // makes findText return -1 and leaves the box with no current item.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      box->setCurrentIndex(box->findText(index.data().toString()));
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
      // A cell text that is not a number gives 0 here.
      spin->setValue(index.data().toString().toInt());
    } else {
      QStyledItemDelegate::setEditorData(editor, index);
    }
  }
  // With no current item the drop-down writes an empty text, which CellEdited matches to no type,
  // so the stored type stays as it was.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      model->setData(index, box->currentText());
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
      // interpretText takes in digits typed but not yet accepted by the spin box, so they are what
      // gets written.
      spin->interpretText();
      model->setData(index, QString::number(spin->value()));
    } else {
      QStyledItemDelegate::setModelData(editor, model, index);
    }
  }
};

}  // namespace

// Builds the title box, the mask list, the comment grid and the button row; the grid and the list
// are also watched for keys by eventFilter.
TfrmFileTypeEditor::TfrmFileTypeEditor(QWidget* parent) : QDialog(parent) {
  setObjectName("frmFileTypeEditor");
  setWindowTitle(tr("File Format Editor"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  auto* titleBox = new QGroupBox(tr("  File Format Title  "), this);
  titleBox->setObjectName("GroupBox1");
  auto* titleLabel = new QLabel(tr("Title: "), titleBox);
  titleLabel->setObjectName("Label1");
  FTitle = new QLineEdit(titleBox);
  FTitle->setObjectName("newTitle");
  titleLabel->setBuddy(FTitle);
  auto* titleRow = new QHBoxLayout(titleBox);
  titleRow->addWidget(titleLabel);
  titleRow->addWidget(FTitle, 1);

  // Each command is a QAction owned by and added to the dialog; its push button only triggers it,
  // so a button and its action run the same slot.
  auto action = [this](const char* name, const QString& caption, auto slot) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    addAction(a);
    return a;
  };
  QAction* addExtension = action("addExtension", tr("Add"), &TfrmFileTypeEditor::addExtensionExecute);
  QAction* removeExtension = action("removeExtension", tr("Remove"), &TfrmFileTypeEditor::removeExtensionExecute);
  QAction* addComment = action("addComment", tr("Add"), &TfrmFileTypeEditor::addCommentExecute);
  QAction* removeComment = action("removeComment", tr("Remove"), &TfrmFileTypeEditor::removeCommentExecute);
  QAction* saveFormat =
      action("saveFileFormat", tr("Save File Format ..."), &TfrmFileTypeEditor::saveFileFormatExecute);
  QAction* loadFormat =
      action("loadFileFormat", tr("Load File Format ..."), &TfrmFileTypeEditor::loadFileFormatExecute);
  auto button = [](QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // With auto-default off, a focused push button is not the one the Enter key presses.
    b->setAutoDefault(false);
    return b;
  };
  auto actionButton = [&](QWidget* parent, const char* name, QAction* a) {
    QPushButton* b = button(parent, name, a->text());
    connect(b, &QPushButton::clicked, a, &QAction::trigger);
    return b;
  };

  auto* maskBox = new QGroupBox(tr("  Extensions  "), this);
  maskBox->setObjectName("GroupBox3");
  FMasks = new QListWidget(maskBox);
  FMasks->setObjectName("newExtensions");
  FMasks->setSelectionMode(QAbstractItemView::SingleSelection);
  FMasks->setMinimumSize(300, 105);
  // The filter routes plain Delete, Insert and Enter on the list to the mask commands.
  FMasks->installEventFilter(this);
  QPushButton* addMask = actionButton(maskBox, "btnAddExtension", addExtension);
  QPushButton* editMask = button(maskBox, "btnEditExtension", tr("Edit"));
  connect(editMask, &QPushButton::clicked, this, &TfrmFileTypeEditor::btnEditExtensionClick);
  QPushButton* removeMask = actionButton(maskBox, "btnRemoveExtension", removeExtension);
  auto* maskButtons = new QVBoxLayout;
  for (QPushButton* b : {addMask, editMask, removeMask}) maskButtons->addWidget(b);
  maskButtons->addStretch(1);
  auto* maskRow = new QHBoxLayout(maskBox);
  maskRow->addWidget(FMasks, 1);
  maskRow->addLayout(maskButtons);

  auto* commentBox = new QGroupBox(tr("  Comments  "), this);
  commentBox->setObjectName("GroupBox2");
  // Four columns in the order ShowRow fills them: type, start symbol, stop symbol, fixed column.
  FGrid = new QTableWidget(0, 4, commentBox);
  FGrid->setObjectName("newComments");
  FGrid->setHorizontalHeaderLabels({tr("Type"), tr("Start"), tr("End"), tr("Fixed column")});
  const int widths[] = {120, 90, 90, 90};
  for (int c = 0; c < 4; ++c) FGrid->setColumnWidth(c, widths[c]);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->verticalHeader()->hide();
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setShowGrid(true);
  // Only a click on an already selected cell or the platform's edit key opens an in-place editor;
  // a double-click does not.
  FGrid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  FGrid->setItemDelegate(new TCommentDelegate(FGrid));
  FGrid->setMinimumSize(300, 120);
  FGrid->installEventFilter(this);
  // itemChanged also fires for ShowRow's own writes, which is why CellEdited checks FShowing.
  connect(FGrid, &QTableWidget::itemChanged, this, &TfrmFileTypeEditor::CellEdited);
  QPushButton* addRow = actionButton(commentBox, "btnAddComment", addComment);
  QPushButton* editRow = button(commentBox, "btnEditComment", tr("Edit"));
  connect(editRow, &QPushButton::clicked, this, &TfrmFileTypeEditor::btnEditCommentClick);
  QPushButton* removeRow = actionButton(commentBox, "btnRemoveComment", removeComment);
  auto* commentButtons = new QVBoxLayout;
  for (QPushButton* b : {addRow, editRow, removeRow}) commentButtons->addWidget(b);
  commentButtons->addStretch(1);
  auto* commentRow = new QHBoxLayout(commentBox);
  commentRow->addWidget(FGrid, 1);
  commentRow->addLayout(commentButtons);

  QPushButton* save = actionButton(this, "Button1", saveFormat);
  QPushButton* load = actionButton(this, "Button2", loadFormat);
  QPushButton* ok = button(this, "btnOk", tr("OK"));
  QPushButton* cancel = button(this, "btnCancel", tr("Cancel"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(save);
  bottom->addWidget(load);
  bottom->addStretch(1);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(titleBox);
  layout->addWidget(maskBox, 1);
  layout->addWidget(commentBox, 2);
  layout->addLayout(bottom);
  setTabOrder(FTitle, FMasks);
  setTabOrder(FMasks, addMask);
  setTabOrder(addMask, editMask);
  setTabOrder(editMask, removeMask);
  setTabOrder(removeMask, FGrid);
  setTabOrder(FGrid, addRow);
  setTabOrder(addRow, editRow);
  setTabOrder(editRow, removeRow);
  setTabOrder(removeRow, save);
  setTabOrder(save, load);
  setTabOrder(load, ok);
  setTabOrder(ok, cancel);
  setMinimumSize(524, 449);
  resize(524, 449);
}

// The icon arrives as an int and is cast back to TMsgIcon; the box always has a single OK button.
void TfrmFileTypeEditor::Tell(const std::string& text, int icon) {
  Dialogs().MessageBox(text, AppTitle(), static_cast<TMsgIcon>(icon), TMsgButtons::OK);
}

void TfrmFileTypeEditor::SetTitle(const std::string& title) {
  FTitle->setText(Q(title));
}

std::string TfrmFileTypeEditor::Title() const {
  return FTitle->text().toStdString();
}

// The check box carries the mask's Enabled flag; Masks reads it back.
void TfrmFileTypeEditor::AddMask(const std::string& value, bool enabled) {
  auto* item = new QListWidgetItem(Q(value), FMasks);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
}

// Pairs of mask text and checked state, in list order.
std::vector<std::pair<std::string, bool>> TfrmFileTypeEditor::Masks() const {
  std::vector<std::pair<std::string, bool>> masks;
  for (int i = 0; i < FMasks->count(); ++i)
    masks.emplace_back(FMasks->item(i)->text().toStdString(), FMasks->item(i)->checkState() == Qt::Checked);
  return masks;
}

// The vector and the grid grow together, so row n of the grid always shows FComments[n].
void TfrmFileTypeEditor::AddComment(const TComment& comment) {
  FComments.push_back(comment);
  FGrid->insertRow(FGrid->rowCount());
  ShowRow(FGrid->rowCount() - 1);
}

void TfrmFileTypeEditor::ShowRow(int row) {
  const TComment& c = FComments[static_cast<size_t>(row)];
  // Types other than 0 and 1 are shown as "...".
  const QString type = c.CommentType == 0 ? "single" : (c.CommentType == 1 ? "multistring" : "...");
  const QString texts[] = {type, Q(c.StartSymbol), Q(c.StopSymbol), QString::number(c.FixedCol)};
  // Raised around the writes below so the itemChanged signals they cause are not taken as user
  // edits.
  FShowing = true;
  for (int col = 0; col < 4; ++col) {
    QTableWidgetItem* item = FGrid->item(row, col);
    // Items are created only for cells that have none yet, centered; later calls just replace the
    // text.
    if (!item) {
      item = new QTableWidgetItem;
      item->setTextAlignment(Qt::AlignCenter);
      FGrid->setItem(row, col, item);
    }
    item->setText(texts[col]);
  }
  FShowing = false;
}

// Writes one edited cell back into its comment by column, then redisplays the row so the grid
// shows the stored value.
void TfrmFileTypeEditor::CellEdited(QTableWidgetItem* item) {
  if (FShowing || !item) return;
  const int row = item->row();
  // An item outside the vector's range is ignored.
  if (row < 0 || row >= static_cast<int>(FComments.size())) return;
  TComment& c = FComments[static_cast<size_t>(row)];
  const QString text = item->text();
  switch (item->column()) {
    case 0:
      // Only the exact texts "single" and "multistring" change the type; any other text keeps the
      // old one.
      if (text == "single") c.CommentType = 0;
      if (text == "multistring") c.CommentType = 1;
      break;
    case 1: c.StartSymbol = text.toStdString(); break;
    case 2: c.StopSymbol = text.toStdString(); break;
    case 3: {
      bool ok = false;
      // Fixed column example: "70000" is kept mod 65536 and stored as 4464; "abc" fails to parse
      // and stores 0.
      const long long n = text.trimmed().toLongLong(&ok);
      c.FixedCol = static_cast<uint16_t>(ok ? n : 0);  // -1 wraps to 65535, as the field is 16 bits
      break;
    }
    default: break;
  }
  // ShowRow runs with FShowing set, so its own writes do not re-enter this method; a typed "abc"
  // therefore reappears as 0.
  ShowRow(row);
}

// With single selection of whole rows this is the one selected row, or -1 when none is.
int TfrmFileTypeEditor::SelectedComment() const {
  const auto rows = FGrid->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// Checks run in order and stop at the first failure, which is shown to the user; only comment
// types 0 and 1 have their symbols checked.
bool TfrmFileTypeEditor::ValidateFormat() {
  if (FTitle->text().isEmpty()) {
    Tell(S(tr("File type title not defined")), static_cast<int>(TMsgIcon::Warning));
    return false;
  }
  // An unchecked mask still counts as a defined extension.
  if (FMasks->count() == 0) {
    Tell(S(tr("Extensions not defined")), static_cast<int>(TMsgIcon::Warning));
    return false;
  }
  for (size_t r = 0; r < FComments.size(); ++r) {
    const TComment& c = FComments[r];
    std::string problem;
    if (c.CommentType == 0 && c.StartSymbol.empty()) problem = S(tr("Start symbol not defined"));
    if (c.CommentType == 1 && (c.StartSymbol.empty() || c.StopSymbol.empty()))
      problem = S(tr("Start or Stop symbol not defined"));
    if (problem.empty()) continue;
    Tell(problem, static_cast<int>(TMsgIcon::Error));
    // The failing comment's row is selected and focused so the user sees which one to fix.
    FGrid->selectRow(static_cast<int>(r));
    FGrid->setCurrentCell(static_cast<int>(r), 0);
    FGrid->setFocus();
    return false;
  }
  // Only what the definition text can carry is kept, here and at the next
  // start alike.
  if (const std::string problem = DefinitionTextProblem(Format()); !problem.empty()) {
    Tell(problem.c_str(), static_cast<int>(TMsgIcon::Error));
    return false;
  }
  return true;
}

// The result is always enabled, whatever the format loaded by SetFormat held.
TFileType TfrmFileTypeEditor::Format() const {
  TFileType format;
  format.Title = Title();
  format.Enabled = true;
  for (const auto& [value, enabled] : Masks()) {
    TFileExtension* mask = format.Extensions.Add();
    mask->Value = value;
    mask->Enabled = enabled;
  }
  for (const TComment& c : FComments) *format.Comments.Add() = c;
  return format;
}

// Replaces all contents; clearing FComments together with the rows keeps them aligned before
// re-adding.
void TfrmFileTypeEditor::SetFormat(const TFileType& format) {
  SetTitle(format.Title);
  FMasks->clear();
  for (const auto& mask : format.Extensions) AddMask(mask->Value, mask->Enabled);
  FComments.clear();
  FGrid->setRowCount(0);
  for (const auto& c : format.Comments) AddComment(*c);
}

// OK closes only when the format validates; Cancel and the close button reject and always close.
void TfrmFileTypeEditor::done(int result) {
  if (result == QDialog::Accepted && !ValidateFormat()) return;
  QDialog::done(result);
}

// A cancelled or empty input adds nothing; a new mask starts checked.
void TfrmFileTypeEditor::addExtensionExecute() {
  std::string value;
  if (!Dialogs().InputQuery(S(tr("New Extension")), Tr(MaskPrompt), value) || value.empty()) return;
  AddMask(value, true);
}

// A current item that is not selected counts as nothing selected.
void TfrmFileTypeEditor::btnEditExtensionClick() {
  QListWidgetItem* item = FMasks->currentItem();
  if (!item || !item->isSelected()) {
    Tell(Tr(NothingSelected), static_cast<int>(TMsgIcon::Information));
    return;
  }
  std::string value = item->text().toStdString();
  if (!Dialogs().InputQuery(S(tr("Edit Extension")), Tr(MaskPrompt), value) || value.empty()) return;
  // Only the text changes; the check state is kept.
  item->setText(Q(value));
}

void TfrmFileTypeEditor::removeExtensionExecute() {
  QListWidgetItem* item = FMasks->currentItem();
  if (!item || !item->isSelected()) {
    Tell(Tr(NothingSelected), static_cast<int>(TMsgIcon::Information));
    return;
  }
  const int row = FMasks->row(item);
  delete FMasks->takeItem(row);
  if (FMasks->count() == 0) return;
  // The selection moves to the same position or the new last row: removing index 2 of 3 leaves 2
  // items and selects min(2, 1) = 1.
  FMasks->setCurrentRow(std::min(row, FMasks->count() - 1), QItemSelectionModel::ClearAndSelect);
}

// A new comment starts as type 0 with the other fields at their defaults.
void TfrmFileTypeEditor::addCommentExecute() {
  TfrmCommentsEditor dialog(this);
  TComment fresh;
  fresh.CommentType = 0;
  dialog.SetComment(fresh);
  if (RunModal(dialog) == QDialog::Accepted) AddComment(dialog.Comment());
}

// The edited comment replaces the stored one whole and its row is redisplayed.
void TfrmFileTypeEditor::btnEditCommentClick() {
  const int row = SelectedComment();
  if (row < 0) {
    Tell(Tr(NothingSelected), static_cast<int>(TMsgIcon::Information));
    return;
  }
  TfrmCommentsEditor dialog(this);
  dialog.SetComment(FComments[static_cast<size_t>(row)]);
  if (RunModal(dialog) != QDialog::Accepted) return;
  FComments[static_cast<size_t>(row)] = dialog.Comment();
  ShowRow(row);
}

void TfrmFileTypeEditor::removeCommentExecute() {
  const int row = SelectedComment();
  if (row < 0) {
    Tell(Tr(NothingSelected), static_cast<int>(TMsgIcon::Information));
    return;
  }
  // Only a Yes answer removes; the vector entry and its row go together.
  if (Dialogs().MessageBox(S(tr("Are you sure?")), AppTitle(), TMsgIcon::Question, TMsgButtons::YesNo) != mrYes) return;
  FComments.erase(FComments.begin() + row);
  FGrid->removeRow(row);
}

// Saving validates first, so a format OK would refuse is never written.
void TfrmFileTypeEditor::saveFileFormatExecute() {
  if (!ValidateFormat()) return;
  const std::string folder = Global ? Global->ProgramFolder : std::string();
  const std::string chosen = Dialogs().SaveFileName(S(tr("Save File Format")), folder, FileFormatFilter);
  if (chosen.empty()) return;
  const QFileInfo info(Q(chosen));
  // The extension is forced: a chosen "x/java.txt" becomes "x/java.qrmtff", and "a.b.txt" becomes
  // "a.b.qrmtff" since only the last suffix is dropped.
  const QString file = info.dir().filePath(info.completeBaseName() + ".qrmtff");
  // The overwrite question is asked for the final .qrmtff name, not the name picked in the dialog.
  if (QFileInfo::exists(file) && Dialogs().MessageBox(S(tr("File is exists. Overwrite them?")), AppTitle(),
                                                      TMsgIcon::Question, TMsgButtons::YesNo) != mrYes)
    return;
  const std::string text = Format().WriteToText();
  // Written beside and renamed over: a failed save never leaves half a file.
  QSaveFile out(file);
  // Opening, a short write, or a failed commit all end in the same error box naming the file and
  // the reason.
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !out.commit()) {
    Dialogs().MessageBox(
        "The file format cannot be saved as \"" + file.toStdString() + "\": " + out.errorString().toStdString(),
        AppTitle(), TMsgIcon::Error, TMsgButtons::OK);
  }
}

// Loading starts in the program folder and changes nothing unless the file is read, parsed and
// accepted.
void TfrmFileTypeEditor::loadFileFormatExecute() {
  const std::string folder = Global ? Global->ProgramFolder : std::string();
  const std::string chosen = Dialogs().OpenFileName(S(tr("Load File Format")), folder, FileFormatFilter);
  if (chosen.empty()) return;
  // A FIFO or a device named like a format file is refused, not waited on.
  std::string bytes, reason;
  // The read is capped at MaxFormatFileSize, 16 << 20 = 16,777,216 bytes; the failure reason is
  // shown with its first letter lowered.
  if (!ReadRegularFile(chosen, static_cast<size_t>(MaxFormatFileSize), bytes, reason)) {
    Dialogs().MessageBox(S(tr("The file format \"%1\" cannot be read: %2").arg(Q(chosen), Q(LowerFirst(reason)))),
                         AppTitle(), TMsgIcon::Error, TMsgButtons::OK);
    return;
  }
  TFileType format;
  format.ReadFromText(bytes);
  // A format that would be dropped or changed at the next start is
  // refused now, while the user can still act.
  std::string problem = DefinitionTextProblem(format);
  // The size rule is checked only when the format itself has no problem: a text of
  // MaxDefinitionTextSize characters or more is refused, so the most allowed is one fewer, as the
  // message says.
  if (problem.empty() && bytes.size() >= MaxDefinitionTextSize)
    problem = "Its text takes " + std::to_string(bytes.size()) + " characters, and a file format can hold at most " +
              std::to_string(MaxDefinitionTextSize - 1) + ".";
  if (!problem.empty()) {
    Dialogs().MessageBox(S(tr("The file format \"%1\" cannot be loaded. %2").arg(Q(chosen), Q(problem))), AppTitle(),
                         TMsgIcon::Error, TMsgButtons::OK);
    return;
  }
  // Only an accepted format replaces what the dialog holds.
  SetFormat(format);
}

// Plain Delete, Insert and Enter on the list or grid run remove, add and edit and are consumed so
// the view's own handling does not also run; every other key goes to the base filter.
bool TfrmFileTypeEditor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == FMasks || watched == FGrid)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter that finishes a cell's edit reaches the table too: it must not
    // open Edit, whose dialog would write the old value back.
    QWidget* focus = QApplication::focusWidget();
    // An in-place cell editor is a child of the view, so focus inside the view but not on it means
    // a cell is being edited.
    const bool editing = focus != nullptr && focus != watched && static_cast<QWidget*>(watched)->isAncestorOf(focus);
    if (PlainKey(key) && !editing) {  // an open cell editor has the keys itself
      const bool masks = watched == FMasks;
      switch (key->key()) {
        case Qt::Key_Delete: masks ? removeExtensionExecute() : removeCommentExecute(); return true;
        case Qt::Key_Insert: masks ? addExtensionExecute() : addCommentExecute(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: masks ? btnEditExtensionClick() : btnEditCommentClick(); return true;
        default: break;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qrmt
