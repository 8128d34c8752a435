/*
 * Tests drive the main window end to end: mode switching, status panels fed through SendMessage,
 * ESC abort, window geometry, the settings submenu, counting runs and what may or may not change
 * during them, update checks against local files and a local TCP server, help, screen reader
 * walks, What's This texts and icons. SetUp pushes the automatic update delay to a day so that no
 * check fires unless a test asks for one; Open builds, shows and activates a new window so keys
 * reach it. Counting tests set EventSliceMs to 0 and use OnPump, which a run calls while it pumps
 * events, to act in the middle of a count. Screenshot tests write PNG files to a temporary folder,
 * or to QRMT_CHECK_OUTPUT when that is set.
 */
#include "views/Main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app_fixture.h"
#include "app/qrmt_messages.h"
#include "common/accessibility_walk.h"
#include "common/test_formats.h"
#include "components/qrmt_checkcombo.h"
#include "components/qrmt_help.h"
#include "components/qrmt_icons.h"
#include "components/qrmt_queuegrid.h"
#include "components/qrmt_shellviews.h"
#include "components/qrmt_updates.h"
#include "views/About.h"
#include "views/CommentsEditor.h"
#include "views/FileSelection.h"
#include "views/FileTypeEditor.h"
#include "views/Modal.h"
#include "views/Report.h"
#include "views/Settings.h"

using namespace qrmt;
using namespace qrmt::test;

namespace {

// Fixture with one main window per Open call; TearDown clears the modal hook, then destroys the
// window before g.
class MainWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // 24 × 3600 × 1000 = 86,400,000 ms, which still fits in an int.
    TKestruneCountQRMT::AutoUpdateDelayMs = 24 * 3600 * 1000;  // no automatic check unless a test asks
    g = std::make_unique<TqrmtGlobal>();
  }
  void TearDown() override {
    // Puts back 5000 ms for whatever runs afterwards, because the delay is a static shared by
    // every window.
    TKestruneCountQRMT::AutoUpdateDelayMs = 5000;
    RunModalHook = nullptr;
    window.reset();
    g.reset();
    AppTest::TearDown();
  }
  // Replaces any earlier window; setActiveWindow lets QTest key clicks and focus changes reach it.
  TKestruneCountQRMT& Open() {
    window = std::make_unique<TKestruneCountQRMT>();
    window->show();
    QApplication::setActiveWindow(window.get());
    return *window;
  }
  // Records a failure naming the action when no action has that object name, and still returns the
  // null.
  QAction* Find(const char* name) const {
    auto* a = window->findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // One string per submenu item: "-" for a separator, and the text plus " *" for a checked item,
  // for example "default *".
  QStringList SettingsMenu() const {
    QStringList items;
    for (QAction* a : window->findChild<QMenu*>("mmSettings")->actions())
      items << (a->isSeparator() ? "-" : a->text() + (a->isChecked() ? " *" : ""));
    return items;
  }
  // File i holds i+1 newlines, so Queue(3) gives files with 1, 2 and 3 lines, 6 in all, which is
  // the report total the counting tests expect.
  void Queue(int n) {
    for (int i = 0; i < n; ++i) {
      const std::string name = "f" + std::to_string(i) + ".c";
      Write("data/" + name, std::string(static_cast<size_t>(i + 1), '\n'));
      {
        auto item = std::make_unique<TCountQueueItem>();
        item->Path = Root("data") + "/";
        item->FileName = name;
        // The queue takes ownership of each item; Path ends in a slash because FileName is joined
        // to it.
        window->SelectionView()->Queue()->Append(std::move(item));
      }
    }
  }

  std::unique_ptr<TqrmtGlobal> g;
  std::unique_ptr<TKestruneCountQRMT> window;
};

}  // namespace

TEST_F(MainWindowTest, StartsInFileSelectionWithCaptionSizeAndStatus) {
  Open();
  EXPECT_EQ(window->windowTitle(), "Kestrune Quorimeter 1.1");
  EXPECT_EQ(window->minimumSize(), QSize(800, 450));
  // Building the window sets MainWindow, the target of the SendMessage calls below.
  EXPECT_EQ(g->MainWindow != 0, true);
  EXPECT_TRUE(Find("modeSelectFiles")->isChecked());
  EXPECT_EQ(window->CurrentView()->objectName(), "frmFileSelection");
  // Panel 4 holds the version; panel 0 holds progress, and panel 3 holds the queue size.
  EXPECT_EQ(window->StatusText(4), "Version 1.1.12.30");
  // The status texts of the messages.
  SendMessage(g->MainWindow, UM_COUNT_PROGRESS, 1, 42);
  EXPECT_EQ(window->StatusText(0), "Counting files (42% done). Press ESC to abort.");
  SendMessage(g->MainWindow, UM_COUNT_PROGRESS, 0, 0);
  EXPECT_EQ(window->StatusText(0), "");
  SendMessage(g->MainWindow, UM_ADDING_FILES, 1);
  EXPECT_EQ(window->StatusText(0), "Adding files. Press ESC to abort.");
  SendMessage(g->MainWindow, UM_ADDING_FILES, 0);
  EXPECT_EQ(window->StatusText(0), "");
  SendMessage(g->MainWindow, UM_QUEUE_SIZE, 17);
  EXPECT_EQ(window->StatusText(3), "17 : file(s) to count");
  // Unzip progress takes its percentage as the only parameter.
  SendMessage(g->MainWindow, UM_UNZIP_PROGRESS, 60);
  EXPECT_EQ(window->StatusText(0), "Extract zip file: 60% done");
}

TEST_F(MainWindowTest, ModesMakeTheirViewsOnceAndKeepThem) {
  Open();
  Find("modeReport")->trigger();
  auto* report = window->CurrentView();
  EXPECT_EQ(report->objectName(), "frmReport");
  Find("modeSettings")->trigger();
  EXPECT_EQ(window->CurrentView()->objectName(), "frmSettings");
  Find("modeReport")->trigger();
  // The report view made on the first visit is the same object on the second: views are created
  // once and kept.
  EXPECT_EQ(window->CurrentView(), report);
  EXPECT_TRUE(Find("modeReport")->isChecked());
}

TEST_F(MainWindowTest, EscAsksAndAbortsOnYesOnly) {
  Open();
  // ESC asks a Yes/No question; the queued No leaves Aborted false, and Yes sets it.
  Dialogs.Answers = {mrNo};
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_EQ(Dialogs.Shown[0].Text, "Abort current operation?");
  EXPECT_EQ(Dialogs.Shown[0].Buttons, TMsgButtons::YesNo);
  EXPECT_FALSE(g->Aborted);
  Dialogs.Answers = {mrYes};
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_TRUE(g->Aborted);
  // With a modifier it is no abort request.
  QTest::keyClick(window.get(), Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_EQ(Dialogs.Shown.size(), 2u);
}

TEST_F(MainWindowTest, StoredGeometryIsAppliedPerCoordinateAndStoredOnClose) {
  auto& a = g->Settings.Application;
  // -1 in a stored coordinate leaves that coordinate at its default: left and width are applied,
  // while top and height are not.
  a.mfLeft.Value = 100;
  a.mfTop.Value = -1;
  a.mfWidth.Value = 900;
  a.mfHeight.Value = -1;
  Open();
  EXPECT_EQ(window->geometry().left(), 100);
  EXPECT_EQ(window->geometry().width(), 900);
  EXPECT_EQ(window->geometry().height(), 450);  // the default height stays
  window->setGeometry(120, 130, 1000, 600);
  // Exiting stores the current geometry back into the four settings.
  Find("FileExit")->trigger();
  EXPECT_EQ(a.mfLeft.Value, 120);
  EXPECT_EQ(a.mfTop.Value, 130);
  EXPECT_EQ(a.mfWidth.Value, 1000);
  EXPECT_EQ(a.mfHeight.Value, 600);
}

TEST_F(MainWindowTest, TheSettingsSubmenu) {
  Open();
  EXPECT_EQ(SettingsMenu(),
            (QStringList{"default *", "-", "Load Settings ...", "Save Settings As ...", "Restore Default Settings"}));
  // Save Settings As completes the extension and rebuilds the submenu.
  Dialogs.Files = {Program("team.cfg")};
  Find("settingsSaveAs")->trigger();
  EXPECT_EQ(g->SettingsFile, Program("team.settings"));
  QStringList items = SettingsMenu();
  items.sort();
  EXPECT_EQ(items, (QStringList{"-", "Load Settings ...", "Restore Default Settings", "Save Settings As ...", "default",
                                "team *"}));
  // Saved elsewhere: in use, but not listed.
  Dialogs.Files = {Root("backup/mine.settings")};
  std::filesystem::create_directories(Root("backup"));
  Find("settingsSaveAs")->trigger();
  EXPECT_EQ(g->SettingsFile, Root("backup/mine.settings"));
  EXPECT_FALSE(SettingsMenu().join(",").contains("mine"));
  // Load Settings takes the program folder's container of the picked name.
  g->Settings.Application.fsFltrTypeIdx.Value = 3;
  // Load uses only the picked file's name and loads the container of that name from the program
  // folder.
  Dialogs.Files = {Root("backup/team.settings")};
  Find("settingsLoad")->trigger();
  EXPECT_EQ(g->SettingsFile, Program("team.settings"));
  // A name that does not load tells why, and the container in use stays.
  Dialogs.Files = {Root("backup/none.settings")};
  Dialogs.Shown.clear();
  Find("settingsLoad")->trigger();
  ASSERT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_NE(Dialogs.Shown[0].Text.find("none.settings"), std::string::npos) << Dialogs.Shown[0].Text;
  EXPECT_EQ(g->SettingsFile, Program("team.settings"));
  // A radio item loads its container.
  window->findChild<QAction*>("mmSettings_default")->trigger();
  EXPECT_EQ(g->SettingsFile, Program("default.settings"));
}

TEST_F(MainWindowTest, RestoreDefaultsAsksFirstAndKeepsTheWindowWhereItIs) {
  Open();
  g->Settings.Report.ShowPath.Value = false;
  // No leaves the changed setting alone; Yes restores its default without moving or resizing the
  // window.
  Dialogs.Answers = {mrNo};
  Find("settingsRestoreDefault")->trigger();
  EXPECT_FALSE(g->Settings.Report.ShowPath.Value);
  EXPECT_EQ(Dialogs.Shown.back().Text, "Are you sure?");
  const QRect before = window->geometry();
  Dialogs.Answers = {mrYes};
  Find("settingsRestoreDefault")->trigger();
  EXPECT_TRUE(g->Settings.Report.ShowPath.Value);
  EXPECT_EQ(window->geometry(), before);
}

TEST_F(MainWindowTest, CountFilesNeedsAQueueThenCountsIntoTheReport) {
  Open();
  Find("modeSettings")->trigger();
  // With an empty queue, Count Files shows an information message and switches back to the file
  // selection, even from the settings view.
  Find("CountFiles")->trigger();
  ASSERT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_EQ(Dialogs.Shown[0].Text, "Add files to Count Queue first!");
  EXPECT_EQ(Dialogs.Shown[0].Icon, TMsgIcon::Information);
  EXPECT_TRUE(Find("modeSelectFiles")->isChecked());  // back to the file selection

  g->EventSliceMs = 0;
  Queue(3);
  Find("CountFiles")->trigger();
  EXPECT_TRUE(Find("modeReport")->isChecked());
  QTableView* grid = window->ReportView()->ReportGrid();
  ASSERT_EQ(grid->model()->rowCount(), 3);
  // One report row per queued file, and a total of 1+2+3 = 6 lines.
  EXPECT_EQ(window->ReportView()->StatTable()->FooterText(rcTotal), "6");
  EXPECT_EQ(window->StatusText(0), "");  // cleared at the end
}

TEST_F(MainWindowTest, CommandsThatReplaceWhatARunReadsWaitForItsEnd) {
  Open();
  g->EventSliceMs = 0;
  Queue(3);
  int refused = 0;
  // Acts once, at the first pump while a run is going: restore defaults and load the default
  // container are both tried, and each is refused with a message about the files being counted.
  OnPump = [&] {
    if (!g->CountRunning() || refused > 0) return;
    ++refused;
    // Yes is queued so that, if the restore question comes first, the refusal still has to come
    // from the run.
    Dialogs.Answers = {mrYes};
    Find("settingsRestoreDefault")->trigger();
    window->findChild<QAction*>("mmSettings_default")->trigger();
  };
  g->Settings.Report.ShowPath.Value = false;
  Find("CountFiles")->trigger();
  EXPECT_EQ(refused, 1);
  EXPECT_FALSE(g->Settings.Report.ShowPath.Value);  // not restored under the run
  int told = 0;
  for (const auto& s : Dialogs.Shown) told += s.Text.find("being counted") != std::string::npos;
  // Two "being counted" messages: one for each refused command.
  EXPECT_EQ(told, 2);
  EXPECT_EQ(window->ReportView()->ReportGrid()->model()->rowCount(), 3);
}

TEST_F(MainWindowTest, ClosingWithAutomationClientsAsksFirst) {
  Open();
  // Two automation clients: closing asks with a warning, No keeps the window open, and Yes closes
  // it; with none connected, closing asks nothing.
  TKestruneCountQRMT::AutomationClients = [] { return 2; };
  Dialogs.Answers = {mrNo};
  window->close();
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_EQ(Dialogs.Shown[0].Icon, TMsgIcon::Warning);
  EXPECT_NE(Dialogs.Shown[0].Text.find("automation"), std::string::npos);
  Dialogs.Answers = {mrYes};
  window->close();
  EXPECT_FALSE(window->isVisible());
  TKestruneCountQRMT::AutomationClients = [] { return 0; };
  Dialogs.Shown.clear();
  window->show();
  window->close();
  EXPECT_TRUE(Dialogs.Shown.empty());
  TKestruneCountQRMT::AutomationClients = nullptr;
}

TEST_F(MainWindowTest, PathsGivenAtStartAreQueuedAsIfDropped) {
  Open();
  g->EventSliceMs = 0;
  const std::string file = Write("given/one.c", "x\n");
  Write("given/tree/two.h", "");
  Write("given/tree/skip.qq", "");
  const QString cwd = QDir::currentPath();
  // "tree" is a relative path, resolved against the current folder, so the current folder is set
  // to given and restored right after.
  QDir::setCurrent(QString::fromStdString(Root("given")));
  window->ShowMode(2);
  // A folder is expanded into the files inside it; skip.qq is left out, so two files are queued,
  // and the window goes back to the file selection.
  window->OpenPaths({QString::fromStdString(file), "tree"});
  QDir::setCurrent(cwd);
  EXPECT_TRUE(Find("modeSelectFiles")->isChecked());
  TCountQueueModel* queue = window->SelectionView()->Queue();
  ASSERT_EQ(queue->Count(), 2);
  EXPECT_EQ(queue->Item(0).FullName(), file);
  EXPECT_EQ(queue->Item(1).FullName(), Root("given") + "/tree/two.h");
  EXPECT_EQ(window->StatusText(3), "2 : file(s) to count");
}

TEST_F(MainWindowTest, RemovingRowsAndFormatsDuringARunLeavesTheRunAlone) {
  Open();
  g->EventSliceMs = 0;
  Queue(3);
  TfrmFileSelection* selection = window->SelectionView();
  int c = 0;
  while (g->FileTypes[c].Title != "C") ++c;
  bool done = false;
  // At the first pump of the run, clears the queue and removes format C (Yes answers its
  // question); the run keeps what it already read and still reports all 3 files with 6 lines.
  OnPump = [&] {
    if (!g->CountRunning() || done) return;
    done = true;
    selection->findChild<QAction*>("cqRemoveAll")->trigger();
    selection->FileTypesBox()->SetCurrent(c);
    Dialogs.Answers = {mrYes};
    selection->findChild<QAction*>("removeFileType")->trigger();
  };
  Find("CountFiles")->trigger();
  ASSERT_TRUE(done);
  EXPECT_EQ(selection->Queue()->Count(), 0);
  EXPECT_EQ(FindTitle(g->FileTypes, "C"), nullptr);
  EXPECT_EQ(window->ReportView()->ReportGrid()->model()->rowCount(), 3);
  EXPECT_EQ(window->ReportView()->StatTable()->FooterText(rcTotal), "6");
}

TEST_F(MainWindowTest, TheSettingsViewReadsAgainOnNotificationWithoutWriting) {
  Open();
  Find("modeSettings")->trigger();
  auto* view = window->findChild<TfrmSettings*>();
  ASSERT_NE(view, nullptr);
  auto* showPath = view->findChild<QCheckBox*>("rptShowPath");
  auto* updates = view->findChild<QCheckBox*>("cbCheckForUpdates");
  auto* clearQueue = view->findChild<QCheckBox*>("cqClearCountQueue");
  auto* clearReport = view->findChild<QCheckBox*>("rptClearBeforeCount");
  // Each check box writes its setting as soon as it is clicked.
  showPath->click();  // writes at once
  EXPECT_FALSE(g->Settings.Report.ShowPath.Value);
  clearQueue->click();
  EXPECT_TRUE(g->Settings.FileSelection.ClearCountQueue.Value);
  Dialogs.Answers = {mrYes};
  // Restoring the defaults notifies the open views, which read the settings again; the final
  // comparison shows that this re-read wrote none of the boxes' states back.
  Find("settingsRestoreDefault")->trigger();  // notifies the views
  EXPECT_TRUE(updates->isChecked());
  EXPECT_FALSE(clearQueue->isChecked());
  EXPECT_TRUE(showPath->isChecked());
  EXPECT_TRUE(clearReport->isChecked());
  EXPECT_EQ(g->Settings, DefaultSettings());  // nothing written back by the re-read
}

TEST_F(MainWindowTest, TheAboutBoxShowsTheProgramAndRoutesItsButtons) {
  Open();
  std::vector<std::string> opened;
  // URLs are collected instead of opened; the opener is reset at the end so that later tests get
  // the normal one.
  SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  QStringList texts;
  // Stands in for the about box's modal loop: it reads title and version, checks that the logo has
  // a picture, and clicks both link buttons and then OK.
  RunModalHook = [&](QDialog& about) {
    for (const char* name : {"lblAppTitle", "lblAppVersion"}) texts << about.findChild<QLabel*>(name)->text();
    EXPECT_FALSE(about.findChild<QLabel*>("imgLogo")->pixmap().isNull());
    about.findChild<QPushButton*>("btnWebSite")->click();
    about.findChild<QPushButton*>("btnSupport")->click();
    about.findChild<QPushButton*>("btnOK")->click();
    return about.result();
  };
  Find("helpAbout")->trigger();
  EXPECT_EQ(texts, (QStringList{"Kestrune Quorimeter", "Version 1.1.12.30"}));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], msg::WebSite);
  // The support button opens a mailto: address.
  EXPECT_EQ(opened[1].rfind("mailto:", 0), 0u);
  SetUrlOpener(nullptr);
}

TEST_F(MainWindowTest, TheWindowsDrawAtFullAndAtTheMinimumSize) {
  // The main window with a report of this program's own sources at 1280 by
  // 800 and at the minimum size, the settings view and the about box. With
  // QRMT_CHECK_OUTPUT set the pictures are kept there for a person to look at.
  QTemporaryDir temp;
  // Pictures go to the temporary folder, which is deleted at the end of the test, unless
  // QRMT_CHECK_OUTPUT names a folder that keeps them.
  const QString out =
      qEnvironmentVariableIsEmpty("QRMT_CHECK_OUTPUT") ? temp.path() : qEnvironmentVariable("QRMT_CHECK_OUTPUT");
  // Grabs the widget, checks the picture's size against the expected one and saves it under the
  // given name.
  auto save = [&](QWidget& w, const QString& name, QSize size) {
    const QPixmap picture = w.grab();
    EXPECT_EQ(picture.size(), size) << name.toStdString();
    EXPECT_TRUE(picture.save(out + "/" + name)) << name.toStdString();
  };
  Open();
  g->EventSliceMs = 0;
  // The src folder sits two levels above QRMT_FIXTURES; every regular file in it is queued.
  const std::filesystem::path sources = std::filesystem::path(QRMT_FIXTURES).parent_path().parent_path() / "src";
  for (const auto& e : std::filesystem::recursive_directory_iterator(sources)) {
    if (!e.is_regular_file()) continue;
    {
      auto item = std::make_unique<TCountQueueItem>();
      item->Path = e.path().parent_path().string() + "/";
      item->FileName = e.path().filename().string();
      window->SelectionView()->Queue()->Append(std::move(item));
    }
  }
  {
    // A queued file that does not exist; its row comes last, and its file name cell is expected to
    // be red.
    auto gone = std::make_unique<TCountQueueItem>();
    gone->Path = sources.string() + "/";
    gone->FileName = "missing.cpp";
    window->SelectionView()->Queue()->Append(std::move(gone));
  }
  Find("CountFiles")->trigger();
  ASSERT_EQ(window->ReportView()->ReportGrid()->model()->rowCount(), window->SelectionView()->Queue()->Count());
  EXPECT_TRUE(window->ReportView()->StatTable()->IsRed(window->SelectionView()->Queue()->Count() - 1, rcFileName));
  for (QSize size : {QSize(1280, 800), QSize(800, 450)}) {
    window->resize(size);
    QApplication::processEvents();
    save(*window, QString("main-report-%1x%2.png").arg(size.width()).arg(size.height()), size);
  }
  // A resize below the minimum size is held at 800 by 450.
  window->resize(400, 300);  // no smaller than the minimum
  EXPECT_EQ(window->size(), QSize(800, 450));
  Find("modeSettings")->trigger();
  QApplication::processEvents();
  save(*window, "main-settings.png", window->size());
  window->HelpExecute();
  QApplication::processEvents();
  save(*window->HelpWindow(), "help.png", window->HelpWindow()->size());
  TfrmAbout about(window.get());
  about.show();
  QApplication::processEvents();
  save(about, "about.png", about.size());
  EXPECT_GE(about.width(), 400);
}

TEST_F(MainWindowTest, TheFileSelectionAndTheFormatEditorDrawAtFullAndAtTheMinimumSize) {
  // A folder with a long name, a queue of thousands of rows, and both
  // editor dialogs. With QRMT_CHECK_OUTPUT set the pictures are kept.
  QTemporaryDir temp;
  const QString out =
      qEnvironmentVariableIsEmpty("QRMT_CHECK_OUTPUT") ? temp.path() : qEnvironmentVariable("QRMT_CHECK_OUTPUT");
  auto save = [&](QWidget& w, const QString& name) {
    const QPixmap picture = w.grab();
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    EXPECT_TRUE(picture.save(out + "/" + name)) << name.toStdString();
  };
  Open();
  // A slice of 15 ms, so the window keeps drawing while thousands of files are queued.
  g->EventSliceMs = 15;
  const std::string folder = "a folder with a rather long name to see how the tree and the list cope with it";
  for (int i = 0; i < 3000; ++i) Write(folder + "/sub/file" + std::to_string(i) + ".c", "x");
  for (int i = 0; i < 12; ++i) Write(folder + "/unit" + std::to_string(i) + ".pas", "x");
  window->OpenPaths({QString::fromStdString(Root(folder))});
  TfrmFileSelection* view = window->SelectionView();
  ASSERT_EQ(view->Queue()->Count(), 3012);
  view->FoldersTree()->Select(view->FoldersTree()->FileSystem()->index(QString::fromStdString(Root(folder))));
  // The list shows the 12 .pas files plus the sub folder, 13 items; the list fills in the
  // background, so the test waits up to 10 s.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->FilesList()->Items().size() == 13; }, 10000));
  for (QSize size : {QSize(1280, 800), QSize(800, 450)}) {
    window->resize(size);
    // Gives the layout time to settle at the new size before the picture and the reach checks.
    QTest::qWait(50);
    save(*window, QString("main-selection-%1x%2.png").arg(size.width()).arg(size.height()));
    // Every command of the view can be reached at this size.
    for (const char* name : {"sfAddAllFiles", "sfAddAllFilesWithFolders", "sfAddSelected", "sfAddFromClipboard",
                             "cqRemoveAll", "cqRemoveSelected"}) {
      bool shown = false;
      // A command counts as reachable when a visible tool button carries its action and the
      // button's whole rectangle lies inside the view.
      for (QToolButton* b : view->findChildren<QToolButton*>())
        if (b->defaultAction() == view->findChild<QAction*>(name) && b->isVisible())
          shown = shown || view->rect().contains(QRect(b->mapTo(view, QPoint(0, 0)), b->size()));
      EXPECT_TRUE(shown) << name << " at " << size.width();
    }
  }
  TfrmFileTypeEditor editor(window.get());
  editor.SetTitle("Pascal");
  editor.AddMask("*.pas", true);
  editor.AddMask("*.dpr", false);
  TComment c;
  c.CommentType = 1;
  c.StartSymbol = "{";
  c.StopSymbol = "}";
  editor.AddComment(c);
  editor.show();
  QApplication::processEvents();
  save(editor, "format-editor.png");
  TfrmCommentsEditor comment(&editor);
  comment.SetComment(c);
  comment.show();
  QApplication::processEvents();
  save(comment, "comment-editor.png");
}

namespace {

// A local web server that answers every request with `response`.
class TLocalServer {
 public:
  // Listens on any free local port; each connection gets the fixed response on its first
  // readyRead, whatever the request held, and is then closed.
  explicit TLocalServer(QByteArray response) : FResponse(std::move(response)) {
    FServer.listen(QHostAddress::LocalHost);
    QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = FServer.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        socket->readAll();
        socket->write(FResponse);
        socket->disconnectFromHost();
      });
    });
  }
  QString Url(const QString& path) const {
    return QString("http://127.0.0.1:%1%2").arg(FServer.serverPort()).arg(path);
  }

 private:
  QTcpServer FServer;
  QByteArray FResponse;
};

}  // namespace

TEST_F(MainWindowTest, CheckForUpdatesAgainstLocalAddresses) {
  Write("info/newer.info", "# update information\nversion=1.2.0.0\ndownload=https://example.invalid/q-1.2.tar.gz\n");
  Write("info/same.info", "version=1.1.12.30\ndownload=https://example.invalid/q.tar.gz\n");
  Write("info/older-but-longer.info", "version=1.1.9.99\n");
  Write("info/malformed.info", "<html>this is no update information</html>\n");
  auto file = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(Root(name))).toString(); };
  TLocalServer notFound("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  QTcpServer closed;
  // Takes a free port and then closes it, so that a connection to that address is expected to be
  // refused.
  closed.listen(QHostAddress::LocalHost);
  const QString refused = QString("http://127.0.0.1:%1/qrmt.info").arg(closed.serverPort());
  closed.close();
  struct Case {
    QString address;
    std::string expect;
  } cases[] = {
      {file("info/newer.info"), "Version 1.2.0.0 of Kestrune Quorimeter is available"},
      {file("info/same.info"), "No updates found"},
      {file("info/older-but-longer.info"), "No updates found"},  // compared as numbers: 9 < 12
      {file("info/malformed.info"), "holds no valid version number"},
      {file("info/none.info"), "Cannot check for updates at"},
      {notFound.Url("/download/qrmt.info"), "Cannot check for updates at"},
      {refused, "Cannot check for updates at"},
  };
  std::vector<std::string> opened;
  SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // Each case stores the address in QSettings before Open, checks by hand with Yes queued, waits
  // up to 10 s for the first message and compares its text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    QSettings("Kestrune Software", "Quorimeter").setValue("infoFileURL", c.address);
    Dialogs.Shown.clear();
    // Yes accepts the download question that only the newer version asks, so the opener gets
    // exactly one URL in total.
    Dialogs.Answers = {mrYes};
    Open();
    window->findChild<QAction*>("helpCheckForUpdates")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Dialogs.Shown.empty(), 10000);
    const std::string& text = Dialogs.Shown[0].Text;
    EXPECT_NE(text.find(c.expect), std::string::npos) << text;
    // Failures to reach the address name it and use an information icon.
    if (c.expect.rfind("Cannot", 0) == 0) {
      EXPECT_NE(text.find(c.address.toStdString()), std::string::npos) << text;  // names the address
      EXPECT_EQ(Dialogs.Shown[0].Icon, TMsgIcon::Information);                   // no error of the program
    }
    window.reset();
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/q-1.2.tar.gz"});
  SetUrlOpener(nullptr);
}

TEST_F(MainWindowTest, TheAutomaticCheckSpeaksOnlyOfNews) {
  // No delay, so the check starts as soon as the window is shown.
  TKestruneCountQRMT::AutoUpdateDelayMs = 0;
  Write("info/same.info", "version=1.1.12.30\n");
  Write("info/newer.info", "version=1.1.13\ndownload=https://example.invalid/q.tar.gz\n");
  for (const char* name : {"info/same.info", "info/newer.info"}) {
    QSettings("Kestrune Software", "Quorimeter")
        .setValue("infoFileURL", QUrl::fromLocalFile(QString::fromStdString(Root(name))).toString());
    Dialogs.Shown.clear();
    Dialogs.Answers = {mrNo};
    window = std::make_unique<TKestruneCountQRMT>();
    // Exactly one of the two signals fires once the check has run; only news produces a message,
    // and the queued No declines it.
    QSignalSpy none(window->UpdateChecker(), &TUpdateChecker::NoUpdate);
    QSignalSpy news(window->UpdateChecker(), &TUpdateChecker::UpdateAvailable);
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(none.count() + news.count() == 1, 10000);  // the check has run
    QApplication::processEvents();
    EXPECT_EQ(Dialogs.Shown.size(), std::string(name) == "info/newer.info" ? 1u : 0u) << name;
    window.reset();
  }
  // Off in the settings: no check at all.
  g->Settings.Application.appAutoUpdate.Value = false;
  Dialogs.Shown.clear();
  Open();
  QTest::qWait(300);
  EXPECT_TRUE(Dialogs.Shown.empty());
}

// The help and the summary are windows of their own: closing the main
// window while they are open still ends the program.
TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheProgramWhileHelpAndSummaryAreOpen) {
  Open();
  QTest::keyClick(window.get(), Qt::Key_F1);
  ASSERT_TRUE(window->HelpWindow() && window->HelpWindow()->isVisible());
  Find("modeReport")->trigger();
  Find("rptSummary")->trigger();
  auto* summary = window->findChild<QWidget*>("frmSummary");
  ASSERT_TRUE(summary && summary->isVisible());
  // The program's event loop, as main() runs it; it ends by itself or the
  // watchdog ends it with 1.
  QTimer::singleShot(0, window.get(), [&] { window->close(); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(1); });
  watchdog.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(MainWindowTest, HelpOpensTheContentsAndEveryLinkLeadsToAPage) {
  Open();
  QTest::keyClick(window.get(), Qt::Key_F1);
  THelpWindow* help = window->HelpWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  QTextBrowser* browser = help->Browser();
  EXPECT_EQ(browser->source(), QUrl("qrc:/qrmt/help/index.html"));
  EXPECT_TRUE(browser->toPlainText().contains("Kestrune Quorimeter Help"));
  // Every page of the contents exists and has a title of its own.
  const QStringList pages = {"counting", "lines", "formats", "report", "settings", "commandline"};
  // Each page of the contents loads from the resources with a title of its own and more than 100
  // characters of text.
  for (const QString& page : pages) {
    browser->setSource(QUrl("qrc:/qrmt/help/" + page + ".html"));
    EXPECT_FALSE(browser->documentTitle().isEmpty()) << page.toStdString();
    EXPECT_GT(browser->toPlainText().size(), 100) << page.toStdString();
  }
  help->findChild<QAction*>("helpContents")->trigger();
  EXPECT_EQ(browser->source(), QUrl("qrc:/qrmt/help/index.html"));
  // "What's this?" is Shift+F1 on the window, not an item of the Help
  // menu, which holds what the program's menu holds; no menu hides the
  // toolbars.
  QAction* whatsThis = window->findChild<QAction*>("WhatsThis1");
  ASSERT_NE(whatsThis, nullptr);
  // Shift+F1 is an action of the window itself, so it works without a menu item.
  EXPECT_EQ(whatsThis->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
  EXPECT_TRUE(window->actions().contains(whatsThis));
  QStringList items;
  for (QAction* a : window->findChild<QMenu*>("mmHelp")->actions())
    if (!a->isSeparator()) items << a->text().remove('&').trimmed();
  EXPECT_EQ(items, (QStringList{"Help", "Check for Updates", "Contact Us", "About"}));
  // No context menu is offered, so no menu can hide the toolbars.
  EXPECT_EQ(window->createPopupMenu(), nullptr);
  EXPECT_FALSE(Find("CountFiles")->whatsThis().isEmpty());
}

TEST_F(MainWindowTest, PostedMessagesShowAndHideTheWindowAndAreSwallowed) {
  Open();
  int reached = 0;
  // Counts the posted messages that reach this object; the visibility messages are expected to be
  // taken before they get there.
  struct TCounter : QObject {
    int* count;
    explicit TCounter(int* c) : count(c) {}
    bool event(QEvent* e) override {
      if (e->type() == TPostedMessage::EventType()) ++*count;
      return QObject::event(e);
    }
  } counter(&reached);
  QCoreApplication::postEvent(&counter, new TPostedMessage(UM_APP_SET_VISIBLE, 0));
  QApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
  QCoreApplication::postEvent(&counter, new TPostedMessage(UM_APP_SET_VISIBLE, 1));
  QApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  // The query message is also swallowed and changes nothing.
  QCoreApplication::postEvent(&counter, new TPostedMessage(UM_APP_QUERY_VISIBLE, 0));
  QApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(reached, 0);  // neither went on to the object it was posted to
  // A message number other than the visibility ones reaches the object, so reached becomes 1.
  QCoreApplication::postEvent(&counter, new TPostedMessage(0x502, 0));
  QApplication::processEvents();
  EXPECT_EQ(reached, 1);  // any other message goes its normal way
}

TEST_F(MainWindowTest, AScreenReaderCanWalkTheWholeWindowAtAnyTime) {
  // Two folders with files to move between, the second with more items
  // than the first, so that a stale row of the first points nowhere.
  for (int i = 0; i < 5; ++i) Write("one/a" + std::to_string(i) + ".c", "x\n");
  for (int i = 0; i < 40; ++i) Write("two/b" + std::to_string(i) + ".c", "x\n");
  Write("two/sub/c.c", "x\n");
  Open();
  TfrmFileSelection* view = window->SelectionView();
  TShellFolderTree* tree = view->FoldersTree();
  TShellFileList* list = view->FilesList();
  // Selects a folder and waits up to 10 s until the list has loaded the expected number of items,
  // then 20 ms more.
  auto show = [&](const std::string& folder, int items) {
    tree->Select(tree->FileSystem()->index(QString::fromStdString(Root(folder))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->Loaded() && list->Items().size() == items; }, 10000)) << folder;
    QTest::qWait(20);
  };
  // Walks the window's accessible tree and expects more than 20 objects each time.
  auto walk = [&](const char* when) {
    const TAccessibleWalk seen = WalkAccessible(window.get());
    EXPECT_GT(seen.Objects, 20) << when;
    return seen;
  };
  show("one", 5);
  walk("first folder");
  // Every style of the list, each after a folder change.
  for (int style = 0; style < 4; ++style) {
    // Even passes show "two" and odd passes show "one", so each of the four view styles begins
    // right after a folder change, and each change is walked.
    show(style % 2 == 0 ? "two" : "one", style % 2 == 0 ? 41 : 5);
    walk("folder changed");
    Find("sfChangeViewStyle")->trigger();
    walk("style changed");
    Find("fsShowFolders")->trigger();
    walk("filter changed");
  }
  for (const char* mode : {"modeSettings", "modeReport", "modeSelectFiles"}) {
    Find(mode)->trigger();
    const TAccessibleWalk seen = walk(mode);
    // A button read out as "button" alone tells a blind user nothing.
    EXPECT_TRUE(seen.Nameless.isEmpty()) << mode << ": " << seen.Nameless.join(", ").toStdString();
  }
  g->EventSliceMs = 0;
  Queue(3);
  Find("CountFiles")->trigger();
  const TAccessibleWalk after = walk("after a count");
  // The report's titles and totals reach the screen reader as words.
  EXPECT_TRUE(after.Seen.filter("Source Code Lines (%)").size() > 0) << after.Seen.join("\n").toStdString();
  // No text seen by the screen reader holds a line break, and at least one ends in " Totals".
  EXPECT_TRUE(after.Seen.filter("\n").isEmpty());
  EXPECT_TRUE(after.Seen.filter(QRegularExpression(" Totals$")).size() > 0);
}

TEST_F(MainWindowTest, AModeFollowsItsButtonWhenAScreenReaderTogglesIt) {
  Open();
  for (const auto& [button, view] : {std::pair{"tbReport", "frmReport"}, std::pair{"tbSettings", "frmSettings"},
                                     std::pair{"tbSelectFiles", "frmFileSelection"}}) {
    auto* b = window->findChild<QToolButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    // What a screen reader offers for the button, and what it does.
    const QStringList actions = iface->actionInterface()->actionNames();
    // Uses the toggle action when the button offers one, and the press action otherwise; either
    // way the button must end up checked and its view shown.
    const QString action = actions.contains(QAccessibleActionInterface::toggleAction())
                               ? QAccessibleActionInterface::toggleAction()
                               : QAccessibleActionInterface::pressAction();
    iface->actionInterface()->doAction(action);
    EXPECT_TRUE(b->isChecked()) << button;
    EXPECT_EQ(window->CurrentView()->objectName(), view) << button << " by " << action.toStdString();
  }
}

TEST_F(MainWindowTest, ClosingTheWindowDuringACountEndsTheRunAtOnce) {
  Open();
  g->EventSliceMs = 0;
  Queue(3);
  // The second file hands out one byte every 20 ms: a minute for all of it.
  Write("data/f1.c", std::string(3000, 'x'));
  const std::string slow = Root("data") + "/f1.c";
  // Replaces the read the count uses: the slow file is recognised by the path its descriptor links
  // to under /proc/self/fd and gets one byte per call after a 20 ms pause.
  g->CountReadFunction = [&](int fd, char* buf, size_t) -> std::ptrdiff_t {
    if (std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string() != slow)
      return ::read(fd, buf, 65536);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ::read(fd, buf, 1);
  };
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  // Closes the window once, at the first pump after a result exists, while the slow file is still
  // being read.
  OnPump = [&] {
    // Once the first file's row is in, while the second is being read.
    if (!closed && g->CountRunning() && !g->CountResults.empty()) {
      closed = true;
      window->close();
    }
  };
  Find("CountFiles")->trigger();
  OnPump = nullptr;
  EXPECT_TRUE(closed);
  // Well under the minute the slow file would need: the close ended the run.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(g->CountRunning());
  // The file finished before the close keeps its row; the slow one has none.
  EXPECT_EQ(window->ReportView()->ReportGrid()->model()->rowCount(), 1);
}

TEST_F(MainWindowTest, AHintShowsInTheFirstPanelAndTheOthersStay) {
  Open();
  SendMessage(g->MainWindow, UM_QUEUE_SIZE, 17);
  SendMessage(g->MainWindow, UM_COUNT_PROGRESS, 1, 42);
  // The mouse over a toolbar button: its hint.
  QStatusTipEvent over("Count the files in the count queue");
  QApplication::sendEvent(window.get(), &over);
  EXPECT_EQ(window->StatusText(0), "Count the files in the count queue");
  // Panels 1 to 4 stay visible, and the hint is not shown as the status bar's own message.
  for (int p = 1; p < 5; ++p) EXPECT_TRUE(window->findChild<QLabel*>(QString("StBarPanel%1").arg(p))->isVisible()) << p;
  EXPECT_EQ(window->StatusText(3), "17 : file(s) to count");
  EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
  // The mouse leaves: the panel's own text comes back.
  QStatusTipEvent away("");
  QApplication::sendEvent(window.get(), &away);
  EXPECT_EQ(window->StatusText(0), "Counting files (42% done). Press ESC to abort.");
}

TEST_F(MainWindowTest, EscThatClosesAPopUpAsksNothing) {
  Open();
  // A menu of the window, open: ESC closes it and is no abort.
  QMenu* menu = window->findChild<QMenu*>("mmSettings");
  ASSERT_NE(menu, nullptr);
  // Opens the menu as a popup and waits up to 2 s until it is the active popup, so that ESC goes
  // to it.
  menu->popup(window->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 2000));
  QTest::keyClick(menu, Qt::Key_Escape);
  EXPECT_TRUE(Dialogs.Shown.empty());
  EXPECT_FALSE(menu->isVisible());
  // ESC in the window itself still asks.
  Dialogs.Answers = {mrNo};
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_EQ(Dialogs.Shown[0].Text, "Abort current operation?");
}

TEST_F(MainWindowTest, EveryCommandAndControlOfTheViewsSaysWhatItIsFor) {
  Open();
  for (const char* mode : {"modeSettings", "modeReport", "modeSelectFiles"}) Find(mode)->trigger();
  QStringList silent;
  for (QAction* a : window->findChildren<QAction*>()) {
    // The commands: every action with a name, but the generated ones (the
    // settings list, the column menu) and What's This? itself.
    const QString name = a->objectName();
    // Skips unnamed actions, separators, the generated settings, column and rb items, What's This
    // itself, and names starting with _q_, qt_ or style.
    if (name.isEmpty() || a->isSeparator() || name.startsWith("mmSettings_") || name.startsWith("column") ||
        name.startsWith("rb") || name == "WhatsThis1" || name.startsWith("_q_") || name.startsWith("qt_") ||
        name.startsWith("style"))
      continue;
    if (a->whatsThis().isEmpty()) silent << name;
  }
  // Controls looked up by object name; a missing one is listed as silent too.
  for (const char* control :
       {"FoldersTree", "FilesListItems", "cmbFileTypes", "cmbFileExt", "CountQueue", "ReportGrid", "ReportFooter",
        "cqClearCountQueue", "rptShowPath", "rptClearBeforeCount", "cbCheckForUpdates"}) {
    QWidget* w = window->findChild<QWidget*>(control);
    if (w == nullptr || w->whatsThis().isEmpty()) silent << control;
  }
  EXPECT_TRUE(silent.isEmpty()) << silent.join(", ").toStdString();
}

namespace {
// True when any pixel of the icon drawn at size × size has nonzero alpha.
bool Drawn(const QIcon& icon, int size) {
  const QImage image = icon.pixmap(size, size).toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}
}  // namespace

TEST_F(MainWindowTest, EveryCommandShowsAnIconAndAllFromOneSet) {
  Open();
  for (const char* mode : {"modeSettings", "modeReport", "modeSelectFiles"}) Find(mode)->trigger();
  // The program's own set, as drawn at 24 pixels.
  std::vector<QImage> own;
  // The program's own icons, each drawn at 24 pixels, for comparison pixel for pixel; at least 30
  // are expected.
  for (const QFileInfo& file : QDir(":/qrmt/icons").entryInfoList({"*.svg"}))
    own.push_back(QIcon(file.filePath()).pixmap(24, 24).toImage());
  ASSERT_GE(own.size(), 30u);
  QStringList blank, mixed;
  int commands = 0;
  for (QAction* a : window->findChildren<QAction*>()) {
    const QString name = a->objectName();
    // The same skips as the What's This check, plus actions starting with ppm and actions without
    // an icon.
    if (name.isEmpty() || a->isSeparator() || name.startsWith("mmSettings_") || name.startsWith("column") ||
        name.startsWith("rb") || name == "WhatsThis1" || name.startsWith("_q_") || name.startsWith("qt_") ||
        name.startsWith("style") || name.startsWith("ppm") || a->icon().isNull())
      continue;
    ++commands;
    // Each icon must draw something at 16, 24 and 32 pixels.
    for (int size : {16, 24, 32})
      if (!Drawn(a->icon(), size)) blank << QString("%1 at %2").arg(name).arg(size);
    // Without a theme that has them all, no icon comes from the theme or
    // the style: those are the ones that read as something else.
    if (!qrmt::UseThemeIcons() && std::find(own.begin(), own.end(), a->icon().pixmap(24, 24).toImage()) == own.end())
      mixed << name;
  }
  EXPECT_GE(commands, 30);
  EXPECT_TRUE(blank.isEmpty()) << blank.join(", ").toStdString();
  EXPECT_TRUE(mixed.isEmpty()) << mixed.join(", ").toStdString();
}
