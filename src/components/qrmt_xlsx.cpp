// The Excel writer: a new workbook, or the report added to the first sheet
// of an existing one.
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qrmt_office.h"
#include "qrmt_package.h"
#include "qrmt_reportgrid.h"

namespace qrmt {

using namespace office;

namespace {

// Turns a 1-based column number into its letters as a std::string, by way of ColumnLetters.
std::string ColumnLetter(int column) {
  return ColumnLetters(column).toStdString();
}

// --- Excel -----------------------------------------------------------------

struct TStyleIds {
  // Each field is an index into the styles part's cellXfs list, written as a cell's s attribute.
  int Title, Text, RedText, Count, Percent, FooterText, FooterCount, FooterPercent;
};

// Adds our fonts, border, number format and cell formats to a styles part;
// returns their indexes.
TStyleIds AddStyles(pugi::xml_document& styles) {
  // p is the root's prefix as RootPrefix finds it; every element added below is named with it so
  // that it matches the existing part.
  pugi::xml_node sheet = styles.document_element();
  const std::string p = RootPrefix("<" + std::string(sheet.name()), "styleSheet");
  auto child = [&](const char* name) {
    pugi::xml_node n = sheet.child((p + name).c_str());
    return n;
  };
  // Children must keep the schema's order: numFmts, fonts, fills, borders,
  // cellStyleXfs, cellXfs, ...
  pugi::xml_node numFmts = child("numFmts");
  // A missing numFmts goes first among the root's children, as the schema order above asks.
  if (!numFmts) numFmts = sheet.prepend_child((p + "numFmts").c_str());
  // Our number format takes one past the highest id already listed, but never below 164; with ids
  // 164 and 170 present it becomes 171.
  int numFmtId = 164;
  for (pugi::xml_node n : numFmts.children()) numFmtId = std::max(numFmtId, n.attribute("numFmtId").as_int() + 1);
  pugi::xml_node fmt = numFmts.append_child((p + "numFmt").c_str());
  fmt.append_attribute("numFmtId") = numFmtId;
  // The quoted " %" is literal text, so the value is shown as stored and not scaled by 100: 12.5
  // shows as "12.50 %".
  fmt.append_attribute("formatCode") = "0.00\" %\"";
  // The count is rewritten after our format is added, so it covers every child.
  numFmts.remove_attribute("count");
  numFmts.append_attribute("count") =
      static_cast<int>(std::distance(numFmts.children().begin(), numFmts.children().end()));

  // Counts every child node of a list; recount puts that number first among the list's attributes.
  auto count = [](pugi::xml_node list) {
    return static_cast<int>(std::distance(list.children().begin(), list.children().end()));
  };
  auto recount = [&](pugi::xml_node list) {
    list.remove_attribute("count");
    list.prepend_attribute("count") = count(list);
  };
  pugi::xml_node fonts = child("fonts");
  // A missing fonts list goes after numFmts to keep the schema order.
  if (!fonts) fonts = sheet.insert_child_after((p + "fonts").c_str(), numFmts);
  // The bold font is the first one appended, so its index is the count before appending; the red
  // font right after it is boldFont + 1.
  const int boldFont = count(fonts);
  {
    pugi::xml_node f = fonts.append_child((p + "font").c_str());
    f.append_child((p + "b").c_str());
    f.append_child((p + "sz").c_str()).append_attribute("val") = 10;
    f.append_child((p + "name").c_str()).append_attribute("val") = "Arial";
    pugi::xml_node red = fonts.append_child((p + "font").c_str());
    red.append_child((p + "sz").c_str()).append_attribute("val") = 10;
    red.append_child((p + "color").c_str()).append_attribute("rgb") = "FFFF0000";
    red.append_child((p + "name").c_str()).append_attribute("val") = "Arial";
  }
  recount(fonts);
  pugi::xml_node fills = child("fills");
  // Existing fills are left as they are; only a missing list gets the two default fills, and our
  // formats all use fill 0.
  if (!fills) {
    fills = sheet.insert_child_after((p + "fills").c_str(), fonts);
    fills.append_child((p + "fill").c_str()).append_child((p + "patternFill").c_str()).append_attribute("patternType") =
        "none";
    fills.append_child((p + "fill").c_str()).append_child((p + "patternFill").c_str()).append_attribute("patternType") =
        "gray125";
    recount(fills);
  }
  pugi::xml_node borders = child("borders");
  // A missing borders list first gets an empty border so that index 0 keeps meaning no border.
  if (!borders) {
    borders = sheet.insert_child_after((p + "borders").c_str(), fills);
    pugi::xml_node none = borders.append_child((p + "border").c_str());
    for (const char* side : {"left", "right", "top", "bottom", "diagonal"}) none.append_child((p + side).c_str());
  }
  // The thin border's index is the count before it is appended.
  const int thin = count(borders);
  {
    pugi::xml_node b = borders.append_child((p + "border").c_str());
    for (const char* side : {"left", "right", "top", "bottom"}) {
      pugi::xml_node s = b.append_child((p + side).c_str());
      s.append_attribute("style") = "thin";
      s.append_child((p + "color").c_str()).append_attribute("auto") = 1;
    }
    b.append_child((p + "diagonal").c_str());
  }
  recount(borders);
  pugi::xml_node styleXfs = child("cellStyleXfs");
  if (!styleXfs) {
    styleXfs = sheet.insert_child_after((p + "cellStyleXfs").c_str(), borders);
    pugi::xml_node xf = styleXfs.append_child((p + "xf").c_str());
    for (const char* a : {"numFmtId", "fontId", "fillId", "borderId"}) xf.append_attribute(a) = 0;
    recount(styleXfs);
  }
  pugi::xml_node xfs = child("cellXfs");
  // A missing cellXfs gets a default format at index 0, so our formats never take index 0.
  if (!xfs) {
    xfs = sheet.insert_child_after((p + "cellXfs").c_str(), styleXfs);
    pugi::xml_node xf = xfs.append_child((p + "xf").c_str());
    for (const char* a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) xf.append_attribute(a) = 0;
  }
  // next is the index the next appended format gets; addXf returns it and moves it on.
  int next = count(xfs);
  auto addXf = [&](int numFmt, int font, bool center, bool wrap) {
    pugi::xml_node xf = xfs.append_child((p + "xf").c_str());
    xf.append_attribute("numFmtId") = numFmt;
    xf.append_attribute("fontId") = font;
    xf.append_attribute("fillId") = 0;
    xf.append_attribute("borderId") = thin;
    xf.append_attribute("xfId") = 0;
    // Number format 0 and font 0 are the defaults, so their apply flags are only set when the id
    // differs; number format 1 is the built-in integer format "0".
    if (numFmt) xf.append_attribute("applyNumberFormat") = 1;
    if (font) xf.append_attribute("applyFont") = 1;
    xf.append_attribute("applyBorder") = 1;
    if (center || wrap) {
      xf.append_attribute("applyAlignment") = 1;
      pugi::xml_node al = xf.append_child((p + "alignment").c_str());
      if (center) {
        al.append_attribute("horizontal") = "center";
        al.append_attribute("vertical") = "center";
      }
      if (wrap) al.append_attribute("wrapText") = 1;
    }
    return next++;
  };
  TStyleIds ids{};
  // Titles are bold, centred both ways and wrapped; body cells wrap; footer cells are bold and do
  // not wrap.
  ids.Title = addXf(0, boldFont, true, true);
  ids.Text = addXf(0, 0, false, true);
  ids.RedText = addXf(0, boldFont + 1, false, true);
  ids.Count = addXf(1, 0, false, true);
  ids.Percent = addXf(numFmtId, 0, false, true);
  ids.FooterText = addXf(0, boldFont, false, false);
  ids.FooterCount = addXf(1, boldFont, false, false);
  ids.FooterPercent = addXf(numFmtId, boldFont, false, false);
  // The list's count is refreshed once, after all eight formats are added.
  recount(xfs);
  return ids;
}

// A minimal styles part: one Arial 10 font, the two fills the format needs, one empty border, one
// style and one cell format. It has no numFmts, so AddStyles prepends one.
std::string NewStyles() {
  return std::string(XmlHead) + "<styleSheet xmlns=\"" + NsMain +
         "\"><fonts count=\"1\"><font><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
         "patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
}

// Writes up to 15 significant digits with no trailing zeros: 12.5 gives "12.5", 6.0 gives "6".
std::string Number(double value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

// The report's rows as sheet rows from row `first`, in prefix `p`;
// returns the last row's number.
int SheetBlock(const TExportGrid& grid, const TStyleIds& ids, int first, const std::string& p, TOut& out) {
  // Writes a title row, one row per shown grid row, then a footer row, so rows + 2 rows in all.
  // With first = 3 and four rows: titles in 3, data in 4 to 7, footer in 8, and 8 is returned.
  const size_t n = grid.Columns.size();
  const int rows = grid.RowCount();
  int r = first;
  std::vector<std::string> letters;
  // Letters are worked out once per column; column k always lands in letter k + 1, so the block
  // starts in column A.
  for (size_t k = 0; k < n; ++k) letters.push_back(ColumnLetter(static_cast<int>(k) + 1));
  // The markup pieces are built once with prefix p, not once per cell.
  const std::string cOpen = "<" + p + "c r=\"",
                    inlineOpen = "\" t=\"inlineStr\"><" + p + "is><" + p + "t xml:space=\"preserve\">",
                    inlineClose = "</" + p + "t></" + p + "is></" + p + "c>", vOpen = "\"><" + p + "v>",
                    vClose = "</" + p + "v></" + p + "c>", rowOpen = "<" + p + "row r=\"", rowClose = "</" + p + "row>";
  // Set by openRow and used in every cell reference of that row, such as "B7".
  std::string number;  // of the row being written
  auto cellStart = [&](size_t k, int style) {
    out << cOpen << letters[k] << number << "\" s=\"" << std::to_string(style);
  };
  auto text = [&](size_t k, const QString& value, int style) {
    cellStart(k, style);
    out << inlineOpen;
    // "_xHHHH_" in a string is an escaped character to spreadsheet
    // programs: a "_x" of the text itself is escaped in turn.
    PutMarkup(out, value.contains(QLatin1String("_x")) ? QString(value).replace("_x", "_x005F_x") : value);
    out << inlineClose;
  };
  // A percentage as the grid shows it (12.5 shown as "12.50 %"), the number
  // taken from that text so that the workbook rounds as the grid did.
  auto percent = [](const QString& shown) {
    QString number;
    for (QChar ch : shown)
      if (ch.isDigit() || ch == '-')
        number += ch;
      else if (ch == '.' || ch == ',')
        number += '.';
    return number.isEmpty() ? std::string("0") : number.toStdString();
  };
  auto value = [&](size_t k, const std::string& v, int style) {
    cellStart(k, style);
    out << vOpen << v << vClose;
  };
  // Only the title row passes true to get the taller fixed height.
  auto openRow = [&](bool titles = false) {
    number = std::to_string(r);
    // The titles take two lines: their row is made high enough for both,
    // since readers do not grow a row for wrapped text on their own.
    out << rowOpen << number << (titles ? "\" ht=\"26.25\" customHeight=\"1\">" : "\">");
  };
  auto closeRow = [&] {
    out << rowClose;
    ++r;
  };
  openRow(true);
  for (size_t k = 0; k < n; ++k) text(k, grid.Table->Title(grid.Columns[k]), ids.Title);
  closeRow();
  for (int i = 0; i < rows; ++i) {
    // grid.Row maps the shown position to the table's row.
    const int row = grid.Row(i);
    openRow();
    for (size_t k = 0; k < n; ++k) {
      const int c = grid.Columns[k];
      // Count columns are written as numbers, percent columns as numbers taken from their shown
      // text, and every other column as inline text, in red where the table says so.
      if (grid.Table->CountColumn(c)) {
        value(k, std::to_string(grid.Table->Count(row, c)), ids.Count);
      } else if (grid.Table->PercentColumn(c)) {
        value(k, percent(grid.Table->CellText(row, c)), ids.Percent);
      } else {
        text(k, grid.Table->CellText(row, c), grid.Table->IsRed(row, c) ? ids.RedText : ids.Text);
      }
    }
    closeRow();
  }
  openRow();
  // The footer follows the same column rules with the table's sums and footer texts and the bold
  // footer formats.
  for (size_t k = 0; k < n; ++k) {
    const int c = grid.Columns[k];
    if (grid.Table->CountColumn(c)) {
      value(k, std::to_string(grid.Table->Sum(c)), ids.FooterCount);
    } else if (grid.Table->PercentColumn(c)) {
      value(k, percent(grid.Table->FooterText(c)), ids.FooterPercent);
    } else {
      text(k, grid.Table->FooterText(c), ids.FooterText);
    }
  }
  closeRow();
  // closeRow has already moved r one past the footer, so r - 1 is the footer's row.
  return r - 1;
}

// Character counts per shown column from ColumnTextWidths, in column order, as doubles for
// SheetWidth.
std::vector<double> BlockWidths(const TExportGrid& grid) {
  std::vector<double> widths;
  for (qsizetype n : ColumnTextWidths(grid)) widths.push_back(static_cast<double>(n));
  return widths;
}

// A column's width in Excel's units for text of `chars` characters.
double SheetWidth(double chars) {
  // chars × 1.1 + 2, held between 6 and 120 and rounded to a tenth: 20 characters give 24, 2 give
  // 4.2 and so 6, and 200 give 120.
  return std::round(std::clamp(chars * 1.1 + 2, 6.0, 120.0) * 10) / 10;
}

// One col element per report column with min = max, so each column carries its own fitted width.
std::string ColsElement(const std::vector<double>& widths, const std::string& p) {
  std::string cols = "<" + p + "cols>";
  for (size_t k = 0; k < widths.size(); ++k)
    cols += "<" + p + "col min=\"" + std::to_string(k + 1) + "\" max=\"" + std::to_string(k + 1) + "\" width=\"" +
            Number(SheetWidth(widths[k])) + "\" customWidth=\"1\"/>";
  return cols + "</" + p + "cols>";
}

// Widens the columns of an existing <cols> that the report uses to what the
// report needs; the widths of the others stay as they are.
void FitCols(pugi::xml_node cols, const std::vector<double>& widths, const std::string& p) {
  // The result is built in a scratch document and copied back at the end; covered[k] marks report
  // columns 1..n that an existing col element already spoke for.
  const int n = static_cast<int>(widths.size());
  auto fitted = [&](int k) { return SheetWidth(widths[static_cast<size_t>(k - 1)]); };
  std::vector<bool> covered(static_cast<size_t>(n) + 1, false);
  pugi::xml_document scratch;
  pugi::xml_node result = scratch.append_child((p + "cols").c_str());
  const std::string colName = p + "col";  // the range below keeps a pointer to it
  for (pugi::xml_node col : cols.children(colName.c_str())) {
    const int a = col.attribute("min").as_int(), b = col.attribute("max").as_int();
    // Ranges that start below 1 or end before they start are skipped and so are dropped, since
    // cols is emptied at the end.
    if (a < 1 || b < a) continue;
    // The part the report uses, column by column; the rest as it was.
    for (int k = a; k <= std::min(b, n); ++k) {
      pugi::xml_node one = result.append_copy(col);
      one.attribute("min") = k;
      one.attribute("max") = k;
      // A col without a width reads as 0 here, so the fitted width wins.
      const double width = std::max(col.attribute("width").as_double(), fitted(k));
      if (!one.attribute("width")) one.append_attribute("width");
      one.attribute("width") = Number(width).c_str();
      if (!one.attribute("customWidth")) one.append_attribute("customWidth") = 1;
      covered[static_cast<size_t>(k)] = true;
    }
    if (b > n) {
      pugi::xml_node rest = result.append_copy(col);
      // The copy keeps its max and width; only its start moves past the report's columns.
      rest.attribute("min") = std::max(a, n + 1);
    }
  }
  // Report columns that no existing element named get a new element with the fitted width.
  for (int k = 1; k <= n; ++k) {
    if (covered[static_cast<size_t>(k)]) continue;
    pugi::xml_node one = result.append_child((p + "col").c_str());
    one.append_attribute("min") = k;
    one.append_attribute("max") = k;
    one.append_attribute("width") = Number(fitted(k)).c_str();
    one.append_attribute("customWidth") = 1;
  }
  // In column order, as the schema asks.
  std::vector<pugi::xml_node> sorted(result.children().begin(), result.children().end());
  // stable_sort keeps elements with the same min in the order they were made.
  std::stable_sort(sorted.begin(), sorted.end(), [](pugi::xml_node x, pugi::xml_node y) {
    return x.attribute("min").as_int() < y.attribute("min").as_int();
  });
  while (cols.first_child()) cols.remove_child(cols.first_child());
  for (pugi::xml_node c : sorted) cols.append_copy(c);
}

// Where a tag of element `name` (prefix included) starts in `xml`, at
// `from` or after and before `to`: "<name" and then a blank, ">" or "/".
size_t FindTag(std::string_view xml, const std::string& name, size_t from, size_t to = std::string_view::npos) {
  // The character after the name must end it, so a search for "row" does not stop at a longer name
  // such as "rowBreaks". A match must start before `to`, and a name that runs to the text's end
  // gives npos.
  to = std::min(to, xml.size());
  for (size_t at = from; (at = xml.find("<" + name, at)) != std::string_view::npos && at < to; ++at) {
    const size_t next = at + 1 + name.size();
    if (next >= xml.size()) return std::string_view::npos;
    const char c = xml[next];
    if (c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r') return at;
  }
  return std::string_view::npos;
}

// One past the ">" of the tag that starts at `at`, quotes honoured; npos
// when the text ends first.
size_t TagEnd(std::string_view xml, size_t at) {
  char quote = 0;
  for (size_t i = at; i < xml.size(); ++i) {
    const char c = xml[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// tagEnd is one past ">", so the character two before it is the "/" of "/>".
bool SelfClosing(std::string_view xml, size_t tagEnd) {
  return tagEnd >= 2 && xml[tagEnd - 2] == '/';
}

// The number of the last row of a sheet's rows; rows without a number
// count one by one. -1 when the rows are cut short.
int LastUsedRow(std::string_view rows, const std::string& p) {
  // The result is the largest row number seen. A row without r takes its place in the count, so
  // r="3" followed by a row without r gives 3. No rows gives 0.
  int last = 0, counted = 0;
  for (size_t at = 0; (at = FindTag(rows, p + "row", at)) != std::string_view::npos;) {
    const size_t end = TagEnd(rows, at);
    if (end == std::string_view::npos) return -1;
    ++counted;
    const std::string_view tag = rows.substr(at, end - at);
    const size_t r = tag.find(" r=\"");
    // atoi reads the leading digits after r=" up to the closing quote.
    last = std::max(last, r == std::string_view::npos ? counted : std::atoi(std::string(tag.substr(r + 4)).c_str()));
    at = end;
  }
  return last;
}

// The active cell and the selected range are the same single cell.
std::string SelectionElement(const std::string& cell, const std::string& p) {
  return "<" + p + "selection activeCell=\"" + cell + "\" sqref=\"" + cell + "\"/>";
}

// Our selection in the first sheet view: the old ones go, a pane stays
// first; a view is made where there is none.
void SetSelection(pugi::xml_node sheet, const std::string& cell, const std::string& p) {
  // A missing sheetViews goes before sheetFormatPr, else before cols, else at the end.
  pugi::xml_node views = sheet.child((p + "sheetViews").c_str());
  if (!views) {
    // sheetViews comes after sheetPr and dimension.
    pugi::xml_node before = sheet.child((p + "sheetFormatPr").c_str());
    if (!before) before = sheet.child((p + "cols").c_str());
    views = before ? sheet.insert_child_before((p + "sheetViews").c_str(), before)
                   : sheet.append_child((p + "sheetViews").c_str());
  }
  pugi::xml_node view = views.child((p + "sheetView").c_str());
  if (!view) {
    // A new view is the first one, so it is the view the selection goes into.
    view = views.prepend_child((p + "sheetView").c_str());
    view.append_attribute("workbookViewId") = "0";
  }
  while (pugi::xml_node old = view.child((p + "selection").c_str())) view.remove_child(old);
  const pugi::xml_node pane = view.child((p + "pane").c_str());
  // A pane must precede selections, so ours goes right after it, or first when there is no pane.
  pugi::xml_node selection =
      pane ? view.insert_child_after((p + "selection").c_str(), pane) : view.prepend_child((p + "selection").c_str());
  selection.append_attribute("activeCell") = cell.c_str();
  selection.append_attribute("sqref") = cell.c_str();
}

// Whether a cell holds a text or value.
bool CellFilled(pugi::xml_node cell, const std::string& p) {
  // A null cell, as when row 1 has no A1, counts as empty.
  if (!cell) return false;
  // A value or formula child counts as filled; otherwise any descendant t with non-empty text
  // does, as an inline string.
  if (cell.child((p + "v").c_str()) || cell.child((p + "f").c_str())) return true;
  const std::string t = p + "t";
  return static_cast<bool>(cell.find_node([&](pugi::xml_node n) { return t == n.name() && *n.child_value() != '\0'; }));
}

// Makes A1 of row 1 hold one blank, first in the row; an empty A1 the user
// formatted keeps its format.
void PutBlankA1(pugi::xml_node row, const std::string& p) {
  std::string style;
  // The old A1 is removed whole; only its s attribute is carried over.
  if (pugi::xml_node old = row.find_child_by_attribute((p + "c").c_str(), "r", "A1")) {
    style = old.attribute("s").value();
    row.remove_child(old);
  }
  // Prepended because cells in a row go in column order and A1 is first.
  pugi::xml_node c = row.prepend_child((p + "c").c_str());
  c.append_attribute("r") = "A1";
  if (!style.empty()) c.append_attribute("s") = style.c_str();
  c.append_attribute("t") = "inlineStr";
  pugi::xml_node t = c.append_child((p + "is").c_str()).append_child((p + "t").c_str());
  t.append_attribute("xml:space") = "preserve";
  // A single space, kept by xml:space="preserve".
  t.text().set(" ");
}

std::string Printed(pugi::xml_node node) {
  std::ostringstream text;
  // Raw format adds no indentation or line breaks to the copied row.
  node.print(text, "", pugi::format_raw);
  return text.str();
}

// A1 holding one blank; `style` is the s attribute of an A1 it replaces.
std::string BlankA1(const std::string& p, const std::string& style = {}) {
  return "<" + p + "c r=\"A1\"" + (style.empty() ? std::string() : " s=\"" + style + "\"") + " t=\"inlineStr\"><" + p +
         "is><" + p + "t xml:space=\"preserve\"> </" + p + "t></" + p + "is></" + p + "c>";
}

void NewWorkbookSheet(const TExportGrid& grid, const TStyleIds& ids, TOut& out) {
  // first = 3 is what AddToWorkbook also computes for a sheet with no rows: max(1, 0) + 2.
  const int first = 3;  // A1 holds one blank; one empty row; then the block
  // first + rows + 1 is the footer's row, the same number SheetBlock returns.
  const int last = first + grid.RowCount() + 1;
  // Elements are written in schema order: dimension, sheetViews, sheetFormatPr, cols, sheetData.
  // The selection is the title row's first cell.
  out << XmlHead << "<worksheet xmlns=\"" << NsMain << "\" xmlns:r=\"" << NsRel << "\">"
      << "<dimension ref=\"A1:" << ColumnLetter(static_cast<int>(grid.Columns.size())) << std::to_string(last) << "\"/>"
      << "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">" << SelectionElement("A3", "")
      << "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"12.75\"/>" << ColsElement(BlockWidths(grid), "")
      << "<sheetData><row r=\"1\">" << BlankA1("") << "</row>";
  SheetBlock(grid, ids, first, "", out);
  out << "</sheetData></worksheet>";
}

void NewWorkbook(const TExportGrid& grid, const QString& file) {
  TPackage pkg(file, true);
  pkg.Put("[Content_Types].xml", ContentTypes({{"/xl/workbook.xml", "spreadsheetml.sheet.main+xml"},
                                               {"/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"},
                                               {"/xl/styles.xml", "spreadsheetml.styles+xml"},
                                               {"/docProps/app.xml", "extended-properties+xml"}}));
  pkg.Put("_rels/.rels",
          Relationships({{"officeDocument", "xl/workbook.xml"}, {"extended-properties", "docProps/app.xml"}}));
  pkg.Put("docProps/app.xml",
          std::string(XmlHead) +
              "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
              "<Application>Kestrune Quorimeter</Application></Properties>");
  pkg.Put("xl/workbook.xml", std::string(XmlHead) + "<workbook xmlns=\"" + NsMain + "\" xmlns:r=\"" + NsRel +
                                 "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"Report\" "
                                 "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  pkg.Put("xl/_rels/workbook.xml.rels",
          Relationships({{"worksheet", "worksheets/sheet1.xml"}, {"styles", "styles.xml"}}));
  // The styles are built the same way as when adding to a workbook, the bare part plus AddStyles,
  // so both paths use the same format ids.
  pugi::xml_document styles;
  const std::string base = NewStyles();
  styles.load_buffer(base.data(), base.size());
  const TStyleIds ids = AddStyles(styles);
  std::ostringstream out;
  // Saved without a declaration because XmlHead is put in front of it.
  styles.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  pkg.Put("xl/styles.xml", std::string(XmlHead) + out.str());
  pkg.PutStreamed("xl/worksheets/sheet1.xml", [&](TOut& out) { NewWorkbookSheet(grid, ids, out); });
  // Commit comes last, after every part is put.
  pkg.Commit();
}

void AddToWorkbook(const TExportGrid& grid, const QString& file) {
  TPackage pkg(file, false);
  const auto workbook = pkg.Read("xl/workbook.xml");
  const auto workbookRels = pkg.Read("xl/_rels/workbook.xml.rels");
  if (!workbook || !workbookRels) Fail(file, "it is not an Excel workbook");
  pugi::xml_document wb;
  if (!wb.load_buffer(workbook->data(), workbook->size())) Fail(file, "its workbook part is damaged");
  pugi::xml_node sheet;
  // The first root child whose name ends in "sheets", with any prefix, gives the first sheet as
  // its first child.
  for (pugi::xml_node n : wb.document_element().children()) {
    const std::string name = n.name();
    if (name.size() >= 6 && name.compare(name.size() - 6, 6, "sheets") == 0) {
      sheet = n.first_child();
      break;
    }
  }
  std::string rid;
  // The relationship id is read from an attribute whose name ends in ":id", whatever its prefix;
  // the last such attribute wins.
  for (pugi::xml_attribute a : sheet.attributes()) {
    const std::string name = a.name();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ":id") == 0) rid = a.value();
  }
  const std::string sheetPart = RelTarget(*workbookRels, rid, "xl/");
  std::optional<std::string> sheetXml = sheetPart.empty() ? std::nullopt : pkg.Read(sheetPart);
  if (!sheetXml) Fail(file, "its first sheet cannot be found");
  std::string& xml = *sheetXml;
  // The worksheet root's prefix, used for every tag searched or written in this sheet.
  const std::string p = RootPrefix(xml, "worksheet");

  // Our formats go into the styles part, made when there is none.
  std::string stylesPart;
  {
    pugi::xml_document rels;
    rels.load_buffer(workbookRels->data(), workbookRels->size());
    // The relationship whose Type ends in "/styles" names the styles part; the last such one wins.
    for (pugi::xml_node r : rels.document_element().children()) {
      const std::string type = r.attribute("Type").value();
      if (type.size() >= 7 && type.compare(type.size() - 7, 7, "/styles") == 0)
        stylesPart = RelTarget(*workbookRels, r.attribute("Id").value(), "xl/");
    }
  }
  pugi::xml_document styles;
  std::optional<std::string> stylesXml = stylesPart.empty() ? std::nullopt : pkg.Read(stylesPart);
  // Without a styles part, a bare one is made. Its relationship goes before the last closing tag
  // of the relationships part, and a content-type override is added when that part exists.
  if (!stylesXml) {
    stylesPart = "xl/styles.xml";
    stylesXml = NewStyles();
    std::string rels = *workbookRels;
    rels.insert(rels.rfind("</"), Relationship("rIdQrmtStyles", "styles", "styles.xml"));
    pkg.Put("xl/_rels/workbook.xml.rels", rels);
    if (auto types = pkg.Read("[Content_Types].xml")) {
      types->insert(types->rfind("</"), Override("/xl/styles.xml", "spreadsheetml.styles+xml"));
      pkg.Put("[Content_Types].xml", *types);
    }
  }
  if (!styles.load_buffer(stylesXml->data(), stylesXml->size())) Fail(file, "its styles part is damaged");
  // Adds our formats to the workbook's styles; the returned ids are the ones the sheet block
  // writes.
  const TStyleIds ids = AddStyles(styles);

  // The sheet's rows are copied as they stand, the block after the last
  // one; what comes before them (views, columns, the used range) and the
  // first row are parsed and edited. Anything cut short is damage.
  const std::string_view text(xml);
  // The opening sheetData tag must be found and end; otherwise the sheet counts as damaged.
  const size_t dataOpen = FindTag(text, p + "sheetData", 0);
  const size_t dataTagEnd = dataOpen == std::string_view::npos ? dataOpen : TagEnd(text, dataOpen);
  if (dataTagEnd == std::string_view::npos) Fail(file, "its first sheet is damaged");
  // For a self-closing sheetData the rows are empty, and the tail starts right after the tag.
  size_t dataEnd = dataTagEnd, after = dataTagEnd;  // <sheetData/>: no rows
  if (!SelfClosing(text, dataTagEnd)) {
    const std::string close = "</" + p + "sheetData>";
    dataEnd = text.find(close, dataTagEnd);
    if (dataEnd == std::string_view::npos) Fail(file, "its first sheet is damaged");
    after = dataEnd + close.size();
  }
  // The text between the opening and closing sheetData tags, copied as it stands.
  const std::string_view rows = text.substr(dataTagEnd, dataEnd - dataTagEnd);
  const int lastUsed = LastUsedRow(rows, p);
  if (lastUsed < 0) Fail(file, "its first sheet is damaged");
  // One empty row is left before the block: a last used row of 10 puts the titles in 12, and an
  // empty sheet puts them in 3.
  const int first = std::max(1, lastUsed) + 2;
  const int lastRow = first + grid.RowCount() + 1;

  // A1 must read as a text.
  std::string firstRow;  // the first row as it is to be written
  // The span of the first row within rows. When a new row 1 is made, both are 0, so nothing is cut
  // and the new row goes in front.
  size_t rowAt = 0, rowEnd = 0;
  {
    rowAt = FindTag(rows, p + "row", 0);
    pugi::xml_document row;
    if (rowAt != std::string_view::npos) {
      const size_t tagEnd = TagEnd(rows, rowAt);
      rowEnd = tagEnd;
      if (tagEnd != std::string_view::npos && !SelfClosing(rows, tagEnd)) {
        const size_t close = rows.find("</" + p + "row>", tagEnd);
        // p.size() + 6 is the length of "</" + p + "row>".
        rowEnd = close == std::string_view::npos ? close : close + p.size() + 6;
      }
      if (rowEnd == std::string_view::npos ||
          !row.load_buffer(rows.data() + rowAt, rowEnd - rowAt, pugi::parse_default | pugi::parse_ws_pcdata))
        Fail(file, "its first sheet is damaged");
    }
    pugi::xml_node one = row.document_element();
    // A first row without r reads as row 1. No rows, or a first row numbered above 1, gets a new
    // row 1 holding the blank A1.
    if (!one || one.attribute("r").as_int(1) != 1) {
      // No row 1: one goes before the others.
      rowAt = rowEnd = 0;
      pugi::xml_node made = row.prepend_child((p + "row").c_str());
      made.append_attribute("r") = 1;
      PutBlankA1(made, p);
      firstRow = Printed(made);
    } else if (!CellFilled(one.find_child_by_attribute((p + "c").c_str(), "r", "A1"), p)) {
      PutBlankA1(one, p);
      firstRow = Printed(one);
    } else {
      firstRow = std::string(rows.substr(rowAt, rowEnd - rowAt));
    }
  }

  // What stands before the rows, closed to be parsed on its own.
  std::string head;
  {
    const std::string rootName = p + "worksheet";
    // The text before sheetData, with the root's closing tag appended, is a document that can be
    // parsed on its own; its root must be the worksheet.
    std::string whole(text.substr(0, dataOpen));
    whole += "</" + rootName + ">";
    pugi::xml_document doc;
    if (!doc.load_buffer(whole.data(), whole.size(), pugi::parse_full | pugi::parse_ws_pcdata) ||
        rootName != doc.document_element().name())
      Fail(file, "its first sheet is damaged");
    pugi::xml_node sheetNode = doc.document_element();
    // The selection lands on the first cell of the block's title row.
    SetSelection(sheetNode, "A" + std::to_string(first), p);
    pugi::xml_node cols = sheetNode.child((p + "cols").c_str());
    // A cols element appended here sits at the end of the head, just before sheetData.
    if (!cols) cols = sheetNode.append_child((p + "cols").c_str());
    FitCols(cols, BlockWidths(grid), p);
    // The used range now reaches the block's last row and column.
    if (pugi::xml_node dim = sheetNode.child((p + "dimension").c_str())) {
      const std::string ref = dim.attribute("ref").value();
      // The used range's last column is the wider of the old one and the block's. Letters are
      // compared by length, then alphabetically, so "AA" beats "Z".
      std::string lastCol = ColumnLetter(static_cast<int>(grid.Columns.size()));
      if (const size_t colon = ref.rfind(':'); colon != std::string::npos) {
        std::string oldLast;
        for (size_t i = colon + 1; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i)
          oldLast += ref[i];
        if (oldLast.size() > lastCol.size() || (oldLast.size() == lastCol.size() && oldLast > lastCol))
          lastCol = oldLast;
      }
      if (!dim.attribute("ref")) dim.append_attribute("ref");
      // The row part is always the block's last row, which lies below every used row.
      dim.attribute("ref") = ("A1:" + lastCol + std::to_string(lastRow)).c_str();
    }
    std::ostringstream printed;
    doc.save(printed, "", pugi::format_raw);
    head = printed.str();
    // The root is printed closed; it stays open for the rows.
    const std::string closeRoot = "</" + rootName + ">";
    // The printed head must end in the root's closing tag; it is cut off so the rows follow inside
    // the root.
    if (head.size() < closeRoot.size() ||
        head.compare(head.size() - closeRoot.size(), closeRoot.size(), closeRoot) != 0)
      Fail(file, "its first sheet is damaged");
    head.resize(head.size() - closeRoot.size());
  }
  std::ostringstream stylesOut;
  styles.save(stylesOut, "", pugi::format_raw | pugi::format_no_declaration);
  pkg.Put(stylesPart, std::string(XmlHead) + stylesOut.str());
  pkg.PutStreamed(sheetPart, [&](TOut& out) {
    // Rows before the first row, the first row as rewritten, and the rest are written unchanged;
    // then the block, the closing tag, and everything after the old sheetData.
    out << head << "<" + p + "sheetData>" << rows.substr(0, rowAt) << firstRow << rows.substr(rowEnd);
    SheetBlock(grid, ids, first, p, out);
    out << "</" + p + "sheetData>" << text.substr(after);
  });
  pkg.Commit();
}

}  // namespace

QString ColumnLetters(int column) {
  QString letters;
  // Bijective base 26, read from the right: 28 gives "B", then n = 1 gives "A", so "AB". Column 0
  // or below gives an empty string.
  for (int n = column; n > 0; n = (n - 1) / 26) letters.prepend(QChar('A' + (n - 1) % 26));
  return letters;
}

void ExportXlsx(TExportMode mode, const TExportGrid& grid, const QString& file) {
  // The target is checked before anything else, and a grid with no shown column fails before any
  // file is written.
  CheckTarget(mode, file);
  if (grid.Columns.empty()) Fail(file, "no column is shown");
  if (mode == emAddToExisting) {
    AddToWorkbook(grid, file);
  } else {
    NewWorkbook(grid, file);
  }
}

}  // namespace qrmt
