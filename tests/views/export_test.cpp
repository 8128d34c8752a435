/*
 * Checks the report exporters (text, CSV, XML, HTML, RTF, PDF, Excel and Word), each fed a
 * TExportGrid that points at a TReportTableModel and lists which columns to write, in order. The
 * fixture fills a table with three rows: an ordinary file, one whose name holds XML, CSV and HTML
 * special characters, and an unreadable file with an error. It then totals them. Tests compare
 * exact bytes, or parse output with pugixml after pulling single parts out of Office files with
 * libzip. Adding to existing workbooks and documents must keep the rest of the file. Failures must
 * arrive as EExportError messages that quote the file and give a reason, leaving the target
 * unchanged; a file-size limit plays a full disk, and one test forks to run as another user.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zip.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <tuple>

#include "app/app_fixture.h"
#include "common/test_results.h"
#include "components/qrmt_export.h"
#include "components/qrmt_office.h"
#include "components/qrmt_reportgrid.h"
#include "views/ExportReport.h"

using namespace qrmt;
using namespace qrmt::test;

namespace {

class ExportTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Its name holds an ampersand, angle brackets, double quotes and a comma, so each format's
    // escaping shows. Its four counts add up to 10 lines, of which 6 are source code, giving 60.00
    // %.
    TCountResult odd = MakeResult("/src/", "a&b <\"q\">,x.c", 6, 2, 1, 1);
    // 150 of 200 lines gives 75.00 %; with the other rows, the totals are 156 of 210, shown as
    // 74.29 %.
    table.AppendRow(MakeResult("/src/", "main.c", 150, 30, 15, 5), true);
    table.AppendRow(odd, true);
    // The unreadable file has zero counts and an error text, and its directory string carries the
    // File open error! prefix into the name column.
    TCountResult failed = MakeResult("File open error! /src/", "gone.c", 0, 0, 0, 0);
    failed.Error = "No such file or directory";
    table.AppendRow(failed, true);
    // Totals are recomputed after the rows go in; this fills the footer row that every format
    // writes last.
    table.UpdateTotals();
    grid.Table = &table;
    // Exports write only these columns, in this order.
    grid.Columns = {rcFileName, rcSourceCode, rcSourceCodePercent, rcTotal};
  }
  // Reads one part of an Office zip. An archive that will not open, or a missing part, gives an
  // empty string, which then fails to parse in the ASSERTs that use it.
  static std::string Part(const std::string& file, const std::string& part) {
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!z) return {};
    zip_stat_t st;
    std::string data;
    if (zip_stat(z, part.c_str(), 0, &st) == 0) {
      data.resize(st.size);
      zip_file_t* f = zip_fopen(z, part.c_str(), 0);
      zip_fread(f, data.data(), data.size());
      zip_fclose(f);
    }
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(z);
    return data;
  }
  // Turns an EExportError into its message and a normal return into "no failure", so a test can
  // search the text either way; any other exception still escapes.
  std::string Failure(const std::function<void()>& run) {
    try {
      run();
    } catch (const EExportError& e) {
      return e.what();
    }
    return "no failure";
  }
  // A grid of `columns` over rows of /src/ files: name, code and blank lines.
  static TExportGrid GridOf(TReportTableModel& model, const std::vector<std::tuple<std::string, int, int>>& rows,
                            std::vector<int> columns) {
    for (const auto& [name, code, blank] : rows) model.AppendRow(MakeResult("/src/", name, code, 0, blank, 0), true);
    model.UpdateTotals();
    TExportGrid g;
    g.Table = &model;
    g.Columns = std::move(columns);
    return g;
  }
  // Runs `run` with files limited to `bytes`: a full disk, as the writers see it.
  static void OnAFullDisk(rlim_t bytes, const std::function<void()>& run) {
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    run();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
  }
  TReportTableModel table;
  TExportGrid grid;
};

}  // namespace

TEST_F(ExportTest, TextCsvAndXmlBytes) {
  const std::string file = Root("r.txt");
  // Text is tab-separated, with CRLF between lines and no line break after the totals line.
  ExportText(emCreateNew, grid, QString::fromStdString(file));
  EXPECT_EQ(Read(file),
            "File Name\tSource Code Lines\tSource Code Lines (%)\tTotal Lines\r\n"
            "/src/main.c\t150\t75.00 %\t200\r\n"
            "/src/a&b <\"q\">,x.c\t6\t60.00 %\t10\r\n"
            "File open error! /src/gone.c\t0\t0.00 %\t0\r\n"
            "Total:\t156\t74.29 %\t210");
  // Appended right after the last character, with no line break before
  // or after.
  ExportText(emAddToExisting, grid, QString::fromStdString(file));
  const std::string twice = Read(file);
  // The first Total: sits right before the second export's File Name, so the appended block starts
  // with no separator.
  EXPECT_EQ(twice.find("Total:\t156\t74.29 %\t210File Name\t"), twice.find("Total:"));
  // 22 is the length of the totals line, so the file now ends on that line with nothing after it.
  EXPECT_EQ(twice.substr(twice.size() - 22), "Total:\t156\t74.29 %\t210");

  const std::string csv = Root("r.csv");
  // Every CSV field is quoted, and a double quote inside a field is doubled.
  ExportCsv(emCreateNew, grid, QString::fromStdString(csv), ',');
  const std::string expected =
      "\"File Name\",\"Source Code Lines\",\"Source Code Lines (%)\",\"Total Lines\"\r\n"
      "\"/src/main.c\",\"150\",\"75.00 %\",\"200\"\r\n"
      "\"/src/a&b <\"\"q\"\">,x.c\",\"6\",\"60.00 %\",\"10\"\r\n"
      "\"File open error! /src/gone.c\",\"0\",\"0.00 %\",\"0\"\r\n"
      "\"Total:\",\"156\",\"74.29 %\",\"210\"";
  EXPECT_EQ(Read(csv), expected);
  ExportCsv(emAddToExisting, grid, QString::fromStdString(csv), ',');
  // Unlike text, appending to a CSV puts a CRLF before the new block and ends the block with one.
  EXPECT_EQ(Read(csv), expected + "\r\n" + expected + "\r\n");
  ExportCsv(emCreateNew, grid, QString::fromStdString(csv), '\t');
  // The separator argument replaces the comma; 32 bytes cover the first two quoted titles and both
  // tabs.
  EXPECT_EQ(Read(csv).substr(0, 32), "\"File Name\"\t\"Source Code Lines\"\t");

  const std::string xml = Root("r.xml");
  // With only two columns, num gives each column's position in the grid from 0; Total Lines gets 1
  // even though it is the eleventh column of the table.
  grid.Columns = {rcFileName, rcTotal};
  ExportXml(grid, QString::fromStdString(xml));
  EXPECT_EQ(
      Read(xml),
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?><report><header><column num=\"0\">File Name</column>"
      "<column num=\"1\">Total Lines</column></header>"
      "<data><column num=\"0\">/src/main.c</column><column num=\"1\">200</column></data>"
      "<data><column num=\"0\">/src/a&amp;b &lt;&quot;q&quot;&gt;,x.c</column><column num=\"1\">10</column></data>"
      "<data><column num=\"0\">File open error! /src/gone.c</column><column num=\"1\">0</column></data>"
      "<footer><column num=\"0\">Total:</column><column num=\"1\">210</column></footer></report>");
  pugi::xml_document doc;
  // Loading with pugixml shows the file is well-formed XML, beyond matching its bytes.
  EXPECT_TRUE(doc.load_file(xml.c_str()));
}

TEST_F(ExportTest, SortedRowsAndTheGridsColumnOrderAreKept) {
  table.ClickTitle(rcTotal);  // descending
  grid.Columns = {rcTotal, rcFileName};
  const QString text = QString::fromUtf8(TextBytes(grid));
  // Rows come in the model's sorted order (200, then 10), and columns in the grid's order, Total
  // Lines first.
  EXPECT_TRUE(text.startsWith("Total Lines\tFile Name\r\n200\t/src/main.c\r\n10\t")) << text.toStdString();
}

TEST_F(ExportTest, HtmlIsOnePageWithEscapesAndRedUnreadableFiles) {
  const QString html = QString::fromUtf8(HtmlBytes(grid));
  EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
  EXPECT_TRUE(html.contains("<td>/src/a&amp;b &lt;&quot;q&quot;&gt;,x.c</td>"));
  EXPECT_TRUE(html.contains("<td class=\"red\">File open error! /src/gone.c</td>"));
  EXPECT_TRUE(html.contains("<td class=\"n\">75.00 %</td>"));
  EXPECT_EQ(html.count("<tr>") + html.count("<tr class="), 5);  // titles, three rows, totals
  EXPECT_TRUE(html.contains("<tr class=\"total\"><td>Total:</td><td>156</td>"));
}

TEST_F(ExportTest, RtfIsATableWithEscapesAndColour) {
  TCountResult wide = MakeResult("/src/", "\xC3\xA9t\xC3\xA9{1}\\.c", 1, 0, 0, 0);
  table.AppendRow(wide, true);
  const QByteArray rtf = RtfBytes(grid);
  EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
  EXPECT_TRUE(rtf.endsWith("}"));
  // Six rows: the titles, four files including the one just added, and the totals.
  EXPECT_EQ(rtf.count("\\row"), 6);
  EXPECT_TRUE(rtf.contains("\\u233?t\\u233?\\{1\\}\\\\.c"));
  // \cf2 switches the error row to colour 2 of the colour table, and \cf0 switches back to the
  // default.
  EXPECT_TRUE(rtf.contains("\\cf2 File open error! /src/gone.c\\cf0"));
  // \trhdr marks a table row that repeats at the top of each page.
  EXPECT_TRUE(rtf.contains("\\trhdr"));
}

TEST_F(ExportTest, PdfHasEveryRowAndPageNumbers) {
  // With 153 rows, the table cannot fit on one page.
  for (int i = 0; i < 150; ++i)
    table.AppendRow(MakeResult("/src/", "file" + std::to_string(i) + ".c", i, 1, 1, 0), true);
  table.UpdateTotals();
  const std::string pdf = Root("r.pdf");
  std::vector<int> told;
  ExportPdf(grid, QString::fromStdString(pdf), [&](int p) { told.push_back(p); });
  EXPECT_EQ(Read(pdf).substr(0, 5), "%PDF-");
  EXPECT_FALSE(told.empty());
  const std::string text = Root("r.txt");
  // pdftotext must be installed; it turns the PDF into text with a form feed between pages.
  ASSERT_EQ(std::system(("pdftotext -layout " + pdf + " " + text).c_str()), 0);
  const std::string words = Read(text);
  EXPECT_NE(words.find("file149.c"), std::string::npos);
  EXPECT_NE(words.find("Total:"), std::string::npos);
  EXPECT_NE(words.find("Page 1 of"), std::string::npos);
  // The titles stand on every page.
  const QString all = QString::fromStdString(words);
  // Each form feed ends a page, and a last page without a trailing form feed counts too, so "a\fb"
  // and "a\fb\f" both give 2.
  const int pages = static_cast<int>(all.count("\f")) + (all.endsWith("\f") ? 0 : 1);
  EXPECT_GT(pages, 1);
  // One File Name per page shows that the titles repeat on each page.
  EXPECT_EQ(all.count("File Name"), pages);
}

TEST_F(ExportTest, XlsxNewWorkbookHoldsTheBlockWithNumbersAndStyles) {
  grid.Columns.clear();
  // All rcColumnCount columns, which reach column K in the sheet.
  for (int c = 0; c < rcColumnCount; ++c) grid.Columns.push_back(c);
  const std::string file = Root("r.xlsx");
  ExportXlsx(emCreateNew, grid, QString::fromStdString(file));
  pugi::xml_document wb, sheet, styles;
  ASSERT_TRUE(wb.load_string(Part(file, "xl/workbook.xml").c_str()));
  EXPECT_STREQ(wb.select_node("//sheet").node().attribute("name").value(), "Report");
  ASSERT_TRUE(
      sheet.load_string(Part(file, "xl/worksheets/sheet1.xml").c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  ASSERT_TRUE(styles.load_string(Part(file, "xl/styles.xml").c_str()));
  // Returns an empty node when no cell has that reference, and an empty node tests false.
  auto cell = [&](const std::string& ref) { return sheet.select_node(("//c[@r='" + ref + "']").c_str()).node(); };
  // The block starts at row 3. A1 holds one space and row 2 is empty; the titles fill row 3, the
  // three files rows 4 to 6, and the totals row 7.
  EXPECT_STREQ(cell("A1").child("is").child("t").text().get(), " ");
  EXPECT_FALSE(cell("A2"));
  EXPECT_STREQ(cell("A3").child("is").child("t").text().get(), "File Name");
  EXPECT_STREQ(cell("K3").child("is").child("t").text().get(), "Total Lines");
  EXPECT_STREQ(cell("A4").child("is").child("t").text().get(), "/src/main.c");
  // The file name reaches the sheet as it is; numbers are numbers.
  EXPECT_STREQ(cell("A5").child("is").child("t").text().get(), "/src/a&b <\"q\">,x.c");
  // Numbers are stored as v values and text as inline strings under is/t.
  EXPECT_STREQ(cell("C4").child("v").text().get(), "150");
  // Percentages as plain percentages, as the grid shows them.
  EXPECT_STREQ(cell("D4").child("v").text().get(), "75.00");
  EXPECT_STREQ(cell("A7").child("is").child("t").text().get(), "Total:");
  EXPECT_STREQ(cell("C7").child("v").text().get(), "156");
  EXPECT_FALSE(cell("A8"));
  EXPECT_STREQ(sheet.select_node("//selection").node().attribute("activeCell").value(), "A3");
  // Styles: titles bold, centred and wrapped; every cell of the block ruled;
  // the footer bold; percentages in a percent format.
  auto xf = [&](const std::string& ref) {
    // A cell's s attribute is a 0-based index into cellXfs; a cell without s reads as 0.
    const int s = cell(ref).attribute("s").as_int();
    int i = 0;
    for (pugi::xml_node x : styles.select_node("//cellXfs").node().children())
      if (i++ == s) return x;
    return pugi::xml_node();
  };
  auto bold = [&](pugi::xml_node x) {
    int i = 0;
    // fontId and borderId are likewise 0-based positions among the children of fonts and borders.
    for (pugi::xml_node f : styles.select_node("//fonts").node().children())
      if (i++ == x.attribute("fontId").as_int()) return static_cast<bool>(f.child("b"));
    return false;
  };
  auto ruled = [&](pugi::xml_node x) {
    int i = 0;
    for (pugi::xml_node b : styles.select_node("//borders").node().children())
      if (i++ == x.attribute("borderId").as_int())
        return std::string(b.child("left").attribute("style").value()) == "thin" &&
               std::string(b.child("bottom").attribute("style").value()) == "thin";
    return false;
  };
  EXPECT_TRUE(bold(xf("A3")));
  EXPECT_STREQ(xf("A3").child("alignment").attribute("horizontal").value(), "center");
  EXPECT_STREQ(xf("A3").child("alignment").attribute("wrapText").value(), "1");
  EXPECT_FALSE(bold(xf("A4")));
  EXPECT_TRUE(bold(xf("C7")));
  for (const char* ref : {"A3", "K3", "A4", "D5", "A7", "K7"}) EXPECT_TRUE(ruled(xf(ref))) << ref;
  // 75.00 is stored as it is and shown through a format that appends " %", rather than a percent
  // format that would multiply it by 100.
  const int percentFormat = xf("D4").attribute("numFmtId").as_int();
  EXPECT_STREQ(styles.select_node(("//numFmt[@numFmtId='" + std::to_string(percentFormat) + "']").c_str())
                   .node()
                   .attribute("formatCode")
                   .value(),
               "0.00\" %\"");
  // One col element per column of the block, eleven here.
  EXPECT_EQ(sheet.select_nodes("//col").size(), 11u);
}

TEST_F(ExportTest, XlsxAddsTwoRowsBelowTheLastUsedRowAndKeepsTheRest) {
  // A workbook of our own first, then its sheet filled down to row 10 by hand.
  const std::string file = Root("book.xlsx");
  ExportXlsx(emCreateNew, grid, QString::fromStdString(file));
  std::string sheet = Part(file, "xl/worksheets/sheet1.xml");
  // 11 is the length of <sheetData>, so begin lies just past the opening tag.
  const size_t begin = sheet.find("<sheetData>") + 11, end = sheet.find("</sheetData>");
  std::string rows;
  for (int r = 1; r <= 10; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\">" + (r == 1 ? "<c r=\"A1\" s=\"2\"/>" : "") + "<c r=\"B" +
            std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
  sheet.replace(begin, end - begin, rows);
  {
    int error = 0;
    zip_t* z = zip_open(file.c_str(), 0, &error);
    // The rewritten sheet replaces the old part, and a part the exporter does not know is added to
    // see that it survives.
    zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_buffer(z, sheet.data(), sheet.size(), 0), ZIP_FL_OVERWRITE);
    zip_file_add(z, "custom/keep.bin", zip_source_buffer(z, "\x01\x02\x03", 3, 0), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  const std::string keptBefore = Part(file, "custom/keep.bin");
  // The last used row is 10, so row 11 stays empty and the block begins at 12: titles in 12, files
  // in 13 to 15, totals in 16.
  ExportXlsx(emAddToExisting, grid, QString::fromStdString(file));
  const QString stylesPart = QString::fromStdString(Part(file, "xl/styles.xml"));
  EXPECT_EQ(stylesPart.count("<?xml"), 1);  // a second declaration makes readers drop the part
  pugi::xml_document doc;
  ASSERT_TRUE(
      doc.load_string(Part(file, "xl/worksheets/sheet1.xml").c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  auto cell = [&](const std::string& ref) { return doc.select_node(("//c[@r='" + ref + "']").c_str()).node(); };
  EXPECT_STREQ(cell("A1").child("is").child("t").text().get(), " ");  // A1 was empty
  EXPECT_STREQ(cell("A1").attribute("s").value(), "2");               // and keeps its format
  EXPECT_STREQ(cell("B10").child("v").text().get(), "10");
  EXPECT_FALSE(cell("A11"));
  EXPECT_STREQ(cell("A12").child("is").child("t").text().get(), "File Name");
  EXPECT_STREQ(cell("A16").child("is").child("t").text().get(), "Total:");
  EXPECT_STREQ(doc.select_node("//selection").node().attribute("activeCell").value(), "A12");
  // The unknown part comes through byte for byte.
  EXPECT_EQ(Part(file, "custom/keep.bin"), keptBefore);
  // Row numbers increase through the sheet, as the format requires.
  int last = 0;
  for (pugi::xpath_node r : doc.select_nodes("//row")) {
    EXPECT_GT(r.node().attribute("r").as_int(), last);
    last = r.node().attribute("r").as_int();
  }
}

TEST_F(ExportTest, DocxPutsTheTableFirstAfterAnEmptyParagraph) {
  const std::string file = Root("r.docx");
  ExportDocx(emCreateNew, grid, QString::fromStdString(file));
  // Old content, then the report added in front of it.
  std::string document = Part(file, "word/document.xml");
  // The six characters replaced are the empty <w:p/> right before sectPr, so Old text becomes the
  // body's last paragraph.
  document.replace(document.find("<w:p/><w:sectPr"), 6, "<w:p><w:r><w:t>Old text</w:t></w:r></w:p>");
  {
    int error = 0;
    zip_t* z = zip_open(file.c_str(), 0, &error);
    zip_file_add(z, "word/document.xml", zip_source_buffer(z, document.data(), document.size(), 0), ZIP_FL_OVERWRITE);
    ASSERT_EQ(zip_close(z), 0);
  }
  grid.AllRows = false;
  // Only the row at index 1 is exported, the file with the odd name, so the new table has titles,
  // that row and totals.
  grid.Rows = {1};
  ExportDocx(emAddToExisting, grid, QString::fromStdString(file));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(Part(file, "word/document.xml").c_str()));
  std::vector<std::string> order;
  for (pugi::xml_node n : doc.child("w:document").child("w:body").children()) {
    // Each body child is reduced to its tag: a paragraph gets its first text in brackets, or ()
    // when it has no run, and a table gets its row count.
    std::string kind = n.name();
    if (kind == "w:p")
      kind += n.child("w:r") ? "(" + std::string(n.select_node(".//w:t").node().text().get()) + ")" : "()";
    if (kind == "w:tbl") kind += "(" + std::to_string(n.select_nodes("w:tr").size()) + ")";
    order.push_back(kind);
  }
  // The new table (titles, one row, footer), the first export's table
  // (titles, three rows, footer), then the old text.
  EXPECT_EQ(order, (std::vector<std::string>{"w:p()", "w:tbl(3)", "w:p()", "w:p()", "w:tbl(5)", "w:p()",
                                             "w:p(Old text)", "w:sectPr"}));
  pugi::xml_node first = doc.select_node("//w:tbl").node();
  // XPath counts from 1. The first row is a repeating header whose first cell is centred
  // vertically, the second holds the name unescaped, and the third, the totals, is bold.
  EXPECT_TRUE(first.select_node("w:tr[1]/w:trPr/w:tblHeader"));
  EXPECT_STREQ(first.select_node("w:tr[1]/w:tc[1]/w:tcPr/w:vAlign").node().attribute("w:val").value(), "center");
  EXPECT_STREQ(first.select_node("w:tr[2]/w:tc[1]//w:t").node().text().get(), "/src/a&b <\"q\">,x.c");
  EXPECT_TRUE(first.select_node("w:tr[3]//w:b"));
}

TEST_F(ExportTest, BadTargetsAreRefusedWithTheFileAndTheReasonAndLeftAlone) {
  const std::string text = Write("not-office.xlsx", "just text");
  // A folder named like a workbook must be refused, not written into.
  const std::string folder = Root("a-folder.xlsx");
  std::filesystem::create_directories(folder);
  const std::string locked = Write("locked.csv", "keep me");
  const std::string lockedXlsx = Write("locked.xlsx", "keep me too");
  // Owner read only, so writing these files must fail for a normal user.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
  std::filesystem::permissions(lockedXlsx, std::filesystem::perms::owner_read);
  const bool root = ::geteuid() == 0;  // root writes read-only files anyway; the checks still refuse
  const struct {
    std::function<void()> run;
    std::string file;
    std::string reason;
  } cases[] = {
      {[&] { ExportXlsx(emAddToExisting, grid, QString::fromStdString(text)); }, text, "not an Office Open XML file"},
      {[&] { ExportDocx(emAddToExisting, grid, QString::fromStdString(text)); }, text, "not an Office Open XML file"},
      {[&] { ExportXlsx(emCreateNew, grid, QString::fromStdString(folder)); }, folder, "it is a folder"},
      {[&] { ExportHtml(grid, QString::fromStdString(folder)); }, folder, "it is a folder"},
      {[&] { ExportCsv(emSaveToFile, grid, QString::fromStdString(locked), ','); }, locked, "read-only"},
      {[&] { ExportXlsx(emCreateNew, grid, QString::fromStdString(lockedXlsx)); }, lockedXlsx, "read-only"},
      {[&] { ExportXlsx(emAddToExisting, grid, QString::fromStdString(Root("none.xlsx"))); }, Root("none.xlsx"),
       "no such file"},
  };
  for (const auto& c : cases) {
    // When running as root with a file that QFileInfo still calls writable, the read-only case is
    // skipped.
    if (root && c.reason == "read-only" && QFileInfo(QString::fromStdString(c.file)).isWritable()) continue;
    const std::string message = Failure(c.run);
    EXPECT_NE(message.find("\"" + c.file + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
  // Every refused target keeps its bytes.
  EXPECT_EQ(Read(text), "just text");
  EXPECT_EQ(Read(locked), "keep me");
  EXPECT_EQ(Read(lockedXlsx), "keep me too");
  // A workbook in which something else was asked for: a Word document.
  const std::string doc = Root("doc.docx");
  ExportDocx(emCreateNew, grid, QString::fromStdString(doc));
  const std::string before = Read(doc);
  // A Word document is a valid Office file but not a workbook, so adding to it as Excel is refused
  // and the document is left untouched.
  EXPECT_NE(
      Failure([&] { ExportXlsx(emAddToExisting, grid, QString::fromStdString(doc)); }).find("not an Excel workbook"),
      std::string::npos);
  EXPECT_EQ(Read(doc), before);
}

TEST_F(ExportTest, AFullDiskLeavesTheOldFileAsItWas) {
  // A file-size limit plays the full disk.
  for (int i = 0; i < 2000; ++i) table.AppendRow(MakeResult("/src/", "f" + std::to_string(i) + ".c", i, 1, 1, 0), true);
  const std::string csv = Write("full.csv", "old,contents\r\n");
  const std::string xlsx = Root("full.xlsx");
  // The workbook is made before the limit applies; its bytes are what the failed add must leave
  // behind.
  ExportXlsx(emCreateNew, grid, QString::fromStdString(xlsx));
  const std::string book = Read(xlsx);
  std::string appended, replaced, added;
  OnAFullDisk(20000, [&] {
    appended = Failure([&] { ExportCsv(emAddToExisting, grid, QString::fromStdString(csv), ','); });
    replaced = Failure([&] { ExportCsv(emSaveToFile, grid, QString::fromStdString(csv), ','); });
    added = Failure([&] { ExportXlsx(emAddToExisting, grid, QString::fromStdString(xlsx)); });
  });
  for (const std::string& m : {appended, replaced, added}) {
    // Each message says the file cannot be written and gives a real reason, never Unknown error.
    EXPECT_NE(m.find("cannot be written"), std::string::npos) << m;
    EXPECT_EQ(m.find("Unknown error"), std::string::npos) << m;
  }
  // Even the append, which only adds at the end, leaves the old contents whole.
  EXPECT_EQ(Read(csv), "old,contents\r\n");
  EXPECT_EQ(Read(xlsx), book);
}

TEST(TimestampFileName, HasTheShapeOfDayMonthYearAndTime) {
  // The name is the current day, month and year, then hours, minutes and seconds, joined by dots
  // and followed by the extension.
  const QString name = TimestampFileName(".xlsx");
  EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d\\.\\d\\d\\.\\d\\d\\.xlsx$").match(name).hasMatch())
      << name.toStdString();
  EXPECT_TRUE(name.startsWith(QDate::currentDate().toString("dd.MM.")));
  EXPECT_EQ(ColumnLetters(1), "A");
  EXPECT_EQ(ColumnLetters(11), "K");
  // Column letters count from 1 with no zero digit: 26 is Z and 27 is AA, so 28 is AB.
  EXPECT_EQ(ColumnLetters(28), "AB");
}

TEST_F(ExportTest, WritesEveryFormatForTheOfficeCheck) {
  // With QRMT_CHECK_OUTPUT set the files are kept there for
  // scripts/check-exports.sh, which opens them with LibreOffice; with
  // QRMT_CHECK_INPUT, its base.xlsx and base.docx get the report added.
  const QString out = qEnvironmentVariableIsEmpty("QRMT_CHECK_OUTPUT") ? QString::fromStdString(Root(""))
                                                                       : qEnvironmentVariable("QRMT_CHECK_OUTPUT");
  const QString in = qEnvironmentVariable("QRMT_CHECK_INPUT");
  grid.Columns.clear();
  for (int c = 0; c < rcColumnCount; ++c) grid.Columns.push_back(c);
  const char* names[] = {"report.docx", "report.xlsx", "report.html", "report.txt", "report.rtf",
                         "report.csv",  "report.tsv",  "report.pdf",  "report.xml"};
  for (int f = 0; f < efCount; ++f) {
    const QString file = out + "/" + names[f];
    WriteExport(f, emCreateNew, grid, file);
    // names[f] names each format's file; more than 100 bytes shows that the format wrote real
    // content.
    EXPECT_GT(QFileInfo(file).size(), 100) << names[f];
  }
  // Names that spreadsheet programs read as escapes, and a percentage on a
  // rounding tie (115 of 800 lines: 14.375 %, shown as 14.38 %).
  TReportTableModel odd;
  const TExportGrid oddGrid =
      GridOf(odd, {{"sram_y0_x1_rtr_regs.h", 115, 685}, {"u_x005F_v.c", 1, 0}}, {rcFileName, rcSourceCodePercent});
  WriteExport(efExcel, emCreateNew, oddGrid, out + "/names.xlsx");
  // Without an input folder, there are no base files to add to.
  if (in.isEmpty()) return;
  for (const char* base : {"base.xlsx", "base.docx"}) {
    const QString target = out + "/added-" + base;
    // QFile::copy does not overwrite an existing file, so an earlier result is removed first.
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(in + "/" + base, target)) << base;
    // The base file's extension picks the format: xlsx goes to the Excel exporter and the other
    // file to Word.
    WriteExport(QString(base).endsWith("xlsx") ? efExcel : efWord, emAddToExisting, grid, target);
  }
}

TEST_F(ExportTest, EveryFormatNamesTheSystemsReasonWhenTheDiskIsFull) {
  // 3000 rows push every format past the 20000-byte limit.
  for (int i = 0; i < 3000; ++i) table.AppendRow(MakeResult("/src/", "f" + std::to_string(i) + ".c", i, 1, 1, 0), true);
  std::vector<std::pair<std::string, std::string>> failures;
  OnAFullDisk(20000, [&] {
    for (int format = 0; format < efCount; ++format) {
      // Each file gets its format's own extension from ExportFormats, numbered from full0 onward.
      const std::string file =
          Root("full" + std::to_string(format) + std::string(ExportFormats()[static_cast<size_t>(format)].Extension));
      failures.push_back(
          {file, Failure([&] { WriteExport(format, emCreateNew, grid, QString::fromStdString(file)); })});
    }
  });
  for (const auto& [file, message] : failures) {
    EXPECT_NE(message.find("\"" + file + "\""), std::string::npos) << message;
    // The message quotes the file and carries the system's text for EFBIG, the error a write past
    // the size limit gets.
    EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
    // A failed export leaves no target file at all.
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }
  // Nothing half-written is left beside them.
  for (const auto& e : std::filesystem::directory_iterator(Root("")))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(ExportTest, AddingThroughALinkChangesItsTargetAndKeepsTheLink) {
  namespace fs = std::filesystem;
  const std::string real = Root("real.xlsx"), doc = Root("real.docx");
  ExportXlsx(emCreateNew, grid, QString::fromStdString(real));
  ExportDocx(emCreateNew, grid, QString::fromStdString(doc));
  // Owner read and write plus group read on the target, checked afterwards to show that the
  // rewrite kept them.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, Root("link.xlsx"));
  fs::create_symlink(doc, Root("link.docx"));
  const std::string book = Read(real), text = Read(doc);
  // Adding through the links must write into the files they point to.
  ExportXlsx(emAddToExisting, grid, QString::fromStdString(Root("link.xlsx")));
  ExportDocx(emAddToExisting, grid, QString::fromStdString(Root("link.docx")));
  // The links are still links, not replaced by regular files.
  EXPECT_TRUE(fs::is_symlink(Root("link.xlsx")));
  EXPECT_TRUE(fs::is_symlink(Root("link.docx")));
  EXPECT_NE(Read(real), book);  // the report went into the real workbook
  EXPECT_NE(Read(doc), text);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A link that points nowhere is refused, for every format.
  fs::create_symlink(Root("gone.csv"), Root("dangling.csv"));
  for (int format = 0; format < efCount; ++format) {
    const std::string message =
        Failure([&] { WriteExport(format, emSaveToFile, grid, QString::fromStdString(Root("dangling.csv"))); });
    EXPECT_NE(message.find("points nowhere"), std::string::npos) << format << ": " << message;
  }
  // Refusing the link must not create the file it points to.
  EXPECT_FALSE(fs::exists(Root("gone.csv")));
}

TEST_F(ExportTest, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  // Run as another user: root may make files in any folder.
  namespace fs = std::filesystem;
  const std::string folder = Root("shut");
  fs::create_directories(folder);
  const std::string file = Write("shut/r.html", "old");
  const std::string office = folder + "/r.xlsx";
  ExportXlsx(emCreateNew, grid, QString::fromStdString(office));
  // The test's folders are opened to everyone so that a child running as another user can reach
  // the files.
  fs::permissions(Root(""), fs::perms::all);
  fs::permissions(Root("tmp"), fs::perms::all);  // the temporary folder, where parts are made
  fs::permissions(file, fs::perms::all);
  fs::permissions(office, fs::perms::all);
  // Other users may read and enter shut but not add files to it; the files inside are open to all,
  // so they can only be rewritten where they are.
  fs::permissions(folder,
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec | fs::perms::others_read);
  // Cleared so that the check in the child sees only what ExportHtml records.
  LastInPlaceExport.clear();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // When run as root, the child drops to another group and user before exporting; if either call
    // fails, it ends with status 9.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(9);
    try {
      ExportHtml(grid, QString::fromStdString(file));
      // Exit 3 means the HTML export finished but was not written in place.
      if (LastInPlaceExport != QString::fromStdString(file)) ::_exit(3);
      ExportXlsx(emAddToExisting, grid, QString::fromStdString(office));
    } catch (const std::exception& e) {
      // An exception becomes exit code 2, with its message on stderr. _exit ends the child without
      // running exit handlers, so only its status reaches the parent.
      std::fprintf(stderr, "%s\n", e.what());
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that ends by a signal fails here; exit 0 means both exports succeeded.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(Read(file).find("<table"), std::string::npos);
  EXPECT_NE(Part(office, "xl/worksheets/sheet1.xml").find("main.c"), std::string::npos);
}

TEST_F(ExportTest, NamesWithEscapesAndLineBreaksComeBackAsTheyAre) {
  TReportTableModel odd;
  // One name holds _x followed by letters and digits, the other a CR and an LF.
  const TExportGrid g = GridOf(odd, {{"sram_y0_x1_rtr_regs.h", 1, 0}, {"cr\rlf\n.c", 1, 0}}, {rcFileName, rcTotal});
  // Excel: "_x" escaped as "_x005F_x" (a reader turns "_x0031_" back into
  // "_x1"); a CR as a reference.
  const std::string book = Root("odd.xlsx");
  ExportXlsx(emCreateNew, g, QString::fromStdString(book));
  const std::string sheet = Part(book, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("/src/sram_y0_x005F_x1_rtr_regs.h"), std::string::npos);
  // Only the CR becomes a character reference; the LF stays as it is.
  EXPECT_NE(sheet.find("/src/cr&#13;lf\n.c"), std::string::npos);
  // XML read back by a parser keeps the CR.
  const std::string xml = Root("odd.xml");
  ExportXml(g, QString::fromStdString(xml));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(xml.c_str()));
  // A raw CR in XML text is turned into an LF by any parser, so only the written reference brings
  // the CR back.
  EXPECT_STREQ(doc.select_node("//data[2]/column[1]").node().text().get(), "/src/cr\rlf\n.c");
  // RTF writes control characters as their codes.
  const std::string rtf = Root("odd.rtf");
  ExportRtf(g, QString::fromStdString(rtf));
  // \'0d and \'0a are the hexadecimal codes of CR and LF.
  EXPECT_NE(Read(rtf).find("cr\\'0dlf\\'0a.c"), std::string::npos);
  // A workbook cut short is called damaged, not foreign.
  const std::string whole = Read(book);
  const std::string cut = Write("cut.xlsx", whole.substr(0, whole.size() / 2));
  const std::string message = Failure([&] { ExportXlsx(emAddToExisting, g, QString::fromStdString(cut)); });
  // The first half of a workbook is still recognised as a zip, so the reason given is damage, not
  // a foreign format.
  EXPECT_NE(message.find("damaged"), std::string::npos) << message;
}

TEST_F(ExportTest, XlsxAddsToOddSheetsOrSaysTheyAreDamaged) {
  // Sheets other programs write, and sheets cut short: each is added to
  // and read back, or refused with the file named and left as it was.
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  const struct {
    const char* what;
    std::string sheet;
    bool damaged;
  } cases[] = {
      {"an empty sheetData", head + "<worksheet xmlns=\"" + ns + "\"><sheetData/></worksheet>", false},
      {"a prefixed namespace",
       head + "<x:worksheet xmlns:x=\"" + ns +
           "\"><x:sheetViews><x:sheetView workbookViewId=\"0\"><x:pane ySplit=\"1\"/><x:selection "
           "activeCell=\"B2\"/></x:sheetView></x:sheetViews><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" "
           "t=\"inlineStr\"><x:is><x:t>kept</x:t></x:is></x:c></x:row><x:row r=\"4\"/></x:sheetData></x:worksheet>",
       false},
      {"rows without numbers",
       head + "<worksheet xmlns=\"" + ns +
           "\"><sheetData><row><c><v>1</v></c></row><row/><row/></sheetData></worksheet>",
       false},
      {"a sheet cut after sheetData's tag", head + "<worksheet xmlns=\"" + ns + "\"><sheetData", true},
      {"a sheet cut inside its rows", head + "<worksheet xmlns=\"" + ns + "\"><sheetData><row r=\"1\"><c r=\"A", true},
      {"a sheet without sheetData", head + "<worksheet xmlns=\"" + ns + "\"></worksheet>", true},
  };
  for (const auto& c : cases) {
    // Each case gets its own workbook, numbered from odd-0.xlsx by its position in cases.
    const std::string book = Root(std::string("odd-") + std::to_string(&c - cases) + ".xlsx");
    // A fresh workbook from the exporter serves as the container; only its sheet part is swapped
    // for the case's XML.
    ExportXlsx(emCreateNew, grid, QString::fromStdString(book));
    {
      int error = 0;
      zip_t* z = zip_open(book.c_str(), 0, &error);
      ASSERT_NE(z, nullptr);
      zip_source_t* src = zip_source_buffer(z, c.sheet.data(), c.sheet.size(), 0);
      ASSERT_GE(zip_file_add(z, "xl/worksheets/sheet1.xml", src, ZIP_FL_OVERWRITE), 0);
      ASSERT_EQ(zip_close(z), 0);
    }
    const std::string before = Read(book);
    if (c.damaged) {
      try {
        ExportXlsx(emAddToExisting, grid, QString::fromStdString(book));
        ADD_FAILURE() << c.what << ": no error";
      } catch (const EExportError& e) {
        EXPECT_NE(std::string(e.what()).find(book), std::string::npos) << c.what << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << c.what << ": " << e.what();
      }
      // A refused workbook keeps its bytes.
      EXPECT_EQ(Read(book), before) << c.what;
      continue;
    }
    ExportXlsx(emAddToExisting, grid, QString::fromStdString(book));
    pugi::xml_document doc;
    const std::string after = Part(book, "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(doc.load_string(after.c_str())) << c.what << ": " << after;
    // The block's titles and footer are there, rows in increasing order,
    // and A1 holds a text.
    EXPECT_NE(after.find("File Name"), std::string::npos) << c.what;
    EXPECT_NE(after.find("Total:"), std::string::npos) << c.what;
    if (c.sheet.find(">kept<") != std::string::npos) {
      EXPECT_NE(after.find(">kept<"), std::string::npos) << c.what;
    }
    int last = 0, rows = 0;
    // Walks the root's children and takes any whose name contains sheetData, so the prefixed
    // x:sheetData is read too.
    for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
      if (std::string(r.name()).find("sheetData") == std::string::npos) continue;
      for (pugi::xml_node row : r.children()) {
        ++rows;
        // A row without r counts as the one after the previous, so the unnumbered rows read as 1,
        // 2 and 3.
        const int n = row.attribute("r").as_int(last + 1);
        EXPECT_GT(n, last) << c.what << ": " << after;
        last = n;
      }
    }
    // More than three rows means the block was added: its titles, three files and totals alone
    // make five.
    EXPECT_GT(rows, 3) << c.what;
  }
}

TEST_F(ExportTest, XlsxTitlesGetTwoLinesAndAddedReportsFitTheirColumnsOnly) {
  const std::string book = Root("cols.xlsx");
  ExportXlsx(emCreateNew, grid, QString::fromStdString(book));
  std::string sheet = Part(book, "xl/worksheets/sheet1.xml");
  // The title row is high enough for two lines.
  EXPECT_NE(sheet.find("<row r=\"3\" ht=\"26.25\" customHeight=\"1\">"), std::string::npos);
  // The user's own widths, as LibreOffice writes them: narrow A to C, a
  // wide column far off.
  const size_t a = sheet.find("<cols>"), b = sheet.find("</cols>") + 7;
  ASSERT_NE(a, std::string::npos);
  // Columns 1 to 3 at width 9 and column 20 at width 33, with nothing for column 4.
  sheet.replace(a, b - a,
                "<cols><col min=\"1\" max=\"3\" width=\"9\" customWidth=\"1\" style=\"0\"/>"
                "<col min=\"20\" max=\"20\" width=\"33\" customWidth=\"1\"/></cols>");
  {
    int error = 0;
    zip_t* z = zip_open(book.c_str(), 0, &error);
    ASSERT_NE(z, nullptr);
    zip_source_t* src = zip_source_buffer(z, sheet.data(), sheet.size(), 0);
    ASSERT_GE(zip_file_add(z, "xl/worksheets/sheet1.xml", src, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  // The report uses columns 1 to 4, the grid's four columns.
  ExportXlsx(emAddToExisting, grid, QString::fromStdString(book));
  pugi::xml_document doc;
  const std::string after = Part(book, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(doc.load_string(after.c_str()));
  // Finds the col element covering a column and returns its width, or -1 when none covers it.
  auto width = [&](int column) {
    for (const pugi::xpath_node& c : doc.select_nodes("//cols/col"))
      if (c.node().attribute("min").as_int() <= column && column <= c.node().attribute("max").as_int())
        return c.node().attribute("width").as_double();
    return -1.0;
  };
  EXPECT_GT(width(1), 20);          // the file names fit
  EXPECT_GE(width(3), 9);           // never narrower than the user had it
  EXPECT_GT(width(4), 0);           // the report's other columns are fitted too
  EXPECT_DOUBLE_EQ(width(20), 33);  // a column the report does not use keeps its width
  // Column 12 lies outside both the report and the user's widths, so no element covers it.
  EXPECT_LT(width(12), 0);
  int previous = 0;
  for (const pugi::xpath_node& c : doc.select_nodes("//cols/col")) {  // in column order
    // Each col element starts after the previous one ends, so the ranges neither overlap nor go
    // back.
    EXPECT_GT(c.node().attribute("min").as_int(), previous);
    previous = c.node().attribute("max").as_int();
  }
}
