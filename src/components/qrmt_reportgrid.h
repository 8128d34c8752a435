// The report grid's table: one row per counted file, a footer with the
// column sums and the percentage footers, the sort cycle of the column
// titles, the red rows of files that could not be read, and the clipboard
// forms of a selected block. Knows nothing of the application state.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QString>
#include <QStringDecoder>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "components/qrmt_export.h"
#include "core/qrmt_counter.h"
#include "core/qrmt_report.h"

class QMimeData;

namespace qrmt {

// Clipboard format of the grid's own interchange form: UTF-8, the line
// "qrmt-grid 1", then one line per row (titles first, footer last) of
// cells separated by tabs, with tab, line feed and backslash escaped as
// \t, \n and \\.
inline constexpr const char* GridMimeType = "application/x-qrmt-grid";

class TReportTableModel : public QAbstractTableModel, public TExportTable {
  Q_OBJECT

 public:
  enum class TSortMark { None, Descending, Ascending };
  static constexpr int MaxFileNameLength = 1024;

  explicit TReportTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Appends the row of one result; the name is the folder and name, or the
  // name alone, cut to MaxFileNameLength characters. Clears the sort marks.
  void AppendRow(const TCountResult& result, bool showPath);
  // Room for `rows` more rows at once: a long run's table grows without the
  // copies and the unused half of doubling.
  void ReserveRows(size_t rows) { FRows.reserve(FRows.size() + FHeld.size() + rows); }
  // Removes every row; the sums become 0, the percentage footers stay.
  void Clear();

  // Off: the sums are 0 and do not follow the rows; on: recomputed, and
  // following again.
  void SetTotalsActive(bool active);
  bool TotalsActive() const { return FTotalsActive; }
  // Off: appended rows are kept back from the views until it is on again,
  // when they arrive in one insertion.
  void SetRowRepaint(bool repaint);

  // At the end of a run: the totals on and the four percentage footers set
  // from the sums ("0 %" each when the total is 0).
  void UpdateTotals();

  // The footer's text of a column: "Total:", a sum, or a percentage footer.
  QString FooterText(int column) const override;
  int64_t Sum(int column) const override;

  // A click on a column title: its mark moves on (none, descending,
  // ascending, descending, ...), the others are cleared, and the rows are
  // sorted by the column in the order of its mark.
  void ClickTitle(int column);
  TSortMark SortMark(int column) const { return FMarks[static_cast<size_t>(column)]; }

  // The displayed text of a cell (percentages as "12.50 %").
  QString CellText(int row, int column) const override;
  // Whether a cell is painted red: a File Name beginning "File open error! ".
  bool IsRed(int row, int column) const override;
  // The value a percentage cell holds: count * 100 / total, 0 without lines.
  double Percent(int row, int column) const override;
  // The count a count column holds; 0 for the name and the percentages.
  int64_t Count(int row, int column) const override;
  // The footer's percentage as a value: the sums' ratio * 100.
  double FooterPercent(int column) const override;
  // The rest of what the export writers read.
  int ExportRowCount() const override { return rowCount(); }
  QString Title(int column) const override { return ColumnTitle(column); }
  QString TitleTwoLines(int column) const override { return ColumnTitleTwoLines(column); }
  bool TextColumn(int column) const override { return column == rcFileName; }
  bool CountColumn(int column) const override { return IsCountColumn(column); }
  bool PercentColumn(int column) const override { return IsPercentColumn(column); }
  // Whether a column holds counts, or percentages.
  static bool IsCountColumn(int column) { return CountIndex(column) >= 0; }
  static bool IsPercentColumn(int column) { return PercentOf(column) >= 0; }

  // The block of `rows` by `columns` (both in display order), with the
  // titles of the columns first and the footer last, in every clipboard
  // form: text/plain, text/csv, text/rtf, application/rtf and the grid's own.
  // The forms are built when asked for, from a copy of the rows.
  QMimeData* MimeForBlock(const std::vector<int>& rows, const std::vector<int>& columns) const;
  // A table of copies of `rows` (display order) with this one's footer.
  std::unique_ptr<TReportTableModel> Block(const std::vector<int>& rows) const;

  static QString ColumnTitle(int column);
  // The title broken into two lines for the header.
  static QString ColumnTitleTwoLines(int column);

  // Where each shown row came from, for the summary by format and folder:
  // indexes into Formats() (0: no format, an empty title) and Folders()
  // (the folder with its trailing delimiter, as shown), both kept until
  // Clear.
  uint32_t RowFormat(int row) const { return FRows[static_cast<size_t>(row)].Format; }
  uint32_t RowFolder(int row) const { return FRows[static_cast<size_t>(row)].Folder; }
  const std::array<int64_t, ciCountCount>& RowCounts(int row) const { return FRows[static_cast<size_t>(row)].Counts; }
  const std::vector<QString>& Formats() const { return FFormats.Texts; }
  const std::vector<QString>& Folders() const { return FFolders.Texts; }
  // The rows, in display order, whose folder is `folders[i]` for an i
  // with `folders[i]` true.
  std::vector<int> RowsOfFolders(const std::vector<bool>& folders) const;

 signals:
  // The footer's texts changed: sums or percentage footers.
  void FooterChanged();

 private:
  // The rows' names end to end in blocks that never move, so that a row
  // holds a pointer and a length instead of a string of its own. A copy
  // of rows on the clipboard shares the store and keeps it alive.
  class TNameStore {
   public:
    // Appends the UTF-8 text decoded as QString::fromUtf8 does it.
    QStringView Add(std::string_view utf8);
    // Gives back `text`, the last one added.
    void Drop(QStringView text);

   private:
    static constexpr qsizetype BlockChars = 32768;
    QStringDecoder FDecoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::vector<std::unique_ptr<QChar[]>> FBlocks;
    QChar* FNext = nullptr;
    qsizetype FLeft = 0;  // characters free at FNext
  };
  struct TRow {
    // The file name column's text, or with a folder's rows the part after
    // the folder, whose text is kept once (FFolders.Texts[Folder]); in
    // FNames.
    const QChar* NameChars = nullptr;
    std::array<int64_t, ciCountCount> Counts{};  // by TCountIndex
    uint32_t NameSize = 0;
    uint32_t Format = 0;  // into FFormats
    uint32_t Folder = 0;  // into FFolders
    bool Red = false;
    bool Whole = true;  // the name is the whole text
    QStringView Name() const { return QStringView(NameChars, NameSize); }
  };
  QString FullName(const TRow& row) const;
  int CompareNames(const TRow& a, const TRow& b) const;
  // Texts kept once each, numbered in the order they came, found by
  // their UTF-8 form without a copy of it.
  struct TTexts {
    struct THash : std::hash<std::string_view> {
      using is_transparent = void;
    };
    std::vector<QString> Texts;
    std::unordered_map<std::string, uint32_t, THash, std::equal_to<>> Index;
    uint32_t Intern(std::string_view text);
    void Clear();
  };
  static int CountIndex(int column);  // index into Counts, -1 for name and percentages
  static int PercentOf(int column);   // the count column a percentage column belongs to, -1 else
  QString Text(const TRow& row, int column) const;
  void RecomputeSums();
  void Flush();

  std::vector<TRow> FRows;  // shown
  std::vector<TRow> FHeld;  // appended while repainting is off
  QElapsedTimer FHeldSince;
  static constexpr qint64 HeldRowsSliceMs = 100;  // the rows reach the grid ten times a second
  std::array<int64_t, ciCountCount> FSums{};
  bool FTotalsActive = true;
  bool FRepaint = true;
  std::array<QString, rcColumnCount> FPercentFooters;
  std::array<TSortMark, rcColumnCount> FMarks{};
  char FDecimal = '.';  // the user's decimal separator, where it is one ASCII character
  TTexts FFormats;      // [0]: no format
  TTexts FFolders;
  std::shared_ptr<TNameStore> FNames = std::make_shared<TNameStore>();
};

}  // namespace qrmt

namespace qrmt {

// The grid's footer as a one-row table over a report table: bold, on the
// tooltip colour, "Total:" standing right. A child of its report table,
// which it cannot outlive.
class TReportFooterModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TReportFooterModel(TReportTableModel* report);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  TReportTableModel* FReport;
};

}  // namespace qrmt
