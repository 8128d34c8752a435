// A count run: the queue's files through the engine, the results to the
// report as they come, abortable at any moment.
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "app/qrmt_messages.h"
#include "app/qrmt_proc.h"
#include "components/qrmt_strings.h"
#include "core/qrmt_const.h"
#include "core/qrmt_engine.h"
#include "core/qrmt_files.h"
#include "core/qrmt_report.h"
#include "qrmt_global.h"

namespace qrmt {

bool TqrmtGlobal::CountFiles(const TCountQueue& rows) {
  if (FCountRunning) return false;
  Queue.Clear();
  if (Settings.Report.ClearBeforeCount.Value) {
    SendMessage(ReportWindow, UM_CLEAR_REPORT);
    CountResults.clear();
  }
  for (const auto& row : rows) {
    TCountQueueItem* item = Queue.Add();
    item->Path = row->Path;
    item->FileName = row->FileName;
    item->SizeText = row->SizeText;
    item->DateText = row->DateText;
  }
  return RunCount();
}

bool TqrmtGlobal::RunCount() {
  // A second start from inside a run would change Queue under the loop.
  if (FCountRunning) return false;
  struct TRunning {
    bool& flag;
    ~TRunning() { flag = false; }
  } running{FCountRunning = true};

  Aborted = false;
  SendMessage(MainWindow, UM_COUNT_PROGRESS, 1, 0);
  try {
    SaveSettings();
  } catch (...) {
    SendMessage(MainWindow, UM_COUNT_PROGRESS, 0, 0);  // no run: no "Counting" text left behind
    throw;
  }

  // The run reads copies of the comment lists: the window stays usable
  // while it counts, and the formats may be edited or replaced meanwhile.
  TCommentSnapshot snapshot;
  std::vector<TCountJob> jobs;
  jobs.reserve(static_cast<size_t>(Queue.Count()));
  // Each file's format is recorded as the run finds it, so that later edits
  // of the format list do not move the file in the summary.
  std::vector<std::string> formatTitles{std::string()};  // 0: no format
  std::vector<uint32_t> jobFormat;
  jobFormat.reserve(jobs.capacity());
  std::unordered_map<const TFileType*, uint32_t> formatIndex;
  for (const auto& item : Queue) {
    const TFileType* type = FindFileType(FileTypes, ExtractFileExt(item->FileName));
    auto [at, added] = formatIndex.emplace(type, static_cast<uint32_t>(formatTitles.size()));
    if (added) formatTitles.push_back(type ? type->Title : std::string());
    jobFormat.push_back(type ? at->second : 0);
    jobs.push_back({item->Path + item->FileName, snapshot.Get(type ? &type->Comments : nullptr)});
  }

  TCountEngine engine(CountThreads);
  engine.SetSoundFile(ProgramFolder + "Sounds" + QDir::separator().toLatin1() + "ding.wav");
  engine.SetReadFunction(CountReadFunction);
  engine.SetFailureHook([](const std::string& message, const std::string& sound) {
    WriteLog(message);
    PlaySoundAsync(sound);
  });

  struct TRestore {
    TqrmtGlobal& g;
    ~TRestore() {
      if (g.ReportSwitches) {
        g.ReportSwitches->SetTotalsActive(true);
        g.ReportSwitches->SetRowRepaint(true);
      }
      SendMessage(g.MainWindow, UM_COUNT_PROGRESS, 0, 0);
    }
  } restore{*this};

  const size_t n = jobs.size();
  if (ReportSwitches) {
    ReportSwitches->SetTotalsActive(false);
    ReportSwitches->SetRowRepaint(false);
    ReportSwitches->ReserveRows(n);
  }
  engine.Start(std::move(jobs));

  using Clock = std::chrono::steady_clock;
  auto lastPump = Clock::now() - std::chrono::hours(1);
  auto pump = [&](bool always) {
    const auto now = Clock::now();
    if (always || EventSliceMs <= 0 || now - lastPump >= std::chrono::milliseconds(EventSliceMs)) {
      lastPump = now;
      ProcessMessages();
    }
  };
  for (size_t i = 0; i < n; ++i) {
    pump(i == 0);
    if (Aborted) break;
    TCountResult result;
    // The window stays live while a large file is read, and an abort gives
    // that file up at once: nothing waits for a slow file.
    TCountEngine::TWait wait;
    while ((wait = engine.TryNext(result, std::chrono::milliseconds(20))) == TCountEngine::TWait::Pending) {
      pump(true);
      if (Aborted) break;
    }
    if (wait != TCountEngine::TWait::Ready) break;
    size_t k = 0;
    if (i == 0) {
      k = CountResults.size();
      CountResults.emplace_back();
    }
    CountResults[k] = std::move(result);
    CountResults[k].Format = formatTitles[jobFormat[i]];
    const auto percent = static_cast<intptr_t>(static_cast<double>(i + 1) * 100.0 / static_cast<double>(n));
    SendMessage(ReportWindow, UM_ADD_RESULT, 0, static_cast<intptr_t>(k));
    SendMessage(MainWindow, UM_COUNT_PROGRESS, 1, percent);
  }
  engine.Abort();
  SendMessage(ReportWindow, UM_REPORT_TOTALS);
  SendMessage(SelectionWindow, UM_COUNT_ENDED);
  return true;
}

void TqrmtGlobal::AbortCount() {
  Aborted = true;
  SendMessage(SelectionWindow, UM_ABORT);
  SendMessage(SettingsWindow, UM_ABORT);
  SendMessage(ReportWindow, UM_ABORT);
}

}  // namespace qrmt
