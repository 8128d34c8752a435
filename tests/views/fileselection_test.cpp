/*
 * Tests the file-selection window: its filter, file list, count queue, archive unpacking, drop
 * handling and format editing, plus the messages it sends to the main window. Each test runs on a
 * fixture that builds a fresh global object, a recording main window and the view, then checks the
 * queue model with a fatal model tester after every change. Helpers write files under the test
 * root, build zip archives with libzip, read back the queue's rows and count logged messages.
 * Dialogs are answered through a queue of scripted steps, and several tests inject actions at
 * chosen pump counts to change state in the middle of an add.
 */
#include "views/FileSelection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "app/app_fixture.h"
#include "app/qrmt_messages.h"
#include "app/qrmt_proc.h"
#include "common/test_formats.h"
#include "components/qrmt_checkcombo.h"
#include "views/Dialogs.h"
#include "components/qrmt_queuegrid.h"
#include "components/qrmt_shellviews.h"
#include "components/qrmt_strings.h"
#include "views/FileTypeEditor.h"
#include "views/Modal.h"

using namespace qrmt;
using namespace qrmt::test;
namespace fs = std::filesystem;

namespace {

// Fixture shared by every test; the view and its helpers reach shared state only through the
// global object, so each test starts from a new one.
class FileSelectionTest : public AppTest {
 protected:
  // Order matters: the global object is made first, the recorder's handle becomes its main window,
  // and only then is the view built, so the view finds both in place.
  void SetUp() override {
    AppTest::SetUp();
    g = std::make_unique<TqrmtGlobal>();
    g->EventSliceMs = 0;
    main = std::make_unique<TRecorder>("main", log);
    g->MainWindow = main->Handle;
    view = std::make_unique<TfrmFileSelection>();
    // The queue is checked at every change against the rules views rely
    // on. (The file list's filter sits over the whole file system, which
    // the tester would read to ten levels down.)
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        view->Queue(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    // A fixed size gives the layout-dependent tests a known starting geometry.
    view->resize(846, 479);
    view->show();
  }
  // Teardown runs in reverse: the modal hook goes first because it captures this, and the testers
  // go before the view whose queue model they watch.
  void TearDown() override {
    RunModalHook = nullptr;
    testers.clear();
    view.reset();
    main.reset();
    g.reset();
    AppTest::TearDown();
  }
  // A small format list: each case of the filter has its own format.
  void UseFormats() {
    g->FileTypes.Clear();
    auto add = [&](const std::string& title, bool enabled, std::vector<std::pair<std::string, bool>> masks) {
      TFileType* t = g->FileTypes.Add();
      t->Title = title;
      t->Enabled = enabled;
      for (auto& [v, e] : masks) {
        TFileExtension* m = t->Extensions.Add();
        m->Value = v;
        m->Enabled = e;
      }
      TComment* c = t->Comments.Add();
      c->CommentType = 0;
      c->StartSymbol = "//";
    };
    add("C", true, {{"*.c", true}, {"*.h", true}, {"*.dis", false}});
    add("Make", true, {{"makefile", true}});
    add("Off", false, {{"*.off", true}});
    add("Pascal", true, {{"Unit1.pas", true}});
    add("Upper", true, {{"*.CPP", true}});
    add("Zip", true, {{"*.zip", true}});
    SendMessage(g->SelectionWindow, UM_SETTINGS_CHANGED);
  }
  // Shows `folder` in the list and waits until it lists `items` items.
  void ShowFolder(const std::string& folder, int items) {
    TShellFolderTree* tree = view->FoldersTree();
    tree->Select(tree->FileSystem()->index(Q(folder)));
    ASSERT_EQ(view->FilesList()->Folder(), Q(folder));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->FilesList()->Loaded() && view->FilesList()->Items().size() == items; }, 10000))
        << folder << " lists " << view->FilesList()->Items().size();
    QTest::qWait(20);  // the model sorts after loading
  }
  // Display names of the listed items, sorted so the check does not depend on list order.
  QStringList Listed() const {
    QStringList names;
    for (const TShellItem& i : view->FilesList()->Items()) names << i.DisplayName;
    names.sort();
    return names;
  }
  // Flush is called first so rows still pending in the queue model are counted; only column 0, the
  // full path, is read.
  QStringList Rows() const {
    QStringList rows;
    TCountQueueModel* q = view->Queue();
    q->Flush();
    for (int r = 0; r < q->rowCount(); ++r) rows << q->index(r, 0).data().toString();
    return rows;
  }
  // For walks whose order of discovery is not fixed.
  QStringList SortedRows() const {
    QStringList rows = Rows();
    rows.sort();
    return rows;
  }
  // A missing action is reported as a failure but the null is still returned, so the caller's
  // trigger crashes the test rather than passing silently.
  QAction* Act(const char* name) const {
    auto* a = view->findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // Folder path under the test root, for names that are directories.
  std::string Dir(const std::string& name) const { return Root(name); }
  // A line counts when it starts with "main", the code in decimal and a space; the trailing space
  // keeps one code from matching a longer one that begins with the same digits.
  int Messages(unsigned code) const {
    int n = 0;
    for (const std::string& l : log) n += l.rfind("main " + std::to_string(code) + " ", 0) == 0;
    return n;
  }
  // Answers the view's dialogs in turn.
  void Script(std::function<int(QDialog&)> step) {
    steps.push_back(std::move(step));
    RunModalHook = [this](QDialog& d) {
      if (steps.empty()) return static_cast<int>(QDialog::Rejected);
      auto step = std::move(steps.front());
      steps.pop_front();
      return step(d);
    };
  }
  // Builds an archive at a path under the test root, replacing any earlier file. With a password,
  // each entry is set to AES-256 encryption.
  std::string Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                  const char* password = nullptr) {
    const std::string file = Root(name);
    fs::create_directories(fs::path(file).parent_path());
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [n, bytes] : entries) {
      // libzip reads a buffer source only when zip_close writes the archive and, with the free
      // flag at 0, never copies or frees it. The bytes therefore live in the deque, whose
      // push_back leaves earlier elements in place, so every pointer handed over stays valid.
      keep.push_back(bytes);
      const zip_int64_t i =
          zip_file_add(z, n.c_str(), zip_source_buffer(z, keep.back().data(), keep.back().size(), 0), ZIP_FL_ENC_UTF_8);
      if (password) zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, password);
    }
    zip_close(z);
    return file;
  }
  // Entries of the temporary folder other than the empty "tmp" files.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> out;
    if (!fs::exists(g->TempFolder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(g->TempFolder))
      if (!(e.is_regular_file() && e.file_size() == 0)) out.push_back(e.path().string());
    return out;
  }

  // Fresh per test; replaced in SetUp and released last in TearDown.
  std::unique_ptr<TqrmtGlobal> g;
  // Lines written by the recording main window; tests compare it whole or by prefix.
  std::vector<std::string> log;
  std::unique_ptr<TRecorder> main;
  std::unique_ptr<TfrmFileSelection> view;
  std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
  // Pending dialog answers consumed by the hook set in Script.
  std::deque<std::function<int(QDialog&)>> steps;
  // Owns the bytes of entries added to archives until the fixture ends.
  std::deque<std::string> keep;
};

// Fills the editor and presses OK.
int FillAndOk(QDialog& d, const std::string& title, const std::vector<std::string>& masks) {
  auto& editor = dynamic_cast<TfrmFileTypeEditor&>(d);
  editor.SetTitle(title);
  for (const auto& m : masks) editor.AddMask(m, true);
  TComment c;
  c.CommentType = 0;
  c.StartSymbol = "#";
  editor.AddComment(c);
  editor.findChild<QPushButton*>("btnOk")->click();
  return editor.result();
}

}  // namespace

// zipEnabled is set before each file, so only the last case runs with archives switched off.
// Expected per the table: mask matching ignores letter case ("b.C", "MAKEFILE"), a disabled mask
// or format admits nothing, and "makefile.am" is not taken by the "makefile" mask.
TEST_F(FileSelectionTest, FilterAdmitsByEnabledMasksOfEnabledFormats) {
  UseFormats();
  const struct {
    const char* name;
    bool zip;
    bool admitted;
  } cases[] = {
      {"a.c", true, true},       {"b.C", true, true},          {"x.dis", true, false}, {"Makefile", true, true},
      {"MAKEFILE", true, true},  {"makefile.am", true, false}, {"x.off", true, false}, {"UNIT1.PAS", true, true},
      {"other.pas", true, true}, {"x.cpp", true, false},       {"x.CPP", true, false}, {"a.zip", true, true},
      {"b.zip", false, false},
  };
  // The queue is cleared each round, so the count is 1 or 0 for this file alone.
  for (const auto& c : cases) {
    g->Settings.FileSelection.zipEnabled.Value = c.zip;
    const std::string file = Write("filter/" + std::string(c.name), "x");
    view->Queue()->Clear();
    view->AddFile(file);
    EXPECT_EQ(view->Queue()->Count(), c.admitted ? 1 : 0) << c.name;
  }
}

// "a.c" and "A.c" both stay queued because the duplicate check compares exact names. The size
// column uses decimal units rounded to two places: 1536 bytes / 1000 = 1.536, shown as "1.54 kB".
TEST_F(FileSelectionTest, RowsShowNameSizeAndDateAndDuplicatesGoByExactName) {
  UseFormats();
  const std::string a = Write("dup/a.c", std::string(1536, 'x'));
  const std::string upper = Write("dup/A.c", "y");
  view->AddFile(a);
  view->AddFile(a);
  view->AddFile(upper);
  EXPECT_EQ(Rows(), (QStringList{Q(a), Q(upper)}));
  EXPECT_EQ(view->Queue()->index(0, 1).data().toString(), "1.54 kB");
  EXPECT_EQ(view->Queue()->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
  EXPECT_FALSE(view->Queue()->index(0, 2).data().toString().isEmpty());
  // One 0x408 per row added: the duplicate sent none.
  EXPECT_EQ(log, (std::vector<std::string>{Sent("main", UM_QUEUE_SIZE, 1, 0), Sent("main", UM_QUEUE_SIZE, 2, 0)}));
}

// Three items are expected: "b.txt" has no mask, ".hidden.c" is hidden, and the archive and the
// subfolder are shown.
TEST_F(FileSelectionTest, ListShowsWhatTheFilterAndTheSwitchesAdmit) {
  UseFormats();
  Write("list/a.c", "");
  Write("list/b.txt", "");
  Write("list/.hidden.c", "");
  Write("list/arch.zip", "");
  Write("list/sub/x.c", "");
  ShowFolder(Dir("list"), 3);
  EXPECT_EQ(Listed(), (QStringList{"a.c", "arch.zip", "sub"}));
  // Unticking C in the format drop-down hides its files at once.
  TCheckComboBox* types = view->FileTypesBox();
  // Unticking writes straight into the format's Enabled flag, and the list refilters without
  // reloading.
  types->SetChecked(0, false);
  EXPECT_FALSE(g->FileTypes[0].Enabled);
  EXPECT_EQ(Listed(), (QStringList{"arch.zip", "sub"}));
  types->SetChecked(0, true);
  EXPECT_EQ(Listed(), (QStringList{"a.c", "arch.zip", "sub"}));
  // Show Folders off: the archive stays while the zip toggle is down.
  Act("fsShowFolders")->trigger();
  EXPECT_FALSE(g->Settings.FileSelection.ShowFolders.Value);
  EXPECT_EQ(Listed(), (QStringList{"a.c", "arch.zip"}));
  Act("toolBtnZIPAction")->trigger();
  EXPECT_FALSE(g->Settings.FileSelection.zipEnabled.Value);
  EXPECT_EQ(Listed(), (QStringList{"a.c"}));
  // With the toggle up, archives are not listed even with Show Folders on.
  Act("fsShowFolders")->trigger();
  EXPECT_EQ(Listed(), (QStringList{"a.c", "sub"}));
}

// Compares the icons as 32x32 images keyed by display name. Each must have at least one pixel that
// is not fully transparent, and all three must differ.
TEST_F(FileSelectionTest, FoldersFilesAndArchivesShowIconsOfTheirKind) {
  UseFormats();
  Write("icons/a.c", "");
  Write("icons/arch.zip", "");
  Write("icons/sub/x.c", "");
  ShowFolder(Dir("icons"), 3);
  QAbstractItemModel* model = view->FilesList()->Model();
  const QModelIndex root = view->FilesList()->View()->rootIndex();
  std::map<QString, QImage> drawn;
  for (int r = 0; r < model->rowCount(root); ++r) {
    const QModelIndex index = model->index(r, 0, root);
    const QIcon icon = model->data(index, Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull()) << index.data().toString().toStdString();
    drawn[index.data().toString()] = icon.pixmap(32, 32).toImage();
  }
  // Three rows, so a duplicate name would have collapsed into a single map key.
  ASSERT_EQ(drawn.size(), 3u);
  for (const auto& [name, image] : drawn) {
    bool opaque = false;
    for (int y = 0; y < image.height() && !opaque; ++y)
      for (int x = 0; x < image.width() && !opaque; ++x) opaque = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(opaque) << name.toStdString() << " has an empty icon";
  }
  // Three kinds, three pictures: an archive is not a plain file.
  EXPECT_NE(drawn["a.c"], drawn["arch.zip"]);
  EXPECT_NE(drawn["a.c"], drawn["sub"]);
  EXPECT_NE(drawn["arch.zip"], drawn["sub"]);
}

// Six files are written, but only "a.c" and "sub" are listed: the dot-named file and folder are
// hidden.
TEST_F(FileSelectionTest, AddAllFilesAndIncludingSubfoldersWithShowFoldersOnAndOff) {
  UseFormats();
  const std::string top = Dir("walk");
  Write("walk/a.c", "");
  Write("walk/.hidden.c", "");
  Write("walk/sub/b.c", "");
  Write("walk/sub/.deep.c", "");
  Write("walk/sub/deeper/c.h", "");
  Write("walk/.hdir/d.c", "");
  ShowFolder(top, 2);
  // A plain add takes only the listed files, bracketed in the log by an adding-files start (1) and
  // end (0).
  Act("sfAddAllFiles")->trigger();
  EXPECT_EQ(Rows(), QStringList{Q(top + "/a.c")});
  EXPECT_EQ(log.front(), Sent("main", UM_ADDING_FILES, 1, 0));
  EXPECT_EQ(log.back(), Sent("main", UM_ADDING_FILES, 0, 0));
  view->Queue()->Clear();
  // The recursive walk starts from listed items only, so ".hdir" is never entered, but inside
  // "sub" the dot-named ".deep.c" is still found.
  Act("sfAddAllFilesWithFolders")->trigger();
  // Hidden items of the list are not walked; hidden files below are added.
  EXPECT_EQ(SortedRows(),
            (QStringList{Q(top + "/a.c"), Q(top + "/sub/.deep.c"), Q(top + "/sub/b.c"), Q(top + "/sub/deeper/c.h")}));
  view->Queue()->Clear();
  // With folders hidden the list has no subfolders to walk, so the recursive add equals the plain
  // one.
  Act("fsShowFolders")->trigger();  // off
  Act("sfAddAllFilesWithFolders")->trigger();
  EXPECT_EQ(Rows(), QStringList{Q(top + "/a.c")});
  // Add Selected with nothing selected: nothing, not even a message.
  log.clear();
  view->FilesList()->View()->clearSelection();
  Act("sfAddSelected")->trigger();
  EXPECT_TRUE(log.empty());
}

// The tree holds links back into itself, a link to a file, a dangling link, a link to a device and
// a named pipe, all with admitted names. Only b.c and real/a.c are expected: walks do not follow
// links, which also keeps the two loop links from recursing forever.
TEST_F(FileSelectionTest, WalksTakeRegularFilesOnlyAsTheCommandLineDoes) {
  UseFormats();
  const std::string top = Dir("links");
  Write("links/real/a.c", "x\n");
  Write("links/b.c", "y\n");
  fs::create_directory_symlink(top + "/real", top + "/loop-to-real");
  fs::create_directory_symlink(top, top + "/real/loop-up");
  fs::create_symlink(top + "/real/a.c", top + "/link.c");
  fs::create_symlink(top + "/nowhere.c", top + "/dangling.c");
  fs::create_symlink("/dev/null", top + "/device.c");
  ASSERT_EQ(::mkfifo((top + "/pipe.c").c_str(), 0600), 0);
  view->AddFolder(top);
  const QStringList walked{Q(top + "/b.c"), Q(top + "/real/a.c")};
  EXPECT_EQ(SortedRows(), walked);

  // The command line finds the same files in the same tree.
  QProcess cli;
  cli.start(QRMT_BINARY, {"count", "--format", "csv", Q(top)});
  ASSERT_TRUE(cli.waitForFinished(30000));
  QStringList counted;
  for (const QString& line : QString::fromUtf8(cli.readAllStandardOutput()).split("\r\n")) {
    const QStringList cells = line.split("\",\"");
    if (cells.size() > 1 && !line.startsWith("\"File Name") && !line.startsWith("\"Total:")) counted << cells[0].mid(1);
  }
  counted.sort();
  EXPECT_EQ(counted, walked);

  // A link the user names is followed to its file; a FIFO, a device or a
  // dangling link named is not queued.
  view->Queue()->Clear();
  // Each path is added singly; only the link to a regular file is queued, and under the link's own
  // name.
  for (const char* named : {"/link.c", "/pipe.c", "/device.c", "/dangling.c"}) view->AddPath(top + named);
  EXPECT_EQ(SortedRows(), QStringList{Q(top + "/link.c")});

  // A folder that cannot be read is named in the log, never in a box.
  SetLogFolder(Program());
  registry::WriteInteger("DebugLog", 1);
  view->AddFolder(top + "/gone");
  EXPECT_TRUE(Dialogs.Shown.empty());
  const std::string logged = Read(Program("error.log"));
  EXPECT_NE(logged.find("(f) AddFolder: \"" + top + "/gone\" cannot be read: No such file or directory"),
            std::string::npos)
      << logged;
}

// At the 20th pump the abort message arrives in the middle of the recursive add. Some but not all
// of the 60 files must be kept, and the end message must still be sent.
TEST_F(FileSelectionTest, AbortStopsTheAddKeepsItsRowsAndTheNextAddRuns) {
  UseFormats();
  for (int i = 0; i < 60; ++i) Write("many/f" + std::to_string(i) + ".c", "");
  ShowFolder(Dir("many"), 60);
  OnPump = [this] {
    if (Pumps == 20) SendMessage(g->SelectionWindow, UM_ABORT);
  };
  Act("sfAddAllFilesWithFolders")->trigger();
  const int kept = view->Queue()->Count();
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 60);
  EXPECT_EQ(log.back(), Sent("main", UM_ADDING_FILES, 0, 0));
  OnPump = nullptr;
  // The second add must bring the count to exactly 60, so rows kept from the aborted add were
  // skipped as duplicates rather than queued again.
  Act("sfAddAllFiles")->trigger();
  EXPECT_EQ(view->Queue()->Count(), 60);
  // The index still knows every row.
  view->AddFile(Dir("many") + "/f0.c");
  EXPECT_EQ(view->Queue()->Count(), 60);
}

// Every line break, lone CR and lone LF alike, becomes CRLF, and a CRLF is added at the end. The
// text is written as UTF-16 little-endian after an FF FE byte-order mark. Traced: "a" CRLF, "b" LF
// to CRLF, "é" CR CR to two CRLFs, then "end" plus CRLF, which gives 2 + 22 + 10 = 34 bytes.
TEST_F(FileSelectionTest, ClipboardTextBecomesAUtf16FileThatTheFilterDecides) {
  UseFormats();
  QGuiApplication::clipboard()->setText(QString::fromUtf8("a\r\nb\n\xc3\xa9\r\rend"));
  Act("sfAddFromClipboard")->trigger();
  EXPECT_TRUE(Dialogs.Shown.empty());
  // The file is written but not queued, because no mask admits its ".tmpcf" extension.
  EXPECT_EQ(view->Queue()->Count(), 0);
  std::vector<fs::path> written;
  for (const auto& e : fs::directory_iterator(g->TempFolder))
    if (e.path().extension() == ".tmpcf") written.push_back(e.path());
  ASSERT_EQ(written.size(), 1u);
  const std::string expected = std::string("\xFF\xFE", 2) +
                               std::string("a\0\r\0\n\0b\0\r\0\n\0\xE9\0\r\0\n\0\r\0\n\0", 22) +
                               std::string("e\0n\0d\0\r\0\n\0", 10);
  EXPECT_EQ(Read(written[0].string()), expected);
  // With a mask for it, the same command queues a new file.
  g->FileTypes[0].Extensions.Add()->Value = "*.tmpcf";
  g->FileTypes[0].Extensions[3].Enabled = true;
  Act("sfAddFromClipboard")->trigger();
  ASSERT_EQ(view->Queue()->Count(), 1);
  EXPECT_TRUE(Rows()[0].endsWith(".tmpcf"));
  // The queued size is the byte length of the written file, 34.
  EXPECT_EQ(view->Queue()->Item(0).Size, static_cast<int64_t>(expected.size()));
  // With the clipboard empty, an error box is shown with this exact text.
  QGuiApplication::clipboard()->clear();
  Act("sfAddFromClipboard")->trigger();
  ASSERT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_EQ(Dialogs.Shown[0].Text, "Clipboard has not text");
  EXPECT_EQ(Dialogs.Shown[0].Icon, TMsgIcon::Error);
}

// Each way of adding must send exactly two adding-files messages, a start first and an end last,
// and must queue at least one row. Both the vector and QStringList overloads of AddDropped are
// covered.
TEST_F(FileSelectionTest, EveryKindOfAddTellsTheMainWindowItsStartAndEnd) {
  UseFormats();
  Write("adds/a.c", "x\n");
  Write("adds/sub/b.c", "x\n");
  const std::string zip = Zip("adds/z.zip", {{"z.c", "1"}});
  // Without a ".tmpcf" mask the clipboard case would queue nothing and fail the count check.
  g->FileTypes[0].Extensions.Add()->Value = "*.tmpcf";
  g->FileTypes[0].Extensions[3].Enabled = true;
  QGuiApplication::clipboard()->setText("text");
  ShowFolder(Dir("adds"), 3);
  const std::vector<std::pair<const char*, std::function<void()>>> adds = {
      {"Add All Files", [&] { Act("sfAddAllFiles")->trigger(); }},
      {"Add All Files Including Subfolders", [&] { Act("sfAddAllFilesWithFolders")->trigger(); }},
      {"a drop", [&] { view->AddDropped(std::vector<std::string>{Dir("adds/sub")}); }},
      {"Open with", [&] { view->AddDropped(QStringList{Q(Dir("adds/a.c"))}); }},
      {"a zip archive", [&] { view->AddZipArchive(zip); }},
      {"the clipboard", [&] { Act("sfAddFromClipboard")->trigger(); }},
  };
  for (const auto& [what, add] : adds) {
    view->Queue()->Clear();
    log.clear();
    add();
    EXPECT_GT(view->Queue()->Count(), 0) << what;
    EXPECT_EQ(Messages(UM_ADDING_FILES), 2) << what;
    ASSERT_FALSE(log.empty()) << what;
    EXPECT_EQ(log.front(), Sent("main", UM_ADDING_FILES, 1, 0)) << what;
    EXPECT_EQ(log.back(), Sent("main", UM_ADDING_FILES, 0, 0)) << what;
  }
  QGuiApplication::clipboard()->clear();
}

// The archive holds two entries named "a.c", a text file and an entry whose name climbs out of its
// folder. They are unpacked into one folder under the temporary folder.
TEST_F(FileSelectionTest, ZipArchivesUnpackFlatAndQueueWhatTheFilterAdmits) {
  UseFormats();
  const std::string z =
      Zip("zips/src.zip", {{"a.c", "1"}, {"deep/a.c", "2"}, {"readme.txt", "3"}, {"../../escape.h", "4"}});
  ShowFolder(Dir("zips"), 1);
  // A double-click on the archive unpacks it.
  QListView* list = view->FilesList()->ListView();
  ASSERT_EQ(view->FilesList()->Items().size(), 1);
  list->selectionModel()->select(list->model()->index(0, 0, list->rootIndex()), QItemSelectionModel::Select);
  view->FilesListDblClick();
  QStringList first = SortedRows();
  ASSERT_EQ(first.size(), 3);
  // The folder is the path up to and including the last slash of the first sorted row. "a (2).c"
  // sorts before "a.c" because a space sorts before a dot.
  const QString folder = first[0].left(first[0].lastIndexOf('/') + 1);
  EXPECT_TRUE(folder.startsWith(Q(g->TempFolder)));
  // The flat unpack renames the second "a.c" to "a (2).c" and keeps "escape.h" inside the folder.
  // readme.txt is unpacked but has no mask.
  EXPECT_EQ(first, (QStringList{folder + "a (2).c", folder + "a.c", folder + "escape.h"}));
  EXPECT_TRUE(fs::exists(folder.toStdString() + "readme.txt"));  // unpacked, not queued
  EXPECT_FALSE(fs::exists(Dir("escape.h")));
  EXPECT_GT(Messages(UM_UNZIP_PROGRESS), 0);
  // The queue's new size is told inside the add, before its end.
  ASSERT_GE(log.size(), 2u);
  // The second-to-last log line must be the queue-size message, so the new size is sent before the
  // add's end.
  EXPECT_EQ(log[log.size() - 2].rfind(SentPrefix("main", UM_QUEUE_SIZE), 0), 0u);
  EXPECT_EQ(log.back(), Sent("main", UM_ADDING_FILES, 0, 0));
  // Opened twice: queued twice, in another folder.
  view->AddZipArchive(z);
  EXPECT_EQ(view->Queue()->Count(), 6);
  EXPECT_TRUE(Dialogs.Shown.empty());
}

// Three failures: plain text named .zip, an AES-encrypted entry and an archive with one byte
// altered. Each must show one box naming the file and the reason, queue nothing and leave nothing
// but empty files in the temporary folder.
TEST_F(FileSelectionTest, BrokenAndEncryptedArchivesTellWhyAndLeaveNothing) {
  UseFormats();
  const std::string text = Write("bad/not.zip", "plain text");
  const std::string locked = Zip("bad/locked.zip", {{"a.c", "int a;"}}, "pw");
  const std::string good = Zip("bad/good.zip", {{"a.c", std::string(3000, 'a')}});
  std::string bytes = Read(good);
  // Flips bits in one byte of the good archive's stored bytes.
  bytes[45] = static_cast<char>(bytes[45] ^ 0x33);
  const std::string damaged = Write("bad/damaged.zip", bytes);
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {{text, "not a zip archive"}, {locked, "encrypted"}, {damaged, "damaged"}};
  for (const auto& c : cases) {
    Dialogs.Shown.clear();
    view->AddZipArchive(c.file);
    ASSERT_EQ(Dialogs.Shown.size(), 1u) << c.file;
    EXPECT_NE(Dialogs.Shown[0].Text.find(c.file), std::string::npos) << Dialogs.Shown[0].Text;
    EXPECT_NE(Dialogs.Shown[0].Text.find(c.reason), std::string::npos) << Dialogs.Shown[0].Text;
    EXPECT_EQ(view->Queue()->Count(), 0);
    EXPECT_TRUE(TempLeftovers().empty());
  }
}

// Five rows, 0.c to 4.c. The helper sets the current row without selecting it, then selects
// exactly the listed rows.
TEST_F(FileSelectionTest, RemovingRowsMovesTheFocusAsUsersExpect) {
  UseFormats();
  for (int i = 0; i < 5; ++i) view->AddFile(Write("rm/" + std::to_string(i) + ".c", ""));
  QTableView* grid = view->QueueGrid();
  auto focus = [&](int row, std::vector<int> selected) {
    grid->selectionModel()->setCurrentIndex(view->Queue()->index(row, 0), QItemSelectionModel::NoUpdate);
    grid->selectionModel()->clearSelection();
    for (int r : selected)
      grid->selectionModel()->select(view->Queue()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  // The last row focused and removed: the first becomes focused.
  focus(4, {4});
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Delete);
  ASSERT_EQ(view->Queue()->Count(), 4);
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(0, {}));
  EXPECT_EQ(log.back(), Sent("main", UM_QUEUE_SIZE, 4, 0));
  // Shift+Delete does nothing.
  QTest::keyClick(grid, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(view->Queue()->Count(), 4);
  // The focused row's successor goes too: no row stays focused.
  focus(1, {1, 2});
  Act("cqRemoveSelected")->trigger();
  EXPECT_EQ(Rows(), (QStringList{Q(Dir("rm") + "/0.c"), Q(Dir("rm") + "/3.c")}));
  EXPECT_FALSE(grid->currentIndex().isValid());
  // A middle row: its successor takes the focus.
  view->AddFile(Dir("rm") + "/1.c");
  focus(1, {1});
  Act("cqRemoveSelected")->trigger();
  EXPECT_EQ(view->Queue()->Item(grid->currentIndex().row()).FileName, "1.c");
  Act("cqRemoveAll")->trigger();
  EXPECT_EQ(view->Queue()->Count(), 0);
  EXPECT_EQ(log.back(), Sent("main", UM_QUEUE_SIZE, 0, 0));
}

// Sizes are 3, 1 and 2 bytes. The first click on section 1 sorts by size ascending (A.c, c.c,
// b.c), a second click reverses it, and a click on section 0 sorts by name.
TEST_F(FileSelectionTest, HeaderClicksSortTheQueue) {
  UseFormats();
  view->AddFile(Write("sort/b.c", "333"));
  view->AddFile(Write("sort/A.c", "1"));
  view->AddFile(Write("sort/c.c", "22"));
  QHeaderView* header = view->QueueGrid()->horizontalHeader();
  auto click = [&](int section) {
    // The click lands 5 pixels inside the section's left edge, in header viewport coordinates.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(section) + 5, 5));
  };
  const QString d = Q(Dir("sort") + "/");
  click(1);
  EXPECT_EQ(Rows(), (QStringList{d + "A.c", d + "c.c", d + "b.c"}));
  click(1);
  EXPECT_EQ(Rows(), (QStringList{d + "b.c", d + "c.c", d + "A.c"}));
  click(0);
  EXPECT_EQ(Rows(), (QStringList{d + "A.c", d + "b.c", d + "c.c"}));
  EXPECT_EQ(view->Queue()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xF7F7F7));
  // A click with Ctrl does not sort.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    QPoint(header->sectionViewportPosition(1) + 5, 5));
  EXPECT_EQ(Rows(), (QStringList{d + "A.c", d + "b.c", d + "c.c"}));
}

// The setting stores a folder as its parts, each preceded by ">", with the root "/" left out. For
// example, "/tmp/t/remember" becomes ">tmp>t>remember".
TEST_F(FileSelectionTest, RememberedFolderIsRestoredToItsDeepestExistingAncestor) {
  const std::string base = Dir("remember");
  fs::create_directories(base + "/x/y");
  QString chain;
  for (const auto& part : fs::path(base)) {
    if (part == "/") continue;
    chain += ">" + Q(part.string());
  }
  // A missing middle part is skipped: the walk goes on among the same children.
  g->Settings.FileSelection.currentFolder.Value = (chain + ">x>gone>y").toStdString();
  SendMessage(g->SelectionWindow, UM_SETTINGS_CHANGED);
  EXPECT_EQ(view->FoldersTree()->SelectedFolder(), Q(base + "/x/y"));
  EXPECT_EQ(Q(g->Settings.FileSelection.currentFolder.Value), chain + ">x>y");
  // A missing last part leaves the deepest existing folder, "x", selected.
  g->Settings.FileSelection.currentFolder.Value = (chain + ">x>gone").toStdString();
  SendMessage(g->SelectionWindow, UM_SETTINGS_CHANGED);
  EXPECT_EQ(view->FoldersTree()->SelectedFolder(), Q(base + "/x"));
  // A move in the tree is remembered.
  view->FoldersTree()->Select(view->FoldersTree()->FileSystem()->index(Q(base)));
  EXPECT_EQ(Q(g->Settings.FileSelection.currentFolder.Value), chain);
  EXPECT_EQ(view->FolderPath(view->FoldersTree()->TopNode()), "");
}

// The C format starts current with three masks; the third, "*.dis", is shown unticked.
TEST_F(FileSelectionTest, DropDownsSwitchFormatsAndMasksAndRememberTheCurrentFormat) {
  UseFormats();
  TCheckComboBox* types = view->FileTypesBox();
  TCheckComboBox* exts = view->FileExtBox();
  ASSERT_EQ(types->Count(), 6);
  EXPECT_EQ(types->Current(), 0);
  EXPECT_EQ(exts->Count(), 3);
  EXPECT_EQ(exts->itemText(0), "*.c");
  EXPECT_FALSE(exts->Checked(2));
  // Changing the current format stores its index in the settings and refills the mask box with
  // that format's masks.
  types->SetCurrent(3);
  EXPECT_EQ(g->Settings.Application.fsFltrTypeIdx.Value, 3);
  EXPECT_EQ(exts->Count(), 1);
  EXPECT_EQ(exts->itemText(0), "Unit1.pas");
  exts->SetChecked(0, false);
  EXPECT_FALSE(g->FileTypes[3].Extensions[0].Enabled);
  // Select All switches on every format and leaves the last changed current.
  types->SelectAll(true);
  for (const auto& t : g->FileTypes) EXPECT_TRUE(t->Enabled) << t->Title;
  EXPECT_EQ(types->Current(), 2);
  // An index beyond the list: no current format, the masks stay as shown.
  g->Settings.Application.fsFltrTypeIdx.Value = 40;
  SendMessage(g->SelectionWindow, UM_SETTINGS_CHANGED);
  EXPECT_EQ(types->Current(), -1);
  // While the view fills its controls, a change does nothing.
  EXPECT_EQ(types->currentText(), "");
}

// No format admits "a.qq", so the list starts empty.
TEST_F(FileSelectionTest, NewModifyAndRemoveFormats) {
  UseFormats();
  Write("fmt/a.qq", "");
  ShowFolder(Dir("fmt"), 0);
  EXPECT_TRUE(Listed().isEmpty());
  // New, cancelled: nothing changes.
  Script([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  Act("newFileType")->trigger();
  EXPECT_EQ(g->FileTypes.Count(), 6);
  // New with OK: last, ticked, current; its files appear.
  Script([](QDialog& d) { return FillAndOk(d, "QQ", {"*.qq"}); });
  Act("newFileType")->trigger();
  ASSERT_EQ(g->FileTypes.Count(), 7);
  EXPECT_EQ(g->FileTypes[6].Title, "QQ");
  EXPECT_TRUE(g->FileTypes[6].Enabled);
  EXPECT_EQ(view->FileTypesBox()->Current(), 6);
  EXPECT_TRUE(view->FileTypesBox()->Checked(6));
  EXPECT_EQ(view->FileExtBox()->itemText(0), "*.qq");
  EXPECT_EQ(Listed(), QStringList{"a.qq"});
  // Modify a disabled format with OK: it stays disabled, in its place.
  view->FileTypesBox()->SetCurrent(2);
  // The editor opens filled with the format's current title, masks and comments. The new mask is
  // added unticked, and OK keeps the format in place and still disabled.
  Script([](QDialog& d) {
    auto& e = dynamic_cast<TfrmFileTypeEditor&>(d);
    EXPECT_EQ(e.Title(), "Off");
    EXPECT_EQ(e.Masks().size(), 1u);
    EXPECT_EQ(e.Comments().size(), 1u);
    e.SetTitle("Renamed");
    e.AddMask("*.new", false);
    e.findChild<QPushButton*>("btnOk")->click();
    return e.result();
  });
  Act("modifyFileType")->trigger();
  EXPECT_EQ(g->FileTypes[2].Title, "Renamed");
  EXPECT_FALSE(g->FileTypes[2].Enabled);
  EXPECT_EQ(g->FileTypes[2].Extensions.Count(), 2);
  EXPECT_EQ(view->FileTypesBox()->itemText(2), "Renamed");
  // Modify cancelled.
  Script([](QDialog& d) {
    dynamic_cast<TfrmFileTypeEditor&>(d).SetTitle("Never");
    return static_cast<int>(QDialog::Rejected);
  });
  Act("modifyFileType")->trigger();
  EXPECT_EQ(g->FileTypes[2].Title, "Renamed");
  // Remove: No keeps it; Yes removes, the next one moves into its place.
  Dialogs.Answers = {mrNo};
  Act("removeFileType")->trigger();
  EXPECT_EQ(g->FileTypes.Count(), 7);
  EXPECT_EQ(Dialogs.Shown.back().Text, "Are you sure?");
  Dialogs.Answers = {mrYes};
  Act("removeFileType")->trigger();
  EXPECT_EQ(g->FileTypes.Count(), 6);
  EXPECT_EQ(view->FileTypesBox()->Current(), 2);
  EXPECT_EQ(view->FileTypesBox()->itemText(2), "Pascal");
  // The last one removed: the one before it becomes current.
  view->FileTypesBox()->SetCurrent(5);
  Dialogs.Answers = {mrYes};
  Act("removeFileType")->trigger();
  EXPECT_EQ(view->FileTypesBox()->Current(), 4);
  EXPECT_EQ(Listed(), QStringList{});
}

// Dropped URLs are walked like adds: the folder yields its a.c, and the file is queued as is.
TEST_F(FileSelectionTest, DropsFromOtherProgramsAndFromTheList) {
  UseFormats();
  const std::string folder = Dir("drop");
  Write("drop/sub/a.c", "");
  const std::string file = Write("drop/b.h", "");
  Write("drop/c.c", "");
  QMimeData outside;
  outside.setUrls({QUrl::fromLocalFile(Q(folder + "/sub")), QUrl::fromLocalFile(Q(file))});
  // Offscreen, Qt delivers no drop: the handler gets what a drop carries.
  view->DropOnQueue(&outside, nullptr);
  EXPECT_EQ(Rows(), (QStringList{Q(folder + "/sub/a.c"), Q(file)}));
  // A drop without names adds nothing.
  QMimeData text;
  text.setText("hello");
  view->DropOnQueue(&text, nullptr);
  EXPECT_EQ(view->Queue()->Count(), 2);
  // From the view's own list: the selected items.
  ShowFolder(folder, 3);
  QListView* list = view->FilesList()->ListView();
  for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r) {
    const QModelIndex i = list->model()->index(r, 0, list->rootIndex());
    if (i.data().toString() == "c.c") list->selectionModel()->select(i, QItemSelectionModel::Select);
  }
  // With a null MIME object and the list as source, the list's selected items are added.
  view->DropOnQueue(nullptr, list);
  EXPECT_EQ(Rows().back(), Q(folder + "/c.c"));
  // A file manager's list as bytes: a "localhost" address, and a Latin-1
  // name that is not UTF-8; comments and other machines' files are passed over.
  view->Queue()->Clear();
  const std::string latin = folder + "/caf\xE9.c";
  std::ofstream(latin) << "x";
  QMimeData raw;
  // The URI list has a comment line, a "localhost" host, a foreign host and a percent-encoded byte
  // that is not UTF-8. Only the two local files are expected, and the encoded byte maps to the raw
  // byte in the file name on disk.
  raw.setData("text/uri-list",
              QByteArray::fromStdString("# dropped\r\nfile://localhost" + folder + "/c.c\r\nfile://elsewhere" + folder +
                                        "/b.h\r\nfile://" + folder + "/caf%E9.c\r\n"));
  view->DropOnQueue(&raw, nullptr);
  // Flushed so the pending rows are counted and can be read by index.
  view->Queue()->Flush();
  ASSERT_EQ(view->Queue()->Count(), 2);
  EXPECT_EQ(view->Queue()->Item(0).Path + view->Queue()->Item(0).FileName, folder + "/c.c");
  EXPECT_EQ(view->Queue()->Item(1).Path + view->Queue()->Item(1).FileName, latin);
}

// 40 files spread over four folders, d0 to d3. During the walk, pump 10 clears the queue, pump 15
// removes the C format and pump 20 swaps in the default settings.
TEST_F(FileSelectionTest, ChangingRowsAndFormatsDuringAnAddLeavesItSound) {
  UseFormats();
  for (int i = 0; i < 40; ++i) Write("ground/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".c", "");
  ShowFolder(Dir("ground"), 4);
  OnPump = [this] {
    if (Pumps == 10) Act("cqRemoveAll")->trigger();
    if (Pumps == 15) {
      Dialogs.Answers = {mrYes};
      view->FileTypesBox()->SetCurrent(0);
      Act("removeFileType")->trigger();  // the C format goes: no more .c files
    }
    if (Pumps == 20) {
      g->RestoreDefaultSettings();  // a whole new list under the walk
      // Set again after the restore, matching SetUp.
      g->EventSliceMs = 0;
    }
  };
  Act("sfAddAllFilesWithFolders")->trigger();
  OnPump = nullptr;
  const int rows = view->Queue()->Count();
  // The walk cannot have queued all 40 files after the queue was cleared and the format removed.
  EXPECT_LT(rows, 40);
  // The defaults' remembered folder is the root: back to ours.
  ShowFolder(Dir("ground"), 4);
  // Every row is known to the duplicate check, and the rest can be added.
  Act("sfAddAllFilesWithFolders")->trigger();
  EXPECT_EQ(view->Queue()->Count(), 40);
  QStringList all = Rows();
  all.removeDuplicates();
  EXPECT_EQ(all.size(), 40);
}

// The count-ended message clears the queue only when ClearCountQueue is set.
TEST_F(FileSelectionTest, CountEndedClearsTheQueueOnlyWhenTheSettingSaysSo) {
  UseFormats();
  view->AddFile(Write("end/a.c", ""));
  SendMessage(g->SelectionWindow, UM_COUNT_ENDED);
  EXPECT_EQ(view->Queue()->Count(), 1);
  g->Settings.FileSelection.ClearCountQueue.Value = true;
  SendMessage(g->SelectionWindow, UM_COUNT_ENDED);
  EXPECT_EQ(view->Queue()->Count(), 0);
}

TEST_F(FileSelectionTest, ViewStylesAndSplitterLimits) {
  TShellFileList* list = view->FilesList();
  EXPECT_EQ(list->Style(), TShellFileList::vsList);
  Act("fsViewIcons")->trigger();
  EXPECT_EQ(list->Style(), TShellFileList::vsIcons);
  EXPECT_TRUE(Act("fsViewIcons")->isChecked());
  Act("fsViewReport")->trigger();
  EXPECT_EQ(list->Style(), TShellFileList::vsReport);
  EXPECT_EQ(list->View(), list->DetailView());
  EXPECT_EQ(list->DetailView()->model()->columnCount(), 4);  // name, size, type, date
  // From the report style, this action moves to small icons and ticks that action.
  Act("sfChangeViewStyle")->trigger();
  EXPECT_EQ(list->Style(), TShellFileList::vsSmallIcons);
  EXPECT_TRUE(Act("fsViewSmallIcons")->isChecked());
  // After a resize, the folder pane stays limited to between 200 and 500 pixels wide.
  view->resize(1000, 600);
  QApplication::processEvents();
  QWidget* left = view->findChild<QWidget*>("pnlSelectFolder");
  EXPECT_EQ(left->minimumWidth(), 200);
  EXPECT_EQ(left->maximumWidth(), 500);
}

// A thread checks every 100 ms for up to 60 s. If the window is still blocked it ends the process,
// since a stuck GUI thread could never report a failure itself.
TEST_F(FileSelectionTest, AFolderOfFilesThatNeverEndAReadIsListedWithoutWaiting) {
  // /proc/kmsg is a regular file whose read waits for the next kernel
  // message: telling its type by its first bytes held the window.
  if (!fs::exists("/proc/kmsg")) GTEST_SKIP() << "no /proc/kmsg";
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) {
      std::fprintf(stderr, "the window waited on a file of /proc\n");
      std::_Exit(1);
    }
  });
  // The report style shows item types, the work that must not block.
  view->FilesList()->SetStyle(TShellFileList::vsReport);
  view->FoldersTree()->Select(view->FoldersTree()->FileSystem()->index("/proc"));
  const bool loaded = QTest::qWaitFor([&] { return view->FilesList()->Loaded(); }, 20000);
  QTest::qWait(500);  // the types of the items come after the listing
  done = true;
  watchdog.join();
  EXPECT_TRUE(loaded);
}

// A fake paplay, put first on PATH, appends a line to a file for each start and then sleeps one
// second. Fifty calls in a row must start it once.
TEST_F(FileSelectionTest, OneSoundPlayerAtATime) {
  // A player that takes a while, and notes each start.
  const std::string bin = Dir("bin");
  const std::string starts = Root("starts.txt");
  Write("bin/paplay", "#!/bin/sh\necho started >> '" + starts + "'\nsleep 1\n");
  fs::permissions(bin + "/paplay", fs::perms::owner_all);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
  const std::string wav = Write("ding.wav", "RIFF");
  for (int i = 0; i < 50; ++i) PlaySoundFile(wav);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(starts) && !Read(starts).empty(); }, 10000));
  QTest::qWait(300);
  EXPECT_EQ(Read(starts), "started\n");
  // Once it has ended, the next failure plays again.
  QTest::qWait(2500);
  PlaySoundFile(wav);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Read(starts) == "started\nstarted\n"; }, 10000)) << Read(starts);
  qputenv("PATH", path);
}

// Add All Files runs while the list is still reading the 1000 files. It must wait for the full
// listing, having already sent its start message, rather than add a partial list.
TEST_F(FileSelectionTest, AddAllFilesRightAfterChoosingABigFolderAddsEveryFile) {
  UseFormats();
  const std::string big = Dir("big");
  for (int i = 0; i < 1000; ++i) Write("big/f" + std::to_string(i) + ".c", "");
  TShellFolderTree* tree = view->FoldersTree();
  tree->Select(tree->FileSystem()->index(Q(big)));
  ASSERT_EQ(view->FilesList()->Folder(), Q(big));
  // At once, while the list still reads the folder.
  Act("sfAddAllFiles")->trigger();
  EXPECT_EQ(view->Queue()->Count(), 1000);
  EXPECT_NE(std::find(log.begin(), log.end(), Sent("main", UM_ADDING_FILES, 1, 0)), log.end());  // told while it waited
}

// The popup may be at most ten rows high plus both frame widths and 8 pixels. Having more than ten
// formats forces a scroll bar.
TEST_F(FileSelectionTest, TheFormatDropDownOpensTenLinesHighAndListStylesDoNotWrap) {
  // The 41 default formats; the window as small as it gets.
  view->resize(800, 450);
  TCheckComboBox* types = view->FileTypesBox();
  ASSERT_GT(types->count(), 10);
  types->showPopup();
  QApplication::processEvents();
  QAbstractItemView* list = types->view();
  const int row = list->sizeHintForRow(0);
  EXPECT_LE(list->height(), row * 10 + 2 * list->frameWidth() + 8);
  EXPECT_NE(list->verticalScrollBar()->maximum(), 0);  // the rest by scrolling
  types->hidePopup();
  // After Icons, List draws its names on one line again.
  TShellFileList* files = view->FilesList();
  // Icons turns word wrap on; going back to List must turn it off again.
  files->SetStyle(TShellFileList::vsIcons);
  EXPECT_TRUE(files->ListView()->wordWrap());
  files->SetStyle(TShellFileList::vsList);
  EXPECT_FALSE(files->ListView()->wordWrap());
}

// At both sizes the empty queue needs no horizontal scrolling, the name column is at least as wide
// as column 2, and each add button is at least as wide as its size hint, so no caption is cut.
TEST_F(FileSelectionTest, AtAnySizeTheQueueFitsAndNoCaptionIsCut) {
  for (QSize size : {QSize(1280, 760), QSize(800, 450)}) {
    view->resize(size);
    QTest::qWait(50);
    QTableView* grid = view->findChild<QTableView*>("CountQueue");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << size.width();   // the empty queue needs no scrolling
    EXPECT_GE(grid->columnWidth(0), grid->columnWidth(2)) << size.width();  // the name takes the free width
    for (const char* name : {"sfAddAllFiles", "sfAddAllFilesWithFolders", "sfAddSelected", "sfAddFromClipboard"}) {
      QToolButton* b = nullptr;
      // The button is found through its default action's object name; if several match, the last
      // one found is checked.
      for (QToolButton* t : view->findChildren<QToolButton*>())
        if (t->defaultAction() && t->defaultAction()->objectName() == name) b = t;
      ASSERT_NE(b, nullptr) << name;
      EXPECT_GE(b->width(), b->sizeHint().width()) << name << " at " << size.width();
    }
  }
}
