// Report rows: the displayed texts of one counted file, the totals footer,
// and the CSV form of both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qrmt_counter.h"

namespace qrmt {

inline constexpr std::string_view TotalCaption = "Total:";

struct TReportRow {
  std::string FileName;  // folder and name, or the name alone
  int64_t Nominal = 0;
  int64_t SourceCode = 0;
  int64_t Comment = 0;
  int64_t Blank = 0;
  int64_t Mixed = 0;
  int64_t Total = 0;
  bool Failed = false;
};

// --- the columns ----------------------------------------------------------------
// Every table, writer and setting reads the report's columns from the two
// tables below; a new column is a row there (and, for a new count, a member
// of TCountResult and TReportRow).

// A row's counts, in report order.
enum TCountIndex : int { ciNominal, ciSourceCode, ciComment, ciBlank, ciMixed, ciTotal, ciCountCount };

struct TCountField {
  const char* JsonName;           // the command line's JSON key
  int64_t TReportRow::*Row;       // where a report row keeps it
  int64_t TCountResult::*Result;  // where the counter leaves it
};
inline constexpr std::array<TCountField, ciCountCount> ReportCounts = {{
    {"nominal", &TReportRow::Nominal, &TCountResult::Nominal},
    {"code", &TReportRow::SourceCode, &TCountResult::SourceCode},
    {"comment", &TReportRow::Comment, &TCountResult::Comment},
    {"blank", &TReportRow::Blank, &TCountResult::Blank},
    {"mixed", &TReportRow::Mixed, &TCountResult::Mixed},
    {"total", &TReportRow::Total, &TCountResult::Total},
}};
inline int64_t CountOf(const TReportRow& row, int count) {
  return row.*ReportCounts[static_cast<size_t>(count)].Row;
}

enum TReportColumn : int {
  rcFileName,
  rcNominal,
  rcSourceCode,
  rcSourceCodePercent,
  rcComment,
  rcCommentPercent,
  rcBlank,
  rcBlankPercent,
  rcMixed,
  rcMixedPercent,
  rcTotal,
  rcColumnCount
};

struct TReportColumnInfo {
  const char* Title;
  const char* SettingsKey;  // the entry its visibility and width are kept under...
  int SettingsPosition;     // ...at this place among the entries
  const char* FieldName;    // the name the cell colouring compares
  int DesignWidth;          // pixels, for an 8-point font
  int Count;                // the count shown, or the one a share is of; -1: the file name
  bool Percent;             // the count's share of the total lines
};
// In report order. The settings keep the entries in their own order, with
// the blank lines' key as it has always been spelt.
inline constexpr std::array<TReportColumnInfo, rcColumnCount> ReportColumns = {{
    {"File Name", "FileName", 0, "statTableFileName", 220, -1, false},
    {"Nominal Lines", "Nominal", 1, "statTableNominal", 50, ciNominal, false},
    {"Source Code Lines", "SourceCode", 3, "statTableSourceCode", 60, ciSourceCode, false},
    {"Source Code Lines (%)", "SourceCodeP", 4, "statTableSourceCodePercent", 70, ciSourceCode, true},
    {"Comment Lines", "Comment", 5, "statTableComment", 60, ciComment, false},
    {"Comment Lines (%)", "CommentP", 6, "statTableCommentPercent", 70, ciComment, true},
    {"Blank Lines", "Balnk", 7, "statTableBlank", 55, ciBlank, false},
    {"Blank Lines (%)", "BlankP", 8, "statTableBlankPercent", 65, ciBlank, true},
    {"Mixed Lines", "Mixed", 9, "statTableMixed", 55, ciMixed, false},
    {"Mixed Lines (%)", "MixedP", 10, "statTableMixedPercent", 70, ciMixed, true},
    {"Total Lines", "Total", 2, "statTableTotal", 50, ciTotal, false},
}};
inline constexpr int ReportColumnCount = rcColumnCount;
// The column whose settings entry stands at `position`.
inline constexpr int ColumnAtSettingsPosition(int position) {
  for (int c = 0; c < rcColumnCount; ++c)
    if (ReportColumns[static_cast<size_t>(c)].SettingsPosition == position) return c;
  return -1;
}
// The column that shows count `count` itself.
inline constexpr int ColumnOfCount(int count) {
  for (int c = 0; c < rcColumnCount; ++c)
    if (ReportColumns[static_cast<size_t>(c)].Count == count && !ReportColumns[static_cast<size_t>(c)].Percent)
      return c;
  return -1;
}

TReportRow MakeReportRow(const TCountResult& result, bool showPath);

// part * 100 / whole with two decimals, rounded half up, and " %":
// "12.50 %"; "0.00 %" when whole is 0.
std::string FormatPercent(int64_t part, int64_t whole, char decimalSeparator = '.');
void AppendPercent(std::string& out, int64_t part, int64_t whole, char decimalSeparator = '.');
void AppendNumber(std::string& out, int64_t value);

struct TReportTotals {
  int64_t Files = 0;
  TReportRow Sums;  // the counts summed; no name

  void Add(const TReportRow& row);
  // The sums as a row of their own (no name).
  const TReportRow& AsRow() const { return Sums; }
};

// The eleven displayed cells of a row, in report order.
std::vector<std::string> RowCells(const TReportRow& row, char decimalSeparator = '.');
// The footer: "Total:", the sums, and the percentages of the sums ("0 %"
// when the total is 0).
std::vector<std::string> FooterCells(const TReportTotals& totals, char decimalSeparator = '.');

// One CSV record: every cell in double quotes, a quote inside doubled,
// cells joined by `separator`; no line break.
std::string CsvRecord(const std::vector<std::string>& cells, char separator);
void AppendCsvCell(std::string& out, std::string_view cell);
// Appends the record of a row's cells, as CsvRecord(RowCells(row), separator)
// gives it, without building the cells.
void AppendCsvRecord(std::string& out, const TReportRow& row, char separator);
inline constexpr std::string_view CsvLineBreak = "\r\n";

}  // namespace qrmt
