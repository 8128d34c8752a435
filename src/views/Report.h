// The report view: the grid of counted files with its footer, the column
// menu, and the commands Select All, Copy to Clipboard, Clear Report,
// Export Report, Print Report, Show Columns and Summary.
#pragma once

#include <QObject>
#include <QWidget>
#include <array>
#include <vector>

#include "app/qrmt_global.h"
#include "app/qrmt_platform.h"
#include "components/qrmt_export.h"
#include "components/qrmt_reportgrid.h"

class QAction;
class QMenu;
class QPainter;
class QPrinter;
class QTableView;
class QToolBar;

namespace qrmt {

class TfrmSummary;

class TfrmReport : public QWidget, public TMessageReceiver, public TReportSwitches {
  Q_OBJECT

 public:
  explicit TfrmReport(QWidget* parent = nullptr);
  ~TfrmReport() override;

  intptr_t HandleMessage(unsigned code, uintptr_t wParam, intptr_t lParam) override;
  void SetTotalsActive(bool active) override;
  void SetRowRepaint(bool repaint) override;
  void ReserveRows(size_t rows) override;

  THandle Handle() const { return FHandle; }

  TReportTableModel* StatTable() const { return FModel; }
  QTableView* ReportGrid() const { return FGrid; }
  QTableView* FooterGrid() const { return FFooter; }

  // The action handlers.
  void SelectAllExecute();
  void CopyToClipboardExecute();
  void ClearExecute();
  void PrintExecute();
  void ExportReportExecute();
  // The visible columns in grid order, and every row, or the selected ones.
  TExportGrid ExportGrid(bool selectedRowsOnly) const;
  void ShowColumnsExecute();
  // Opens the summary by format and folder (made on first use, then kept).
  void SummaryExecute();
  TfrmSummary* Summary() const { return FSummary; }
  // Selects the rows of the given report folders and shows the report.
  void SelectFolderRows(const std::vector<bool>& reportFolders);
  void ColumnMenuClick(int column, bool checked);
  void StoreColumnWidths();
  // Lays the visible columns of the whole report out on `printer`, fitted
  // to the page width, as the print preview shows and prints them.
  void PrintReport(QPrinter* printer) const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The footer's row indicator as wide as the grid's row numbers.
  void AlignFooter();
  void FitColumnsToFooter();
  void FormShow();
  void ApplyColumnWidths();
  void SetColumnVisible(int column, bool visible);
  bool ColumnVisible(int column) const;

  THandle FHandle = 0;
  TReportTableModel* FModel;
  TReportFooterModel* FFooterModel;
  QTableView* FGrid;
  QTableView* FFooter;
  QToolBar* FToolBar;
  QMenu* FColumnMenu;
  std::array<QAction*, rcColumnCount> FColumnItems{};
  QAction* FShowColumns = nullptr;
  TfrmSummary* FSummary = nullptr;
  bool FAllColumnsShown = false;
  std::array<bool, rcColumnCount> FSavedVisibility{};
  bool FMovingBack = false;
  // The context of the children's signals to this view. A member dies
  // before QWidget deletes the children, so no signal of a dying child (a
  // header resizing, a scroll bar moving) reaches a view half destroyed.
  QObject FChildSignals;
};

}  // namespace qrmt
