// Bulk changes with assistive technology on: Remove All of 206,000 queued
// rows and sorting 62,000 report rows, through the models and views alone,
// then through the whole main window (its commands and header clicks).
// With "on", QAccessible is active (as with a screen reader on the bus).
// Usage: qrmt_bench_a11y [on|off]
// GCC 12 warns of overlaps that cannot happen in std::string's inlined
// assignments (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/qrmt_global.h"
#include "bench_window.h"
#include "components/qrmt_queuegrid.h"
#include "components/qrmt_reportgrid.h"
#include "views/FileSelection.h"
#include "views/Main.h"
#include "views/Report.h"
using namespace qrmt;
using qrmt::bench::TBenchWindow;

// 206,000 queued files and 62,000 report rows, made up: the changes are
// what is measured, not the files.
static void FillQueue(TCountQueueModel& queue) {
  for (int i = 0; i < 206000; ++i) {
    auto it = std::make_unique<TCountQueueItem>();
    it->Path = "/some/folder/";
    it->FileName = "file" + std::to_string(i) + ".c";
    queue.Append(std::move(it));
  }
  queue.Flush();
}

static void FillReport(TReportTableModel& report) {
  for (int i = 0; i < 62000; ++i) {
    TCountResult res;
    res.Path = "/x/";
    res.FileName = "f";
    res.FileName += std::to_string(i);
    res.FileName += ".c";
    res.Total = i % 977;
    res.SourceCode = i % 501;
    report.AppendRow(res, true);
  }
}

// Lets the window paint and the bus hear of it.
static void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool a11y = argc > 1 && std::string(argv[1]) == "on";
  QAccessible::setActive(a11y);
  // A table shown over `model`, filled, and known to the bus when it listens.
  auto show = [&](QTableView& view, QAbstractItemModel& model, auto fill) {
    view.setModel(&model);
    view.resize(800, 600);
    view.show();
    fill();
    app.processEvents();
    if (a11y) QAccessible::queryAccessibleInterface(&view);
  };
  TCountQueueModel q;
  QTableView v;
  show(v, q, [&] { FillQueue(q); });
  QElapsedTimer t;
  t.start();
  q.Clear();
  app.processEvents();
  std::printf("queue clear a11y=%d: %lld ms\n", a11y, t.elapsed());
  TReportTableModel m;
  QTableView r;
  show(r, m, [&] { FillReport(m); });
  t.restart();
  m.ClickTitle(rcSourceCode);
  app.processEvents();
  std::printf("report sort a11y=%d: %lld ms\n", a11y, t.elapsed());
  t.restart();
  m.ClickTitle(rcFileName);
  app.processEvents();
  std::printf("report sort by name a11y=%d: %lld ms\n", a11y, t.elapsed());

  // The same through the whole window, as a user does it.
  const std::filesystem::path program =
      std::filesystem::temp_directory_path() / ("qrmt-bench-a11y-" + std::to_string(::getpid()));
  std::filesystem::create_directories(program);
  qputenv("QRMT_PROGRAM_FOLDER", program.c_str());
  {
    TBenchWindow window;
    FillQueue(*window->SelectionView()->Queue());
    Settle(200);
    t.restart();
    window->findChild<QAction*>("cqRemoveAll")->trigger();
    app.processEvents();
    std::printf("window: Remove All a11y=%d: %lld ms\n", a11y, t.elapsed());
    window->ShowMode(2);
    FillReport(*window->ReportView()->StatTable());
    Settle(200);
    QHeaderView* header = window->ReportView()->ReportGrid()->horizontalHeader();
    for (int column : {static_cast<int>(rcSourceCode), static_cast<int>(rcFileName)}) {
      t.restart();
      emit header->sectionClicked(column);  // what a click on the title sends
      app.processEvents();
      std::printf("window: report sort by %s a11y=%d: %lld ms\n", column == rcFileName ? "name" : "code lines", a11y,
                  t.elapsed());
    }
  }
  std::filesystem::remove_all(program);
}
