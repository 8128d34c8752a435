// What the benchmark programs share: the clock, the peak memory, and a
// fresh program folder on the offscreen platform.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace qrmt::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The process's resident memory now, in KB.
inline long RssKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Heap bytes in use now (freed blocks the process keeps do not count).
inline long HeapKb() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
}

// The process's peak resident memory so far.
// Starts the peak resident memory (VmHWM) anew from what is resident now,
// so that one step's peak can be read on its own.
inline void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory since the last ResetPeak (or the start), in KB.
inline long PeakKbSinceReset() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kb = 0;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> kb;
      break;
    }
    status.ignore(1 << 20, '\n');
  }
  return kb;
}

inline long PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

inline double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
// CPU time of the calling thread and of the whole process so far.
inline double ThreadCpuSeconds() {
  return CpuSeconds(RUSAGE_THREAD);
}
inline double ProcessCpuSeconds() {
  return CpuSeconds(RUSAGE_SELF);
}

// Offscreen unless told otherwise, with a program folder of its own (made
// here; the caller removes it).
inline std::filesystem::path PrepareRun(const std::string& name) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::filesystem::path program =
      std::filesystem::temp_directory_path() / ("qrmt-bench-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(program);
  qputenv("QRMT_PROGRAM_FOLDER", program.c_str());
  return program;
}

}  // namespace qrmt::bench
