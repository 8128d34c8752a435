// The report's footprint with 1,000,000 synthetic rows (no files needed):
// the bytes each row takes, and the memory and time of sorting, copying
// and exporting them, each step's peak on its own. Usage: qrmt_bench_rows [ROWS]
#include <QGuiApplication>
#include <QMimeData>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench_util.h"
#include "components/qrmt_export.h"
#include "components/qrmt_reportgrid.h"

using namespace qrmt;
using namespace qrmt::bench;

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  TReportTableModel model;
  const long before = RssKb();
  auto start = Clock::now();
  // Paths as a source tree has them: a few thousand folders, deep names.
  TCountResult r;
  for (int i = 0; i < rows; ++i) {
    r.Path = "/home/user/src/project/module";
    r.Path += std::to_string(i % 5000);
    r.Path += "/sub/";
    r.FileName = "file_";
    r.FileName += std::to_string(i);
    r.FileName += ".cpp";
    r.Nominal = r.Total = 100 + i % 900;
    r.SourceCode = r.Total / 2;
    r.Comment = r.Total / 4;
    r.Blank = r.Total / 8;
    r.Mixed = r.Total - r.SourceCode - r.Comment - r.Blank;
    model.AppendRow(r, true);
  }
  model.UpdateTotals();
  const double filled = Seconds(start);
  const long after = RssKb();
  std::printf("rows: %d, filled in %.2f s\n", rows, filled);
  std::printf("bytes per row: %.0f   (goal: at most 400)\n", (after - before) * 1024.0 / rows);
  const double table = (after - before) / 1024.0;
  // Each step's peak above what was resident before it, against the table.
  long base = 0;
  auto stepStart = [&] {
    base = RssKb();
    ResetPeak();
    start = Clock::now();
  };
  auto stepPeak = [&] {
    const double mb = (PeakKbSinceReset() - base) / 1024.0;
    return QByteArray::number(mb, 'f', 0) + " MB (" + QByteArray::number(mb / table, 'f', 2) + " x the table)";
  };
  stepStart();
  model.ClickTitle(rcSourceCode);
  std::printf("sort by code lines: %.3f s, peak %s\n", Seconds(start), stepPeak().constData());
  stepStart();
  model.ClickTitle(rcFileName);
  std::printf("sort by name: %.3f s, peak %s\n", Seconds(start), stepPeak().constData());
  {
    std::vector<int> all(static_cast<size_t>(rows)), columns;
    for (int i = 0; i < rows; ++i) all[static_cast<size_t>(i)] = i;
    for (int c = 0; c < rcColumnCount; ++c) columns.push_back(c);
    const long held = HeapKb();
    stepStart();
    std::unique_ptr<QMimeData> mime(model.MimeForBlock(all, columns));
    std::printf(
        "copy of every row: %.2f s, %.0f MB more while held, peak %s (the table %.0f MB; goal: peak at most "
        "200 B a row)\n",
        Seconds(start), (HeapKb() - held) / 1024.0, stepPeak().constData(), table);
    // A paste asks for one form; it is built then.
    for (const char* form : {"text/plain;charset=utf-8", "text/csv", "text/rtf"}) {
      start = Clock::now();
      const qsizetype size = mime->data(form).size();
      std::printf("  pasted as %s: %.2f s, %.0f MB, %.0f MB more while held\n", form, Seconds(start), size / 1e6,
                  (HeapKb() - held) / 1024.0);
    }
  }
  TExportGrid grid;
  grid.Table = &model;
  for (int c = 0; c < rcColumnCount; ++c) grid.Columns.push_back(c);
  const std::string file = "/tmp/qrmt-bench-rows-" + std::to_string(getpid()) + ".csv";
  malloc_trim(0);  // what the pastes freed goes back, so that the export's own peak shows
  stepStart();
  WriteExport(efCsv, emSaveToFile, grid, QString::fromStdString(file));
  std::printf("CSV export: %.2f s, peak %s (goal: at most 200 B a row)\n", Seconds(start), stepPeak().constData());
  std::remove(file.c_str());
  return 0;
}
