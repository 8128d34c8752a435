/*
 * Turns count results into report rows and renders them as cell texts and CSV records.
 * MakeReportRow and TReportTotals::Add copy or sum each count through the member pointers of
 * ReportCounts, so no count member is named here. Cells walks ReportColumns to produce a name,
 * number or percentage for each column, serving both data rows and the footer. AppendCsvRecord
 * writes the same record straight into a string.
 */
#include "qrmt_report.h"

#include <charconv>
#include <iterator>

namespace qrmt {

TReportRow MakeReportRow(const TCountResult& result, bool showPath) {
  TReportRow row;
  row.FileName = showPath ? result.Path + result.FileName : result.FileName;
  for (const TCountField& f : ReportCounts) row.*f.Row = result.*f.Result;
  row.Failed = result.Failed();
  return row;
}

void AppendPercent(std::string& out, int64_t part, int64_t whole, char decimalSeparator) {
  // Exact rational rounding: hundredths of a percent = part * 10000 / whole.
  int64_t hundredths = 0;
  // A zero or negative whole or part leaves 0, shown as "0.00 %".
  if (whole > 0 && part > 0) {
    // This bound keeps part * 20000 + whole and whole * 2 inside int64_t; larger values are
    // rounded through long double instead.
    if (part < INT64_MAX / 40000 && whole < INT64_MAX / 4) {
      // Adding half the divisor rounds half up: part 1 of whole 8 gives (20000 + 8) / 16 = 1250,
      // shown as "12.50 %".
      hundredths = (part * 20000 + whole) / (whole * 2);
    } else {
      hundredths = static_cast<int64_t>(static_cast<long double>(part) * 10000 / whole + 0.5L);
    }
  }
  AppendNumber(out, hundredths / 100);
  const int64_t frac = hundredths % 100;
  out += decimalSeparator;
  out += static_cast<char>('0' + frac / 10);
  out += static_cast<char>('0' + frac % 10);
  out += " %";
}

std::string FormatPercent(int64_t part, int64_t whole, char decimalSeparator) {
  std::string text;
  AppendPercent(text, part, whole, decimalSeparator);
  return text;
}

void AppendNumber(std::string& out, int64_t value) {
  // 24 bytes hold any int64_t in decimal; the longest, with its minus sign, takes 20 characters.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void TReportTotals::Add(const TReportRow& row) {
  ++Files;
  for (const TCountField& f : ReportCounts) Sums.*f.Row += row.*f.Row;
}

namespace {
std::vector<std::string> Cells(const std::string& first, const TReportRow& r, char sep, bool footer) {
  std::vector<std::string> cells;
  cells.reserve(rcColumnCount);
  for (const TReportColumnInfo& column : ReportColumns) {
    if (column.Count < 0) {
      cells.push_back(first);
    } else if (!column.Percent) {
      cells.push_back(std::to_string(CountOf(r, column.Count)));
    } else {
      // Only the footer turns a zero total into "0 %"; a data row with no lines still shows "0.00
      // %".
      cells.push_back((footer && r.Total == 0) ? std::string("0 %")
                                               : FormatPercent(CountOf(r, column.Count), r.Total, sep));
    }
  }
  return cells;
}
}  // namespace

std::vector<std::string> RowCells(const TReportRow& row, char decimalSeparator) {
  return Cells(row.FileName, row, decimalSeparator, false);
}

std::vector<std::string> FooterCells(const TReportTotals& totals, char decimalSeparator) {
  return Cells(std::string(TotalCaption), totals.Sums, decimalSeparator, true);
}

void AppendCsvCell(std::string& out, std::string_view cell) {
  out += '"';
  for (char c : cell) {
    // A quote inside a cell is doubled, so a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string CsvRecord(const std::vector<std::string>& cells, char separator) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += separator;
    AppendCsvCell(out, cells[i]);
  }
  return out;
}

void AppendCsvRecord(std::string& out, const TReportRow& row, char separator) {
  for (size_t c = 0; c < ReportColumns.size(); ++c) {
    const TReportColumnInfo& column = ReportColumns[c];
    if (c > 0) out += separator;
    if (column.Count < 0) {
      AppendCsvCell(out, row.FileName);
      continue;
    }
    out += '"';
    if (column.Percent) {
      // Percentages always use '.', so the record equals CsvRecord(RowCells(row), separator) only
      // for RowCells' default separator; numbers and percentages hold no quotes, so they are
      // written without doubling.
      AppendPercent(out, CountOf(row, column.Count), row.Total, '.');
    } else {
      AppendNumber(out, CountOf(row, column.Count));
    }
    out += '"';
  }
}

}  // namespace qrmt
