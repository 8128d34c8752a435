/*
 * Tests the program-wide global object: its start and end, how it keeps settings and file formats
 * in a password-protected container, switching and restoring containers, the count run that feeds
 * the report, and opening mail and web links. Each test runs in AppTest's fresh program folder,
 * registry and temporary folder, and the scripted dialogs record every message box. The count
 * tests register TRecorder receivers as the main, selection and report windows, so the messages a
 * run sends can be compared in order with Sent lines. The report receiver also reads each added
 * result from CountResults to record "file:nominal" rows, and the pump and row hooks let a test
 * abort or change formats partway through a run.
 */
#include <unistd.h>

#include <QDir>
#include <QSettings>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/qrmt_messages.h"
#include "app/qrmt_proc.h"
#include "app_fixture.h"
#include "common/test_formats.h"

using namespace qrmt;
using namespace qrmt::test;
namespace fs = std::filesystem;

namespace {

// Adds a way to read a container back apart from the global object, so the tests check what
// reached the disk and not only what is held in memory.
class GlobalTest : public AppTest {
 protected:
  // Reads a container as the program stores it.
  void ReadContainer(const std::string& file, TSettings& settings, TFileTypeList& types) {
    TSingleFileSystem store;
    // Read-only, so the check also works while a global object still has the container open, as it
    // does in the mid-run check of SettingsAreSavedBeforeTheFirstFile.
    store.Open(file, ContainerPassword(), TSFSOpenMode::ReadOnly);
    ReadSettingsStore(store, settings, types);
  }
  std::string DefaultContainer() const { return Program("default.settings"); }
};

}  // namespace

// Constructing the object installs it as Global and creates the per-user temporary folder and the
// default container. Destroying it clears Global, empties the temporary folder, records the
// container in the ini and saves the settings, including changes that no SaveSettings call wrote.
TEST_F(GlobalTest, StartAndEndOfTheProgram) {
  auto g = std::make_unique<TqrmtGlobal>();
  EXPECT_EQ(Global, g.get());
  EXPECT_EQ(g->Title, "Kestrune Quorimeter");
  EXPECT_EQ(g->VersionText, "Version 1.1.12.30");
  EXPECT_EQ(g->VersionNumber, "1.1.12.30");
  EXPECT_EQ(g->ShortVersion, " 1.1");
  EXPECT_EQ(g->ProgramFolder, Program());
  // The fixture points TMPDIR at root/tmp; the object adds a folder named after the user id and
  // keeps the trailing slash.
  const std::string temp = Root("tmp") + "/ksqrmt-" + std::to_string(::getuid()) + "/";
  EXPECT_EQ(g->TempFolder, temp);
  EXPECT_TRUE(fs::is_directory(temp));
  // Masking with perms::all keeps only the permission bits, which must be the owner's read, write
  // and execute and nothing for group or others.
  EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms::owner_all);  // this user's alone
  EXPECT_EQ(g->SettingsFile, DefaultContainer());
  EXPECT_EQ(g->Settings, DefaultSettings());
  // A first start with no container fills in the full default format list of 41 entries.
  EXPECT_EQ(g->FileTypes.Count(), 41);
  EXPECT_TRUE(fs::exists(DefaultContainer()));
  EXPECT_EQ(registry::ReadInteger("DebugLog"), 1);
  EXPECT_FALSE(fs::exists(Program("error.log")));  // the first log call only switched it on
  EXPECT_TRUE(Dialogs.Shown.empty());

  // A file left in the temporary folder must be gone after destruction, while the folder itself
  // stays.
  ASSERT_FALSE(CreateTempFileIn(g->TempFolder).empty());
  // Changed without a save: it still reaches the container, because destruction saves.
  g->Settings.Report.ShowPath.Value = false;
  g.reset();
  EXPECT_EQ(Global, nullptr);
  EXPECT_TRUE(fs::exists(temp));
  EXPECT_TRUE(fs::is_empty(temp));
  // The ini sits in the program folder and names the container the next start is to use.
  QSettings ini(QString::fromStdString(Program("quorimeter.ini")), QSettings::IniFormat);
  EXPECT_EQ(ini.value("Settings/datafile").toString().toStdString(), DefaultContainer());

  TSettings s;
  TFileTypeList types;
  ReadContainer(DefaultContainer(), s, types);
  EXPECT_FALSE(s.Report.ShowPath.Value);
  EXPECT_EQ(types.Count(), 41);

  // The second start logs its start line.
  g = std::make_unique<TqrmtGlobal>();
  // The log line ends in CR LF, whatever the platform's own line end is.
  EXPECT_EQ(Read(Program("error.log")), "Kestrune Quorimeter start ... ok\r\n");
}

// Points the program folder at a path that does not exist yet. The start must create it, readable
// by this user alone, raise no dialog and stay writable.
TEST_F(GlobalTest, AFirstStartMakesTheDataFolderForThisUserAloneAndSaysNothing) {
  // An installed copy's per-user folder does not exist before its first start.
  const std::string fresh = Root("home/.local/share/Kestrune Software/Quorimeter");
  ::setenv("QRMT_PROGRAM_FOLDER", fresh.c_str(), 1);
  {
    TqrmtGlobal g;
    EXPECT_TRUE(Dialogs.Shown.empty());
    EXPECT_FALSE(g.SettingsReadOnly());
    g.Settings.Application.mfLeft.Value = 77;
  }
  // The folder was made by the object and the container was written into it when the object was
  // destroyed at the end of the inner block.
  ASSERT_TRUE(fs::is_directory(fresh));
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  TSettings s;
  TFileTypeList types;
  ReadContainer(fresh + "/default.settings", s, types);
  EXPECT_EQ(s.Application.mfLeft.Value, 77);
  ::setenv("QRMT_PROGRAM_FOLDER", Program().c_str(), 1);
}

// Settings and format edits made in one object must be in the next one. One format is removed and
// one added, so the count stays at 41.
TEST_F(GlobalTest, OptionsAndFormatsSurviveARestart) {
  {
    TqrmtGlobal g;
    g.Settings.FileSelection.currentFolder.Value = "/home/user/src/";
    g.Settings.ExportReport.FormatIndex.Value = 6;
    g.FileTypes.Remove(FindTitle(g.FileTypes, "COBOL"));
    TFileType* mine = g.FileTypes.Add();
    mine->Title = "aaa Mine";
    mine->Enabled = true;
    mine->Extensions.Add()->Value = "*.mine";
  }
  TqrmtGlobal g;
  EXPECT_EQ(g.Settings.FileSelection.currentFolder.Value, "/home/user/src/");
  EXPECT_EQ(g.Settings.ExportReport.FormatIndex.Value, 6);
  EXPECT_EQ(g.FileTypes.Count(), 41);
  EXPECT_EQ(FindTitle(g.FileTypes, "COBOL"), nullptr);
  EXPECT_EQ(g.FileTypes[0].Title, "aaa Mine");  // sorted again on load
  // FindCommentList takes the extension with its dot and returns a pointer into FileTypes, so
  // pointer equality shows the lookup lands on the added format.
  EXPECT_EQ(g.FindCommentList(".mine"), &g.FileTypes[0].Comments);
}

// An empty list saved by the first object is not kept: the next start loads the defaults again.
TEST_F(GlobalTest, AnEmptyFormatListComesBackAsTheDefaults) {
  {
    TqrmtGlobal g;
    g.FileTypes.Clear();
  }
  TqrmtGlobal g;
  EXPECT_EQ(g.FileTypes.Count(), 41);
}

// A registry value of 0 turns auto-update off at the first start and is then deleted, so it acts
// only once; the second start takes the setting from the container alone.
TEST_F(GlobalTest, AutoupdatePresetActsOnce) {
  registry::WriteInteger("autoupdate", 0);
  {
    TqrmtGlobal g;
    EXPECT_FALSE(g.Settings.Application.appAutoUpdate.Value);
    EXPECT_FALSE(registry::Exists("autoupdate"));
  }
  TqrmtGlobal g;
  EXPECT_FALSE(g.Settings.Application.appAutoUpdate.Value);  // now from the settings text
}

// For each kind of bad content the folder is emptied and the bad bytes are put in place. The start
// then uses defaults and shows exactly one message naming both the old path and the path the bytes
// were moved to. It keeps those bytes unchanged and writes a new container that reads back.
TEST_F(GlobalTest, AContainerThatCannotBeOpenedIsKeptAside) {
  // Another password, damaged, and not a container at all.
  std::string otherPassword;
  {
    TSingleFileSystem other;
    other.Create(Root("other.settings"), "zzzzzz");
    other.CreateFolder("\\Settings\\");
    other.WriteFile("\\Settings\\setings.txt", "x");
    other.Close();
    // The raw bytes of a real container made with another password. The second case is its first
    // half, a damaged container.
    otherPassword = Read(Root("other.settings"));
  }
  const std::string cases[] = {otherPassword, otherPassword.substr(0, otherPassword.size() / 2),
                               "plain text, no container"};
  for (const std::string& bytes : cases) {
    fs::remove_all(Program());
    fs::create_directories(Program());
    Dialogs.Shown.clear();
    Write("program/default.settings", bytes);
    {
      TqrmtGlobal g;
      EXPECT_EQ(g.Settings, DefaultSettings());
      EXPECT_EQ(g.FileTypes.Count(), 41);
      ASSERT_EQ(Dialogs.Shown.size(), 1u);
      const std::string& text = Dialogs.Shown[0].Text;
      EXPECT_NE(text.find(DefaultContainer()), std::string::npos) << text;
      std::string kept;
      // rfind with position 0 is a starts-with test. Only the prefix of the kept name is fixed, so
      // the full name is found from the folder listing.
      for (const auto& e : fs::directory_iterator(Program()))
        if (e.path().filename().string().rfind("default.settings.unreadable-", 0) == 0) kept = e.path().string();
      ASSERT_FALSE(kept.empty());
      EXPECT_NE(text.find(kept), std::string::npos) << text;
      EXPECT_EQ(Read(kept), bytes);  // untouched
      EXPECT_FALSE(g.SettingsReadOnly());
      g.Settings.Application.mfLeft.Value = 5;
    }
    TSettings s;
    TFileTypeList types;
    ReadContainer(DefaultContainer(), s, types);
    EXPECT_EQ(s.Application.mfLeft.Value, 5);
  }
}

// A container already held exclusively cannot be written. The object reads what it can, warns once
// and turns read-only, and neither SaveSettings nor destruction changes a byte of the file.
TEST_F(GlobalTest, AContainerHeldByAnotherCopyIsNeverWritten) {
  {
    TqrmtGlobal first;
    first.Settings.Application.mfTop.Value = 42;
  }
  TSingleFileSystem otherCopy;
  // This exclusive open stays in place until the test ends, so it covers both the start and the
  // destruction of the object below.
  otherCopy.Open(DefaultContainer(), ContainerPassword(), TSFSOpenMode::Exclusive);
  const std::string before = Read(DefaultContainer());
  {
    TqrmtGlobal g;
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_NE(Dialogs.Shown[0].Text.find("another running copy"), std::string::npos);
    EXPECT_NE(Dialogs.Shown[0].Text.find(DefaultContainer()), std::string::npos);
    EXPECT_TRUE(g.SettingsReadOnly());
    EXPECT_EQ(g.Settings.Application.mfTop.Value, 42);  // what it could read
    g.Settings.Application.mfTop.Value = 7;
    g.SaveSettings();
  }
  EXPECT_EQ(Read(DefaultContainer()), before);
}

TEST_F(GlobalTest, SwitchingContainers) {
  std::vector<std::string> log;
  TRecorder selection("selection", log), settings("settings", log), report("report", log);
  TqrmtGlobal g;
  g.SelectionWindow = selection.Handle;
  g.SettingsWindow = settings.Handle;
  g.ReportWindow = report.Handle;

  g.Settings.Application.mfLeft.Value = 1;
  // Saving under another name makes that file the container in use. The windows are not told,
  // because nothing they show has changed.
  g.SaveSettingsAs(Program("other.settings"));
  EXPECT_EQ(g.SettingsFile, Program("other.settings"));
  EXPECT_TRUE(log.empty());  // nothing the views show has changed
  // The names are the base names of the program folder's containers, in no set order, hence the
  // sort.
  std::vector<std::string> names = g.ListSettingsNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"default", "other"}));

  g.Settings.Application.mfLeft.Value = 2;
  // Loading first saves the current values (mfLeft 2) into the container in use, "other". It then
  // reads "default" and tells the selection, settings and report windows, in that order.
  g.LoadNamedSettings("default");
  EXPECT_EQ(g.SettingsFile, DefaultContainer());
  EXPECT_EQ(g.Settings.Application.mfLeft.Value, 1);
  EXPECT_EQ(log, (std::vector<std::string>{Sent("selection", UM_SETTINGS_CHANGED, 0, 0),
                                           Sent("settings", UM_SETTINGS_CHANGED, 0, 0),
                                           Sent("report", UM_SETTINGS_CHANGED, 0, 0)}));
  g.LoadNamedSettings("other");
  EXPECT_EQ(g.Settings.Application.mfLeft.Value, 2);  // saved there before the switch
  g.LoadNamedSettings("other");                       // the one in use: saved, reopened, read back
  EXPECT_EQ(g.Settings.Application.mfLeft.Value, 2);
  // Three loads times three windows: nine messages, since reloading the container in use notifies
  // the windows as well.
  EXPECT_EQ(log.size(), 9u);
}

// A missing file, a file that is not a container and a folder that cannot be written to each throw
// TSFSError. The error names both the attempted file and the container still in use, and the
// object keeps that container, still writable.
TEST_F(GlobalTest, AFailedSwitchKeepsThePreviousContainer) {
  TqrmtGlobal g;
  Write("program/broken.settings", "not a container");
  struct Case {
    std::function<void()> act;
    std::string named;
  } cases[] = {
      {[&] { g.LoadNamedSettings("missing"); }, Program("missing.settings")},
      {[&] { g.LoadNamedSettings("broken"); }, Program("broken.settings")},
      {[&] { g.SaveSettingsAs(Root("no/such/folder/x.settings")); }, Root("no/such/folder/x.settings")},
  };
  for (const auto& c : cases) {
    try {
      c.act();
      // Reached only if the action returned without an error.
      ADD_FAILURE() << "no error for " << c.named;
    } catch (const TSFSError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.named), std::string::npos) << text;
      EXPECT_NE(text.find(DefaultContainer()), std::string::npos) << text;
    }
    EXPECT_EQ(g.SettingsFile, DefaultContainer());
    EXPECT_FALSE(g.SettingsReadOnly());
  }
  // A failed load leaves the broken file's bytes as they were.
  EXPECT_EQ(Read(Program("broken.settings")), "not a container");
  g.Settings.Application.mfHeight.Value = 99;
  g.SaveSettings();
  TSettings s;
  TFileTypeList types;
  ReadContainer(DefaultContainer(), s, types);
  EXPECT_EQ(s.Application.mfHeight.Value, 99);
}

// Restoring the defaults replaces settings and formats in memory and tells only the windows that
// have a handle. The container keeps its bytes until the next save.
TEST_F(GlobalTest, RestoringTheDefaultsWritesNothingYet) {
  std::vector<std::string> log;
  TRecorder report("report", log);
  TqrmtGlobal g;
  g.ReportWindow = report.Handle;  // the other views were never shown
  g.Settings.Report.ShowPath.Value = false;
  g.FileTypes.Clear();
  g.SaveSettings();
  const std::string saved = Read(DefaultContainer());
  g.RestoreDefaultSettings();
  EXPECT_EQ(g.Settings, DefaultSettings());
  EXPECT_EQ(g.FileTypes.Count(), 41);
  EXPECT_EQ(g.FileTypes[0].Title, "ADA");
  // Exactly one message: windows whose handles were never set get nothing.
  EXPECT_EQ(log, (std::vector<std::string>{Sent("report", UM_SETTINGS_CHANGED, 0, 0)}));
  EXPECT_EQ(Read(DefaultContainer()), saved);
}

// A datafile path set in the ini before the start is used in place of the default container,
// created if needed, and left in the ini on exit.
TEST_F(GlobalTest, AnotherDatafileInTheIniIsUsedAndKept) {
  const std::string elsewhere = Root("elsewhere/mine.settings");
  fs::create_directories(Root("elsewhere"));
  {
    QSettings ini(QString::fromStdString(Program("quorimeter.ini")), QSettings::IniFormat);
    ini.setValue("Settings/datafile", QString::fromStdString(elsewhere));
  }
  { TqrmtGlobal g; }
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_FALSE(fs::exists(DefaultContainer()));
  QSettings ini(QString::fromStdString(Program("quorimeter.ini")), QSettings::IniFormat);
  EXPECT_EQ(ini.value("Settings/datafile").toString().toStdString(), elsewhere);
}

// --- the count run -------------------------------------------------------------

namespace {

// Each count test gets its own global object with the recorders as its windows and the switches
// logging into the same log. The event slice is set to 0 here; the test at the end uses the
// shipped slice instead.
class CountRunTest : public GlobalTest {
 protected:
  void SetUp() override {
    GlobalTest::SetUp();
    g = std::make_unique<TqrmtGlobal>();
    g->EventSliceMs = 0;
    g->MainWindow = main.Handle;
    g->SelectionWindow = selection.Handle;
    g->ReportWindow = report.Handle;
    g->ReportSwitches = &switches;
    // The lParam of UM_ADD_RESULT is an index into CountResults; at() throws if it is out of
    // range.
    report.OnMessage = [this](unsigned code, uintptr_t, intptr_t lParam) {
      if (code == UM_ADD_RESULT) {
        const TCountResult& r = g->CountResults.at(static_cast<size_t>(lParam));
        rows.push_back(r.FileName + ":" + std::to_string(r.Nominal));
        if (OnRow) OnRow();
      }
    };
  }
  void TearDown() override {
    g.reset();
    GlobalTest::TearDown();
  }

  // File i holds i+1 newlines, so its nominal count is i+1: f2.c is reported as "f2.c:3". SizeText
  // is a marker, checked after the run.
  TCountQueue Files(int n) {
    TCountQueue q;
    for (int i = 0; i < n; ++i) {
      const std::string name = "f" + std::to_string(i) + ".c";
      Write("data/" + name, std::string(static_cast<size_t>(i + 1), '\n'));
      TCountQueueItem* item = q.Add();
      item->Path = Root("data") + "/";
      item->FileName = name;
      item->SizeText = "x kB";
    }
    return q;
  }

  // The messages of the run, without those of the report rows' receivers.
  std::vector<std::string> Log() const { return log; }

  // Logs each report switch call into the shared log, so its place among the messages is checked
  // too.
  struct TSwitches : TReportSwitches {
    explicit TSwitches(std::vector<std::string>* l) : log(l) {}
    std::vector<std::string>* log;
    void SetTotalsActive(bool on) override { log->push_back(std::string("totals ") + (on ? "on" : "off")); }
    void SetRowRepaint(bool on) override { log->push_back(std::string("repaint ") + (on ? "on" : "off")); }
  };

  std::vector<std::string> log;
  TRecorder main{"main", log}, selection{"selection", log}, report{"report", log};
  TSwitches switches{&log};
  std::unique_ptr<TqrmtGlobal> g;
  std::vector<std::string> rows;
  std::function<void()> OnRow;
};

}  // namespace

TEST_F(CountRunTest, FullRunWithClearBeforeCount) {
  ASSERT_TRUE(g->CountFiles(Files(3)));
  // While a run is going, progress carries wParam 1 and the percent in lParam. The end sends
  // wParam 0. With three files the percents are 0, then 1*100/3 = 33, 66 and 100, truncated.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       Sent("report", UM_CLEAR_REPORT, 0, 0), Sent("main", UM_COUNT_PROGRESS, 1, 0), "totals off",
                       "repaint off", Sent("report", UM_ADD_RESULT, 0, 0), Sent("main", UM_COUNT_PROGRESS, 1, 33),
                       Sent("report", UM_ADD_RESULT, 0, 0), Sent("main", UM_COUNT_PROGRESS, 1, 66),
                       Sent("report", UM_ADD_RESULT, 0, 0), Sent("main", UM_COUNT_PROGRESS, 1, 100),
                       Sent("report", UM_REPORT_TOTALS, 0, 0), Sent("selection", UM_COUNT_ENDED, 0, 0), "totals on",
                       "repaint on", Sent("main", UM_COUNT_PROGRESS, 0, 0)}));
  EXPECT_EQ(rows, (std::vector<std::string>{"f0.c:1", "f1.c:2", "f2.c:3"}));
  // When the report is cleared first, the buffer holds a single result, so every row is at index
  // 0.
  EXPECT_EQ(g->CountResults.size(), 1u);
  EXPECT_EQ(g->Queue.Count(), 3);
  EXPECT_EQ(g->Queue[1].SizeText, "x kB");
  // The run's queue keeps the items as given: Size was never set and stays 0.
  EXPECT_EQ(g->Queue[1].Size, 0);
}

// The run's copy of the queue holds the rows' texts without copying them.
TEST_F(CountRunTest, TheRunsQueueSharesTheRowsTexts) {
  // SharesWith checks that the run's queue refers to the same string data as the caller's rows,
  // not to copies.
  TCountQueue rows = Files(2);
  for (int i = 0; i < 2; ++i) rows[i].DateText = "12/13/26 10:42:56 AM";
  ASSERT_TRUE(g->CountFiles(rows));
  ASSERT_EQ(g->Queue.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(g->Queue[i].Path.SharesWith(rows[i].Path));
    EXPECT_TRUE(g->Queue[i].FileName.SharesWith(rows[i].FileName));
    EXPECT_TRUE(g->Queue[i].SizeText.SharesWith(rows[i].SizeText));
    EXPECT_TRUE(g->Queue[i].DateText.SharesWith(rows[i].DateText));
  }
}

// Without a clear, each run adds one slot to the buffer. Its first row goes to the length the
// buffer had, 1 here, and the later rows to index 0, so two runs leave two results.
TEST_F(CountRunTest, ResultsBufferWithoutClearBeforeCount) {
  g->Settings.Report.ClearBeforeCount.Value = false;
  ASSERT_TRUE(g->CountFiles(Files(2)));
  EXPECT_EQ(g->CountResults.size(), 1u);
  log.clear();
  ASSERT_TRUE(g->CountFiles(Files(3)));
  std::vector<std::string> added;
  for (const auto& l : log)
    if (l.rfind(SentPrefix("report", UM_ADD_RESULT), 0) == 0) added.push_back(l);
  EXPECT_EQ(added, (std::vector<std::string>{Sent("report", UM_ADD_RESULT, 0, 1), Sent("report", UM_ADD_RESULT, 0, 0),
                                             Sent("report", UM_ADD_RESULT, 0, 0)}));
  EXPECT_EQ(g->CountResults.size(), 2u);
  EXPECT_EQ(std::count(log.begin(), log.end(), Sent("report", UM_CLEAR_REPORT, 0, 0)), 0);
  // A single file: its row's index is the length the buffer had.
  log.clear();
  // No clear message is sent, so the run starts with its 0% progress. Its only row is at index 2,
  // the buffer's length after two runs.
  ASSERT_TRUE(g->CountFiles(Files(1)));
  EXPECT_EQ(log[0], Sent("main", UM_COUNT_PROGRESS, 1, 0));
  EXPECT_NE(std::find(log.begin(), log.end(), Sent("report", UM_ADD_RESULT, 0, 2)), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), Sent("main", UM_COUNT_PROGRESS, 1, 100)), log.end());
}

// The percent after k of 7 files is k*100/7, truncated: 1 gives 14.28 → 14, 3 gives 42.86 → 42, 6
// gives 85.71 → 85.
TEST_F(CountRunTest, SevenFilesPercentages) {
  ASSERT_TRUE(g->CountFiles(Files(7)));
  std::vector<std::string> progress;
  for (const auto& l : log)
    if (const std::string running = SentPrefix("main", UM_COUNT_PROGRESS) + "1 "; l.rfind(running, 0) == 0)
      progress.push_back(l.substr(running.size()));
  EXPECT_EQ(progress, (std::vector<std::string>{"0", "14", "28", "42", "57", "71", "85", "100"}));
}

TEST_F(CountRunTest, AbortWhileTheSecondOfFiveIsCounted) {
  // The key pressed while the second file is counted is seen in the first
  // round of events after its row.
  OnPump = [&] {
    // The Aborted check makes the abort happen once, though the pump is called again during the
    // ending.
    if (rows.size() == 2 && !g->Aborted) g->AbortCount();
  };
  ASSERT_TRUE(g->CountFiles(Files(5)));
  EXPECT_EQ(rows, (std::vector<std::string>{"f0.c:1", "f1.c:2"}));
  // The last nine messages: the second row and its 40% (2*100/5), UM_ABORT to the selection and
  // report windows, then the usual ending of totals, count ended, switches on and progress 0.
  const std::vector<std::string> tail(log.end() - 9, log.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{Sent("report", UM_ADD_RESULT, 0, 0), Sent("main", UM_COUNT_PROGRESS, 1, 40),
                                      Sent("selection", UM_ABORT, 0, 0), Sent("report", UM_ABORT, 0, 0),
                                      Sent("report", UM_REPORT_TOTALS, 0, 0), Sent("selection", UM_COUNT_ENDED, 0, 0),
                                      "totals on", "repaint on", Sent("main", UM_COUNT_PROGRESS, 0, 0)}));
  EXPECT_TRUE(g->Aborted);  // kept until the next run starts
  rows.clear();
  OnPump = nullptr;
  ASSERT_TRUE(g->CountFiles(Files(2)));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_FALSE(g->Aborted);
}

// A read function slows one file to a byte every 20 ms. An abort after about 200 ms must end the
// run within 10 s, with no row for the unfinished file.
TEST_F(CountRunTest, AnAbortDoesNotWaitForASlowFile) {
  // The third file hands out one byte every 20 ms: 60 s for all of it.
  const TCountQueue queue = Files(5);
  Write("data/f2.c", std::string(3000, 'x'));
  const std::string slow = Root("data") + "/f2.c";
  g->CountReadFunction = [&](int fd, char* buf, size_t) -> std::ptrdiff_t {
    // The descriptor is turned back into its path through /proc/self/fd, a Linux path. Every other
    // file is read in 64 KiB pieces.
    if (fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string() != slow) return ::read(fd, buf, 65536);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ::read(fd, buf, 1);
  };
  const auto start = std::chrono::steady_clock::now();
  OnPump = [&] {
    if (rows.size() == 2 && !g->Aborted && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200))
      g->AbortCount();
  };
  ASSERT_TRUE(g->CountFiles(queue));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The slow file is given up, not reported as if complete.
  EXPECT_EQ(rows, (std::vector<std::string>{"f0.c:1", "f1.c:2"}));
  // After the abort the run goes straight to the ending, with no add or progress for f2.c.
  const std::vector<std::string> tail(log.end() - 5, log.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{Sent("report", UM_REPORT_TOTALS, 0, 0), Sent("selection", UM_COUNT_ENDED, 0, 0),
                                      "totals on", "repaint on", Sent("main", UM_COUNT_PROGRESS, 0, 0)}));
}

// An exception thrown from the report's row handler leaves CountFiles. Totals and the count-ended
// message are skipped, but the switches are turned back on, progress is reset, the run is marked
// ended and a new run works.
TEST_F(CountRunTest, AnErrorThatEscapesTheLoop) {
  OnRow = [&] {
    if (rows.size() == 2) throw std::runtime_error("boom");
  };
  EXPECT_THROW(g->CountFiles(Files(4)), std::runtime_error);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::count(log.begin(), log.end(), Sent("report", UM_REPORT_TOTALS, 0, 0)), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), Sent("selection", UM_COUNT_ENDED, 0, 0)), 0);
  const std::vector<std::string> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"totals on", "repaint on", Sent("main", UM_COUNT_PROGRESS, 0, 0)}));
  EXPECT_FALSE(g->CountRunning());
  OnRow = nullptr;
  EXPECT_TRUE(g->CountFiles(Files(1)));  // the next run works
}

TEST_F(CountRunTest, ASecondStartDuringARunIsRefused) {
  TCountQueue other = Files(1);
  bool refused = false;
  OnRow = [&] {
    // Starting again from inside a row handler returns false. The running queue is not replaced
    // and all three of its rows still arrive.
    if (rows.size() == 1) refused = !g->CountFiles(other);
  };
  ASSERT_TRUE(g->CountFiles(Files(3)));
  EXPECT_TRUE(refused);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(g->Queue.Count(), 3);
}

// The settings are written to the container before the first row is reported, which the read
// inside the handler checks.
TEST_F(CountRunTest, SettingsAreSavedBeforeTheFirstFile) {
  g->Settings.Application.mfWidth.Value = 640;
  bool savedBeforeFirst = false;
  OnRow = [&] {
    if (rows.size() == 1) {
      TSettings s;
      TFileTypeList types;
      ReadContainer(DefaultContainer(), s, types);
      savedBeforeFirst = s.Application.mfWidth.Value == 640;
    }
  };
  ASSERT_TRUE(g->CountFiles(Files(1)));
  EXPECT_TRUE(savedBeforeFirst);
}

// A missing file gets a row with 0 lines, one sound and a log entry naming the file and the ENOENT
// text, and the run goes on to the next item. DebugLog 1 turns the log on.
TEST_F(CountRunTest, UnreadableFileIsLoggedAndSoundsAndTheRunGoesOn) {
  registry::WriteInteger("DebugLog", 1);
  TCountQueue q = Files(2);
  TCountQueueItem* missing = q.Add();
  missing->Path = Root("data") + "/";
  missing->FileName = "gone.c";
  TCountQueueItem* last = q.Add();
  last->Path = Root("data") + "/";
  last->FileName = "f0.c";
  ASSERT_TRUE(g->CountFiles(q));
  EXPECT_EQ(rows, (std::vector<std::string>{"f0.c:1", "f1.c:2", "gone.c:0", "f0.c:1"}));
  // One sound for the one failure, played from the program folder's Sounds folder.
  EXPECT_EQ(Sounds, (std::vector<std::string>{Program("Sounds/ding.wav")}));
  const std::string logText = Read(Program("error.log"));
  EXPECT_NE(logText.find("gone.c"), std::string::npos) << logText;
  EXPECT_NE(logText.find(std::strerror(ENOENT)), std::string::npos) << logText;
}

TEST_F(CountRunTest, CommentsComeFromTheFormatOfTheExtension) {
  TCountQueue q;
  for (const char* name : {"a.c", "a.py", "a.unknown"}) {
    Write(std::string("data/") + name, "# x\n// y\n");
    TCountQueueItem* item = q.Add();
    item->Path = Root("data") + "/";
    item->FileName = name;
  }
  std::vector<std::string> classes;
  report.OnMessage = [&](unsigned code, uintptr_t, intptr_t k) {
    if (code != UM_ADD_RESULT) return;
    const TCountResult& r = g->CountResults[static_cast<size_t>(k)];
    classes.push_back(std::to_string(r.SourceCode) + "/" + std::to_string(r.Comment));
  };
  ASSERT_TRUE(g->CountFiles(q));
  // Each file holds "# x" and "// y". C treats "//" as a comment, giving 1 code line and 1
  // comment; Python treats "#" as one, also 1/1. The unknown extension has no format, so both
  // lines count as code: 2/0.
  EXPECT_EQ(classes, (std::vector<std::string>{"1/1", "1/1", "2/0"}));
}

// Mail and web links go through the URL opener installed here. The support mail's subject and body
// are percent-encoded, and a failed open tells the user the site address in a message box.
TEST_F(GlobalTest, MailsAndTheWebSiteGoToTheUrlOpener) {
  std::vector<std::string> opened;
  SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  TqrmtGlobal g;
  g.OpenSupportMail();
  g.OpenFeedbackMail();
  g.OpenNewsletterMail();
  g.OpenWebSite();
  SetUrlOpener(nullptr);
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_NE(opened[0].find("Support%20(Kestrune%20Quorimeter%20Version%201.1.12.30)"), std::string::npos);
  EXPECT_NE(opened[0].find("%0AOperating%20system:%20"), std::string::npos);
  EXPECT_EQ(opened[0].find("Internet%20Explorer"), std::string::npos);  // no such browser here
  EXPECT_NE(opened[1].find("?subject=Feedback%20("), std::string::npos);
  EXPECT_NE(opened[2].find("?subject=Kestrune%20News"), std::string::npos);
  EXPECT_EQ(opened[3], msg::WebSite);
  EXPECT_TRUE(Dialogs.Shown.empty());
  // With no mail program or browser, the user is told where to go.
  SetUrlOpener([](const std::string&) { return false; });
  // The opener reports failure, so the address ends up in a dialog.
  g.OpenWebSite();
  SetUrlOpener(nullptr);
  ASSERT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_NE(Dialogs.Shown[0].Text.find(msg::WebSite), std::string::npos) << Dialogs.Shown[0].Text;
  EXPECT_NE(Dialogs.Shown[0].Text.find("No program could open"), std::string::npos);
}

TEST_F(CountRunTest, WithTheShippedEventSliceAnAbortLandsBetweenTwoFiles) {
  // A temporary object supplies the shipped event slice, which must be above 0.
  g->EventSliceMs = TqrmtGlobal().EventSliceMs;
  ASSERT_GT(g->EventSliceMs, 0);
  constexpr int n = 300;
  size_t abortAt = 0;
  // From row 100 on each row takes a millisecond, so a round of events is
  // due within a slice; it confirms the abort.
  OnRow = [&] {
    if (rows.size() >= 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  OnPump = [&] {
    // The first round of events after row 100 aborts. The 1 ms sleep per row makes such a round
    // come due within a slice.
    if (rows.size() >= 100 && !g->Aborted) {
      abortAt = rows.size();
      g->AbortCount();
    }
  };
  ASSERT_TRUE(g->CountFiles(Files(n)));
  ASSERT_GE(abortAt, 100u);
  EXPECT_LT(abortAt, static_cast<size_t>(n));
  // The file being counted when the abort came is finished and reported;
  // none after it is started.
  const bool lastFinished = rows.size() == abortAt + 1;
  // The file counted when the abort came may be finished and reported, so there are abortAt or
  // abortAt+1 rows, each with the right count.
  ASSERT_TRUE(rows.size() == abortAt || lastFinished) << rows.size() << " rows, abort at " << abortAt;
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], "f" + std::to_string(i) + ".c:" + std::to_string(i + 1));
  // The run ended as after a full run, right after the abort.
  const auto abortMsg = std::find(log.begin(), log.end(), Sent("report", UM_ABORT, 0, 0));
  ASSERT_NE(abortMsg, log.end());
  std::vector<std::string> end{Sent("report", UM_REPORT_TOTALS, 0, 0), Sent("selection", UM_COUNT_ENDED, 0, 0),
                               "totals on", "repaint on", Sent("main", UM_COUNT_PROGRESS, 0, 0)};
  if (lastFinished) {
    // The percent of that extra row, truncated as the run does it: 101 rows of 300 give 33.
    const auto percent = static_cast<long long>(static_cast<double>(rows.size()) * 100.0 / n);
    end.insert(end.begin(), {Sent("report", UM_ADD_RESULT, 0, 0), Sent("main", UM_COUNT_PROGRESS, 1, percent)});
  }
  // After UM_ABORT only the ending follows, preceded by the extra row and its progress if there
  // was one.
  EXPECT_EQ(std::vector<std::string>(abortMsg + 1, log.end()), end);
}

// A run counts with the formats as they were when it started. Each case changes them from the
// first row's handler, and only the next run sees the change.
TEST_F(CountRunTest, ChangingTheFormatsDuringARunChangesNothingStillToCome) {
  // With "#" as the C format's only delimiter each file is one comment line;
  // with the defaults it would be one code line.
  struct Case {
    const char* name;
    std::function<void(TqrmtGlobal&)> change;
  } cases[] = {
      {"edit in place",
       [](TqrmtGlobal& g) { const_cast<TComment&>((*g.FindCommentList(".c"))[0]).StartSymbol = "zz"; }},
      {"restore the defaults", [](TqrmtGlobal& g) { g.RestoreDefaultSettings(); }},
      {"empty the list", [](TqrmtGlobal& g) { g.FileTypes.Clear(); }},
  };
  // More files than are read ahead, so most are read after the change.
  constexpr size_t n = 10000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the defaults; the previous case changed them.
    g->RestoreDefaultSettings();
    // const_cast because FindCommentList hands out a pointer to const; the test edits the C list
    // in place so that "#" is its only delimiter.
    TCommentList& cComments = const_cast<TCommentList&>(*g->FindCommentList(".c"));
    cComments.Clear();
    cComments.Add()->StartSymbol = "#";
    (*cComments.begin())->CommentType = 0;
    // More files than are read ahead, so that most are read after the
    // change; two formats in turn, so that every file takes up its list anew.
    Write("data/h.c", "# x\n");
    Write("data/h.py", "# x\n");
    TCountQueue q;
    for (size_t i = 0; i < n; ++i) {
      TCountQueueItem* item = q.Add();
      item->Path = Root("data") + "/";
      item->FileName = i % 2 == 0 ? "h.c" : "h.py";
    }
    std::vector<std::string> classes;
    report.OnMessage = [&](unsigned code, uintptr_t, intptr_t k) {
      if (code != UM_ADD_RESULT) return;
      const TCountResult& r = g->CountResults[static_cast<size_t>(k)];
      classes.push_back(std::to_string(r.SourceCode) + "/" + std::to_string(r.Comment));
      // The change comes from inside the first row's handler, so the run is still going.
      if (classes.size() == 1) c.change(*g);
    };
    ASSERT_TRUE(g->CountFiles(q));
    // Every file, C or Python, still counts as one comment line and no code.
    EXPECT_EQ(classes, std::vector<std::string>(n, "0/1"));
    // The next run reads the formats as they are now.
    classes.clear();
    report.OnMessage = [&](unsigned code, uintptr_t, intptr_t k) {
      if (code == UM_ADD_RESULT) classes.push_back(std::to_string(g->CountResults[static_cast<size_t>(k)].Comment));
    };
    ASSERT_TRUE(g->CountFiles(q));
    ASSERT_EQ(classes.size(), n);
    // Even indices are h.c. Each change takes "#" away from C (another start symbol, the defaults,
    // or no format at all), so these lines are no longer comments.
    for (size_t i = 0; i < n; i += 2) ASSERT_EQ(classes[i], "0") << i;  // "#" is no C comment any more
  }
}
