// The desktop program's count through the real main window, offscreen:
// Count Files over a tree with the report shown, then sorting by every
// column, and Select All with Copy to Clipboard. Usage:
//   qrmt_bench_desktop TREE

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPrintPreviewWidget>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/qrmt_global.h"
#include "app/qrmt_queue.h"
#include "bench_util.h"
#include "bench_window.h"
#include "components/qrmt_queuegrid.h"
#include "components/qrmt_reportgrid.h"
#include "views/FileSelection.h"
#include "views/Main.h"
#include "views/Modal.h"
#include "views/Report.h"
#include "views/Summary.h"

using namespace qrmt;
namespace fs = std::filesystem;
using namespace qrmt::bench;

static void InitResources() {
  Q_INIT_RESOURCE(resources);
}

static void QueueTree(TKestruneCountQRMT& window, const char* tree) {
  for (const auto& e : fs::recursive_directory_iterator(tree)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    // Filled as the file selection view fills its rows: size and date texts too.
    auto item = std::make_unique<TCountQueueItem>();
    FillQueueItem(*item, e.path().string());
    window.SelectionView()->Queue()->Append(std::move(item));
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qrmt_bench_desktop TREE\n");
    return 2;
  }
  const fs::path program = PrepareRun("desktop");
  QApplication app(argc, argv);
  InitResources();
  int status = 0;
  // The program's very first start: no settings container yet, so the first
  // count writes every format into a new one.
  {
    TBenchWindow window;
    QueueTree(*window.Window, argv[1]);
    const auto t0 = Clock::now();
    window->findChild<QAction*>("CountFiles")->trigger();
    std::printf("first count of the first start (new settings container): %.3f s\n", Seconds(t0));
  }
  QApplication::processEvents();
  {
    TBenchWindow window;
    window->ShowMode(2);
    QApplication::processEvents();
    const long emptyKb = HeapKb();
    QueueTree(*window.Window, argv[1]);
    window->SelectionView()->Queue()->Flush();
    QApplication::processEvents();
    const long queuedKb = HeapKb();
    const int files = window->SelectionView()->Queue()->Count();
    const double mainCpu0 = ThreadCpuSeconds(), cpu0 = ProcessCpuSeconds();
    auto t0 = Clock::now();
    window->findChild<QAction*>("CountFiles")->trigger();
    const double run = Seconds(t0);
    std::printf("cpu during the run: main thread %.3f s, all threads %.3f s\n", ThreadCpuSeconds() - mainCpu0,
                ProcessCpuSeconds() - cpu0);
    QApplication::processEvents();
    // A second run over the same queue: no settings to save, the report's
    // storage already grown.
    t0 = Clock::now();
    window->findChild<QAction*>("CountFiles")->trigger();
    std::printf("second count run: %.3f s\n", Seconds(t0));
    QApplication::processEvents();
    TReportTableModel* table = window->ReportView()->StatTable();
    std::printf("files %d rows %d\n", files, table->rowCount());
    std::printf("count run through the window: %.3f s (first count of a later start)\n", run);
    std::printf("peak memory after the run: %ld MB\n", PeakMb());
    const long countedKb = HeapKb();
    std::printf("heap in use: empty window %ld MB, queued %ld MB, counted %ld MB\n", emptyKb / 1024, queuedKb / 1024,
                countedKb / 1024);
    std::printf(
        "bytes per file: queue row %.0f, report row %.0f, both %.0f on top of the empty window (goal: both "
        "at most 400)\n",
        (queuedKb - emptyKb) * 1024.0 / files, (countedKb - queuedKb) * 1024.0 / files,
        (countedKb - emptyKb) * 1024.0 / files);
    double slowest = 0;
    int slowestColumn = 0;
    for (int c = 0; c < rcColumnCount; ++c) {
      t0 = Clock::now();
      table->ClickTitle(c);
      QApplication::processEvents();
      const double s = Seconds(t0);
      if (s > slowest) {
        slowest = s;
        slowestColumn = c;
      }
    }
    std::printf("slowest sort: %.0f ms (%s)\n", slowest * 1000,
                TReportTableModel::ColumnTitle(slowestColumn).toUtf8().constData());
    // The summary by format and folder: opening it, building it again, its
    // memory, and a count with it shown (it follows the rows as they come).
    {
      const long beforeKb = HeapKb();
      t0 = Clock::now();
      window->ReportView()->findChild<QAction*>("rptSummary")->trigger();
      QApplication::processEvents();
      const double open = Seconds(t0);
      const long afterKb = HeapKb();
      TfrmSummary* summary = window->ReportView()->Summary();
      t0 = Clock::now();
      summary->Refresh();
      const double build = Seconds(t0);
      std::printf(
          "summary: opens in %.0f ms (goal: at most 200), built again in %.1f ms = %.1f %% of the count "
          "(goal: at most 5 %%), %.1f MB (goal: at most 10)\n",
          open * 1000, build * 1000, build * 100 / run, (afterKb - beforeKb) / 1024.0);
      // Shown and closed in turn, three times each: the machine's drift
      // falls on both.
      auto count = [&] {
        const auto start = Clock::now();
        window->findChild<QAction*>("CountFiles")->trigger();
        const double s = Seconds(start);
        QApplication::processEvents();
        return s;
      };
      std::vector<double> shown, closed;
      for (int i = 0; i < 3; ++i) {
        summary->show();
        QApplication::processEvents();
        shown.push_back(count());
        summary->close();
        QApplication::processEvents();
        closed.push_back(count());
      }
      std::sort(shown.begin(), shown.end());
      std::sort(closed.begin(), closed.end());
      std::printf(
          "count run with the summary shown / closed (medians of 3): %.3f s / %.3f s = %.3f (goal: at most "
          "1.05)\n",
          shown[1], closed[1], shown[1] / closed[1]);
    }
    t0 = Clock::now();
    window->ReportView()->findChild<QAction*>("SelectAll")->trigger();
    window->ReportView()->findChild<QAction*>("CopyToClipboard")->trigger();
    const double copy = Seconds(t0);
    std::printf("select all and copy: %.3f s (%lld characters of text)\n", copy,
                static_cast<long long>(QApplication::clipboard()->text().size()));
    // The print preview of the whole report: its time, its pages and the
    // heap it holds while open.
    {
      const long beforeKb = HeapKb();
      long openKb = 0;
      int pages = 0;
      double took = 0;
      RunModalHook = [&](QDialog& dialog) {
        dialog.show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        took = Seconds(t0);
        openKb = HeapKb();
        if (const auto* preview = dialog.findChild<QPrintPreviewWidget*>()) pages = preview->pageCount();
        return 0;
      };
      t0 = Clock::now();
      window->ReportView()->findChild<QAction*>("Print")->trigger();
      RunModalHook = nullptr;
      std::printf(
          "print preview of every row: %.2f s, %d pages, %.0f MB held while open (%.0f B a row; goal: at most "
          "200)\n",
          took, pages, (openKb - beforeKb) / 1024.0, (openKb - beforeKb) * 1024.0 / files);
    }
    std::printf("peak memory at the end: %ld MB\n", PeakMb());
    status = table->rowCount() == files ? 0 : 1;
  }
  fs::remove_all(program);
  return status;
}
