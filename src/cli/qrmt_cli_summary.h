// The count command's summary by file format (--by-format).
#pragma once

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/qrmt_global.h"
#include "app/qrmt_platform.h"
#include "cli/qrmt_cli_writers.h"
#include "components/qrmt_export.h"
#include "components/qrmt_reportgrid.h"
#include "core/qrmt_classes.h"
#include "core/qrmt_const.h"
#include "core/qrmt_engine.h"
#include "core/qrmt_files.h"
#include "core/qrmt_report.h"

namespace qrmt::cli {

namespace fs = std::filesystem;

// One row per file format: the files a format's comments counted, their
// sums, and the percentages of their total lines; "(no format)" for files
// counted without one.
class TFormatSummary {
 public:
  // The type list is held by reference and so must outlive the summary; Add reads it to turn an
  // extension into a format title.
  explicit TFormatSummary(const TFileTypeList& types) : FTypes(types) {}

  // Rows by folder instead of by format (--by-folder): each file under its
  // folder cut `depth` levels below the PATH it was found under.
  void ByFolder(const std::vector<std::string>& roots, int depth) {
    // Each root gets a trailing "/" so that a prefix match stops at a folder boundary: "src/" does
    // not hold "srcx/a.c". Until this is called FRoots is empty and Add groups by format, so it
    // belongs before the first Add.
    FRoots.clear();
    for (std::string root : roots) {
      if (root.empty() || root.back() != '/') root += '/';
      FRoots.push_back(std::move(root));
    }
    FDepth = depth;
    FirstTitle = "Folder";
  }
  std::string FirstTitle = "Format";  // of the rows' column

  // Each result adds to both its row and the totals, so the totals are the sum of the rows. The
  // title of each extension is looked up once and kept in FTitles. Extensions whose formats share
  // a title share one row, and so do all files without a format.
  void Add(const TCountResult& r) {
    const TReportRow row = MakeReportRow(r, false);
    if (!FRoots.empty()) {
      FRows[FolderOf(r)].Add(row);
      FTotals.Add(row);
      return;
    }
    const std::string ext(ExtractFileExt(r.FileName));
    auto known = FTitles.find(ext);
    if (known == FTitles.end()) {
      const TFileType* type = FindFileType(FTypes, ext);
      known = FTitles.emplace(ext, type ? type->Title : std::string("(no format)")).first;
    }
    FRows[known->second].Add(row);
    FTotals.Add(row);
  }

  // The rows in their order: most source code first, ties by title.
  // By `SortColumn` (a report column): the most lines first, titles
  // alphabetically; the most code first when none is set.
  std::vector<std::pair<std::string, TReportTotals>> SortedRows() const {
    // FRows is a map, so the copy starts in key order; the sort then puts it in its final order.
    std::vector<std::pair<std::string, TReportTotals>> rows(FRows.begin(), FRows.end());
    // count is -1 when sorting by name, so only titles decide. A chosen report column maps to its
    // count index; with none chosen, source code decides. Ties use CompareTextAscii and then plain
    // byte order, so titles it calls equal still get a fixed order.
    const int count = SortColumn == rcFileName ? -1
                      : SortColumn >= 0        ? ReportColumns[static_cast<size_t>(SortColumn)].Count
                                               : static_cast<int>(ciSourceCode);
    std::sort(rows.begin(), rows.end(), [count](const auto& a, const auto& b) {
      if (count >= 0 && CountOf(a.second.Sums, count) != CountOf(b.second.Sums, count))
        return CountOf(a.second.Sums, count) > CountOf(b.second.Sums, count);
      const int c = CompareTextAscii(a.first, b.first);
      return c != 0 ? c < 0 : a.first < b.first;
    });
    return rows;
  }
  int SortColumn = -1;
  const TReportTotals& Totals() const { return FTotals; }
  // The summary's columns: the format, its files, the report's counts in
  // their order, then the report's shares in theirs.
  static const std::vector<std::string>& Titles() {
    // Built once, on the first call. Its first title is always "Format"; Write and TSummaryTable
    // put FirstTitle in its place.
    static const std::vector<std::string> titles = [] {
      std::vector<std::string> t = {"Format", "Files"};
      for (int count = 0; count < ciCountCount; ++count)
        t.emplace_back(ReportColumns[static_cast<size_t>(ColumnOfCount(count))].Title);
      for (const TReportColumnInfo& column : ReportColumns)
        if (column.Percent) t.emplace_back(column.Title);
      return t;
    }();
    return titles;
  }
  // Column 0 is the title and column 1 the file count, so with six counts they fill columns 2 to 7
  // and the shares start at 8.
  static constexpr int FirstShare = 2 + ciCountCount;  // the column of the first share
  // The cells follow Titles' order exactly. Each share is its column's count over the row's total
  // lines, as FormatPercent writes it.
  static std::vector<std::string> Cells(const std::string& title, const TReportTotals& t) {
    std::vector<std::string> cells = {title, std::to_string(t.Files)};
    for (int count = 0; count < ciCountCount; ++count) cells.push_back(std::to_string(CountOf(t.Sums, count)));
    for (const TReportColumnInfo& column : ReportColumns)
      if (column.Percent) cells.push_back(FormatPercent(CountOf(t.Sums, column.Count), t.Sums.Total));
    return cells;
  }
  // The count or share that summary column `c` shows: a count's index,
  // or for a share the index of the count it is of.
  static int CountAt(int c) {
    // With six counts FirstShare is 8. Column 3 gives count 1. Column 9 is the second percent
    // column of ReportColumns, so it gives that column's count. Columns 0, 1 and any past the
    // shares give -1.
    if (c >= 2 && c < FirstShare) return c - 2;
    int share = FirstShare;
    for (const TReportColumnInfo& column : ReportColumns)
      if (column.Percent && share++ == c) return column.Count;
    return -1;
  }

  // Every format ends with a totals row under TotalCaption, and only the text table uses colour.
  // CSV, TSV and Markdown carry every count and share; JSON carries what JsonCounts writes; the
  // text view keeps eight columns.
  void Write(std::ostream& out, TFormat format, bool colour) const {
    const auto rows = SortedRows();
    std::vector<std::string> titles = Titles();
    titles[0] = FirstTitle;
    auto cells = [](const std::string& title, const TReportTotals& t) { return Cells(title, t); };
    switch (format) {
      case TFormat::Csv:
      case TFormat::Tsv: {
        const char sep = format == TFormat::Tsv ? '\t' : ',';
        out << CsvRecord(titles, sep);
        // Each line break goes before a record, so the output ends right after the totals record
        // with no final break.
        for (const auto& [title, t] : rows) out << CsvLineBreak << CsvRecord(cells(title, t), sep);
        out << CsvLineBreak << CsvRecord(cells(std::string(TotalCaption), FTotals), sep);
        break;
      }
      case TFormat::Markdown: {
        out << MarkdownHead(titles);
        for (const auto& [title, t] : rows) out << MarkdownRow(cells(title, t), false);
        out << MarkdownRow(cells(std::string(TotalCaption), FTotals), true);
        break;
      }
      case TFormat::Json: {
        auto counts = [](const TReportTotals& t) { return JsonCounts(t.AsRow()); };
        // The keys become "folders" and "folder" when rows are by folder. An empty list closes as
        // "[]" on the same line; otherwise the bracket gets a line of its own.
        out << "{\n  \"" << (FRoots.empty() ? "formats" : "folders") << "\": [";
        for (size_t i = 0; i < rows.size(); ++i)
          out << (i ? ",\n" : "\n") << "    {\"" << (FRoots.empty() ? "format" : "folder")
              << "\": " << JsonString(rows[i].first) << ", \"files\": " << rows[i].second.Files << ", "
              << counts(rows[i].second) << "}";
        out << (rows.empty() ? "],\n" : "\n  ],\n") << "  \"totals\": {\"files\": " << FTotals.Files << ", "
            << counts(FTotals) << "}\n}\n";
        break;
      }
      default: {
        // For a terminal: the lines that say most, within 100 columns.
        auto brief = [](const std::string& title, const TReportTotals& t) {
          // Code, comment, blank, mixed, total and the code share; the other report columns are
          // left out of the text view.
          return std::vector<std::string>{title,
                                          std::to_string(t.Files),
                                          std::to_string(t.Sums.SourceCode),
                                          std::to_string(t.Sums.Comment),
                                          std::to_string(t.Sums.Blank),
                                          std::to_string(t.Sums.Mixed),
                                          std::to_string(t.Sums.Total),
                                          FormatPercent(t.Sums.SourceCode, t.Sums.Total)};
        };
        std::vector<std::vector<std::string>> table;
        for (const auto& [title, t] : rows) table.push_back(brief(title, t));
        WriteAlignedTable(out, {FirstTitle, "Files", "Code", "Comment", "Blank", "Mixed", "Total", "Code %"}, table, {},
                          brief(std::string(TotalCaption), FTotals), colour);
        break;
      }
    }
  }

 private:
  // A failed open carries FileOpenErrorPrefix before its path. The prefix is stripped so such a
  // file still falls under its folder.
  std::string FolderOf(const TCountResult& r) const {
    std::string_view folder = r.Path;
    if (folder.substr(0, FileOpenErrorPrefix.size()) == FileOpenErrorPrefix)
      folder.remove_prefix(FileOpenErrorPrefix.size());
    // The PATH it was found under: the longest that holds it.
    std::string_view root;
    // The longest root that is a prefix wins: with roots "a/" and "a/b/", the file "a/b/c/x.c" is
    // cut below "a/b/". A path no root holds is cut from its own start.
    for (const std::string& candidate : FRoots)
      if (candidate.size() > root.size() && folder.substr(0, candidate.size()) == candidate) root = candidate;
    std::string_view below = folder.substr(root.size());
    // Example: root "src/", depth 1, path "src/core/x.c". Then below is "core/x.c", the cut falls
    // after "core/", and the key is "src/core". For "src/main.c" no slash is found, so the cut
    // runs to the end and the key is "src/main.c" itself.
    size_t cut = 0;
    for (int level = 0; level < FDepth && cut < below.size(); ++level) {
      const size_t slash = below.find('/', cut);
      cut = slash == std::string_view::npos ? below.size() : slash + 1;
    }
    std::string key(folder.substr(0, root.size() + cut));
    // The trailing "/" is dropped unless the key is "/" alone; an empty key becomes ".".
    if (key.size() > 1 && key.back() == '/') key.pop_back();
    return key.empty() ? std::string(".") : key;
  }

  const TFileTypeList& FTypes;
  std::vector<std::string> FRoots;  // with --by-folder: the PATHs, each with "/"
  int FDepth = 1;
  std::unordered_map<std::string, std::string> FTitles;  // extension -> format title
  // Keyed by format title or by folder, one row each.
  std::map<std::string, TReportTotals> FRows;
  TReportTotals FTotals;
};

// The summary as the export writers read it: Format, Files, six counts,
// four percentages; the rows in the summary's order.
class TSummaryTable : public TExportTable {
 public:
  // The sorted rows and the totals are copied here, so results the summary adds later do not reach
  // this table.
  explicit TSummaryTable(const TFormatSummary& summary)
      : FRows(summary.SortedRows()), FTotals(summary.Totals()), FFirstTitle(summary.FirstTitle) {}
  int ExportRowCount() const override { return static_cast<int>(FRows.size()); }
  QString Title(int c) const override {
    return QString::fromStdString(c == 0 ? FFirstTitle : TFormatSummary::Titles()[static_cast<size_t>(c)]);
  }
  QString TitleTwoLines(int c) const override {
    QString t = Title(c);
    // For a title ending in "(%)" the search starts five characters before the end, past the blank
    // in front of "(%)". So "Comment lines (%)" breaks after "Comment" and keeps "(%)" with its
    // word. A blank at index 0 is never replaced.
    const qsizetype blank = t.lastIndexOf(' ', t.endsWith("(%)") ? t.size() - 5 : -1);
    if (blank > 0) t[blank] = '\n';
    return t;
  }
  // Each call rebuilds the row's whole list of cells and picks one of them.
  QString CellText(int r, int c) const override {
    const auto& row = FRows[static_cast<size_t>(r)];
    return QString::fromStdString(TFormatSummary::Cells(row.first, row.second)[static_cast<size_t>(c)]);
  }
  QString FooterText(int c) const override {
    return QString::fromStdString(TFormatSummary::Cells(std::string(TotalCaption), FTotals)[static_cast<size_t>(c)]);
  }
  // Summary rows are never shown red.
  bool IsRed(int, int) const override { return false; }
  bool TextColumn(int c) const override { return c == 0; }
  // Column 1, the file count, is a count column too.
  bool CountColumn(int c) const override { return c >= 1 && c < TFormatSummary::FirstShare; }
  bool PercentColumn(int c) const override { return c >= TFormatSummary::FirstShare; }
  int64_t Count(int r, int c) const override { return Value(FRows[static_cast<size_t>(r)].second, c); }
  double Percent(int r, int c) const override { return Share(FRows[static_cast<size_t>(r)].second, c); }
  int64_t Sum(int c) const override { return Value(FTotals, c); }
  double FooterPercent(int c) const override { return Share(FTotals, c); }

 private:
  // Column 1 gives the file count, count columns give their count via CountAt, and any other
  // column gives 0.
  static int64_t Value(const TReportTotals& t, int c) {
    if (c == 1) return t.Files;
    return c < TFormatSummary::FirstShare && TFormatSummary::CountAt(c) >= 0
               ? CountOf(t.Sums, TFormatSummary::CountAt(c))
               : 0;
  }
  // Shares are worked out again as doubles from the counts, not read back from the formatted
  // cells. Zero total lines gives 0 instead of a division by zero.
  static double Share(const TReportTotals& t, int c) {
    const int count = c >= TFormatSummary::FirstShare ? TFormatSummary::CountAt(c) : -1;
    return count >= 0 && t.Sums.Total > 0
               ? static_cast<double>(CountOf(t.Sums, count)) * 100.0 / static_cast<double>(t.Sums.Total)
               : 0.0;
  }
  std::vector<std::pair<std::string, TReportTotals>> FRows;
  TReportTotals FTotals;
  std::string FFirstTitle;
};

}  // namespace qrmt::cli
