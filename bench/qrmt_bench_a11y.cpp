// Bulk changes with assistive technology on: Remove All of 206,000 queued
// rows and sorting 62,000 report rows, through the models and views alone.
// With an argument, QAccessible is active (as with a screen reader on the
// bus). Usage: qrmt_bench_a11y [on]
// GCC 12 warns of overlaps that cannot happen in std::string's inlined
// assignments (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <cstdio>

#include "components/qrmt_queuegrid.h"
#include "components/qrmt_reportgrid.h"
using namespace qrmt;
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool a11y = argc > 1;
  QAccessible::setActive(a11y);
  TCountQueueModel q;
  QTableView v;
  v.setModel(&q);
  v.resize(800, 600);
  v.show();
  for (int i = 0; i < 206000; ++i) {
    auto it = std::make_unique<TCountQueueItem>();
    it->Path = "/some/folder/";
    it->FileName = "file";
    it->FileName += std::to_string(i);
    it->FileName += ".c";
    q.Append(std::move(it));
  }
  q.Flush();
  app.processEvents();
  if (a11y) QAccessible::queryAccessibleInterface(&v);
  QElapsedTimer t;
  t.start();
  q.Clear();
  app.processEvents();
  std::printf("queue clear a11y=%d: %lld ms\n", a11y, t.elapsed());
  TReportTableModel m;
  QTableView r;
  r.setModel(&m);
  r.resize(800, 600);
  r.show();
  for (int i = 0; i < 62000; ++i) {
    TCountResult res;
    res.Path = "/x/";
    res.FileName = "f";
    res.FileName += std::to_string(i);
    res.FileName += ".c";
    res.Total = i % 977;
    res.SourceCode = i % 501;
    m.AppendRow(res, true);
  }
  app.processEvents();
  if (a11y) QAccessible::queryAccessibleInterface(&r);
  t.restart();
  m.ClickTitle(rcSourceCode);
  app.processEvents();
  std::printf("report sort a11y=%d: %lld ms\n", a11y, t.elapsed());
  t.restart();
  m.ClickTitle(rcFileName);
  app.processEvents();
  std::printf("report sort by name a11y=%d: %lld ms\n", a11y, t.elapsed());
}
