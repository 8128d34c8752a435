// The count command's output: the report as text, CSV, TSV or JSON as rows
// arrive, the desktop program's exports, and the progress line.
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
#include "cli/qrmt_cli_options.h"
#include "components/qrmt_export.h"
#include "components/qrmt_reportgrid.h"
#include "core/qrmt_classes.h"
#include "core/qrmt_const.h"
#include "core/qrmt_engine.h"
#include "core/qrmt_files.h"
#include "core/qrmt_report.h"

namespace qrmt::cli {

namespace fs = std::filesystem;

// Writes every column of `table` in export format `format` to `file`, or,
// with no file, to `out` (a binary format through a temporary file); the
// message on failure.
std::optional<std::string> WriteTableExport(const TExportTable& table, int columns, int format, const std::string& file,
                                            std::ostream& out);

// A stream buffer over a function that takes the bytes: the report reaches
// the file that replaces -o's old one a block at a time. The first
// failure's reason is kept.
class TSinkBuffer : public std::streambuf {
 public:
  explicit TSinkBuffer(std::function<void(const char*, size_t)> sink) : FSink(std::move(sink)) {
    setp(FBuffer, FBuffer + sizeof FBuffer);
  }
  const std::string& Error() const { return FError; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    const size_t n = static_cast<size_t>(pptr() - pbase());
    setp(FBuffer, FBuffer + sizeof FBuffer);
    if (!FError.empty()) return false;
    try {
      if (n > 0) FSink(FBuffer, n);
    } catch (const std::exception& e) {
      FError = e.what();
      return false;
    }
    return true;
  }
  std::function<void(const char*, size_t)> FSink;
  std::string FError;
  char FBuffer[1 << 16];
};

// Collects the rows into the report table the desktop program exports
// from, and writes them with its writers.
class TCliExport {
 public:
  TCliExport(int format, bool showPath) : FFormat(format), FShowPath(showPath) {}
  void Row(const TCountResult& result) { FTable.AppendRow(result, FShowPath); }
  // Writes to `file`, or through a temporary file to `out`; the message
  // on failure.
  std::optional<std::string> Write(const std::string& file, std::ostream& out) {
    FTable.UpdateTotals();
    return WriteTableExport(FTable, rcColumnCount, FFormat, file, out);
  }

 private:
  int FFormat;
  bool FShowPath;
  TReportTableModel FTable;
};

void AppendJsonString(std::string& out, std::string_view s);
std::string JsonString(std::string_view s);

// The counts and shares of a row in report order: "nominal": 3, "code": 2,
// "code_percent": 66.67, ...
void AppendJsonCounts(std::string& out, const TReportRow& r);
std::string JsonCounts(const TReportRow& r);

// A Markdown table's title and alignment lines: the first column left, the
// others right.
std::string MarkdownHead(const std::vector<std::string>& titles);
// One line of a Markdown table; `bold` for the totals. A "|" in a cell is
// escaped.
std::string MarkdownRow(const std::vector<std::string>& cells, bool bold);

// The per-file report as a table for the terminal, as WriteAlignedTable
// lays it out, from the rows themselves.
void WriteAlignedReport(std::ostream& out, const std::vector<TReportRow>& rows, const TReportTotals& totals,
                        bool colour);

// Characters, not bytes: UTF-8 continuation bytes take no column.
size_t DisplayWidth(const std::string& s);

// A table for the terminal: the first column left, the others right, rules
// under the titles and above the footer; `red` rows in red on a terminal.
void WriteAlignedTable(std::ostream& out, const std::vector<std::string>& titles,
                       const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& red,
                       const std::vector<std::string>& footer, bool colour);

// Writes rows as they arrive (CSV, TSV, JSON) or at the end (the aligned
// table, which needs every width first).
class TReportWriter {
 public:
  TReportWriter(std::ostream& out, TFormat format, bool colour) : FOut(out), FFormat(format), FColour(colour) {}

  void Begin() {
    if (FFormat == TFormat::Csv || FFormat == TFormat::Tsv) {
      FOut << CsvRecord(Titles(), Separator());
    } else if (FFormat == TFormat::Markdown) {
      FOut << MarkdownHead(Titles());
    } else if (FFormat == TFormat::Json) {
      FOut << "{\n  \"files\": [";
    }
  }

  void Row(const TReportRow& row, const TCountResult& result) {
    FTotals.Add(row);
    switch (FFormat) {
      case TFormat::Csv:
      case TFormat::Tsv:
        FPending += CsvLineBreak;
        AppendCsvRecord(FPending, row, Separator());
        if (FPending.size() >= 64 * 1024) {
          FOut << FPending;
          FPending.clear();
        }
        break;
      case TFormat::Json:
        FPending += FTotals.Files > 1 ? ",\n    {\"file\": " : "\n    {\"file\": ";
        {
          // The path alone: why it could not be read stands in "error".
          std::string_view name = row.FileName;
          if (row.Failed && name.substr(0, FileOpenErrorPrefix.size()) == FileOpenErrorPrefix)
            name.remove_prefix(FileOpenErrorPrefix.size());
          AppendJsonString(FPending, name);
        }
        FPending += ", ";
        AppendJsonCounts(FPending, row);
        if (result.Failed()) {
          FPending += ", \"error\": ";
          AppendJsonString(FPending, result.Error);
        }
        FPending += '}';
        if (FPending.size() >= 64 * 1024) {
          FOut << FPending;
          FPending.clear();
        }
        break;
      case TFormat::Markdown:
        FPending += MarkdownRow(RowCells(row), false);
        if (FPending.size() >= 64 * 1024) {
          FOut << FPending;
          FPending.clear();
        }
        break;
      case TFormat::Text: FRows.push_back(row); break;
      case TFormat::Export: break;  // the export writers take the rows
    }
  }

  void End() {
    switch (FFormat) {
      case TFormat::Csv:
      case TFormat::Tsv: FOut << FPending << CsvLineBreak << CsvRecord(FooterCells(FTotals), Separator()); break;
      case TFormat::Json: {
        FOut << FPending << (FTotals.Files > 0 ? "\n  ],\n" : "],\n") << "  \"totals\": {\"files\": " << FTotals.Files
             << ", " << JsonCounts(FTotals.AsRow()) << "}\n}\n";
        break;
      }
      case TFormat::Markdown: FOut << FPending << MarkdownRow(FooterCells(FTotals), true); break;
      case TFormat::Text: WriteTable(); break;
      case TFormat::Export: break;
    }
  }

 private:
  static std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const TReportColumnInfo& column : ReportColumns) titles.emplace_back(column.Title);
    return titles;
  }
  char Separator() const { return FFormat == TFormat::Tsv ? '\t' : ','; }

  void WriteTable() { WriteAlignedReport(FOut, FRows, FTotals, FColour); }

  std::ostream& FOut;
  TFormat FFormat;
  bool FColour;
  TReportTotals FTotals;
  std::string FPending;           // CSV and JSON rows not yet written
  std::vector<TReportRow> FRows;  // the text table's, written at the end
};

class TProgress {
 public:
  TProgress(std::ostream& err, bool enabled) : FErr(err), FEnabled(enabled) {}
  ~TProgress() { Clear(); }

  // `total` is what the walk has found so far.
  void Update(size_t done, size_t total, bool force = false) {
    if (!FEnabled) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - FLast < std::chrono::milliseconds(100)) return;
    FLast = now;
    const double seconds = std::chrono::duration<double>(now - FStart).count();
    const auto percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    const auto rate = seconds > 0 ? static_cast<long long>(static_cast<double>(done) / seconds) : 0;
    FErr << "\r\033[K" << done << "/" << total << " files (" << percent << " %), " << rate << " files/s" << std::flush;
    FShown = true;
  }

  void Clear() {
    if (FShown) FErr << "\r\033[K" << std::flush;
    FShown = false;
  }

 private:
  std::ostream& FErr;
  bool FEnabled;
  bool FShown = false;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point FLast{};
};

}  // namespace qrmt::cli
