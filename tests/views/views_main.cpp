// Widget tests run headless: a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

static void InitResources() {
  Q_INIT_RESOURCE(resources);
}

// Freed memory is filled with garbage, so that a stale pointer read inside
// Qt (which is not instrumented) ends in a crash instead of old contents.
extern "C" const char* __asan_default_options() {
  return "max_free_fill_size=65536:free_fill_byte=165";
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QLocale::setDefault(QLocale::c());
  QApplication app(argc, argv);
  InitResources();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
