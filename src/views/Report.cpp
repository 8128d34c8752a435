/*
 * Shows the counted files as a table grid over TReportTableModel, with a one-row totals table over
 * TReportFooterModel beneath it and a toolbar of commands below both. The footer is kept lined up
 * with the grid through signals and an event filter on the grid's viewport: column widths, hidden
 * columns, horizontal scrolling and the width of the row numbers. Counting talks to the view
 * through HandleMessage and the TReportSwitches overrides. Column widths are read from the
 * settings on every show and written back on hide and destruction. Column visibility is read once,
 * in the constructor, and written on every toggle.
 */
#include "Report.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ExportReport.h"
#include "Modal.h"
#include "Summary.h"
#include "app/qrmt_messages.h"
#include "components/qrmt_export.h"
#include "components/qrmt_icons.h"

namespace qrmt {

TfrmReport::TfrmReport(QWidget* parent) : QWidget(parent) {
  setObjectName("frmReport");
  FModel = new TReportTableModel(this);
  FModel->setObjectName("StatTable");
  FFooterModel = new TReportFooterModel(FModel);

  FGrid = new QTableView(this);
  FGrid->setObjectName("ReportGrid");
  FGrid->setModel(FModel);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  FGrid->setWordWrap(false);
  FGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QHeaderView* header = FGrid->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSectionsMovable(true);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignCenter);
  header->setMinimumHeight(2 * header->fontMetrics().height() + 8);  // titles of two lines
  FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() + 6);
  FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);  // uniform rows: fast with many
  // The design widths were made for an 8-point font of about 5 pixels a
  // character (Tahoma); larger fonts get proportionally wider columns.
  const double scale = std::max(1.0, FGrid->fontMetrics().averageCharWidth() / 4.5);
  // Worked example: an average character of 9 pixels gives a scale of 2.0, so a design width of
  // 100 becomes 200; a width of 4 gives 0.89, clamped to 1.0, so the design width stays. The +0.5
  // rounds to the nearest pixel.
  for (int c = 0; c < rcColumnCount; ++c)
    FGrid->setColumnWidth(c, static_cast<int>(ReportColumns[static_cast<size_t>(c)].DesignWidth * scale + 0.5));
  // The connection's context is FChildSignals, so it is cut before the header is destroyed;
  // ClickTitle receives the logical column index.
  connect(header, &QHeaderView::sectionClicked, &FChildSignals, [this](int column) { FModel->ClickTitle(column); });
  // A click on a title sorts; it does not select the column too.
  QObject::disconnect(header, &QHeaderView::sectionPressed, FGrid, nullptr);
  // Without this, dragging across titles with the button held would extend a column selection.
  QObject::disconnect(header, &QHeaderView::sectionEntered, FGrid, nullptr);
  // Long paths give up their middle: the file's name stays (the whole path
  // is the tooltip).
  FGrid->setTextElideMode(Qt::ElideMiddle);
  // The column order never changes: a dragged column springs back.
  connect(header, &QHeaderView::sectionMoved, &FChildSignals, [this, header](int, int from, int to) {
    // moveSection below emits sectionMoved itself; the flag makes that nested call return here
    // instead of moving the section again without end. Example: a drag from 2 to 5 calls
    // moveSection(5, 2), whose signal is ignored.
    if (FMovingBack) return;
    FMovingBack = true;
    header->moveSection(to, from);
    FMovingBack = false;
  });

  FFooter = new QTableView(this);
  FFooter->setObjectName("ReportFooter");
  FFooter->setAccessibleName(tr("Totals"));
  FFooter->setModel(FFooterModel);
  FFooter->horizontalHeader()->hide();
  FFooter->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FFooter->setSelectionMode(QAbstractItemView::NoSelection);
  FFooter->setFocusPolicy(Qt::NoFocus);
  FFooter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FFooter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FFooter->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The footer's row is as tall as a grid row, and its height is that row plus the frame above and
  // below, e.g. 22 + 2 * 1 = 24.
  const int footerRow = FGrid->verticalHeader()->defaultSectionSize();
  FFooter->verticalHeader()->setDefaultSectionSize(footerRow);
  FFooter->setFixedHeight(footerRow + 2 * FFooter->frameWidth());
  // The footer follows the grid's column widths, its scrolling and the
  // width of its row indicator.
  connect(header, &QHeaderView::sectionResized, &FChildSignals,
          [this](int column, int, int size) { FFooter->setColumnWidth(column, size); });
  // The footer's scroll bar is hidden but still scrolls its view; both views scroll per pixel, so
  // equal values mean equal offsets.
  connect(FGrid->horizontalScrollBar(), &QScrollBar::valueChanged, FFooter->horizontalScrollBar(),
          &QScrollBar::setValue);
  // The row numbers widen with every new digit: the footer's row indicator
  // follows the grid's viewport, which moves when they do.
  connect(FGrid->verticalHeader(), &QHeaderView::geometriesChanged, &FChildSignals, [this] { AlignFooter(); });
  // Move and resize events of the grid's viewport reach eventFilter, which calls AlignFooter.
  FGrid->viewport()->installEventFilter(this);
  // An initial width for the footer's row indicator; AlignFooter corrects it once the grid lays
  // itself out.
  FFooter->verticalHeader()->setFixedWidth(FGrid->verticalHeader()->sizeHint().width());
  // sectionResized only reports later changes, so the widths already set, scaled above, are copied
  // once here.
  for (int c = 0; c < rcColumnCount; ++c) FFooter->setColumnWidth(c, FGrid->columnWidth(c));

  FToolBar = new QToolBar(this);
  FToolBar->setObjectName("tbReport");
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QAction* selectAll =
      CommandAction(this, "SelectAll", tr("Select All"), "edit-select-all", tr("Select All|Select All Report"));
  QAction* copy = CommandAction(this, "CopyToClipboard", tr("Copy to Clipboard"), "edit-copy",
                                tr("Copy Report|Copy Report to Clipboard"));
  QAction* clear = CommandAction(this, "Clear", tr("Clear Report"), "edit-clear", tr("Clear Report|Clear Report"));
  QAction* exportReport =
      CommandAction(this, "ExportReport", tr("Export Report"), "document-save-as", tr("Export Report|Export Report"));
  QAction* print = CommandAction(this, "Print", tr("Print Report"), "document-print", tr("Print Report|Print Report"));
  // Kept as a member because its tool button receives the column menu further down.
  FShowColumns = CommandAction(this, "ShowColumns", tr("Show Columns"), "view-list-details", tr("Show/Hide Columns"));
  connect(selectAll, &QAction::triggered, this, &TfrmReport::SelectAllExecute);
  connect(copy, &QAction::triggered, this, &TfrmReport::CopyToClipboardExecute);
  connect(clear, &QAction::triggered, this, &TfrmReport::ClearExecute);
  connect(print, &QAction::triggered, this, &TfrmReport::PrintExecute);
  connect(exportReport, &QAction::triggered, this, &TfrmReport::ExportReportExecute);
  QAction* summary =
      CommandAction(this, "rptSummary", tr("Summary"), "office-chart-bar", tr("Summary by format and by folder"));
  connect(FShowColumns, &QAction::triggered, this, &TfrmReport::ShowColumnsExecute);
  connect(summary, &QAction::triggered, this, &TfrmReport::SummaryExecute);
  for (QAction* a : {selectAll, copy, clear, exportReport, print, FShowColumns, summary}) FToolBar->addAction(a);

  // The column menu: one checkable item per column, its check mark the
  // column's visibility, read from the settings here only.
  FColumnMenu = new QMenu(this);
  FColumnMenu->setObjectName("ppmColumns");
  for (int c = 0; c < rcColumnCount; ++c) {
    QAction* item = FColumnMenu->addAction(TReportTableModel::ColumnTitle(c));
    item->setObjectName(QString("ppmColumns%1").arg(c));
    item->setCheckable(true);
    // Items are indexed by logical column. Without Global every column starts visible.
    const bool visible = Global ? Global->Settings.Report.ReportColumns.Items[static_cast<size_t>(c)].Value : true;
    item->setChecked(visible);
    // Hides or shows the column in the grid and the footer together.
    SetColumnVisible(c, visible);
    connect(item, &QAction::triggered, this, [this, c](bool checked) { ColumnMenuClick(c, checked); });
    FColumnItems[static_cast<size_t>(c)] = item;
  }
  // The button of the commands a narrow window cannot show has no text.
  if (auto* more = FToolBar->findChild<QToolButton*>("qt_toolbar_ext_button"))
    more->setAccessibleName(tr("More commands"));
  // In this mode a click on the button's main part runs ShowColumnsExecute and its arrow opens the
  // per-column menu.
  if (auto* button = qobject_cast<QToolButton*>(FToolBar->widgetForAction(FShowColumns))) {
    button->setMenu(FColumnMenu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }

  // The platform's shortcuts for copy and select all, on the grid.
  auto* copyKey = new QShortcut(QKeySequence::Copy, FGrid, nullptr, nullptr, Qt::WidgetShortcut);
  connect(copyKey, &QShortcut::activated, this, &TfrmReport::CopyToClipboardExecute);
  auto* allKey = new QShortcut(QKeySequence::SelectAll, FGrid, nullptr, nullptr, Qt::WidgetShortcut);
  connect(allKey, &QShortcut::activated, this, &TfrmReport::SelectAllExecute);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The grid takes all spare height; the footer's height is fixed and the toolbar keeps its own.
  layout->addWidget(FGrid, 1);
  layout->addWidget(FFooter);
  layout->addWidget(FToolBar);

  // The handle is what Global->ReportWindow records; the destructor unregisters it.
  FHandle = RegisterReceiver(this);
  // Counting code reaches SetTotalsActive, SetRowRepaint and ReserveRows through this pointer
  // until the destructor clears it.
  if (Global) Global->ReportSwitches = this;
}

// Widths are stored first, while FGrid still exists. The globals are reset only if they still name
// this view, so another view's registration is left in place.
TfrmReport::~TfrmReport() {
  StoreColumnWidths();
  if (Global) {
    if (Global->ReportSwitches == this) Global->ReportSwitches = nullptr;
    if (Global->ReportWindow == FHandle) Global->ReportWindow = 0;
  }
  UnregisterReceiver(FHandle);
}

// Widths only ever grow here, and hidden columns are skipped. Pad example: an average character of
// 7 and a focus margin of 1 give 14 + 2 + 4 = 20 pixels beyond the text.
void TfrmReport::FitColumnsToFooter() {
  // A sum of many digits widens its column rather than being cut.
  QFont bold = FFooter->font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  const int pad = metrics.averageCharWidth() * 2 + 2 * FFooter->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 4;
  for (int c = 0; c < rcColumnCount; ++c) {
    const int want = metrics.horizontalAdvance(FModel->FooterText(c)) + pad;
    if (!FGrid->isColumnHidden(c) && FGrid->columnWidth(c) < want) FGrid->setColumnWidth(c, want);
  }
}

void TfrmReport::AlignFooter() {
  // The grid's viewport starts right after its frame and the row numbers, so this is the row
  // numbers' width, e.g. x 41 minus frame 1 gives 40.
  const int rowNumbers = FGrid->viewport()->x() - FGrid->frameWidth();
  // Returning when the widths already agree avoids a relayout, and a new viewport move event, on
  // every call.
  if (rowNumbers < 0 || FFooter->viewport()->x() - FFooter->frameWidth() == rowNumbers) return;
  FFooter->verticalHeader()->setFixedWidth(rowNumbers);
  // The footer lays its viewport out at once, not at its next resize.
  QMetaObject::invokeMethod(FFooter, "updateGeometries", Qt::DirectConnection);
}

bool TfrmReport::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed: the base class's result decides whether it goes on.
  if (watched == FGrid->viewport() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) AlignFooter();
  return QWidget::eventFilter(watched, event);
}

void TfrmReport::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TfrmReport::hideEvent(QHideEvent* event) {
  StoreColumnWidths();  // leaving the report mode
  QWidget::hideEvent(event);
}

void TfrmReport::FormShow() {
  ApplyWhatsThis(this);  // what each command and control is for
  // Each show makes this view the report window, which the destructor clears only if it is
  // unchanged.
  if (Global) Global->ReportWindow = FHandle;
  // Runs on every show and on UM_SETTINGS_CHANGED, so widths changed in the settings are applied
  // again.
  ApplyColumnWidths();
}

// A stored width of -1 keeps the design width; any other negative value is clamped to 0.
void TfrmReport::ApplyColumnWidths() {
  if (!Global) return;
  const auto& widths = Global->Settings.Report.ReportColumnsWidth.Items;
  for (size_t k = 0; k < widths.size(); ++k) {
    const int width = widths[k].Value;
    if (width == -1) continue;  // the design width stays
    // The entries are in the settings' order, their keys naming the columns.
    FGrid->setColumnWidth(ColumnAtSettingsPosition(static_cast<int>(k)), std::max(0, width));
  }
}

// Entry k belongs to the column ColumnAtSettingsPosition(k); the same mapping as in
// ApplyColumnWidths, so widths round-trip.
void TfrmReport::StoreColumnWidths() {
  if (!Global) return;
  auto& widths = Global->Settings.Report.ReportColumnsWidth.Items;
  for (size_t k = 0; k < widths.size(); ++k) {
    const int column = ColumnAtSettingsPosition(static_cast<int>(k));
    // A hidden column shows no width: it keeps the one it had.
    if (ColumnVisible(column)) widths[k].Value = FGrid->columnWidth(column);
  }
}

intptr_t TfrmReport::HandleMessage(unsigned code, uintptr_t, intptr_t lParam) {
  switch (code) {
    case UM_ADD_RESULT:
      // lParam indexes Global->CountResults; a negative or out-of-range index adds nothing. Every
      // message returns 0.
      if (Global && lParam >= 0 && static_cast<size_t>(lParam) < Global->CountResults.size())
        FModel->AppendRow(Global->CountResults[static_cast<size_t>(lParam)], Global->Settings.Report.ShowPath.Value);
      return 0;
    case UM_CLEAR_REPORT:
      FModel->SetTotalsActive(false);
      FModel->Clear();
      // Totals end up switched on after a clear, whatever they were before it.
      FModel->SetTotalsActive(true);
      return 0;
    // Re-applies the widths and re-registers the window; column visibility is not re-read.
    case UM_SETTINGS_CHANGED: FormShow(); return 0;
    case UM_REPORT_TOTALS:
      FModel->UpdateTotals();
      // The totals are recomputed first so that their new text decides how wide the columns must
      // be.
      FitColumnsToFooter();
      return 0;
    default: return 0;
  }
}

// These TReportSwitches overrides pass straight through to the model.
void TfrmReport::SetTotalsActive(bool active) {
  FModel->SetTotalsActive(active);
}

void TfrmReport::SetRowRepaint(bool repaint) {
  // The grid itself keeps painting: its titles and the rows so far stay
  // visible while a long count runs.
  FModel->SetRowRepaint(repaint);
}

void TfrmReport::ReserveRows(size_t rows) {
  FModel->ReserveRows(rows);
}

bool TfrmReport::ColumnVisible(int column) const {
  return !FGrid->isColumnHidden(column);
}

void TfrmReport::SetColumnVisible(int column, bool visible) {
  FGrid->setColumnHidden(column, !visible);
  FFooter->setColumnHidden(column, !visible);
  // Showing a column copies the grid's current width, so the footer matches it again.
  if (visible) FFooter->setColumnWidth(column, FGrid->columnWidth(column));
}

void TfrmReport::ColumnMenuClick(int column, bool checked) {
  SetColumnVisible(column, checked);
  // The choice is written to the settings at once, not on close.
  if (Global) Global->Settings.Report.ReportColumns.Items[static_cast<size_t>(column)].Value = checked;
}

// Alternates between showing every column and restoring what was visible before. Example: A shown,
// B hidden; the first call saves {A on, B off} and shows both, the second restores A only. The
// saved value is read before it is overwritten, so the order of these two lines matters.
void TfrmReport::ShowColumnsExecute() {
  for (int c = 0; c < rcColumnCount; ++c) {
    const bool visible = FAllColumnsShown ? FSavedVisibility[static_cast<size_t>(c)] : true;
    if (!FAllColumnsShown) FSavedVisibility[static_cast<size_t>(c)] = ColumnVisible(c);
    SetColumnVisible(c, visible);
    FColumnItems[static_cast<size_t>(c)]->setChecked(visible);
    if (Global) Global->Settings.Report.ReportColumns.Items[static_cast<size_t>(c)].Value = visible;
  }
  FAllColumnsShown = !FAllColumnsShown;
}

void TfrmReport::SummaryExecute() {
  // Created once, as a child of this view, and kept; FolderActivated is therefore connected only
  // once.
  if (!FSummary) {
    FSummary = new TfrmSummary(FModel, this);
    connect(FSummary, &TfrmSummary::FolderActivated, this, &TfrmReport::SelectFolderRows);
  }
  FSummary->show();
  FSummary->raise();
  FSummary->activateWindow();
}

void TfrmReport::SelectFolderRows(const std::vector<bool>& reportFolders) {
  const std::vector<int> rows = FModel->RowsOfFolders(reportFolders);
  // One range per run of neighbouring rows: a folder of a sorted report
  // may be a few runs, a whole tree one.
  QItemSelection selection;
  const int lastColumn = FModel->columnCount() - 1;
  // Example: rows {3, 4, 5, 9} give two ranges, rows 3 to 5 and row 9, each across every column.
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.select(FModel->index(rows[i], 0), FModel->index(rows[j], lastColumn));
    i = j + 1;
  }
  // ClearAndSelect replaces any earlier selection; an empty list just clears it.
  FGrid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (!rows.empty()) {
    // NoUpdate moves the current cell without changing the selection just made.
    FGrid->selectionModel()->setCurrentIndex(FModel->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
    FGrid->scrollTo(FModel->index(rows.front(), 0));
  }
  // The main window is told with UM_SHOW_REPORT before this window is raised and the grid focused.
  if (Global) SendMessage(Global->MainWindow, UM_SHOW_REPORT);
  window()->raise();
  window()->activateWindow();
  FGrid->setFocus();
}

void TfrmReport::SelectAllExecute() {
  FGrid->selectAll();
}

void TfrmReport::CopyToClipboardExecute() {
  // The selection's ranges, not its cells: Select All on a large report
  // would be a million indexes.
  std::vector<bool> rowSelected(static_cast<size_t>(FModel->rowCount()), false);
  std::array<bool, rcColumnCount> columnSelected{};
  for (const QItemSelectionRange& range : FGrid->selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) rowSelected[static_cast<size_t>(r)] = true;
    // A hidden column inside a range, as with Select All, is left out of the copy.
    for (int c = range.left(); c <= range.right(); ++c) columnSelected[static_cast<size_t>(c)] = ColumnVisible(c);
  }
  std::vector<int> rows, columns;
  for (size_t r = 0; r < rowSelected.size(); ++r)
    if (rowSelected[r]) rows.push_back(static_cast<int>(r));
  for (int c = 0; c < rcColumnCount; ++c)
    if (columnSelected[static_cast<size_t>(c)]) columns.push_back(c);
  QClipboard* clipboard = QApplication::clipboard();
  // Rows and columns are combined as a block: selecting A1 and C3 copies rows {1, 3} by columns
  // {A, C}, four cells. An empty selection puts empty data on the clipboard.
  if (rows.empty() || columns.empty()) {
    clipboard->setMimeData(new QMimeData);  // emptied, with empty content
    return;
  }
  clipboard->setMimeData(FModel->MimeForBlock(rows, columns));
}

void TfrmReport::ClearExecute() {
  FModel->Clear();
}

void TfrmReport::PrintExecute() {
  // The printer lives on the stack for the whole modal preview, which draws onto it.
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintPreviewDialog preview(&printer, this);
  preview.setObjectName("PrintPreview");
  preview.setWindowTitle(tr("Print Report"));
  // A page should be readable at once: most of the main window, not the
  // dialog's small default.
  if (const QWidget* main = window()) preview.resize(main->size() * 9 / 10);
  // PrintReport runs each time the preview redraws its pages, e.g. after a page setup change.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, &TfrmReport::PrintReport);
  RunModal(preview);
}

TExportGrid TfrmReport::ExportGrid(bool selectedRowsOnly) const {
  TExportGrid grid;
  grid.Table = FModel;
  const QHeaderView* header = FGrid->horizontalHeader();
  // Columns are taken in on-screen order, mapped back to logical indexes, hidden ones skipped.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int c = header->logicalIndex(visual);
    if (ColumnVisible(c)) grid.Columns.push_back(c);
  }
  // Without a selection, or when all rows are asked for, Rows and AllRows are left as TExportGrid
  // sets them.
  if (selectedRowsOnly && FGrid->selectionModel()->hasSelection()) {
    std::vector<char> chosen(static_cast<size_t>(FModel->rowCount()), 0);
    for (const QItemSelectionRange& range : FGrid->selectionModel()->selection())
      for (int r = range.top(); r <= range.bottom(); ++r) chosen[static_cast<size_t>(r)] = 1;
    grid.AllRows = false;
    for (size_t r = 0; r < chosen.size(); ++r)
      if (chosen[r]) grid.Rows.push_back(static_cast<int>(r));
  }
  return grid;
}

void TfrmReport::PrintReport(QPrinter* printer) const {
  // Printing always takes every row of the visible columns.
  PaintReport(*printer, ExportGrid(false));
}

void TfrmReport::ExportReportExecute() {
  if (!Global) return;
  const QString folder = QString::fromStdString(Global->ReportsFolder);
  // The reports folder is created if missing before the dialog offers it.
  QDir().mkpath(folder);
  TfrmExportReport dialog(this);
  dialog.SetReportsFolder(folder);
  // A reference into the settings: the format chosen in the dialog is stored even when it is
  // cancelled.
  int& index = Global->Settings.ExportReport.FormatIndex.Value;
  // Only Word takes the selected rows; every other format takes them all.
  TExportGrid all = ExportGrid(false);
  TExportGrid selected = ExportGrid(true);
  dialog.SetGrid(all);
  dialog.SetWordGrid(selected);
  // A stored format index the dialog does not accept falls back to 0.
  if (!dialog.CheckFormat(index)) {
    index = 0;
    dialog.CheckFormat(0);
  }
  // Each progress step is sent to the main window with wParam 1, then events are processed so it
  // can repaint; wParam 0 after the dialog ends the display.
  dialog.Progress = [](int percent) {
    SendMessage(Global->MainWindow, UM_EXPORT_PROGRESS, 1, percent);
    ProcessMessages();
  };
  RunModal(dialog);
  SendMessage(Global->MainWindow, UM_EXPORT_PROGRESS, 0, 0);
  index = dialog.CheckedFormat();
  // The selection is cleared only after an accepted export in format index 0.
  if (dialog.result() == QDialog::Accepted && dialog.ExportedFormat() == 0) FGrid->clearSelection();
}

}  // namespace qrmt
