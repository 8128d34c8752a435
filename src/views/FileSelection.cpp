/*
 * Builds the file-selection view: a folder tree, a filtered file list with its view-style, format
 * and extension controls, and below them the count queue grid with its remove and count buttons.
 * Every way of adding (buttons, double-click, drops, clipboard, unpacked archives) goes through
 * AddPath and AddFile. It runs inside a TAddScope, which resets the abort flag, tells the main
 * window when adding starts and ends, and flushes the queued rows. Long adds call Pump, which
 * shows new rows and processes events in time slices so that an abort message can set FAbort.
 * Filters, the current folder and the toggles live in the global settings. FReady and
 * FTreeTracking stop the handlers from writing settings back while the code itself is changing the
 * controls.
 */
#include "FileSelection.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "FileTypeEditor.h"
#include "Modal.h"
#include "app/qrmt_global.h"
#include "app/qrmt_messages.h"
#include "app/qrmt_proc.h"
#include "app/qrmt_queue.h"
#include "components/qrmt_checkcombo.h"
#include "components/qrmt_icons.h"
#include "components/qrmt_queuegrid.h"
#include "components/qrmt_shellviews.h"
#include "components/qrmt_strings.h"
#include "core/qrmt_files.h"
#include "storage/qrmt_unzip.h"

namespace qrmt {

namespace {

// A header strip: bold white text on a blue background, with the given object name.
QLabel* Caption(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setStyleSheet("QLabel { background: #6d8fb3; color: white; font-weight: bold; padding: 2px; }");
  return label;
}

}  // namespace

TfrmFileSelection::TfrmFileSelection(QWidget* parent) : QWidget(parent) {
  setObjectName("frmFileSelection");
  // FReady stays false until the constructor ends, so handlers fired by the setup below do
  // nothing.
  FReady = false;
  FTreeTracking = false;

  // Left: the folder tree.
  FLeft = new QWidget(this);
  FLeft->setObjectName("pnlSelectFolder");
  FTree = new TShellFolderTree(FLeft);
  FTree->setObjectName("FoldersTree");
  auto* left = new QVBoxLayout(FLeft);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  left->addWidget(Caption(FLeft, "lblSelectFolder", "  Select Folder"));
  left->addWidget(FTree, 1);

  // Right: the file list above, the queue below.
  auto* right = new QWidget(this);
  right->setObjectName("pnlNonSelectFolder");
  right->setMinimumWidth(200);
  auto* files = new QWidget(right);
  files->setObjectName("pnlSelectFiles");

  auto* tools = new QWidget(files);
  tools->setObjectName("Panel1");
  auto* viewBar = new QToolBar(tools);
  viewBar->setObjectName("ToolBar3");
  viewBar->setIconSize(QSize(16, 16));
  auto* styleMenu = new QMenu(this);
  styleMenu->setObjectName("ppmFileListViewStyle");
  auto* styleGroup = new QActionGroup(this);
  // Style numbers 0 to 3 index both arrays and FStyles, and are cast to TShellFileList::TStyle in
  // ChangeViewStyle.
  const char* styleNames[] = {"fsViewList", "fsViewReport", "fsViewSmallIcons", "fsViewIcons"};
  const char* styleCaptions[] = {QT_TR_NOOP("List"), QT_TR_NOOP("Report"), QT_TR_NOOP("Small Icons"),
                                 QT_TR_NOOP("Icons")};
  // The button's own action steps to the next view style.
  QAction* change = CommandAction(this, "sfChangeViewStyle", tr("View"), "view-list-icons", tr("Change view style"));
  connect(change, &QAction::triggered, this, &TfrmFileSelection::ChangeViewStyle);
  for (int style = 0; style < 4; ++style) {
    FStyles[static_cast<size_t>(style)] = new QAction(tr(styleCaptions[style]), this);
    FStyles[static_cast<size_t>(style)]->setObjectName(styleNames[style]);
    FStyles[static_cast<size_t>(style)]->setCheckable(true);
    styleGroup->addAction(FStyles[static_cast<size_t>(style)]);
    connect(FStyles[static_cast<size_t>(style)], &QAction::triggered, this,
            [this, style] { SetViewStyleFromMenu(style); });
  }
  FStyles[0]->setChecked(true);
  // The menu's order: Icons, List, Report, Small Icons.
  for (int style : {3, 0, 1, 2}) styleMenu->addAction(FStyles[static_cast<size_t>(style)]);
  styleMenu->addSeparator();
  FShowFolders = new QAction(tr("Show Folders"), this);
  FShowFolders->setObjectName("fsShowFolders");
  FShowFolders->setCheckable(true);
  FShowFolders->setChecked(true);
  connect(FShowFolders, &QAction::triggered, this, &TfrmFileSelection::ShowFoldersClick);
  styleMenu->addAction(FShowFolders);
  auto* view = new QToolButton(viewBar);
  view->setObjectName("btnView");
  view->setDefaultAction(change);
  view->setMenu(styleMenu);
  // A click on the button steps through the styles, and its arrow opens the menu.
  view->setPopupMode(QToolButton::MenuButtonPopup);
  viewBar->addWidget(view);

  auto* typePanel = new QWidget(tools);
  typePanel->setObjectName("pnlFilterType");
  FTypes = new TCheckComboBox(typePanel);
  FTypes->setObjectName("cmbFileTypes");
  FTypes->setMinimumWidth(110);
  FTypes->setMinimumContentsLength(16);
  auto* typeRow = new QHBoxLayout(typePanel);
  typeRow->setContentsMargins(0, 0, 0, 0);
  typeRow->addWidget(new QLabel(tr("   File Format:"), typePanel));
  typeRow->addWidget(FTypes, 1);
  auto* extPanel = new QWidget(tools);
  extPanel->setObjectName("pnlFileExtensions");
  FExts = new TCheckComboBox(extPanel);
  FExts->setObjectName("cmbFileExt");
  FExts->setMinimumWidth(80);
  FExts->setMinimumContentsLength(8);
  auto* extRow = new QHBoxLayout(extPanel);
  extRow->setContentsMargins(0, 0, 0, 0);
  extRow->addWidget(new QLabel(tr("   File Extensions"), extPanel));
  extRow->addWidget(FExts, 1);
  // A tick change and the closing of the format list both apply the current format.
  connect(FTypes, &TCheckComboBox::Changed, this, &TfrmFileSelection::FileTypesCloseUp);
  connect(FTypes, &TCheckComboBox::CloseUp, this, &TfrmFileSelection::FileTypesCloseUp);
  connect(FExts, &TCheckComboBox::Changed, this, &TfrmFileSelection::FileExtChange);

  auto* formatBar = new QToolBar(tools);
  formatBar->setObjectName("tbSelectFilesUp");
  formatBar->setIconSize(QSize(16, 16));
  QAction* newType =
      CommandAction(this, "newFileType", tr("New ..."), "document-new", tr("New file format|Add file format"));
  QAction* modifyType = CommandAction(this, "modifyFileType", tr("Modify ..."), "document-properties",
                                      tr("Modify file format|Modify file format"));
  QAction* removeType =
      CommandAction(this, "removeFileType", tr("Remove"), "list-remove", tr("Remove file format|Remove file format"));
  connect(newType, &QAction::triggered, this, &TfrmFileSelection::newFileTypeExecute);
  connect(modifyType, &QAction::triggered, this, &TfrmFileSelection::modifyFileTypeExecute);
  connect(removeType, &QAction::triggered, this, &TfrmFileSelection::removeFileTypeExecute);
  formatBar->addAction(newType);
  formatBar->addAction(modifyType);
  formatBar->addAction(removeType);
  formatBar->addSeparator();
  // The ZIP toggle starts down. FormShow sets it from the settings.
  FZip = CommandAction(this, "toolBtnZIPAction", tr("ZIP"), "package-x-generic", tr("Show/add files in .zip archives"));
  FZip->setCheckable(true);
  FZip->setChecked(true);
  connect(FZip, &QAction::triggered, this, &TfrmFileSelection::ZipClick);
  formatBar->addAction(FZip);
  // The toolbar made a button for the action, and that button gets its own object name.
  if (QWidget* zipButton = formatBar->widgetForAction(FZip)) zipButton->setObjectName("toolBtnZIP");

  auto* toolRow = new QHBoxLayout(tools);
  toolRow->setContentsMargins(0, 0, 0, 0);
  toolRow->setSpacing(2);
  toolRow->addWidget(viewBar);
  toolRow->addWidget(typePanel, 2);
  toolRow->addWidget(extPanel, 1);
  toolRow->addWidget(formatBar);

  FList = new TShellFileList(files);
  FList->setObjectName("FilesList");
  // The list asks FilesListAddFolder, entry by entry, whether to show it.
  FList->SetDecision([this](const QFileInfo& info) { return FilesListAddFolder(info); });
  connect(FList, &TShellFileList::ItemDoubleClicked, this, &TfrmFileSelection::FilesListDblClick);

  // The add buttons, in one row where the view is wide enough, else two.
  FAddBar = new QWidget(files);
  FAddBar->setObjectName("tbSelectFiles");
  FAddGrid = new QGridLayout(FAddBar);
  FAddGrid->setContentsMargins(2, 2, 2, 2);
  FAddGrid->setSpacing(2);
  QAction* addAll = CommandAction(this, "sfAddAllFiles", tr("Add &All Files"), "list-add");
  QAction* addTree =
      CommandAction(this, "sfAddAllFilesWithFolders", tr("Add All Files &Including Subfolders"), "folder-new");
  QAction* addSelected = CommandAction(this, "sfAddSelected", tr("Add &Selected Files"), "document-import");
  QAction* addClipboard = CommandAction(this, "sfAddFromClipboard", tr("Add Text From &Clipboard"), "edit-paste");
  connect(addAll, &QAction::triggered, this, &TfrmFileSelection::sfAddAllFilesExecute);
  connect(addTree, &QAction::triggered, this, &TfrmFileSelection::sfAddAllFilesWithFoldersExecute);
  connect(addSelected, &QAction::triggered, this, &TfrmFileSelection::sfAddSelectedExecute);
  connect(addClipboard, &QAction::triggered, this, &TfrmFileSelection::sfAddFromClipboardExecute);
  for (QAction* a : {addAll, addTree, addSelected, addClipboard}) {
    auto* b = new QToolButton(FAddBar);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    FAddButtons.push_back(b);
  }
  // One row at first. ApplySizes picks the real layout once the bar has a width.
  LayOutAddButtons(true);

  auto* filesLayout = new QVBoxLayout(files);
  filesLayout->setContentsMargins(0, 0, 0, 0);
  filesLayout->setSpacing(0);
  filesLayout->addWidget(Caption(files, "lblSelectFiles", "  Select Files"));
  filesLayout->addWidget(tools);
  filesLayout->addWidget(FList, 1);
  filesLayout->addWidget(FAddBar);

  auto* queuePanel = new QWidget(right);
  queuePanel->setObjectName("pnlCountQueue");
  FQueue = new TCountQueueModel(this);
  FGrid = new QTableView(queuePanel);
  FGrid->setObjectName("CountQueue");
  FGrid->setModel(FQueue);
  FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setShowGrid(false);
  FGrid->setWordWrap(false);
  FGrid->setTextElideMode(Qt::ElideMiddle);  // a long path keeps its file name in sight
  FGrid->setAcceptDrops(true);
  FGrid->setDragDropMode(QAbstractItemView::DropOnly);
  FGrid->verticalHeader()->hide();
  // Rows are the font's height plus 6 pixels.
  FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() + 6);
  FGrid->horizontalHeader()->setHighlightSections(false);
  FGrid->horizontalHeader()->setSectionsClickable(true);
  // The file name takes the width the size and the date leave.
  FGrid->horizontalHeader()->setStretchLastSection(false);
  FGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  // A reset of the rows resets the header's sections: the name stretches again.
  connect(FQueue, &QAbstractItemModel::modelReset, this,
          [this] { FGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch); });
  const QFontMetrics metrics = FGrid->fontMetrics();
  // The size column fits "0000000.00 kB" plus 16 pixels.
  FGrid->setColumnWidth(1, metrics.horizontalAdvance("0000000.00 kB") + 16);
  // The date column fits a formatted sample date plus two more digits, plus 16 pixels.
  FGrid->setColumnWidth(2, metrics.horizontalAdvance(Q(FormatFileDate(45000.5)) + "00") + 16);
  // The grid is watched for the Delete key, and its viewport for drag and drop.
  FGrid->installEventFilter(this);
  FGrid->viewport()->setAcceptDrops(true);
  FGrid->viewport()->installEventFilter(this);
  connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // A click with Shift, Ctrl or Alt does not sort.
    if (QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return;
    FQueue->HeaderClick(column);
    FGrid->horizontalHeader()->setSortIndicatorShown(true);
    // The header shows the column and order the model now sorts by.
    FGrid->horizontalHeader()->setSortIndicator(FQueue->SortColumn(), FQueue->SortOrder());
  });
  // A double-click on a column border fits the column; the name column
  // stretches.
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // The blanket Interactive mode also covered column 0, so the name column is set to stretch
  // again.
  FGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  // A double-click on a row removes the selected rows.
  connect(FGrid, &QTableView::doubleClicked, this, &TfrmFileSelection::cqRemoveSelectedExecute);

  QAction* removeAll = CommandAction(this, "cqRemoveAll", tr("Remove All Files"), "edit-clear",
                                     tr("Remove files from list|Remove all files from count queue"));
  QAction* removeSelected = CommandAction(this, "cqRemoveSelected", tr("Remove Selected Files"), "edit-delete");
  connect(removeAll, &QAction::triggered, this, &TfrmFileSelection::cqRemoveAllExecute);
  connect(removeSelected, &QAction::triggered, this, &TfrmFileSelection::cqRemoveSelectedExecute);
  auto* removeBar = new QToolBar(queuePanel);
  removeBar->setObjectName("ToolBar1");
  removeBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  removeBar->setIconSize(QSize(16, 16));
  removeBar->addAction(removeAll);
  removeBar->addAction(removeSelected);
  auto* countBar = new QToolBar(queuePanel);
  countBar->setObjectName("ToolBar2");
  countBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FCount = new QToolButton(countBar);
  FCount->setObjectName("btnCountFiles");
  FCount->setText(tr("Count"));
  FCount->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  countBar->addWidget(FCount);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(removeBar);
  bottom->addStretch(1);
  bottom->addWidget(countBar);
  auto* queueLayout = new QVBoxLayout(queuePanel);
  queueLayout->setContentsMargins(0, 0, 0, 0);
  queueLayout->setSpacing(0);
  queueLayout->addWidget(Caption(queuePanel, "lblCountQueue", "  Count Queue"));
  queueLayout->addWidget(FGrid, 1);
  queueLayout->addLayout(bottom);

  // List and queue share the height evenly; their boundary does not move.
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(2);
  rightLayout->addWidget(files, 1);
  rightLayout->addWidget(queuePanel, 1);

  FSplitter = new QSplitter(Qt::Horizontal, this);
  FSplitter->setObjectName("spliterFoldersNonFolders");
  // Neither panel can be dragged down to nothing.
  FSplitter->setChildrenCollapsible(false);
  FSplitter->addWidget(FLeft);
  FSplitter->addWidget(right);
  FSplitter->setStretchFactor(1, 1);
  FLeft->setMinimumWidth(200);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FSplitter);
  // The folder panel starts at 200 pixels and the rest goes to the right side.
  FSplitter->setSizes({200, 646});

  connect(FTree, &TShellFolderTree::FolderChanged, this, &TfrmFileSelection::FoldersTreeChange);
  // The tree starts on its top node, which is not remembered.
  FTree->Select(FTree->TopNode());
  FTree->expand(FTree->TopNode());
  // The handle lets the main window send messages to this view. It is dropped again in the
  // destructor.
  FHandle = RegisterReceiver(this);
  FReady = true;
}

TfrmFileSelection::~TfrmFileSelection() {
  // The global SelectionWindow is cleared only if it still names this view.
  if (Global && Global->SelectionWindow == FHandle) Global->SelectionWindow = 0;
  UnregisterReceiver(FHandle);
}

void TfrmFileSelection::SetCountAction(QAction* count) {
  // setDefaultAction takes over the action's text, so the caption is set back to "Count".
  FCount->setDefaultAction(count);
  FCount->setText(tr("Count"));
}

// --- showing -------------------------------------------------------------------

void TfrmFileSelection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TfrmFileSelection::FormShow() {
  ApplyWhatsThis(this);  // what each command and control is for
  if (!Global) return;
  // While the formats, folder and Show Folders tick are reloaded from the settings, FReady is
  // false, so handlers do not write them back.
  FReady = false;
  Global->SelectionWindow = FHandle;
  FTypes->ClearItems();
  for (const auto& type : Global->FileTypes) FTypes->AddItem(Q(type->Title), type->Enabled);
  const auto& options = Global->Settings.FileSelection;
  // The tree is moved only when the saved folder differs from the current one.
  if (FolderPath(FTree->currentIndex()) != Q(options.currentFolder.Value))
    OpenFolderPath(Q(options.currentFolder.Value));
  // From here on, a change in the tree is saved as the current folder.
  FTreeTracking = true;
  FShowFolders->setChecked(options.ShowFolders.Value);
  FReady = true;
  // The saved format index is applied only when there are formats to choose from.
  if (FTypes->Count() > 0) FTypes->SetCurrent(Global->Settings.Application.fsFltrTypeIdx.Value);
  FZip->setChecked(Global->Settings.FileSelection.zipEnabled.Value);
  FList->Refresh();
}

void TfrmFileSelection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Applied now, and again once the event loop has given the child panels their new widths.
  ApplySizes();
  // Once the panels have their new widths, the buttons are laid out again.
  QTimer::singleShot(0, this, [this] { ApplySizes(); });
}

void TfrmFileSelection::ApplySizes() {
  // The folder panel keeps between 200 pixels and half the view's width.
  FLeft->setMinimumWidth(200);
  // For a view 300 pixels wide the maximum is 200, and for 846 it is 423.
  FLeft->setMaximumWidth(std::max(200, width() / 2));
  int needed = 0;
  for (QToolButton* b : FAddButtons) needed += b->sizeHint().width() + 2;
  // Each button needs its hint width plus 2 pixels of spacing, and the bar 8 pixels more. Four
  // buttons with 120-pixel hints need 488, so they go in one row when the bar is at least 496
  // wide.
  LayOutAddButtons(FAddBar->width() >= needed + 8);
}

void TfrmFileSelection::LayOutAddButtons(bool oneRow) {
  // Nothing to do when the layout already matches and holds every button. On the first call the
  // grid is empty, so the buttons are placed.
  if (FAddOneRow == oneRow && FAddGrid->count() == static_cast<int>(FAddButtons.size())) return;
  FAddOneRow = oneRow;
  for (QToolButton* b : FAddButtons) FAddGrid->removeWidget(b);
  for (size_t i = 0; i < FAddButtons.size(); ++i) {
    const int n = static_cast<int>(i);
    // One row puts button n in row 0, column n. Two rows put buttons 0 and 1 in row 0 and buttons
    // 2 and 3 in row 1.
    FAddGrid->addWidget(FAddButtons[i], oneRow ? 0 : n / 2, oneRow ? n : n % 2, Qt::AlignLeft);
  }
  for (int c = 0; c < 5; ++c) FAddGrid->setColumnStretch(c, 0);
  // The column after the last button takes the spare width, which keeps the buttons at the left:
  // column 4 for one row, column 2 for two.
  FAddGrid->setColumnStretch(oneRow ? 4 : 2, 1);
}

// --- the file list ----------------------------------------------------------------

bool TfrmFileSelection::IsShellFolder(const QFileInfo& info) const {
  // Archives are opened like folders, as a desktop shell does, while the
  // ZIP toggle is down.
  const bool zip = Global && Global->Settings.FileSelection.zipEnabled.Value;
  return info.isDir() || (zip && info.isFile() && SameExtension(S(info.fileName()), ".zip"));
}

bool TfrmFileSelection::FilesListAddFolder(const QFileInfo& info) const {
  if (!Global) return true;
  const auto& options = Global->Settings.FileSelection;
  // A plain file is shown when it passes the format filters.
  if (!IsShellFolder(info)) return MatchesFilter(S(info.filePath()));
  // A file counted as a folder is a .zip. It only gets here while ZIP is on, and it is shown.
  if (!info.isDir()) return options.zipEnabled.Value;
  return options.ShowFolders.Value;
}

void TfrmFileSelection::ChangeViewStyle() {
  // The styles cycle 0, 1, 2, 3, 0.
  FViewStyle = (FViewStyle + 1) % 4;
  FList->SetStyle(static_cast<TShellFileList::TStyle>(FViewStyle));
  FStyles[static_cast<size_t>(FViewStyle)]->setChecked(true);
}

void TfrmFileSelection::SetViewStyleFromMenu(int style) {
  // The style is set one step back so the step in ChangeViewStyle lands on it: menu style 0 gives
  // 3, then (3 + 1) % 4 = 0.
  FViewStyle = (style + 3) % 4;
  ChangeViewStyle();
}

void TfrmFileSelection::ShowFoldersClick(bool checked) {
  if (!FReady || !Global) {
    // The setting is left unchanged.
    FShowFolders->setChecked(!checked);  // checked by code only
    return;
  }
  Global->Settings.FileSelection.ShowFolders.Value = checked;
  FList->Refresh();
}

void TfrmFileSelection::ZipClick(bool down) {
  if (!Global) return;
  Global->Settings.FileSelection.zipEnabled.Value = down;
  FList->Refresh();
}

void TfrmFileSelection::FillFileExt(int type) {
  FExts->ClearItems();
  // Needs the global object and an index inside FileTypes. FileTypesCloseUp checks both before
  // calling.
  const TFileType& format = Global->FileTypes[type];
  for (const auto& mask : format.Extensions) FExts->AddItem(Q(mask->Value), mask->Enabled);
  // The first extension becomes the current one when there are any.
  if (FExts->Count() > 0) FExts->SetCurrent(0);
}

void TfrmFileSelection::FileTypesCloseUp() {
  if (!FReady || !Global) return;
  const int i = FTypes->Current();
  // An out-of-range index only empties the extension list, but it is still saved below.
  if (i < 0 || i >= Global->FileTypes.Count()) {
    FExts->ClearItems();
  } else {
    // The tick in the list is written to the format itself.
    Global->FileTypes[i].Enabled = FTypes->Checked(i);
    // FReady is off while the extension list is refilled, so FileExtChange does not run for the
    // items being added.
    FReady = false;
    FillFileExt(i);
    FReady = true;
    FList->Refresh();
  }
  Global->Settings.Application.fsFltrTypeIdx.Value = i;
}

void TfrmFileSelection::FileExtChange() {
  if (!FReady || !Global) return;
  // Only the current extension's tick is written back, onto the extension at the same index in the
  // current format.
  const int type = FTypes->Current(), mask = FExts->Current();
  if (type < 0 || mask < 0 || type >= Global->FileTypes.Count()) return;
  TFileType& format = Global->FileTypes[type];
  if (mask >= format.Extensions.Count()) return;
  format.Extensions[mask].Enabled = FExts->Checked(mask);
  FList->Refresh();
}

// --- the remembered folder ----------------------------------------------------------

QString TfrmFileSelection::FolderPath(const QModelIndex& node) const {
  // A node whose parent is invalid gives an empty path. Each level below adds ">" and its display
  // name, so a node two levels under such a node gives ">X>Y".
  if (!node.isValid() || !node.parent().isValid()) return {};
  return FolderPath(node.parent()) + ">" + FTree->DisplayName(node);
}

void TfrmFileSelection::OpenFolderPath(const QString& path) {
  std::vector<std::string> parts;
  // Part 0 is the text before the first ">", which is empty for a path built by FolderPath, so the
  // walk starts at part 1 from the top node.
  SplitText(parts, ">", S(path));
  // Painting is held back while the walk expands nodes.
  FTree->setUpdatesEnabled(false);
  QModelIndex node = FTree->TopNode();
  for (size_t k = 1; k < parts.size(); ++k) {
    const QModelIndex child = FTree->ChildNamed(node, Q(parts[k]));
    if (!child.isValid()) continue;  // a missing part: look for the next among the same children
    node = child;
    FTree->expand(node);
  }
  FTree->setUpdatesEnabled(true);
  FTree->Select(node);
  // Later changes in the tree are saved again.
  FTreeTracking = true;
}

void TfrmFileSelection::FoldersTreeChange() {
  FList->SetFolder(FTree->SelectedFolder());
  // Only while tracking: the constructor's selection of the top node does not overwrite the saved
  // folder.
  if (FTreeTracking && Global)
    Global->Settings.FileSelection.currentFolder.Value = S(FolderPath(FTree->currentIndex()));
}

// --- the queue ----------------------------------------------------------------

bool TfrmFileSelection::MatchesFilter(const std::string& fileName) const {
  // Without the global object, no file matches.
  return Global && qrmt::MatchesFilter(Global->FileTypes, fileName, Global->Settings.FileSelection.zipEnabled.Value);
}

bool TfrmFileSelection::IsQueued(const std::string& fileName) const {
  // An abort request ends the check with "not to be added".
  return FAbort || FQueue->Contains(fileName);
}

bool TfrmFileSelection::Pump() {
  const int slice = Global ? Global->EventSliceMs : 0;
  // Rows are flushed to the grid and events processed at most once per EventSliceMs, and on every
  // call when the slice is 0 or the timer was invalidated. With a slice of 100 ms this happens at
  // most about ten times a second.
  if (!FSlice.isValid() || slice <= 0 || FSlice.elapsed() >= slice) {
    FQueue->Flush();
    ProcessMessages();
    FSlice.restart();
  }
  // FAbort may have been set by an abort message during ProcessMessages.
  return FAbort;
}

void TfrmFileSelection::QueueSizeChanged() {
  if (Global) SendMessage(Global->MainWindow, UM_QUEUE_SIZE, static_cast<uintptr_t>(FQueue->Count()));
}

// One add by the user, from its start to its end on every path: an abort
// of an earlier add is forgotten, rows reach the grid in slices and at the
// end, and the main window is told of the start and the end. An add inside
// another (a folder of a drop) is part of the outer one.
class TfrmFileSelection::TAddScope {
 public:
  explicit TAddScope(TfrmFileSelection& view) : FView(view) {
    // An inner scope only counts itself, so the abort flag and the messages belong to the
    // outermost one.
    if (FView.FAdding++ > 0) return;
    FView.FAbort = false;
    // The first Pump of a new add flushes and processes events at once.
    FView.FSlice.invalidate();
    if (Global) SendMessage(Global->MainWindow, UM_ADDING_FILES, 1);
  }
  ~TAddScope() {
    // Only the last scope to end flushes the rows and tells the main window that adding is over.
    if (--FView.FAdding > 0) return;
    FView.FQueue->Flush();
    if (Global) SendMessage(Global->MainWindow, UM_ADDING_FILES, 0);
  }
  TAddScope(const TAddScope&) = delete;
  TAddScope& operator=(const TAddScope&) = delete;

 private:
  TfrmFileSelection& FView;
};

void TfrmFileSelection::AddFile(const std::string& fileName) {
  // A file already queued, or one the filters reject, is skipped. After an abort, IsQueued skips
  // every file.
  if (IsQueued(fileName) || !MatchesFilter(fileName)) return;
  auto item = std::make_unique<TCountQueueItem>();
  try {
    // A failure to fill the item is logged, and the item is queued all the same.
    FillQueueItem(*item, fileName);
  } catch (const std::exception& e) {
    WriteLog(std::string(msg::AddFileLogPrefix) + e.what());
  }
  FQueue->Append(std::move(item));
  // Inside a scope, rows wait for Pump or for the scope's end.
  if (FAdding == 0) FQueue->Flush();  // a single file is shown at once
  QueueSizeChanged();
}

void TfrmFileSelection::AddPath(const std::string& path, bool foldersToo) {
  // A name the user gave is followed when it is a link; a FIFO, a device
  // or a dangling link is no file to count.
  switch (NamedPathKind(path)) {
    case TPathKind::File: AddFile(path); break;
    case TPathKind::Folder:
      if (foldersToo) AddFolder(path);
      break;
    case TPathKind::Other:
    case TPathKind::Missing:
      WriteLog(std::string(msg::AddFileLogPrefix) + "\"" + path + "\" is not a regular file");
      break;
  }
}

void TfrmFileSelection::AddFolder(const std::string& folder) {
  TFolderWalker walker;
  // Every file found goes through AddFile, and so through the queue and filter checks.
  walker.OnFile = [this](const std::string& name) { AddFile(name); };
  walker.OnFolderError = [](const std::string& f, const std::string& reason) {
    WriteLog("(f) AddFolder: \"" + f + "\" cannot be read: " + reason);
  };
  // The walk stops when Pump reports an abort, and it keeps the window responsive between files.
  walker.Stop = [this] { return Pump(); };
  walker.Walk(folder);
}

void TfrmFileSelection::AddListItems(const QList<TShellItem>& items, bool filesOnly) {
  TAddScope scope(*this);
  for (const TShellItem& item : items) {
    // Checked before each item, so an abort stops the loop.
    if (Pump()) break;
    if (!filesOnly) {
      AddPath(S(item.Path));
    } else if (!IsShellFolder(QFileInfo(item.Path))) {
      AddPath(S(item.Path), false);
    }
  }
}

bool TfrmFileSelection::WaitForFolder() {
  // The list reads a folder in the background: until it has read all of
  // it, "all files" would be only those read so far.
  if (FList->Loaded() || FList->Folder().isEmpty()) return true;
  QEventLoop loop;
  // The nested loop ends when the list reports the folder read.
  connect(FList, &TShellFileList::FolderLoaded, &loop, &QEventLoop::quit);
  QTimer abort;  // ESC, or the window closing, ends the wait
  connect(&abort, &QTimer::timeout, &loop, [this, &loop] {
    // The timer checks the abort flag every 50 ms.
    if (FAbort) loop.quit();
  });
  abort.start(50);
  // The folder may have finished loading before the signal was connected, and this check keeps the
  // loop from waiting for a signal already sent.
  if (!FList->Loaded()) loop.exec();
  // False after an abort, or if the loop ended before the folder was read.
  return FList->Loaded() && !FAbort;
}

void TfrmFileSelection::sfAddAllFilesExecute() {
  // The scope starts first, so FAbort is reset before the wait, and an abort during the wait ends
  // the whole add.
  TAddScope scope(*this);
  if (WaitForFolder()) AddListItems(FList->Items(), true);
}

void TfrmFileSelection::sfAddAllFilesWithFoldersExecute() {
  TAddScope scope(*this);
  if (WaitForFolder()) AddListItems(FList->Items(), false);
}

void TfrmFileSelection::sfAddSelectedExecute() {
  const QList<TShellItem> selected = FList->SelectedItems();
  // No scope here: AddListItems opens its own.
  if (!selected.isEmpty()) AddListItems(selected, false);
}

void TfrmFileSelection::FilesListDblClick() {
  const QList<TShellItem> selected = FList->SelectedItems();
  if (selected.isEmpty()) return;
  const TShellItem& first = selected.front();
  const bool isFolder = IsShellFolder(QFileInfo(first.Path));
  // The first selected item decides. A real folder is opened in the tree, while a .zip (a folder
  // only while ZIP is on) is unpacked below.
  if (isFolder && !SameExtension(S(first.Path), ".zip")) {
    // The tree child is found by the list item's display name under the current tree node. If none
    // matches, nothing happens.
    const QModelIndex child = FTree->ChildNamed(FTree->currentIndex(), first.DisplayName);
    if (child.isValid()) {
      FTree->expand(FTree->currentIndex());
      FTree->Select(child);
    }
    return;
  }
  if (isFolder) {
    AddZipArchive(S(first.Path));
    return;
  }
  TAddScope scope(*this);
  // A plain file double-clicked adds every selected item.
  for (const TShellItem& item : selected) AddPath(S(item.Path));
}

void TfrmFileSelection::AddDropped(const QStringList& paths) {
  std::vector<std::string> names;
  for (const QString& p : paths) names.push_back(S(p));
  AddDropped(names);
}

void TfrmFileSelection::AddDropped(const std::vector<std::string>& paths) {
  TAddScope scope(*this);
  for (const std::string& p : paths) {
    // An abort stops the adds that are left.
    if (FAbort) break;
    AddPath(p);
  }
}

void TfrmFileSelection::DropOnQueue(const QMimeData* data, QObject* source) {
  // A drag from this view's own file list adds the list's selection, not the dragged data.
  if (source &&
      (source == static_cast<QObject*>(FList->ListView()) || source == static_cast<QObject*>(FList->DetailView()))) {
    sfAddSelectedExecute();
    return;
  }
  if (!data) return;
  // The list's own bytes: a name that is not UTF-8 stays the file's name,
  // and "file://localhost/" is a local file too.
  const QByteArray list = data->data("text/uri-list");
  if (!list.isEmpty()) {
    // The raw uri-list bytes are turned into local paths by LocalPathsFromUriList.
    AddDropped(LocalPathsFromUriList(std::string_view(list.constData(), static_cast<size_t>(list.size()))));
    return;
  }
  // Without a uri list, Qt's URLs are used, and URLs that are not local files are skipped.
  if (!data->hasUrls()) return;
  QStringList paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  AddDropped(paths);
}

void TfrmFileSelection::ZipProgress(int percent) {
  if (Global) SendMessage(Global->MainWindow, UM_UNZIP_PROGRESS, static_cast<uintptr_t>(percent));
  // Events are processed so the progress can be shown while unpacking runs.
  ProcessMessages();
}

void TfrmFileSelection::AddZipArchive(const std::string& archive) {
  if (!Global) return;
  TAddScope scope(*this);
  std::string folder;
  try {
    // The archive is unpacked into a folder under the temp folder. A failure is shown to the user,
    // and nothing is added.
    folder = UnpackZipToTemp(archive, Global->TempFolder, [this](int percent) { ZipProgress(percent); });
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  // The unpacked folder is added like any other path.
  if (!folder.empty()) AddPath(folder);
}

void TfrmFileSelection::sfAddFromClipboardExecute() {
  if (!Global) return;
  TAddScope scope(*this);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) {
    Dialogs().MessageBox(S(tr("Clipboard has not text")), Global->Title, TMsgIcon::Error, TMsgButtons::OK);
    return;
  }
  // An unwritable temporary file is nothing the user can mend here.
  if (const std::string file = WriteClipboardTextFile(data->text().toStdU16String(), Global->TempFolder); !file.empty())
    AddFile(file);
}

void TfrmFileSelection::cqRemoveAllExecute() {
  // The main window is told the queue is empty.
  FQueue->Clear();
  if (Global) SendMessage(Global->MainWindow, UM_QUEUE_SIZE, 0);
}

void TfrmFileSelection::cqRemoveSelectedExecute() {
  // The rows are flushed first so the grid's row numbers match the model's items.
  FQueue->Flush();
  const QModelIndex focused = FGrid->currentIndex();
  const TCountQueueItem* noted = nullptr;
  if (focused.isValid() && FQueue->Count() > 0) {
    // The row after the focused one is noted, and after the last row that is row 0. With the focus
    // on row 2 of 5, row 3 is noted.
    const int next = focused.row() + 1 < FQueue->Count() ? focused.row() + 1 : 0;
    noted = &FQueue->Item(next);
  }
  std::vector<int> rows;
  for (const QModelIndex& i : FGrid->selectionModel()->selectedRows()) rows.push_back(i.row());
  bool notedGoes = false;
  // Items are compared by address to see whether the noted row is among those removed.
  for (int r : rows) notedGoes = notedGoes || &FQueue->Item(r) == noted;
  FQueue->RemoveRows(rows);
  FGrid->selectionModel()->clear();
  // If the noted row survives, it becomes the current row at its new place. With rows 1 and 2
  // removed, old row 3 is now row 1. If it was removed too, no row is selected.
  if (FQueue->Count() > 0 && noted && !notedGoes) {
    int at = 0;
    while (at < FQueue->Count() && &FQueue->Item(at) != noted) ++at;
    const QModelIndex row = FQueue->index(at, 0);
    FGrid->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FGrid->scrollTo(row);
  }
  FGrid->setFocus();
  QueueSizeChanged();
}

bool TfrmFileSelection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FGrid && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Delete removes the selected rows only when no modifier is held.
    if (key->key() == Qt::Key_Delete &&
        (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
      cqRemoveSelectedExecute();
      return true;
    }
  }
  if (watched == FGrid->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Every drag over the grid is accepted as a link, whatever it carries. DropOnQueue then
        // sorts out what can be added.
        drag->setDropAction(Qt::LinkAction);
        drag->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->setDropAction(Qt::LinkAction);
        drop->accept();
        // The drop is accepted before the add runs.
        DropOnQueue(drop->mimeData(), drop->source());
        return true;
      }
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- messages --------------------------------------------------------------------

intptr_t TfrmFileSelection::HandleMessage(unsigned code, uintptr_t, intptr_t) {
  switch (code) {
    case UM_COUNT_ENDED:
      // After a count the queue is emptied, but only if the settings ask for it.
      if (Global && Global->Settings.FileSelection.ClearCountQueue.Value) cqRemoveAllExecute();
      break;
    // Changed settings reload the filters, folder and toggles.
    case UM_SETTINGS_CHANGED: FormShow(); break;
    // The flag is read by Pump, IsQueued and WaitForFolder and ends the running add. The next
    // TAddScope resets it.
    case UM_ABORT: FAbort = true; break;
    default: break;
  }
  return 0;
}

void TfrmFileSelection::ShowError(const std::string& text) {
  Dialogs().MessageBox(text, Global ? Global->Title : msg::AppTitle, TMsgIcon::Error, TMsgButtons::OK);
}

// --- file formats ------------------------------------------------------------------

void TfrmFileSelection::newFileTypeExecute() {
  if (!Global) return;
  TfrmFileTypeEditor editor(this);
  if (RunModal(editor) != QDialog::Accepted) return;
  auto* type = Global->FileTypes.Add();
  *type = editor.Format();
  // The tick in the list drives Enabled, so the format starts off until its item is ticked.
  type->Enabled = false;  // until its item is ticked below
  const int item = FTypes->AddItem(Q(type->Title), false);
  FTypes->SetChecked(item, true);  // switches the new format on
  FTypes->SetCurrent(item);
}

void TfrmFileSelection::modifyFileTypeExecute() {
  if (!Global) return;
  const int i = FTypes->Current();
  if (i < 0 || i >= Global->FileTypes.Count()) return;
  TfrmFileTypeEditor editor(this);
  editor.SetFormat(Global->FileTypes[i]);
  if (RunModal(editor) != QDialog::Accepted) return;
  // The list may have changed while the dialog was open (another settings
  // file loaded): the format is looked up again.
  if (i >= Global->FileTypes.Count()) return;
  TFileType& type = Global->FileTypes[i];
  const bool enabled = type.Enabled;  // the tick stays as it was
  type = editor.Format();
  // The edited format keeps its old tick.
  type.Enabled = enabled;
  FTypes->SetItemText(i, Q(type.Title));
  FTypes->SetCurrent(i);
}

void TfrmFileSelection::removeFileTypeExecute() {
  if (!Global) return;
  // Only a No answer keeps the format.
  if (Dialogs().MessageBox(Tr(msg::AreYouSure), Global->Title, TMsgIcon::Question, TMsgButtons::YesNo) == mrNo) return;
  const int i = FTypes->Current();
  if (i < 0 || i >= Global->FileTypes.Count()) return;
  Global->FileTypes.Remove(Global->FileTypes.Items(i));
  FTypes->RemoveItem(i);
  if (FTypes->Count() == 0) {
    FExts->ClearItems();
    FList->Refresh();
    return;
  }
  // The format now at the same place becomes current, or the one before it when the last was
  // removed.
  FTypes->SetCurrent(i < FTypes->Count() ? i : i - 1);
}

}  // namespace qrmt
