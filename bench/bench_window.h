// What the benchmarks of the desktop program share: the application state
// and a main window of 1280 x 800 with the update check kept quiet.
#pragma once

#include <QApplication>
#include <memory>

#include "app/qrmt_global.h"
#include "views/Main.h"

namespace qrmt::bench {

struct TBenchWindow {
  std::unique_ptr<TqrmtGlobal> Global;
  std::unique_ptr<TKestruneCountQRMT> Window;

  TBenchWindow() : Global(std::make_unique<TqrmtGlobal>()) {
    Global->Settings.Application.appAutoUpdate.Value = false;
    TKestruneCountQRMT::AutoUpdateDelayMs = 24 * 3600 * 1000;
    Window = std::make_unique<TKestruneCountQRMT>();
    Window->resize(1280, 800);
    Window->show();
    // Up and painted, as it is before a user can press anything.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // The window goes before the state it reads.
  ~TBenchWindow() { Window.reset(); }
  TKestruneCountQRMT* operator->() const { return Window.get(); }
};

}  // namespace qrmt::bench
