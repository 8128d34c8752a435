// The Word writer: a new document, or the report put at the top of an
// existing one.
#include <QString>
#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "qrmt_office.h"
#include "qrmt_package.h"

namespace qrmt {

using namespace office;

namespace {

// --- Word ---------------------------------------------------------------------

// The text width of the document's last section in twips; 0 when unknown.
int PageTextWidth(const std::string& xml, const std::string& p) {
  auto attribute = [&](size_t tag, const std::string& name) {
    const size_t end = xml.find('>', tag);
    const std::string key = " " + p + name + "=\"";
    const size_t at = xml.find(key, tag);
    return at != std::string::npos && at < end ? std::atoi(xml.c_str() + at + key.size()) : 0;
  };
  const size_t size = xml.rfind("<" + p + "pgSz");
  const size_t margins = xml.rfind("<" + p + "pgMar");
  if (size == std::string::npos) return 0;
  const int width = attribute(size, "w");
  const int left = margins == std::string::npos ? 1440 : attribute(margins, "left");
  const int right = margins == std::string::npos ? 1440 : attribute(margins, "right");
  return width > left + right ? width - left - right : 0;
}

void WordTable(const TExportGrid& grid, const std::string& p, int pageWidth, TOut& t) {
  const size_t n = grid.Columns.size();
  const int rows = grid.RowCount();
  // Column widths in twentieths of a point from the longest text, 7 point.
  const std::vector<qsizetype> chars = ColumnTextWidths(grid);
  // Fitted to the longest text at 7 point, the whole no wider than the page.
  std::vector<int> twips(n);
  int total = 0;
  for (size_t k = 0; k < n; ++k) total += twips[k] = static_cast<int>(chars[k] * 95 + 150);
  // Too wide for the page: the file names wrap first, the numbers never
  // unless the page is narrower than they are.
  for (size_t k = 0; k < n && pageWidth > 0 && total > pageWidth; ++k) {
    if (!grid.Table->TextColumn(grid.Columns[k])) continue;
    const int narrowest = std::max(pageWidth / 4, 1440);
    const int cut = std::min(total - pageWidth, std::max(0, twips[k] - narrowest));
    twips[k] -= cut;
    total -= cut;
  }
  if (pageWidth > 0 && total > pageWidth) {
    const int wide = total;
    total = 0;
    for (int& w : twips) total += w = static_cast<int>(static_cast<int64_t>(w) * pageWidth / wide);
  }
  t << "<" << p << "tbl><" << p << "tblPr><" << p << "tblW " << p << "w=\"" << std::to_string(total) << "\" " << p
    << "type=\"dxa\"/><" << p << "tblBorders>";
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    t << "<" << p << side << " " << p << "val=\"single\" " << p << "sz=\"4\" " << p << "space=\"0\" " << p
      << "color=\"000000\"/>";
  t << "</" << p << "tblBorders><" << p << "tblLayout " << p << "type=\"fixed\"/><" << p << "tblCellMar><" << p
    << "left " << p << "w=\"40\" " << p << "type=\"dxa\"/><" << p << "right " << p << "w=\"40\" " << p
    << "type=\"dxa\"/></" << p << "tblCellMar></" << p << "tblPr><" << p << "tblGrid>";
  for (size_t k = 0; k < n; ++k) t << "<" << p << "gridCol " << p << "w=\"" << std::to_string(twips[k]) << "\"/>";
  t << "</" << p << "tblGrid>";
  // Every piece of markup once: the table has up to a million cells.
  const std::string tcOpen = "<" + p + "tc>", tcClose = "</" + p + "tc>",
                    centred = "<" + p + "tcPr><" + p + "vAlign " + p + "val=\"center\"/></" + p + "tcPr>",
                    paraOpen = "<" + p + "p><" + p + "pPr><" + p + "spacing " + p + "before=\"0\" " + p +
                               "after=\"0\"/><" + p + "jc " + p + "val=\"",
                    runOpen = "\"/></" + p + "pPr><" + p + "r><" + p + "rPr>", bold = "<" + p + "b/>",
                    red = "<" + p + "color " + p + "val=\"FF0000\"/>",
                    textOpen = "<" + p + "sz " + p + "val=\"14\"/></" + p + "rPr><" + p + "t xml:space=\"preserve\">",
                    textClose = "</" + p + "t></" + p + "r></" + p + "p></" + p + "tc>", trOpen = "<" + p + "tr>",
                    trClose = "</" + p + "tr>";
  auto cell = [&](const QString& text, const char* align, bool isBold, bool isRed, bool centre) {
    t << tcOpen;
    if (centre) t << centred;
    t << paraOpen << align << runOpen;
    if (isBold) t << bold;
    if (isRed) t << red;
    t << textOpen;
    PutMarkup(t, text);
    t << textClose;
  };
  t << "<" << p << "tr><" << p << "trPr><" << p << "tblHeader/></" << p << "trPr>";
  for (int c : grid.Columns) cell(grid.Table->Title(c), "center", true, false, true);
  t << trClose;
  for (int i = 0; i < rows; ++i) {
    const int r = grid.Row(i);
    t << trOpen;
    for (int c : grid.Columns)
      cell(grid.Table->CellText(r, c), grid.Table->TextColumn(c) ? "left" : "right", false, grid.Table->IsRed(r, c),
           false);
    t << trClose;
  }
  t << trOpen;
  for (int c : grid.Columns)
    cell(grid.Table->FooterText(c), grid.Table->TextColumn(c) ? "left" : "right", true, false, false);
  t << trClose << "</" << p << "tbl>";
}

void NewDocument(const TExportGrid& grid, const QString& file) {
  TPackage pkg(file, true);
  pkg.Put("[Content_Types].xml", ContentTypes({{"/word/document.xml", "wordprocessingml.document.main+xml"}}));
  pkg.Put("_rels/.rels", Relationships({{"officeDocument", "word/document.xml"}}));
  // A new document holds one empty paragraph; the table goes before it,
  // after one empty paragraph and followed by another.
  pkg.PutStreamed("word/document.xml", [&](TOut& doc) {
    doc << XmlHead << "<w:document xmlns:w=\"" << NsWord << "\" xmlns:r=\"" << NsRel << "\"><w:body><w:p/>";
    WordTable(grid, "w:", 16838 - 1440, doc);
    doc << "<w:p/><w:p/><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/><w:pgMar w:top=\"720\" "
           "w:right=\"720\" w:bottom=\"720\" w:left=\"720\" w:header=\"360\" w:footer=\"360\" w:gutter=\"0\"/>"
           "</w:sectPr></w:body></w:document>";
  });
  pkg.Commit();
}

void AddToDocument(const TExportGrid& grid, const QString& file) {
  TPackage pkg(file, false);
  std::string part = "word/document.xml";
  if (const auto rels = pkg.Read("_rels/.rels")) {
    pugi::xml_document doc;
    if (doc.load_buffer(rels->data(), rels->size()))
      for (pugi::xml_node r : doc.document_element().children()) {
        const std::string type = r.attribute("Type").value();
        if (type.size() >= 15 && type.compare(type.size() - 15, 15, "/officeDocument") == 0) {
          std::string target = r.attribute("Target").value();
          if (!target.empty() && target[0] == '/') target.erase(0, 1);
          part = target;
        }
      }
  }
  // The document is read twice, a megabyte at a time: once for its start
  // (up to the body) and its end (the page of the last section), once to
  // copy it around the table.
  constexpr size_t MaxStart = 16 << 20, TailKeep = 256 << 10;
  std::string start, tail;
  size_t bodyEnd = std::string::npos;
  std::string p;
  const bool found = pkg.ReadChunks(part, [&](std::string_view chunk) {
    if (bodyEnd == std::string::npos && start.size() < MaxStart) {
      start.append(chunk);
      if (p.empty()) p = RootPrefix(start, "document");
      const size_t body = start.find("<" + p + "body");
      if (body != std::string::npos) {
        const size_t close = start.find('>', body);
        if (close != std::string::npos) bodyEnd = close;
      }
    }
    tail.append(chunk);
    if (tail.size() > 2 * TailKeep) tail.erase(0, tail.size() - TailKeep);
  });
  if (!found || bodyEnd == std::string::npos) Fail(file, "it is not a Word document");
  const bool emptyBody = start[bodyEnd - 1] == '/';  // <w:body/>
  const int pageWidth = PageTextWidth(tail, p);
  pkg.PutStreamed(part, [&](TOut& out) {
    if (emptyBody) {
      // A document without a body is small: whole, the body opened.
      const std::string all = pkg.Read(part).value_or(std::string());
      out << std::string_view(all).substr(0, bodyEnd - 1) << ">"
          << "<" + p + "p/>";
      WordTable(grid, p, pageWidth, out);
      out << "<" + p + "p/></" + p + "body>" << std::string_view(all).substr(bodyEnd + 1);
      return;
    }
    size_t seen = 0;
    pkg.ReadChunks(part, [&](std::string_view chunk) {
      const size_t begin = seen;
      seen += chunk.size();
      if (bodyEnd < begin || bodyEnd >= seen) {
        out << chunk;
        return;
      }
      // The chunk that holds the end of the body's opening tag: the table
      // goes right after it.
      const size_t cut = bodyEnd - begin;
      out << chunk.substr(0, cut + 1) << "<" + p + "p/>";
      WordTable(grid, p, pageWidth, out);
      out << "<" + p + "p/>" << chunk.substr(cut + 1);
    });
  });
  pkg.Commit();
}

}  // namespace

void ExportDocx(TExportMode mode, const TExportGrid& grid, const QString& file) {
  CheckTarget(mode, file);
  if (grid.Columns.empty()) Fail(file, "no column is shown");
  if (mode == emAddToExisting) {
    AddToDocument(grid, file);
  } else {
    NewDocument(grid, file);
  }
}

}  // namespace qrmt
