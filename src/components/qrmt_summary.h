// The report's summary: its shown rows summed by the format that counted
// each file, and by folder as a tree from the folders' common ancestor
// down. Both tables have the report's columns after a title and the files,
// sort on a click on a column title, and are tables of the export writers
// (their totals are the footer), so that copying them writes what copying
// the report writes. Knows nothing of the application state.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "components/qrmt_export.h"
#include "core/qrmt_report.h"

namespace qrmt {

class TReportTableModel;

// Files and their sums under one title.
struct TSummaryLine {
  QString Title;
  int64_t Files = 0;
  std::array<int64_t, ciCountCount> Counts{};  // by TCountIndex

  void Add(const TSummaryLine& other);
  int64_t Count(int count) const { return Counts[static_cast<size_t>(count)]; }
};

// The columns of both tables: the title, Files, then every report column
// after File Name in report order.
enum TSummaryColumn : int {
  scTitle,
  scFiles,
  scFirstReportColumn,
  scColumnCount = 1 + static_cast<int>(rcColumnCount)
};
// The summary column that shows report column `column`.
constexpr int SummaryColumnOf(int column) {
  return static_cast<int>(scFirstReportColumn) + column - 1;
}

// What the two tables share: the columns' titles, texts, values and order.
class TSummaryColumns : public TExportTable {
 public:
  explicit TSummaryColumns(QString firstTitle) : FFirstTitle(std::move(firstTitle)) {}

  QString Title(int column) const override;
  QString TitleTwoLines(int column) const override { return Title(column); }
  QString CellText(int row, int column) const override { return Text(Line(row), column); }
  QString FooterText(int column) const override;
  bool IsRed(int, int) const override { return false; }
  bool TextColumn(int column) const override { return column == scTitle; }
  bool CountColumn(int column) const override;
  bool PercentColumn(int column) const override;
  int64_t Count(int row, int column) const override { return CountValue(Line(row), column); }
  double Percent(int row, int column) const override { return PercentValue(Line(row), column); }
  int64_t Sum(int column) const override { return CountValue(Totals(), column); }
  double FooterPercent(int column) const override { return PercentValue(Totals(), column); }

  // A cell's text: the title, a number, or a share as "12.50 %".
  static QString Text(const TSummaryLine& line, int column);
  static int64_t CountValue(const TSummaryLine& line, int column);
  static double PercentValue(const TSummaryLine& line, int column);
  // <0, 0, >0: the two lines' order under `column` (ascending); for a
  // number column, 0 where the numbers tie.
  static int Compare(const TSummaryLine& a, const TSummaryLine& b, int column);
  // Whether `a` stands before `b` sorted by `column` in `order`; ties of
  // numbers by title, A to Z.
  static bool Before(const TSummaryLine& a, const TSummaryLine& b, int column, Qt::SortOrder order);

  virtual const TSummaryLine& Line(int row) const = 0;
  virtual const TSummaryLine& Totals() const = 0;

 private:
  QString FFirstTitle;
};

// By format: one row per format the count used ("(none)" for files no
// format claims), then a row of the totals, which stays last.
class TSummaryFormatModel : public QAbstractTableModel, public TSummaryColumns {
  Q_OBJECT

 public:
  explicit TSummaryFormatModel(QObject* parent = nullptr);

  // Sums the report's shown rows anew; the order stays.
  void Build(const TReportTableModel& report);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  int ExportRowCount() const override { return static_cast<int>(FLines.size()); }
  const TSummaryLine& Line(int row) const override { return FLines[static_cast<size_t>(row)]; }
  const TSummaryLine& Totals() const override { return FTotals; }
  int SortColumn() const { return FSortColumn; }
  Qt::SortOrder SortOrder() const { return FOrder; }

 private:
  void SortLines();

  std::vector<TSummaryLine> FLines;
  TSummaryLine FTotals;
  int FSortColumn = SummaryColumnOf(rcSourceCode);  // most code first
  Qt::SortOrder FOrder = Qt::DescendingOrder;
};

// By folder: the folders that hold counted files and their ancestors up to
// the common one, each with the sums of everything below it; the common
// ancestor is the one top row and holds the totals.
class TSummaryFolderModel : public QAbstractItemModel, public TSummaryColumns {
  Q_OBJECT

 public:
  explicit TSummaryFolderModel(QObject* parent = nullptr);

  // Sums the report's shown rows anew; the order stays, and so do the
  // expanded and selected folders of the views (by path).
  void Build(const TReportTableModel& report);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // The rows of the copy: every folder, depth first in the shown order,
  // each titled with its whole path.
  int ExportRowCount() const override { return static_cast<int>(FFlat.size()); }
  const TSummaryLine& Line(int row) const override {
    return FNodes[static_cast<size_t>(FFlat[static_cast<size_t>(row)])].Line;
  }
  const TSummaryLine& Totals() const override;
  QString CellText(int row, int column) const override;

  // A folder's line, its whole path and its children (in the shown order).
  const TSummaryLine& NodeLine(const QModelIndex& index) const;
  QString NodePath(const QModelIndex& index) const;
  std::vector<const TSummaryLine*> Children(const QModelIndex& index) const;
  // The folder at `path`, or an invalid index.
  QModelIndex IndexOfPath(const QString& path) const;
  // For each folder of the report (TReportTableModel::Folders), whether it
  // is the one at `index` or below it.
  std::vector<bool> ReportFoldersBelow(const QModelIndex& index) const;
  int SortColumn() const { return FSortColumn; }
  Qt::SortOrder SortOrder() const { return FOrder; }

 private:
  struct TNode {
    TSummaryLine Line;  // Title: the name below its parent, the whole path for the top
    QString Path;       // with a trailing delimiter, empty when the rows share no folder
    int Parent = -1;
    int Row = 0;  // among the parent's children
    std::vector<int> Children;
    std::vector<uint32_t> ReportFolders;  // the report's folders that are this one
  };
  void SortNodes();
  void Flatten();

  std::vector<TNode> FNodes;  // [0] the common ancestor, when there are rows
  std::vector<int> FFlat;
  TSummaryLine FNone;
  int FSortColumn = SummaryColumnOf(rcTotal);  // most lines first
  Qt::SortOrder FOrder = Qt::DescendingOrder;
};

}  // namespace qrmt
