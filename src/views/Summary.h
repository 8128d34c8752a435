// The summary window: the report's lines by format and by folder, each as
// a table (a tree for the folders) beside a stacked bar chart, following
// the report as rows arrive. Owned by the report view; it tells the view
// which folders' rows the user asked for and never touches the view.
#pragma once

#include <QTimer>
#include <QWidget>
#include <vector>

class QChart;
class QChartView;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeView;

namespace qrmt {

class TReportTableModel;
class TSummaryFolderModel;
class TSummaryFormatModel;
struct TSummaryLine;

class TfrmSummary : public QWidget {
  Q_OBJECT

 public:
  // Follows `report`, which must outlive it.
  TfrmSummary(TReportTableModel* report, QWidget* parent);
  ~TfrmSummary() override;

  // Sums the report anew now, and draws the charts.
  void Refresh();

  TSummaryFormatModel* FormatTable() const { return FFormats; }
  TSummaryFolderModel* FolderTree() const { return FFolders; }

  // The action handlers.
  void CopyExecute();
  void SaveChartExecute();

  // How often, at most, rows arriving in the report update the window
  // (less often when a refresh takes long).
  static constexpr int RefreshMs = 200;

 signals:
  // The user activated a folder (a double-click or Enter): for each folder
  // of the report, whether its rows are to be selected.
  void FolderActivated(const std::vector<bool>& reportFolders);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReportChanged();
  void RefreshShown();
  void RefreshPages(bool formats, bool folders);
  void DrawFormatChart();
  void DrawFolderChart();
  QChartView* CurrentChart() const;
  void StoreLayout();

  TReportTableModel* FReport;
  TSummaryFormatModel* FFormats;
  TSummaryFolderModel* FFolders;
  QTabWidget* FTabs;
  QTableView* FFormatGrid;
  QTreeView* FFolderTree;
  QChartView* FFormatChart;
  QChartView* FFolderChart;
  QTimer FRefreshTimer;
  QTimer FSettleTimer;
  bool FFormatsStale = true, FFoldersStale = true;  // the report changed since the page's sums
  size_t FFormatBars = 0, FFolderBars = 0;          // bars drawn at most, "Other" included
};

}  // namespace qrmt
