/*
 * Tests the report window and its summary window by driving them the way the program and a user
 * would. Results arrive as UM_ messages sent to the window the view registers in the global, menu
 * actions are triggered by object name, and header and tree clicks go through QTest. Modal dialogs
 * are caught by RunModalHook, file and message boxes are scripted and recorded through Dialogs,
 * URL opening goes through SetUrlOpener, and OnPump runs during long work. Every model shown is
 * watched by a fatal QAbstractItemModelTester. SummaryTest counts a small tree and checks the
 * by-format table and the by-folder tree against the report footer and the command line's
 * summaries.
 */
#include "views/Report.h"

#include <gtest/gtest.h>

#include <QAbstractBarSeries>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <map>
#include <memory>

#include "app/app_fixture.h"
#include "app/qrmt_messages.h"
#include "app/qrmt_platform.h"
#include "common/accessibility_walk.h"
#include "common/test_results.h"
#include "components/qrmt_summary.h"
#include "views/Modal.h"
#include "views/Summary.h"

using namespace qrmt;
using namespace qrmt::test;

namespace {

// Each test gets its own TqrmtGlobal in `g`, which supplies the settings, CountResults and
// ReportWindow the view works with, and its own view. The testers check the view's models on every
// change.
class ReportViewTest : public AppTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, and the global is created before any view, because Open,
    // Add and the settings edits all go through `g`.
    AppTest::SetUp();
    g = std::make_unique<TqrmtGlobal>();
  }
  void TearDown() override {
    // The testers point into the view's models, so they go first. The view goes before the global
    // it registered its window in. Resetting the global saves its settings, as the restart test
    // relies on.
    testers.clear();
    view.reset();
    g.reset();
    AppTest::TearDown();
  }

  // Creates a new view owned by the fixture and returns it by reference. The testers are appended,
  // so a second Open in one test adds more testers rather than replacing the old ones.
  TfrmReport& Open() {
    view = std::make_unique<TfrmReport>();
    // Every change of the report and its totals is checked against the
    // rules views rely on.
    for (QAbstractItemModel* m : {view->ReportGrid()->model(), view->FooterGrid()->model()})
      testers.push_back(
          std::make_unique<QAbstractItemModelTester>(m, QAbstractItemModelTester::FailureReportingMode::Fatal));
    // A fixed size gives the header and footer geometry used by ClickTitle and the alignment
    // checks a known, repeatable starting point.
    view->resize(1000, 500);
    // Showing the view is what registers its handle as g->ReportWindow, as the first test checks.
    view->show();
    return *view;
  }

  // Sends one result as the count run does.
  void Add(const std::string& path, const std::string& name, int64_t code, int64_t comment, int64_t blank,
           int64_t mixed) {
    // CountResults is replaced with exactly one result, so each message adds one row. After three
    // Adds the buffer still holds one entry, which the Clear check at the end of the clipboard
    // test relies on.
    g->CountResults.assign(1, MakeResult(path, name, code, comment, blank, mixed));
    // Each test reads the grid right after this call, so the message must be handled before
    // SendMessage returns.
    SendMessage(g->ReportWindow, UM_ADD_RESULT, 0, 0);
  }

  template <class T>
  T* Find(const char* name) const {
    // A missing child records a non-fatal failure naming the object, and the null pointer is still
    // returned to the caller.
    T* found = view->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Fires the named action as a menu or toolbar click would, so any slot connected to it runs at
  // once.
  void Trigger(const char* action) { Find<QAction>(action)->trigger(); }

  void ClickTitle(int column) {
    QHeaderView* header = view->ReportGrid()->horizontalHeader();
    // Clicks the centre of the section's current viewport position. For example, a section at x
    // 300 and 80 wide is clicked at x 340, half the header's height down.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }

  QString Cell(int row, int column) const {
    QTableView* grid = view->ReportGrid();
    // Reads the display text through the model, not the view, so the cells of hidden columns can
    // still be read.
    return grid->model()->data(grid->model()->index(row, column)).toString();
  }
  QString Footer(int column) const {
    // The footer is found by its object name rather than through FooterGrid(), and its single row
    // 0 holds the sums.
    auto* footer = view->findChild<QTableView*>("ReportFooter");
    return footer->model()->data(footer->model()->index(0, column)).toString();
  }

  // Destroyed before the base fixture's teardown and recreated in the restart test to stand for
  // the next program start.
  std::unique_ptr<TqrmtGlobal> g;
  std::unique_ptr<TfrmReport> view;
  // One tester per model opened in this test, in the order Open created them.
  std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

}  // namespace

TEST_F(ReportViewTest, RowsArriveByMessageAndTheFooterFollows) {
  Open();
  EXPECT_EQ(g->ReportWindow, view->Handle());  // registered when shown
  // Nominal lines are 150 + 30 + 15 + 5 = 200, so source code is 150 / 200 = 75.00 % and mixed is
  // 5 / 200 = 2.50 %.
  Add("src/", "a.c", 150, 30, 15, 5);
  ASSERT_EQ(view->ReportGrid()->model()->rowCount(), 1);
  EXPECT_EQ(Cell(0, rcFileName), "src/a.c");
  EXPECT_EQ(Cell(0, rcSourceCodePercent), "75.00 %");
  EXPECT_EQ(Cell(0, rcMixedPercent), "2.50 %");
  EXPECT_EQ(Footer(rcFileName), "Total:");
  EXPECT_EQ(Footer(rcTotal), "200");
  // ShowPath is read at every row.
  g->Settings.Report.ShowPath.Value = false;
  Add("File open error! src/", "gone.c", 0, 0, 0, 0);
  EXPECT_EQ(Cell(1, rcFileName), "gone.c");
  // With the path hidden, the file-name cell of this error row is not painted red.
  EXPECT_FALSE(view->StatTable()->IsRed(1, rcFileName));
  // Asks for the footer totals again. The zero row adds nothing, so source code stays at 150 /
  // 200.
  SendMessage(g->ReportWindow, UM_REPORT_TOTALS);
  EXPECT_EQ(Footer(rcSourceCodePercent), "75.00 %");
  // 1026 empties the report; the sums go to 0.
  SendMessage(g->ReportWindow, UM_CLEAR_REPORT);
  EXPECT_EQ(view->ReportGrid()->model()->rowCount(), 0);
  EXPECT_EQ(Footer(rcTotal), "0");
}

TEST_F(ReportViewTest, ACountRunFillsTheReportThroughTheSwitches) {
  Open();
  // a.c holds one code line, one comment line and one blank line; b.c holds one mixed line. That
  // gives 4 lines in all, 1 / 4 = 25.00 % code and 1 / 4 = 25.00 % mixed.
  Write("data/a.c", "int a;\n// b\n\n");
  Write("data/b.c", "x; /* y */\n");
  TCountQueue q;
  for (const char* name : {"a.c", "b.c"}) {
    TCountQueueItem* item = q.Add();
    item->Path = Root("data") + "/";
    item->FileName = name;
  }
  // Set to zero before every CountFiles call in this file.
  g->EventSliceMs = 0;
  // The count run posts its own results to the registered report window, so no Add is used here.
  ASSERT_TRUE(g->CountFiles(q));
  ASSERT_EQ(view->ReportGrid()->model()->rowCount(), 2);
  EXPECT_EQ(Footer(rcTotal), "4");
  EXPECT_EQ(Footer(rcSourceCodePercent), "25.00 %");
  EXPECT_EQ(Footer(rcMixedPercent), "25.00 %");
  // Whatever the run does to the grid's painting while counting, updates are enabled again when
  // CountFiles returns.
  EXPECT_TRUE(view->ReportGrid()->updatesEnabled());
}

TEST_F(ReportViewTest, TitleClicksSortDescendingAscendingDescending) {
  Open();
  Add("", "a.c", 0, 5, 0, 0);
  Add("", "b.c", 0, 12, 0, 0);
  Add("", "c.c", 0, 9, 0, 0);
  auto comments = [&] { return QStringList{Cell(0, rcComment), Cell(1, rcComment), Cell(2, rcComment)}; };
  // The first click on a title sorts descending, the next ascending, and the one after that
  // descending again.
  ClickTitle(rcComment);
  EXPECT_EQ(comments(), (QStringList{"12", "9", "5"}));
  ClickTitle(rcComment);
  EXPECT_EQ(comments(), (QStringList{"5", "9", "12"}));
  ClickTitle(rcComment);
  EXPECT_EQ(comments(), (QStringList{"12", "9", "5"}));
}

TEST_F(ReportViewTest, ADraggedColumnSpringsBack) {
  Open();
  QHeaderView* header = view->ReportGrid()->horizontalHeader();
  // Drags the Total Lines section to the front. The header must put every column back at its own
  // logical index.
  header->moveSection(header->visualIndex(rcTotal), 0);
  for (int c = 0; c < rcColumnCount; ++c) EXPECT_EQ(header->visualIndex(c), c);
}

TEST_F(ReportViewTest, TheColumnMenuKeepsVisibilityByPositionAcrossARestart) {
  Open();
  // Hiding Source Code Lines stores off under the third key, "Total".
  QAction* item = Find<QAction>("ppmColumns2");
  // Every column starts visible, so the item starts checked.
  ASSERT_TRUE(item->isChecked());
  item->trigger();
  EXPECT_TRUE(view->ReportGrid()->isColumnHidden(rcSourceCode));
  const auto& flags = g->Settings.Report.ReportColumns.Items;
  EXPECT_EQ(flags[2].Key, "Total");
  EXPECT_FALSE(flags[2].Value);
  // Destroying the view and then the global writes the settings. A new global reads them back, as
  // at the next start.
  view.reset();
  g.reset();  // saves
  g = std::make_unique<TqrmtGlobal>();
  Open();
  // The flag is applied by position: index 2 hides Source Code Lines again, whatever key it is
  // stored under, and the column named by that key stays visible.
  EXPECT_TRUE(view->ReportGrid()->isColumnHidden(rcSourceCode));
  EXPECT_FALSE(view->ReportGrid()->isColumnHidden(rcTotal));
  EXPECT_FALSE(Find<QAction>("ppmColumns2")->isChecked());
}

TEST_F(ReportViewTest, ShowColumnsTogglesAndRestores) {
  Open();
  // Hides columns 1, 4 and 9 through their menu items before the toggle.
  for (const char* name : {"ppmColumns1", "ppmColumns4", "ppmColumns9"}) Find<QAction>(name)->trigger();
  // The first press shows every column and checks each menu item and each stored flag.
  Trigger("ShowColumns");
  for (int c = 0; c < rcColumnCount; ++c) {
    EXPECT_FALSE(view->ReportGrid()->isColumnHidden(c)) << c;
    EXPECT_TRUE(Find<QAction>(qPrintable(QString("ppmColumns%1").arg(c)))->isChecked()) << c;
    EXPECT_TRUE(g->Settings.Report.ReportColumns.Items[static_cast<size_t>(c)].Value) << c;
  }
  // The second press brings back exactly the set that was hidden before, in the view and in the
  // settings.
  Trigger("ShowColumns");
  for (int c = 0; c < rcColumnCount; ++c) {
    const bool hidden = c == 1 || c == 4 || c == 9;
    EXPECT_EQ(view->ReportGrid()->isColumnHidden(c), hidden) << c;
    EXPECT_EQ(g->Settings.Report.ReportColumns.Items[static_cast<size_t>(c)].Value, !hidden) << c;
  }
}

TEST_F(ReportViewTest, WidthsAreAppliedAndStoredByName) {
  auto& widths = g->Settings.Report.ReportColumnsWidth.Items;
  // Width items are matched to columns by key, not by position: item 2 sizes the Total Lines
  // column.
  widths[2].Value = 111;  // "Total": the Total Lines column
  widths[3].Value = 0;    // "SourceCode": applied as it stands
  Open();
  // The stored width is applied when the view opens.
  EXPECT_EQ(view->ReportGrid()->columnWidth(rcTotal), 111);
  // Loading other settings applies their widths (message 1028).
  widths[2].Value = 123;
  SendMessage(g->ReportWindow, UM_SETTINGS_CHANGED);
  EXPECT_EQ(view->ReportGrid()->columnWidth(rcTotal), 123);
  // A stored 0 is applied as it stands and collapses the column.
  EXPECT_EQ(view->ReportGrid()->columnWidth(rcSourceCode), 0);
  const int designComment = view->ReportGrid()->columnWidth(rcComment);  // -1 keeps it
  // A column whose stored width keeps the design size is never narrower than that design width.
  EXPECT_GE(designComment, ReportColumns[rcComment].DesignWidth);
  view->ReportGrid()->setColumnWidth(rcMixedPercent, 99);
  view->hide();                     // leaving the report mode stores them
  EXPECT_EQ(widths[10].Value, 99);  // "MixedP"
  EXPECT_EQ(widths[2].Value, 123);
}

TEST_F(ReportViewTest, SelectAllAndCopyPutTitlesRowsAndFooterOnTheClipboard) {
  Open();
  // The rows give 1+1, 2 and 3 nominal lines, so the footer reads 7 nominal and 3 code, and 3 / 7
  // = 42.86 %.
  Add("", "a.c", 1, 1, 0, 0);
  Add("", "b.c", 2, 0, 0, 0);
  Add("", "c.c", 0, 0, 3, 0);
  SendMessage(g->ReportWindow, UM_REPORT_TOTALS);
  // Hiding column 10 takes Total Lines out of the copy, leaving ten cells a row.
  Find<QAction>("ppmColumns10")->trigger();  // hidden columns are not copied
  Trigger("SelectAll");
  Trigger("CopyToClipboard");
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  const QStringList lines = mime->text().split('\n', Qt::SkipEmptyParts);
  // Five lines: the titles, the three rows and the footer.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[0].startsWith("File Name\tNominal Lines\t"));
  EXPECT_FALSE(lines[0].contains("Total Lines"));
  EXPECT_EQ(lines[1].split('\t').size(), 10);
  EXPECT_TRUE(lines[4].startsWith("Total:\t7\t3\t42.86 %"));
  // Besides plain text, the copy also carries CSV, RTF and the grid's own MIME type.
  for (const char* format : {"text/csv", "text/rtf", "application/x-qrmt-grid"})
    EXPECT_FALSE(mime->data(format).isEmpty()) << format;
  // The keyboard's copy does the same; nothing selected empties the clipboard.
  view->ReportGrid()->clearSelection();
  // The window is made active and the grid is focused so that the Ctrl+C and Ctrl+A key clicks
  // reach the grid's shortcuts.
  QApplication::setActiveWindow(view.get());
  view->ReportGrid()->setFocus();
  QTest::keyClick(view->ReportGrid(), Qt::Key_C, Qt::ControlModifier);
  // With nothing selected, the copy leaves the clipboard's text empty.
  EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
  QTest::keyClick(view->ReportGrid(), Qt::Key_A, Qt::ControlModifier);
  // Ctrl+A then Ctrl+C gives the same five lines as the menu's Select All and Copy.
  QTest::keyClick(view->ReportGrid(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts).size(), 5);
  // Clear Report empties the rows, not the results buffer.
  Trigger("Clear");
  EXPECT_EQ(view->ReportGrid()->model()->rowCount(), 0);
  // CountResults still holds the single result from the last Add.
  EXPECT_EQ(g->CountResults.size(), 1u);
}

TEST_F(ReportViewTest, ThePrintoutHoldsTheVisibleColumnsOfEveryRow) {
  Open();
  // 120 rows are enough for more than one printed page, each row with i code lines and one comment
  // line.
  for (int i = 0; i < 120; ++i) Add("src/", "file" + std::to_string(i) + ".c", i, 1, 0, 0);
  SendMessage(g->ReportWindow, UM_REPORT_TOTALS);
  // A picture of the view for a person to look at.
  QApplication::processEvents();
  if (!qEnvironmentVariableIsEmpty("QRMT_CHECK_OUTPUT"))
    view->grab().save(qEnvironmentVariable("QRMT_CHECK_OUTPUT") + "/report-view.png");
  // The printout must leave out the column hidden here.
  Find<QAction>("ppmColumns1")->trigger();  // Nominal Lines hidden
  QTemporaryDir dir;
  // The PDF goes to a temporary folder that is removed after the test, unless QRMT_CHECK_OUTPUT
  // names a folder in which to keep it.
  const QString pdf = qEnvironmentVariableIsEmpty("QRMT_CHECK_OUTPUT")
                          ? dir.filePath("report.pdf")
                          : qEnvironmentVariable("QRMT_CHECK_OUTPUT") + "/report.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  view->PrintReport(&printer);
  QProcess pdftotext;
  // pdftotext with -layout writes the text of the PDF to standard output ("-"), keeping the
  // columns on their lines.
  pdftotext.start("pdftotext", {"-layout", pdf, "-"});
  // Waits for pdftotext for at most 20 seconds.
  ASSERT_TRUE(pdftotext.waitForFinished(20000));
  const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
  EXPECT_TRUE(text.contains("src/file0.c")) << text.left(400).toStdString();
  EXPECT_TRUE(text.contains("src/file119.c"));
  EXPECT_TRUE(text.contains("Total:"));
  // The titles wrap onto two lines, so their halves are searched for separately.
  EXPECT_TRUE(text.contains("Source Code"));  // titles in two lines
  EXPECT_TRUE(text.contains("Lines (%)"));
  EXPECT_FALSE(text.contains("Nominal Lines"));
  // pdftotext ends each page with a form feed, so two or more form feeds mean at least two pages.
  EXPECT_GE(text.count('\f'), 2);  // more than one page, titles on each
}

TEST_F(ReportViewTest, PrintReportOpensAPreviewOfTheReportWithoutAPrinter) {
  Open();
  for (int i = 0; i < 200; ++i) Add("src/", "p" + std::to_string(i) + ".c", 1, 1, 1, 1);
  int pages = 0;
  QString title;
  // Stands in for the modal run. It shows the dialog, lets it lay out, forces the preview to
  // render so the page count is known, and then rejects it so nothing is printed.
  RunModalHook = [&](QDialog& dialog) {
    title = dialog.windowTitle();
    dialog.show();
    QApplication::processEvents();
    if (auto* preview = dialog.findChild<QPrintPreviewWidget*>()) {
      preview->updatePreview();
      pages = preview->pageCount();
    }
    dialog.reject();
    return 0;
  };
  Trigger("Print");
  RunModalHook = nullptr;
  EXPECT_EQ(title, "Print Report");
  EXPECT_GE(pages, 2);  // 200 rows take more than one page
}

namespace {

// Presses a button of the export dialog, as the user would.
int Press(QDialog& d, const char* format, const char* button) {
  // A null format leaves the dialog's current format as it is. The dialog's result after the click
  // is returned, and the hooks pass it back as the modal result.
  if (format) d.findChild<QRadioButton*>(format)->click();
  d.findChild<QPushButton*>(button)->click();
  return d.result();
}

}  // namespace

TEST_F(ReportViewTest, ExportDialogRemembersTheFormatAndWritesWhereTheModeSays) {
  Open();
  Add("/p/", "a.c", 3, 1, 0, 0);
  Add("/p/", "b.c", 1, 0, 0, 1);
  std::vector<std::string> opened;
  SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // An index out of range: the first format, stored back as 0.
  g->Settings.ExportReport.FormatIndex.Value = 12;
  std::vector<bool> addOffered;
  RunModalHook = [&](QDialog& d) {
    d.show();
    QApplication::processEvents();
    // With QRMT_CHECK_OUTPUT set the dialog's picture is kept for a person to look at.
    if (!qEnvironmentVariableIsEmpty("QRMT_CHECK_OUTPUT"))
      d.grab().save(qEnvironmentVariable("QRMT_CHECK_OUTPUT") + "/export-dialog.png");
    EXPECT_GE(d.width(), d.sizeHint().width());
    // Formats rb0 to rb8 in turn, recording whether the add-to-an-existing-file button is enabled
    // for each one.
    for (int i = 0; i < 9; ++i) {
      d.findChild<QRadioButton*>(QString("rb%1").arg(i))->click();
      addOffered.push_back(d.findChild<QPushButton*>("btnExisting")->isEnabled());
    }
    // The last format clicked before Cancel, rb4, is the one expected in the settings afterwards.
    d.findChild<QRadioButton*>("rb4")->click();
    d.reject();
    return 0;
  };
  Trigger("ExportReport");
  // Adding to an existing file is offered for formats 0, 1, 3, 5 and 6, and not for 2, 4, 7 and 8.
  EXPECT_EQ(addOffered, (std::vector<bool>{true, true, false, true, false, true, true, false, false}));
  EXPECT_EQ(g->Settings.ExportReport.FormatIndex.Value, 4);  // kept after Cancel
  const QString reports = QString::fromStdString(Program("Reports"));
  // The export dialog leaves the program's Reports folder in place.
  EXPECT_TRUE(QFileInfo(reports).isDir());

  // Create New File: a timestamp name in the Reports folder, then opened.
  RunModalHook = [](QDialog& d) { return Press(d, "rb3", "btnNew"); };
  Trigger("ExportReport");
  const QStringList made = QDir(reports).entryList({"*.txt"});
  ASSERT_EQ(made.size(), 1);
  // Only the length of the new name is checked, against a sample name of the same timestamp
  // pattern.
  EXPECT_EQ(made[0].size(), QString("10.12.2026 13.52.07.txt").size());
  ASSERT_EQ(opened.size(), 1u);
  // The new file is opened through the URL opener as a local file URL.
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(reports + "/" + made[0]).toString().toStdString());
  EXPECT_EQ(g->Settings.ExportReport.FormatIndex.Value, 3);

  // Save to File: "summary.txt" becomes "summary.rtf"; not opened.
  Dialogs.Files = {Root("summary.txt")};
  RunModalHook = [](QDialog& d) { return Press(d, "rb4", "btnSaveToFile"); };
  Trigger("ExportReport");
  EXPECT_EQ(Read(Root("summary.rtf")).substr(0, 6), "{\\rtf1");
  // Save to File does not open the file, so the count of opened URLs stays at 1.
  EXPECT_EQ(opened.size(), 1u);
  // Again, No to the overwrite question: the file stays, the dialog too.
  Write("summary.rtf", "mine");
  Dialogs.Files = {Root("summary.rtf")};
  // No is given to the overwrite question that follows the save dialog.
  Dialogs.Answers = {mrNo};
  bool stayed = false;
  RunModalHook = [&](QDialog& d) {
    Press(d, "rb4", "btnSaveToFile");
    // Records whether the dialog is still showing, or has not been accepted, after the refused
    // overwrite.
    stayed = d.isVisible() || d.result() != QDialog::Accepted;
    return d.result();
  };
  Trigger("ExportReport");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(Dialogs.Shown.back().Text, "File is exists. Overwrite them?");
  EXPECT_EQ(Read(Root("summary.rtf")), "mine");
  // A failed export tells why and stays open.
  std::filesystem::create_directories(Root("taken.xml"));
  Dialogs.Files = {Root("taken.xml")};
  RunModalHook = [](QDialog& d) { return Press(d, "rb8", "btnSaveToFile"); };
  Trigger("ExportReport");
  EXPECT_NE(Dialogs.Shown.back().Text.find("it is a folder"), std::string::npos) << Dialogs.Shown.back().Text;
  // The failure message says why the write failed and is shown with the error icon.
  EXPECT_EQ(Dialogs.Shown.back().Icon, TMsgIcon::Error);
}

TEST_F(ReportViewTest, ExportTakesTheVisibleColumnsAndWordTheSelectedRows) {
  Open();
  Add("/p/", "a.c", 3, 1, 0, 0);
  Add("/p/", "b.c", 1, 0, 0, 1);
  Add("/p/", "c.c", 5, 0, 0, 0);
  SetUrlOpener([](const std::string&) { return true; });
  // Hides Nominal Lines through the same handler the column menu uses.
  view->ColumnMenuClick(rcNominal, false);
  // Selects the whole second row, for the ExportGrid(true) check below.
  view->ReportGrid()->selectionModel()->select(view->ReportGrid()->model()->index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // ExportGrid(false) takes every row and only the visible columns: one column fewer than
  // rcColumnCount, and no rcNominal.
  const TExportGrid all = view->ExportGrid(false);
  EXPECT_EQ(all.Columns.size(), static_cast<size_t>(rcColumnCount - 1));
  EXPECT_EQ(std::count(all.Columns.begin(), all.Columns.end(), rcNominal), 0);
  EXPECT_EQ(all.RowCount(), 3);
  const TExportGrid selected = view->ExportGrid(true);
  // ExportGrid(true) keeps only the selected row indices, here just row 1.
  EXPECT_EQ(selected.Rows, std::vector<int>{1});
  Dialogs.Files = {Root("w.docx")};
  RunModalHook = [](QDialog& d) { return Press(d, "rb0", "btnSaveToFile"); };
  Trigger("ExportReport");
  // Saving the Word format (rb0) writes the named file.
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Root("w.docx"))));
  // The Word export used the selection and clears it.
  EXPECT_FALSE(view->ReportGrid()->selectionModel()->hasSelection());
}

TEST_F(ReportViewTest, AddingToAFileOpenInAnotherProgramAsksFirst) {
  Open();
  Add("/p/", "a.c", 3, 1, 0, 0);
  const std::string file = Write("book.txt", "mine");
  // A lock file named after book.txt sits beside it. The export treats this as the file being open
  // in another program and asks first.
  Write(".~lock.book.txt#", ",user,host,13.12.2026 10:00,file:///home/user/.config/libreoffice/4;");
  SetUrlOpener([](const std::string&) { return true; });
  Dialogs.Files = {file};
  // No to the question leaves the file untouched.
  Dialogs.Answers = {mrNo};
  RunModalHook = [](QDialog& d) { return Press(d, "rb3", "btnExisting"); };
  Trigger("ExportReport");
  ASSERT_FALSE(Dialogs.Shown.empty());
  EXPECT_NE(Dialogs.Shown.back().Text.find("is open in another program"), std::string::npos)
      << Dialogs.Shown.back().Text;
  // The question names the full path of the file.
  EXPECT_NE(Dialogs.Shown.back().Text.find(file), std::string::npos);
  EXPECT_EQ(Read(file), "mine");
  // Yes adds all the same.
  Dialogs.Files = {file};
  // With Yes the rows are added all the same, so the file now contains the row's name.
  Dialogs.Answers = {mrYes};
  Trigger("ExportReport");
  EXPECT_NE(Read(file).find("a.c"), std::string::npos);
}

TEST_F(ReportViewTest, CancelStopsALongExportAndLeavesTheOldFile) {
  Open();
  // 300 rows make the PDF export long enough for OnPump to run while the pages are drawn.
  for (int i = 0; i < 300; ++i) Add("/p/", "f" + std::to_string(i) + ".c", 3, 1, 0, 0);
  const std::string file = Write("report.pdf", "old");
  std::vector<std::string> opened;
  SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  QDialog* dialog = nullptr;
  bool cancelled = false;
  // Clicks Cancel at most once, and only while the export dialog is running.
  OnPump = [&] {
    // The user presses Cancel while the pages are being drawn.
    if (dialog != nullptr && !cancelled) {
      cancelled = true;
      dialog->findChild<QPushButton*>("btnCancel")->click();
    }
  };
  Dialogs.Files = {file};
  // Yes to overwriting, so the export actually starts before Cancel stops it.
  Dialogs.Answers = {mrYes};  // overwrite
  int result = -1;
  RunModalHook = [&](QDialog& d) {
    dialog = &d;
    Press(d, "rb7", "btnSaveToFile");
    result = d.result();
    // Cleared so that a later pump cannot click a dialog that has already closed.
    dialog = nullptr;
    return result;
  };
  Trigger("ExportReport");
  OnPump = nullptr;
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(result, QDialog::Rejected);
  // The old file keeps its content, and nothing is opened.
  EXPECT_EQ(Read(file), "old");
  EXPECT_TRUE(opened.empty());
  // No file with ".tmp-" in its name is left in the test's root folder after the cancel.
  for (const auto& e : std::filesystem::directory_iterator(Root("")))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(ReportViewTest, TheFooterStaysUnderItsColumnsAsRowsGainDigits) {
  TfrmReport& view = Open();
  QTableView* grid = view.ReportGrid();
  QTableView* footer = view.FooterGrid();
  // Maps each column's left edge in the grid and in the footer into the view's coordinates, and
  // returns the columns where they differ. An empty string means the footer lines up.
  auto misplaced = [&] {
    QApplication::processEvents();
    QStringList off;
    for (int c = 0; c < rcColumnCount; ++c) {
      // Inside this lambda `g` and `f` are x positions; this `g` hides the fixture's global.
      const int g = grid->viewport()->mapTo(&view, QPoint(grid->columnViewportPosition(c), 0)).x();
      const int f = footer->viewport()->mapTo(&view, QPoint(footer->columnViewportPosition(c), 0)).x();
      if (g != f) off << QString("%1: %2 vs %3").arg(c).arg(g).arg(f);
    }
    return off.join("; ").toStdString();
  };
  int added = 0;
  // The rows are added cumulatively up to 4, 10 and 100, so the row count gains a digit between
  // checks.
  for (int rows : {4, 10, 100}) {
    for (; added < rows; ++added) Add("/p/", "f" + std::to_string(added) + ".c", 1, 0, 0, 0);
    EXPECT_EQ(misplaced(), "") << rows << " rows";
  }
}

TEST_F(ReportViewTest, ATitleClickSortsOnlyAndLongSumsFitTheirColumns) {
  TfrmReport& view = Open();
  // The nominal sum is 32000000 + 500000 + 42458 = 32542458 for a.c, plus 1 for b.c, which gives
  // 32542459.
  Add("/p/", "a.c", 32000000, 500000, 42458, 0);
  Add("/p/", "b.c", 1, 0, 0, 0);
  SendMessage(view.Handle(), UM_REPORT_TOTALS);
  QApplication::processEvents();
  QTableView* grid = view.ReportGrid();
  QFont bold = view.FooterGrid()->font();
  bold.setBold(true);
  const QString sum = view.StatTable()->FooterText(rcNominal);
  EXPECT_EQ(sum, "32542459");
  // The column must be wider than the sum drawn in the footer's bold font.
  EXPECT_GT(grid->columnWidth(rcNominal), QFontMetrics(bold).horizontalAdvance(sum));
  // A click on a title: sorted, nothing selected.
  QHeaderView* header = grid->horizontalHeader();
  const QPoint at(header->sectionViewportPosition(rcTotal) + header->sectionSize(rcTotal) / 2, header->height() / 2);
  // A plain click on the Total Lines title.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(grid->selectionModel()->selectedIndexes().isEmpty());
  // The first click sorts descending, so a.c with the larger total comes first.
  EXPECT_EQ(view.StatTable()->index(0, rcFileName).data().toString(), "/p/a.c");  // the larger total first
}

TEST_F(ReportViewTest, ExportCaptionsAndFiltersAreTheProgramsOwn) {
  Open();
  Add("/p/", "a.c", 3, 1, 0, 0);
  QStringList captions;
  RunModalHook = [&](QDialog& d) {
    // Collects the nine format captions in radio-button order.
    for (int i = 0; i < 9; ++i) captions << d.findChild<QRadioButton*>(QString("rb%1").arg(i))->text();
    // Each format's filter, as the save dialog offers it (cancelled).
    for (int i = 0; i < 9; ++i) Press(d, ("rb" + std::to_string(i)).c_str(), "btnSaveToFile");
    d.reject();
    return 0;
  };
  Trigger("ExportReport");
  EXPECT_EQ(captions, (QStringList{"Microsoft Word", "Microsoft Excel", "HTML", "Text", "Rich Text Format",
                                   "Comma-Separated Text", "Tab-Separated Text", "PDF", "XML"}));
  // One filter per format, in the same order as the captions.
  EXPECT_EQ(Dialogs.FileFilters,
            (std::vector<std::string>{"Microsoft Word Document(*.docx)", "Microsoft Excel Workbook(*.xlsx)",
                                      "HTML pages (*.html)", "Text Files(*.txt)", "Rich Text Format(*.rtf)",
                                      "Comma-separated files(*.csv)", "Comma-separated files(*.csv)",
                                      "Adobe Acrobat (*.pdf)", "XML Document (*.xml)"}));
}

namespace {

// The summary window of a report counted from a tree with two formats and a
// file no format claims, in three folders.
class SummaryTest : public ReportViewTest {
 protected:
  // The four files hold 4 + 4 + 3 + 2 = 13 lines: 7 code, 2 comment, 2 blank and 2 mixed.
  void CountTree() {
    Write("tree/a/k.c", "int x;\n// x\n\nint y; /* y */\n");  // code 1, comment 1, blank 1, mixed 1
    Write("tree/a/b/y.pas", "begin\n{ a }\nend. { b }\n\n");  // code 1, comment 1, blank 1, mixed 1
    Write("tree/c/m.c", "a;\nb;\nc;\n");                      // code 3
    Write("tree/c/notes.zzz", "one\ntwo\n");                  // code 2
    TCountQueue q;
    for (const char* name : {"a/k.c", "a/b/y.pas", "c/m.c", "c/notes.zzz"}) {
      const std::string full = Root("tree/") + name;
      TCountQueueItem* item = q.Add();
      // Splits the full name at its last '/': "…/tree/a/b/y.pas" gives Path "…/tree/a/b/" with the
      // slash kept, and FileName "y.pas".
      item->Path = full.substr(0, full.rfind('/') + 1);
      item->FileName = full.substr(full.rfind('/') + 1);
    }
    g->EventSliceMs = 0;
    ASSERT_TRUE(g->CountFiles(q));
  }

  // Opens the summary through its action and finds it as a child of the report view. Testers are
  // attached only the first time, so opening it again does not add duplicates.
  TfrmSummary* OpenSummary() {
    Trigger("rptSummary");
    auto* summary = view->findChild<TfrmSummary*>("frmSummary");
    EXPECT_NE(summary, nullptr);
    if (summary && summaryTesters.empty())
      for (QAbstractItemModel* m : {static_cast<QAbstractItemModel*>(summary->FormatTable()),
                                    static_cast<QAbstractItemModel*>(summary->FolderTree())})
        summaryTesters.push_back(
            std::make_unique<QAbstractItemModelTester>(m, QAbstractItemModelTester::FailureReportingMode::Fatal));
    return summary;
  }

  // What a row of the by-format table shows, its cells joined by "|".
  static std::string Row(const QAbstractItemModel* m, int row, const QModelIndex& parent = {}) {
    QStringList cells;
    for (int c = 0; c < m->columnCount(parent); ++c) cells << m->data(m->index(row, c, parent)).toString();
    return cells.join('|').toStdString();
  }
  // Reads the first cell of every row under `parent`, joined by commas.
  static std::string Titles(const QAbstractItemModel* m, const QModelIndex& parent = {}) {
    QStringList titles;
    for (int r = 0; r < m->rowCount(parent); ++r) titles << m->data(m->index(r, 0, parent)).toString();
    return titles.join(',').toStdString();
  }

  // The names of the report's selected rows, A to Z.
  QStringList SelectedNames() const {
    QStringList names;
    for (const QModelIndex& row : view->ReportGrid()->selectionModel()->selectedRows())
      names << Cell(row.row(), rcFileName);
    names.sort();
    return names;
  }

  // The object names of the widgets Tab reaches from `start`, a dozen presses.
  static QSet<QString> ReachedByTab(QWidget* window, QWidget* start) {
    QSet<QString> reached;
    start->setFocus();
    for (int i = 0; i < 12; ++i) {
      if (QWidget* w = QApplication::focusWidget()) reached << w->objectName();
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
    }
    return reached;
  }

  void TearDown() override {
    // The summary testers watch models owned by the summary, so they are cleared before the base
    // teardown destroys the view.
    summaryTesters.clear();
    ReportViewTest::TearDown();
  }
  std::vector<std::unique_ptr<QAbstractItemModelTester>> summaryTesters;
};

}  // namespace

TEST_F(SummaryTest, BothTabsSumTheReportByFormatAndFolderAndTheirTotalsAreTheFooters) {
  Open();
  CountTree();
  TfrmSummary* summary = OpenSummary();
  ASSERT_NE(summary, nullptr);
  EXPECT_TRUE(summary->isVisible());
  EXPECT_EQ(summary->windowTitle(), "Report Summary");
  auto* grid = summary->findChild<QTableView*>("gridByFormat");
  ASSERT_NE(grid, nullptr);
  const QAbstractItemModel* formats = grid->model();
  // Files, Nominal, then the report's columns; most code first, totals last.
  EXPECT_EQ(formats->headerData(0, Qt::Horizontal).toString(), "Format");
  EXPECT_EQ(formats->headerData(1, Qt::Horizontal).toString(), "Files");
  EXPECT_EQ(formats->headerData(SummaryColumnOf(rcSourceCodePercent), Qt::Horizontal).toString(),
            "Source Code Lines (%)");
  // Rows come in order of code lines (C 4, (none) 2, Delphi/Pascal 1), with the totals last.
  EXPECT_EQ(Titles(formats), "C,(none),Delphi/Pascal,Total:");  // a tie of code lines goes by title
  // C is k.c plus m.c: 2 files, 4 + 3 = 7 nominal lines, 4 code (4 / 7 = 57.14 %), and 1 each of
  // comment, blank and mixed (14.29 %).
  EXPECT_EQ(Row(formats, 0), "C|2|7|4|57.14 %|1|14.29 %|1|14.29 %|1|14.29 %|7");
  EXPECT_EQ(Row(formats, 1), "(none)|1|2|2|100.00 %|0|0.00 %|0|0.00 %|0|0.00 %|2");
  EXPECT_EQ(Row(formats, 2), "Delphi/Pascal|1|4|1|25.00 %|1|25.00 %|1|25.00 %|1|25.00 %|4");
  // SummaryColumnOf maps a report column to the summary's column, so the totals row can be
  // compared with the report footer cell by cell.
  for (int c = 1; c < rcColumnCount; ++c)
    EXPECT_EQ(formats->data(formats->index(3, SummaryColumnOf(c))).toString(), Footer(c)) << c;
  // The totals row counts all four files.
  EXPECT_EQ(formats->data(formats->index(3, scFiles)).toString(), "4");

  // By folder: the common folder, then its children by total lines.
  auto* tree = summary->findChild<QTreeView*>("treeByFolder");
  ASSERT_NE(tree, nullptr);
  const QAbstractItemModel* folders = tree->model();
  ASSERT_EQ(folders->rowCount(), 1);
  const QModelIndex top = folders->index(0, 0);
  // The single top item is the folder all files share, shown with its full path.
  EXPECT_EQ(top.data().toString(), QString::fromStdString(Root("tree/")));
  // The top folder comes up expanded.
  EXPECT_TRUE(tree->isExpanded(top));
  EXPECT_EQ(Titles(folders, top), "a,c");
  for (int c = 1; c < rcColumnCount; ++c)
    EXPECT_EQ(folders->data(folders->index(0, SummaryColumnOf(c))).toString(), Footer(c)) << c;
  const QModelIndex a = folders->index(0, 0, top);
  // Folder a sums k.c and everything under b: 2 files and 8 lines. That puts it before c with its
  // 5 lines.
  EXPECT_EQ(Row(folders, 0, top), "a|2|8|2|25.00 %|2|25.00 %|2|25.00 %|2|25.00 %|8");
  EXPECT_EQ(Titles(folders, a), "b");
  EXPECT_EQ(Row(folders, 0, a), "b|1|4|1|25.00 %|1|25.00 %|1|25.00 %|1|25.00 %|4");
  EXPECT_EQ(Row(folders, 1, top), "c|2|5|5|100.00 %|0|0.00 %|0|0.00 %|0|0.00 %|5");

  // The charts have their text alternative: the tables beside them.
  for (const char* name : {"chartByFormat", "chartByFolder"}) {
    auto* chart = summary->findChild<QWidget*>(name);
    ASSERT_NE(chart, nullptr) << name;
    EXPECT_FALSE(chart->accessibleName().isEmpty()) << name;
  }
}

TEST_F(SummaryTest, ActivatingAFolderSelectsItsRowsInTheReportWhereverTheSortPutThem) {
  Open();
  g->Settings.Report.ShowPath.Value = false;
  CountTree();
  // Sorting by file name descending puts y.pas, notes.zzz, m.c and k.c in that order, so folder
  // a's rows are not next to each other.
  ClickTitle(rcFileName);  // y.pas, notes.zzz, m.c, k.c: the folders' rows interleave
  ASSERT_EQ(Cell(0, rcFileName), "y.pas");
  TfrmSummary* summary = OpenSummary();
  ASSERT_NE(summary, nullptr);
  auto* tree = summary->findChild<QTreeView*>("treeByFolder");
  const QModelIndex a = tree->model()->index(0, 0, tree->model()->index(0, 0));
  ASSERT_EQ(a.data().toString(), "a");
  const QRect at = tree->visualRect(a);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at.center());
  // The click makes a current; the double-click activates it and selects its rows in the report.
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at.center());
  QStringList selected = SelectedNames();
  // Folder a includes its subfolder b, so both k.c and y.pas are selected.
  EXPECT_EQ(selected, (QStringList{"k.c", "y.pas"}));
  EXPECT_EQ(view->ReportGrid()->selectionModel()->selectedRows().size(), 2);
  // Enter on another folder does the same.
  tree->setFocus();
  tree->setCurrentIndex(tree->model()->index(1, 0, tree->model()->index(0, 0)));
  QTest::keyClick(tree, Qt::Key_Return);
  selected = SelectedNames();
  EXPECT_EQ(selected, (QStringList{"m.c", "notes.zzz"}));
  // The report cleared and filled in another order, and Enter before the
  // summary's next refresh: still the folder's own rows.
  Trigger("Clear");
  // New rows under the same folder paths, added in another order before the summary refreshes. The
  // selection is expected to follow the rows' folders and not any remembered row positions.
  Add(Root("tree/c/"), "late.c", 1, 0, 0, 0);
  Add(Root("tree/a/"), "early.c", 1, 0, 0, 0);
  Add(Root("tree/c/"), "later.c", 1, 0, 0, 0);
  tree->setCurrentIndex(tree->model()->index(1, 0, tree->model()->index(0, 0)));
  ASSERT_EQ(tree->currentIndex().data().toString(), "c");
  QTest::keyClick(tree, Qt::Key_Return);
  selected = SelectedNames();
  EXPECT_EQ(selected, (QStringList{"late.c", "later.c"}));
}

TEST_F(SummaryTest, ItFollowsACountAsRowsArriveAndClearReportEmptiesIt) {
  Open();
  TfrmSummary* summary = OpenSummary();
  ASSERT_NE(summary, nullptr);
  const QAbstractItemModel* formats = summary->findChild<QTableView*>("gridByFormat")->model();
  EXPECT_EQ(formats->rowCount(), 0);
  // The count waits a little at every file, as a slow disk would: the
  // window shows files before the run ends.
  std::vector<int> seen;
  // Each pump waits 120 ms and records the format table's file total at that moment.
  OnPump = [&] {
    QTest::qWait(120);
    seen.push_back(summary->FormatTable()->Totals().Files > 0 ? static_cast<int>(summary->FormatTable()->Totals().Files)
                                                              : 0);
  };
  for (int i = 0; i < 8; ++i) Write("slow/f" + std::to_string(i) + ".c", "x;\n");
  TCountQueue q;
  for (int i = 0; i < 8; ++i) {
    TCountQueueItem* item = q.Add();
    item->Path = Root("slow") + "/";
    item->FileName = "f" + std::to_string(i) + ".c";
  }
  g->EventSliceMs = 0;
  ASSERT_TRUE(g->CountFiles(q));
  OnPump = nullptr;
  // A total between 1 and 7 shows the window updated while the count was still running.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int files) { return files > 0 && files < 8; }))
      << "no update during the count";
  // Waits one refresh period and a margin, so the last refresh after the run has happened.
  QTest::qWait(TfrmSummary::RefreshMs + 100);
  // The last row is the totals row, with all 8 files.
  EXPECT_EQ(formats->data(formats->index(formats->rowCount() - 1, scFiles)).toString(), "8");
  EXPECT_EQ(formats->data(formats->index(formats->rowCount() - 1, SummaryColumnOf(rcTotal))).toString(),
            Footer(rcTotal));

  // The other page is summed when it is shown.
  summary->findChild<QTabWidget*>("pcSummary")->setCurrentIndex(1);
  // The folder page is summed when it is shown, so its totals are read after switching to it.
  EXPECT_EQ(summary->FolderTree()->Totals().Files, 8);
  summary->findChild<QTabWidget*>("pcSummary")->setCurrentIndex(0);

  Trigger("Clear");
  // Clearing the report empties both pages after the next refresh.
  QTest::qWait(TfrmSummary::RefreshMs + 100);
  EXPECT_EQ(formats->rowCount(), 0);
  summary->findChild<QTabWidget*>("pcSummary")->setCurrentIndex(1);
  EXPECT_EQ(summary->findChild<QTreeView*>("treeByFolder")->model()->rowCount(), 0);
  // Neither chart keeps a bar of the cleared report.
  for (const char* name : {"chartByFormat", "chartByFolder"}) {
    auto* chart = summary->findChild<QChartView*>(name);
    ASSERT_NE(chart, nullptr);
    int bars = 0;
    for (QAbstractSeries* series : chart->chart()->series())
      for (QBarSet* set : static_cast<QAbstractBarSeries*>(series)->barSets()) bars += set->count();
    EXPECT_EQ(bars, 0) << name;
  }
}

TEST_F(SummaryTest, CopySortAndSaveChartAsWorkOnTheShownPage) {
  Open();
  CountTree();
  TfrmSummary* summary = OpenSummary();
  ASSERT_NE(summary, nullptr);
  auto* grid = summary->findChild<QTableView*>("gridByFormat");
  // A click on a title sorts by it; the totals stay last.
  QHeaderView* header = grid->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(scTitle) + 5, header->height() / 2));
  // The title sort is ascending, and the totals row stays last.
  EXPECT_EQ(Titles(grid->model()), "(none),C,Delphi/Pascal,Total:");

  QTest::mouseClick(summary->findChild<QPushButton*>("btnSummaryCopy"), Qt::LeftButton);
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  // The report's own CSV writer, in the order shown.
  EXPECT_EQ(
      mime->data("text/csv").toStdString(),
      "\"Format\",\"Files\",\"Nominal Lines\",\"Source Code Lines\",\"Source Code Lines (%)\",\"Comment Lines\","
      "\"Comment Lines (%)\",\"Blank Lines\",\"Blank Lines (%)\",\"Mixed Lines\",\"Mixed Lines (%)\",\"Total "
      "Lines\"\r\n"
      "\"(none)\",\"1\",\"2\",\"2\",\"100.00 %\",\"0\",\"0.00 %\",\"0\",\"0.00 %\",\"0\",\"0.00 %\",\"2\"\r\n"
      "\"C\",\"2\",\"7\",\"4\",\"57.14 %\",\"1\",\"14.29 %\",\"1\",\"14.29 %\",\"1\",\"14.29 %\",\"7\"\r\n"
      "\"Delphi/Pascal\",\"1\",\"4\",\"1\",\"25.00 %\",\"1\",\"25.00 %\",\"1\",\"25.00 %\",\"1\",\"25.00 %\",\"4\"\r\n"
      "\"Total:\",\"4\",\"13\",\"7\",\"53.85 %\",\"2\",\"15.38 %\",\"2\",\"15.38 %\",\"2\",\"15.38 %\",\"13\"");
  EXPECT_TRUE(mime->text().contains("Delphi/Pascal"));

  // The folder page copies every folder under its whole path.
  summary->findChild<QTabWidget*>("pcSummary")->setCurrentIndex(1);
  QTest::mouseClick(summary->findChild<QPushButton*>("btnSummaryCopy"), Qt::LeftButton);
  const QString tree = QString::fromUtf8(QApplication::clipboard()->mimeData()->data("text/csv"));
  // Folder rows in the CSV carry their whole path, not just the name shown in the tree.
  EXPECT_TRUE(tree.contains(QString::fromStdString(Root("tree/a/b/")))) << tree.toStdString();

  // Save Chart As: SVG and PNG by the name's extension, a PNG without one.
  for (const std::string name : {"chart.svg", "chart.png", "picture"}) {
    // One name is queued for each press of Save Chart As, and each press takes the next name.
    Dialogs.Files.push_back(Root(name));
    QTest::mouseClick(summary->findChild<QPushButton*>("btnSaveChart"), Qt::LeftButton);
  }
  EXPECT_NE(Read(Root("chart.svg")).find("<svg"), std::string::npos);
  // Another program draws the SVG: librsvg, as image viewers and browsers
  // on this desktop do.
  QProcess rsvg;
  // rsvg-convert renders the saved SVG to a PNG. A zero exit code and a wide image show that
  // another program can read the SVG.
  rsvg.start("rsvg-convert",
             {"-o", QString::fromStdString(Root("from-svg.png")), QString::fromStdString(Root("chart.svg"))});
  ASSERT_TRUE(rsvg.waitForFinished(30000));
  EXPECT_EQ(rsvg.exitCode(), 0) << rsvg.readAllStandardError().toStdString();
  EXPECT_GT(QImage(QString::fromStdString(Root("from-svg.png"))).width(), 100);
  EXPECT_EQ(Read(Root("chart.png")).substr(0, 4), "\x89PNG");
  // A name without an extension is saved as PNG with ".png" added.
  EXPECT_EQ(Read(Root("picture.png")).substr(0, 4), "\x89PNG");
  // A folder that cannot take the file: the message names it.
  Dialogs.Files.push_back(Root("missing/chart.png"));
  QTest::mouseClick(summary->findChild<QPushButton*>("btnSaveChart"), Qt::LeftButton);
  ASSERT_FALSE(Dialogs.Shown.empty());
  EXPECT_NE(Dialogs.Shown.back().Text.find("missing/chart.png"), std::string::npos) << Dialogs.Shown.back().Text;
}

// What a screen reader meets: every control named, the tables and the tree
// reachable with Tab, and a name for each chart.
TEST_F(SummaryTest, AScreenReaderCanReachAndReadEveryPart) {
  Open();
  CountTree();
  TfrmSummary* summary = OpenSummary();
  ASSERT_NE(summary, nullptr);
  for (int tab = 0; tab < 2; ++tab) {
    summary->findChild<QTabWidget*>("pcSummary")->setCurrentIndex(tab);
    // Walks the accessibility tree of the summary with each page shown in turn.
    const TAccessibleWalk seen = WalkAccessible(summary);
    // No accessible object may be left without a name.
    EXPECT_TRUE(seen.Nameless.isEmpty()) << tab << ": " << seen.Nameless.join(", ").toStdString();
    EXPECT_TRUE(seen.Seen.filter(tab == 0 ? "Lines by format" : "Lines by folder").size() > 0) << tab;
  }
  // Tab from the page's tabs reaches the table, then the tree on the other page.
  QApplication::setActiveWindow(summary);
  auto* pages = summary->findChild<QTabWidget*>("pcSummary");
  pages->setCurrentIndex(0);
  // Tabbing from the page tabs must reach the format table and the Copy button.
  QSet<QString> reached = ReachedByTab(summary, pages);
  EXPECT_TRUE(reached.contains("gridByFormat")) << QStringList(reached.values()).join(",").toStdString();
  EXPECT_TRUE(reached.contains("btnSummaryCopy"));
  pages->setCurrentIndex(1);
  reached = ReachedByTab(summary, pages);
  // On the folder page, Tab must reach the tree.
  EXPECT_TRUE(reached.contains("treeByFolder")) << QStringList(reached.values()).join(",").toStdString();
}

TEST_F(SummaryTest, TheWindowKeepsItsPlaceAndPageInTheRegistryNotTheSettings) {
  Open();
  CountTree();
  TfrmSummary* summary = OpenSummary();
  ASSERT_NE(summary, nullptr);
  summary->findChild<QTabWidget*>("pcSummary")->setCurrentIndex(1);
  summary->resize(700, 450);
  // Closing the summary stores its geometry under "SummaryGeometry".
  summary->close();
  EXPECT_TRUE(registry::Exists("SummaryGeometry"));
  // Another report view, as at the next start.
  summaryTesters.clear();
  testers.clear();
  view.reset();
  Open();
  summary = OpenSummary();
  ASSERT_NE(summary, nullptr);
  // The new summary reopens on the same page and at the same size.
  EXPECT_EQ(summary->findChild<QTabWidget*>("pcSummary")->currentIndex(), 1);
  EXPECT_EQ(summary->size(), QSize(700, 450));
}

// The command line's --by-format and --by-folder give the window's sums for
// the same tree (the deeper folder adds to its ancestor at depth 1).
TEST_F(SummaryTest, TheCommandLinesSummariesAgreeWithBothTabs) {
  Open();
  CountTree();
  TfrmSummary* summary = OpenSummary();
  ASSERT_NE(summary, nullptr);
  // A title's cells by column title, from CSV lines of quoted cells.
  using TTable = std::map<std::string, std::map<std::string, std::string>>;
  // Turns CSV lines of quoted cells into a map from each row's first cell to its cells by column
  // title. For example, a line "C","2" under the titles "Format","Files" gives table["C"]["Files"]
  // = "2".
  auto parse = [](const QString& csv) {
    TTable table;
    QStringList titles;
    for (const QString& line : csv.split("\r\n", Qt::SkipEmptyParts)) {
      // Drops the outer quotes and splits on "," between quotes, which assumes no cell contains
      // that sequence.
      QStringList cells = line.mid(1, line.size() - 2).split("\",\"");
      if (titles.isEmpty()) {
        titles = cells;
        continue;
      }
      for (int c = 1; c < cells.size(); ++c)
        table[cells[0].toStdString()][titles[c].toStdString()] = cells[c].toStdString();
    }
    return table;
  };
  auto command = [&](const QStringList& args) {
    QProcess cli;
    // Runs the program's command line on the same tree, writing CSV to standard output, and parses
    // it the same way.
    cli.start(QRMT_BINARY, QStringList{"count", "--all-files", "--format", "csv"} + args +
                               QStringList{QString::fromStdString(Root("tree"))});
    EXPECT_TRUE(cli.waitForFinished(30000));
    return parse(QString::fromUtf8(cli.readAllStandardOutput()));
  };
  // Writes a model's rows under `parent` into the same quoted CSV, so both sides go through one
  // parser.
  auto window = [&](const QAbstractItemModel* m, const QModelIndex& parent) {
    QStringList csv;
    QStringList titles;
    for (int c = 0; c < m->columnCount(parent); ++c) titles << m->headerData(c, Qt::Horizontal).toString();
    csv << "\"" + titles.join("\",\"") + "\"";
    for (int r = 0; r < m->rowCount(parent); ++r) {
      QStringList cells;
      for (int c = 0; c < m->columnCount(parent); ++c) cells << m->data(m->index(r, c, parent)).toString();
      csv << "\"" + cells.join("\",\"") + "\"";
    }
    return parse(csv.join("\r\n"));
  };
  TTable byFormat = command({"--by-format"});
  ASSERT_EQ(byFormat.count("(no format)"), 1u);
  // The command line titles files without a format "(no format)", and the window shows "(none)",
  // so the key is renamed before comparing.
  byFormat["(none)"] = byFormat["(no format)"];
  byFormat.erase("(no format)");
  const TTable formats = window(summary->FormatTable(), {});
  ASSERT_EQ(byFormat.size(), formats.size());
  for (const auto& [title, cells] : byFormat)
    for (const auto& [column, value] : cells) EXPECT_EQ(formats.at(title).at(column), value) << title << " " << column;

  // Depth 1 gives one row per child of the common folder, plus a "Total:" row.
  const TTable byFolder = command({"--by-folder", "1"});
  // The children of the common folder, which is the tree's top item.
  const TTable folders = window(summary->FolderTree(), summary->FolderTree()->index(0, 0));
  const TTable top = window(summary->FolderTree(), {});  // the common folder: the totals
  // One row more than the tree's child folders, for the "Total:" line.
  ASSERT_EQ(byFolder.size(), folders.size() + 1);
  for (const auto& [title, cells] : byFolder) {
    // The part after the last '/' of the command line's title is matched against the folder name
    // shown in the tree.
    const std::string name = title == "Total:" ? title : title.substr(title.rfind('/') + 1);
    // The "Total:" row is compared with the common folder's row, the only top-level row.
    const auto& row = name == "Total:" ? top.begin()->second : folders.at(name);
    for (const auto& [column, value] : cells) EXPECT_EQ(row.at(column), value) << title << " " << column;
  }
}
