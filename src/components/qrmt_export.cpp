#include "qrmt_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/qrmt_files.h"
#include "core/qrmt_report.h"
#include "core/qrmt_version.h"
#include "qrmt_office.h"
#include "qrmt_reportgrid.h"

namespace qrmt {

namespace {

// Characters that XML and HTML reserve, and those XML 1.0 cannot hold at
// all (control characters of odd file names), which become U+FFFD.
void AppendMarkup(QString& out, const QString& text) {
  for (QChar c : text) {
    const ushort u = c.unicode();
    switch (u) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // Readers turn a raw CR into LF: a name keeps it only as a reference.
      case '\r': out += "&#13;"; break;
      default:
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
          out += QChar(0xFFFD);
        else
          out += c;
    }
  }
}

}  // namespace

int TExportGrid::RowCount() const {
  return AllRows ? (Table ? Table->ExportRowCount() : 0) : static_cast<int>(Rows.size());
}

std::string ExportFailure(const QString& file, const QString& reason) {
  return ("The report cannot be written to \"" + QDir::toNativeSeparators(file) + "\": " + reason + ".").toStdString();
}

// --- the writers ------------------------------------------------------------

TOut::TOut(std::function<void(std::string_view)> target) : FTarget(std::move(target)) {
  FBuffer.reserve(Chunk + 4096);
}

void TOut::Flush() {
  if (FBuffer.empty()) return;
  FTarget(FBuffer);
  FBuffer.clear();
}

TOut& TOut::operator<<(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return *this << std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()));
}

void PutMarkup(TOut& out, const QString& text) {
  QString escaped;
  AppendMarkup(escaped, text);
  out << escaped;
}

QString RtfEscaped(const QString& cell) {
  QString out;
  for (QChar c : cell) {
    const ushort u = c.unicode();
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // Control characters (a CR or LF in a name) as their codes: raw,
      // RTF readers drop them.
      out += QString("\\'%1").arg(u, 2, 16, QChar('0'));
    } else if (u < 0x80) {
      out += c;
    } else {
      // \uN takes a signed 16-bit number; surrogates go as two.
      out += QString("\\u%1?").arg(static_cast<short>(u));
    }
  }
  return out;
}

namespace {

QString CellOf(const TExportGrid& grid, int i, int c) {
  return grid.Table->CellText(grid.Row(i), c);
}

// The titles, the rows and the footer, a line each, cells split by
// `separator`; quoted as CSV (the core's quoting) when `quoted`. The
// lines are joined by `lineBreak`, and with `endWithBreak` the last ends
// with one too.
void WriteDelimited(const TExportGrid& grid, TOut& out, bool quoted, char separator,
                    std::string_view lineBreak = "\r\n", bool endWithBreak = false) {
  std::string quotedCell;
  auto line = [&](auto cell) {
    for (size_t k = 0; k < grid.Columns.size(); ++k) {
      if (k > 0) out << separator;
      if (!quoted) {
        out << cell(grid.Columns[k]);
        continue;
      }
      const QByteArray utf8 = cell(grid.Columns[k]).toUtf8();
      quotedCell.clear();
      AppendCsvCell(quotedCell, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
      out << quotedCell;
    }
  };
  line([&](int c) { return grid.Table->Title(c); });
  const int rows = grid.RowCount();
  for (int i = 0; i < rows; ++i) {
    out << lineBreak;
    line([&](int c) { return CellOf(grid, i, c); });
  }
  out << lineBreak;
  line([&](int c) { return grid.Table->FooterText(c); });
  if (endWithBreak) out << lineBreak;
}

}  // namespace

std::vector<qsizetype> ColumnTextWidths(const TExportGrid& grid) {
  std::vector<qsizetype> longest;
  const int rows = grid.RowCount();
  for (int c : grid.Columns) {
    qsizetype n = std::max(grid.Table->Title(c).section(' ', 0, 0).size() + 1, grid.Table->FooterText(c).size());
    if (grid.Table->PercentColumn(c)) {
      n = std::max<qsizetype>(n, 8);  // "100.00 %"
    } else if (grid.Table->CountColumn(c)) {
      // The sum is the widest count.
      n = std::max<qsizetype>(n, QString::number(grid.Table->Sum(c)).size());
    } else {
      for (int i = 0; i < rows; ++i) n = std::max(n, CellOf(grid, i, c).size());
    }
    longest.push_back(n);
  }
  return longest;
}

void WriteText(const TExportGrid& grid, TOut& out) {
  WriteDelimited(grid, out, false, '\t');
}

void WriteCsv(const TExportGrid& grid, TOut& out, char separator) {
  WriteDelimited(grid, out, true, separator);
}

void WriteXml(const TExportGrid& grid, TOut& out) {
  out << "<?xml version=\"1.0\" encoding=\"utf-8\" ?><report>";
  auto element = [&](const char* name, auto cell) {
    out << '<' << name << '>';
    for (size_t k = 0; k < grid.Columns.size(); ++k) {
      out << "<column num=\"" << std::to_string(k) << "\">";
      PutMarkup(out, cell(grid.Columns[k]));
      out << "</column>";
    }
    out << "</" << name << '>';
  };
  element("header", [&](int c) { return grid.Table->Title(c); });
  const int rows = grid.RowCount();
  for (int i = 0; i < rows; ++i) element("data", [&](int c) { return CellOf(grid, i, c); });
  element("footer", [&](int c) { return grid.Table->FooterText(c); });
  out << "</report>";
}

void WriteHtml(const TExportGrid& grid, TOut& out) {
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kestrune Quorimeter "
         "report</title>\n"
         "<style>\n"
         "body { font-family: Tahoma, Verdana, sans-serif; font-size: 9pt; }\n"
         "table { border-collapse: collapse; }\n"
         "th, td { border: 1px solid #a0a0a0; padding: 1px 4px; white-space: nowrap; }\n"
         "th { background: #ece9d8; font-weight: bold; text-align: center; }\n"
         "td.n { text-align: right; }\n"
         "td.red { color: #ff0000; }\n"
         "tr.total td { background: #ffffe1; font-weight: bold; text-align: right; }\n"
         "thead { display: table-header-group; }\n"
         "tr { page-break-inside: avoid; }\n"
         "</style>\n</head>\n<body>\n<table>\n<colgroup>";
  // Widths from the longest text, for readers that lay tables out without
  // measuring (word processors opening the page).
  for (qsizetype n : ColumnTextWidths(grid)) out << "<col style=\"width: " << std::to_string(n * 7 + 12) << "px\">";
  out << "</colgroup>\n<thead>\n<tr>";
  for (int c : grid.Columns) {
    out << "<th>";
    PutMarkup(out, grid.Table->Title(c));
    out << "</th>";
  }
  out << "</tr>\n</thead>\n<tbody>\n";
  const int rows = grid.RowCount();
  for (int i = 0; i < rows; ++i) {
    const int r = grid.Row(i);
    out << "<tr>";
    for (int c : grid.Columns) {
      out << (grid.Table->IsRed(r, c)      ? "<td class=\"red\">"
              : !grid.Table->TextColumn(c) ? "<td class=\"n\">"
                                           : "<td>");
      PutMarkup(out, grid.Table->CellText(r, c));
      out << "</td>";
    }
    out << "</tr>\n";
  }
  // The totals close the body: printed once, at the end.
  out << "<tr class=\"total\">";
  for (int c : grid.Columns) {
    out << "<td>";
    PutMarkup(out, grid.Table->FooterText(c));
    out << "</td>";
  }
  out << "</tr>\n</tbody>\n</table>\n</body>\n</html>\n";
}

void WriteRtf(const TExportGrid& grid, TOut& out) {
  // Titles wrap at their blanks; the table no wider than a landscape page.
  std::vector<int> widths;
  int total = 0;
  for (qsizetype n : ColumnTextWidths(grid)) {
    // Room for the widest font that may stand in for Tahoma (DejaVu Sans).
    widths.push_back(static_cast<int>(n) * 130 + 240);
    total += widths.back();
  }
  constexpr int PageWidth = 16838 - 1440;
  if (total > PageWidth)
    for (int& w : widths) w = static_cast<int>(static_cast<int64_t>(w) * PageWidth / total);
  std::string rowDef = "\\trowd\\trgaph60\\trleft0";
  int edge = 0;
  for (int w : widths) {
    edge += w;
    rowDef +=
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
        std::to_string(edge);
  }
  out << "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fprq2 Tahoma{\\*\\falt DejaVu "
         "Sans};}}{\\colortbl;\\red0\\green0\\blue0;"
         "\\red255\\green0\\blue0;}\\paperw16838\\paperh11906\\landscape\\margl720\\margr720\\margt720\\margb720"
         "\\f0\\fs16\n";
  auto line = [&](bool header, bool bold, auto cell, auto red) {
    out << rowDef;
    if (header) out << "\\trhdr";
    for (int c : grid.Columns) {
      out << "\\pard\\intbl" << (header ? "\\qc" : (!grid.Table->TextColumn(c) ? "\\qr" : "\\ql"));
      if (bold) out << "\\b";
      const bool isRed = red(c);
      out << (isRed ? "\\cf2 " : " ");
      out << RtfEscaped(cell(c));  // ASCII only: the escapes hold the rest
      if (isRed) out << "\\cf0";
      out << (bold ? "\\b0\\cell" : "\\cell");
    }
    out << "\\row\n";
  };
  auto never = [](int) { return false; };
  line(
      true, true, [&](int c) { return grid.Table->Title(c); }, never);
  const int rows = grid.RowCount();
  for (int i = 0; i < rows; ++i) {
    const int r = grid.Row(i);
    line(
        false, false, [&](int c) { return grid.Table->CellText(r, c); },
        [&](int c) { return grid.Table->IsRed(r, c); });
  }
  line(
      false, true, [&](int c) { return grid.Table->FooterText(c); }, never);
  out << "\\pard\\par}";
}

namespace {

QByteArray Collect(const std::function<void(TOut&)>& produce) {
  QByteArray bytes;
  TOut out([&bytes](std::string_view s) { bytes.append(s.data(), static_cast<qsizetype>(s.size())); });
  produce(out);
  out.Flush();
  return bytes;
}

}  // namespace

QByteArray ClipboardTextBytes(const TExportGrid& grid) {
  return Collect([&](TOut& out) { WriteDelimited(grid, out, false, '\t', "\n", true); });
}
QString ClipboardText(const TExportGrid& grid) {
  return QString::fromUtf8(ClipboardTextBytes(grid));
}
QByteArray TextBytes(const TExportGrid& grid) {
  return Collect([&](TOut& out) { WriteText(grid, out); });
}
QByteArray CsvBytes(const TExportGrid& grid, char separator) {
  return Collect([&](TOut& out) { WriteCsv(grid, out, separator); });
}
QByteArray HtmlBytes(const TExportGrid& grid) {
  return Collect([&](TOut& out) { WriteHtml(grid, out); });
}
QByteArray RtfBytes(const TExportGrid& grid) {
  return Collect([&](TOut& out) { WriteRtf(grid, out); });
}
QByteArray XmlBytes(const TExportGrid& grid) {
  return Collect([&](TOut& out) { WriteXml(grid, out); });
}

// --- files -------------------------------------------------------------------

namespace {
// A device over a TOut: what QPdfWriter writes goes through the same sink
// as every other writer's bytes.
class TOutDevice : public QIODevice {
 public:
  explicit TOutDevice(TOut& out) : FOut(out) {}
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    FOut << std::string_view(data, static_cast<size_t>(size));
    return size;
  }

 private:
  TOut& FOut;
};
}  // namespace

QString LastInPlaceExport;

void NoteInPlace(const QString& file) {
  LastInPlaceExport = file;
}

void WriteStreamed(const QString& file, const std::function<void(TOut&)>& produce) {
  try {
    TFileReplacement target(QFile::encodeName(file).toStdString(), true);
    TOut out([&](std::string_view s) { target.Write(s.data(), s.size()); });
    produce(out);
    out.Flush();
    target.Commit();
    if (target.InPlace()) NoteInPlace(file);
  } catch (const TReplaceError& e) {
    throw EExportError(ExportFailure(file, QString::fromLocal8Bit(e.what())));
  }
}

void WriteWholeFile(const QString& file, const QByteArray& bytes) {
  WriteStreamed(file,
                [&](TOut& out) { out << std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())); });
}

void AppendToFile(const QString& file, const QByteArray& bytes) {
  const QFileInfo info(file);
  if (info.isDir()) throw EExportError(ExportFailure(file, "it is a folder"));
  const std::string name = QFile::encodeName(file).toStdString();
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw EExportError(ExportFailure(file, QString::fromLocal8Bit(std::strerror(errno))));
  struct stat st {};
  ::fstat(fd, &st);
  const off_t before = st.st_size;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      // Half an appended report is no use: the file goes back to what it was.
      [[maybe_unused]] int ignored = ::ftruncate(fd, before);
      ::close(fd);
      throw EExportError(ExportFailure(file, QString::fromLocal8Bit(std::strerror(code))));
    }
    done += n;
  }
  if (::close(fd) != 0) throw EExportError(ExportFailure(file, QString::fromLocal8Bit(std::strerror(errno))));
}

void ExportText(TExportMode mode, const TExportGrid& grid, const QString& file) {
  if (mode == emAddToExisting) {
    // The text Copy to Clipboard gives, right after the file's last
    // character, with no line break before or after.
    AppendToFile(file, TextBytes(grid));
    return;
  }
  WriteStreamed(file, [&](TOut& out) { WriteText(grid, out); });
}

void ExportCsv(TExportMode mode, const TExportGrid& grid, const QString& file, char separator) {
  if (mode == emAddToExisting) {
    QByteArray text = "\r\n" + CsvBytes(grid, separator) + "\r\n";
    AppendToFile(file, text);
    return;
  }
  WriteStreamed(file, [&](TOut& out) { WriteCsv(grid, out, separator); });
}

void ExportHtml(const TExportGrid& grid, const QString& file) {
  WriteStreamed(file, [&](TOut& out) { WriteHtml(grid, out); });
}

void ExportRtf(const TExportGrid& grid, const QString& file) {
  WriteStreamed(file, [&](TOut& out) { WriteRtf(grid, out); });
}

void ExportXml(const TExportGrid& grid, const QString& file) {
  WriteStreamed(file, [&](TOut& out) { WriteXml(grid, out); });
}

// --- pages ---------------------------------------------------------------------

namespace {

// Plain texts drawn as runs of glyphs of one font, without a text layout
// per cell: the layout was most of the time of a long report. A text with a
// character the font lacks is left to the painter, which finds another font.
class TGlyphTexts {
 public:
  TGlyphTexts(const QFont& font, const QPaintDevice& device) : FRaw(QRawFont::fromFont(font)) {
    FRaw.setPixelSize(font.pointSizeF() * device.logicalDpiY() / 72.0);
  }

  // The advance of `text`, or -1 when the font lacks one of its characters.
  double Advance(const QString& text) {
    if (!Map(text)) return -1;
    double advance = 0;
    for (quint32 g : FGlyphs) advance += GlyphAdvance(g);
    return advance;
  }

  // Adds `text`, its baseline starting at `origin`, to the run drawn by the
  // next Flush; false when the font lacks one of its characters (nothing
  // added then). One run per row: the PDF engine writes a state and a text
  // object for every run it is given.
  bool Add(QPointF origin, const QString& text) {
    if (!Map(text)) return false;
    // Whole device pixels (300 per inch): the PDF engine writes every
    // glyph's place as a number, and whole ones are shorter to write and to
    // compress.
    double x = std::round(origin.x());
    const double y = std::round(origin.y());
    for (quint32 g : FGlyphs) {
      FRunGlyphs.push_back(g);
      FRunPositions.push_back(QPointF(std::round(x), y));
      x += GlyphAdvance(g);
    }
    return true;
  }
  void Flush(QPainter& painter) {
    if (FRunGlyphs.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(FRaw);
    run.setGlyphIndexes(FRunGlyphs);
    run.setPositions(FRunPositions);
    painter.drawGlyphRun(QPointF(0, 0), run);
    FRunGlyphs.clear();
    FRunPositions.clear();
  }

 private:
  bool Map(const QString& text) {
    if (!FRaw.isValid()) return false;
    FGlyphs = FRaw.glyphIndexesForString(text);
    if (FGlyphs.size() != text.size()) return false;  // surrogate pairs: leave them to the layout
    for (quint32 g : FGlyphs)
      if (g == 0) return false;
    return true;
  }
  double GlyphAdvance(quint32 glyph) {
    if (glyph >= FAdvances.size()) FAdvances.resize(glyph + 1, -1);
    if (FAdvances[glyph] < 0) {
      QPointF advance;
      FRaw.advancesForGlyphIndexes(&glyph, &advance, 1);  // hinted: whole pixels
      FAdvances[glyph] = advance.x();
    }
    return FAdvances[glyph];
  }

  QRawFont FRaw;
  QList<quint32> FGlyphs;
  QList<quint32> FRunGlyphs;
  QList<QPointF> FRunPositions;
  std::vector<double> FAdvances;  // by glyph, -1 until asked
};

}  // namespace

void PaintReport(QPagedPaintDevice& device, const TExportGrid& grid, const TExportProgress& progress,
                 bool pageNumbers) {
  const std::vector<int>& columns = grid.Columns;
  if (columns.empty()) return;
  QFont font("DejaVu Sans");
  font.setStyleStrategy(QFont::PreferNoShaping);  // no ligatures: the text stays searchable
  QFont bold = font;
  const int rows = grid.RowCount();
  const size_t n = columns.size();
  // Optimal widths at a point size: the widest text of each column, titles
  // in two lines, the bold footer included. The advance of every cell is
  // kept: right-aligned texts need it again.
  std::vector<float> advances(static_cast<size_t>(rows) * n);
  std::vector<double> widths(n, 0);
  double numbers = 0, texts = 0;  // the widths the two kinds of column want
  auto measure = [&](double points) {
    font.setPointSizeF(points);
    bold = font;
    bold.setBold(true);
    const QFontMetricsF plain(font, &device), strong(bold, &device);
    TGlyphTexts glyphs(font, device);
    numbers = texts = 0;
    for (size_t k = 0; k < n; ++k) {
      const int c = columns[k];
      double w = 0;
      for (const QString& part : grid.Table->TitleTwoLines(c).split('\n'))
        w = std::max(w, strong.horizontalAdvance(part));
      w = std::max(w, strong.horizontalAdvance(grid.Table->FooterText(c)));
      for (int i = 0; i < rows; ++i) {
        const QString text = grid.Table->CellText(grid.Row(i), c);
        double adv = glyphs.Advance(text);
        if (adv < 0) adv = plain.horizontalAdvance(text);
        advances[static_cast<size_t>(i) * n + k] = static_cast<float>(adv);
        w = std::max(w, adv);
      }
      widths[k] = w + plain.height() * 0.8;
      (grid.Table->TextColumn(c) ? texts : numbers) += widths[k];
    }
  };
  measure(8);
  // Landscape when the table is wider than a portrait page.
  QPageLayout layout = device.pageLayout();
  const QRectF portrait = layout.paintRectPixels(device.logicalDpiX());
  if (numbers + texts > portrait.width() && layout.orientation() == QPageLayout::Portrait) {
    layout.setOrientation(QPageLayout::Landscape);
    device.setPageLayout(layout);
  }
  const QRectF page = device.pageLayout().paintRectPixels(device.logicalDpiX());
  const double room = page.width() - 1;
  // Numbers and titles are never cut: when they and a fair share for the
  // names do not fit, the whole table takes a smaller type.
  const double nameShare = 0.35;
  for (int round = 0; round < 3; ++round) {
    const double want = numbers + std::min(texts, room * nameShare);
    if (want <= room) break;
    measure(std::max(4.0, font.pointSizeF() * room / want * 0.98));
  }
  const QFontMetricsF plainMetrics(font, &device);
  TGlyphTexts glyphs(font, device);
  // The names take what the numbers leave, each text column by its want.
  const double left = std::max(0.0, room - numbers);
  std::vector<double> lefts(n + 1, 0);
  for (size_t k = 0; k < n; ++k) {
    if (grid.Table->TextColumn(columns[k]) && texts > 0) widths[k] = std::min(widths[k], left * widths[k] / texts);
    lefts[k + 1] = lefts[k] + widths[k];
  }
  QPainter painter(&device);
  if (!painter.isActive()) return;
  // A picture (the print preview's pages) keeps a run of glyphs as their
  // outlines, megabytes a page: it is given the texts instead.
  const bool runs = painter.paintEngine() == nullptr || painter.paintEngine()->type() != QPaintEngine::Picture;
  const double line = plainMetrics.height() * 1.4;
  const double pad = plainMetrics.height() * 0.3;
  const double baseline = (line - plainMetrics.height()) / 2 + plainMetrics.ascent();
  const double foot = line * 1.5;  // room for the page number
  const double ruleWidth = 1;      // a device pixel: a hairline at 300 per inch
  const int perPage = std::max(1, static_cast<int>((page.height() - foot - 2 * line) / line));
  const int pages = (rows + 1 + perPage - 1) / perPage;
  // The bold rows, titles and footer: their texts; the rules are drawn
  // once per page. Titles centred; the footer, "Total:" too, to the right.
  auto drawBold = [&](double y, double height, auto cellText, bool centred) {
    painter.setFont(bold);
    painter.setPen(Qt::black);
    for (size_t k = 0; k < n; ++k) {
      const QRectF cell(lefts[k], y, widths[k], height);
      const int align = centred ? Qt::AlignHCenter : Qt::AlignRight;
      painter.drawText(cell.adjusted(pad, 0, -pad, 0), align | Qt::AlignVCenter, cellText(columns[k]));
    }
  };
  int pageNo = 1;
  double top = 0;
  auto rules = [&](double bottom) {
    painter.setPen(Qt::black);
    for (double x : lefts) painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    painter.drawLine(QPointF(0, top), QPointF(lefts[n], top));
    painter.setFont(font);
    if (pageNumbers)
      painter.drawText(QRectF(0, page.height() - line, page.width(), line), Qt::AlignHCenter | Qt::AlignVCenter,
                       QString("Page %1 of %2").arg(pageNo).arg(pages));
  };
  auto titles = [&](double y) {
    drawBold(
        y, 2 * line, [&](int c) { return grid.Table->TitleTwoLines(c); }, true);
    painter.setPen(Qt::black);
    painter.drawLine(QPointF(0, y + 2 * line), QPointF(lefts[n], y + 2 * line));
    return y + 2 * line;
  };
  double y = titles(0);
  int onPage = 0, lastPercent = -1;
  painter.setFont(font);
  for (int i = 0; i < rows; ++i) {
    if (onPage == perPage) {
      rules(y);
      device.newPage();
      ++pageNo;
      onPage = 0;
      y = titles(0);
      painter.setFont(font);
    }
    const int r = grid.Row(i);
    // Plain rows: the texts at their places, without a layout each; the
    // black ones in one run, then the red ones.
    for (const bool red : {false, true}) {
      for (size_t k = 0; k < n; ++k) {
        const int c = columns[k];
        if (grid.Table->IsRed(r, c) != red) continue;
        const double advance = advances[static_cast<size_t>(i) * n + k];
        const QString text = grid.Table->CellText(r, c);
        const bool isText = grid.Table->TextColumn(c);
        const QPointF at(isText ? lefts[k] + pad : lefts[k + 1] - pad - advance, y + baseline);
        if (runs && (!isText || advance <= widths[k] - 2 * pad) && glyphs.Add(at, text)) continue;
        painter.setPen(red ? QColor(255, 0, 0) : QColor(Qt::black));
        // A long name gives up its start: the file's own name stays.
        painter.drawText(at, isText ? plainMetrics.elidedText(text, Qt::ElideLeft, widths[k] - 2 * pad) : text);
      }
      painter.setPen(red ? QColor(255, 0, 0) : QColor(Qt::black));
      glyphs.Flush(painter);
    }
    y += line;
    // The rule as a filled strip of whole pixels: a stroked line is written
    // as a polygon of nine points.
    painter.fillRect(QRectF(0, std::round(y), std::round(lefts[n]), ruleWidth), Qt::black);
    ++onPage;
    const int percent = static_cast<int>(static_cast<int64_t>(i) * 100 / std::max(rows, 1));
    if (progress && percent != lastPercent) progress(percent);
    lastPercent = percent;
  }
  if (onPage == perPage) {
    rules(y);
    device.newPage();
    ++pageNo;
    y = titles(0);
  }
  drawBold(
      y, line, [&](int c) { return grid.Table->FooterText(c); }, false);
  y += line;
  painter.setPen(Qt::black);
  painter.drawLine(QPointF(0, y), QPointF(lefts[n], y));
  rules(y);
}

void ExportPdf(const TExportGrid& grid, const QString& file, const TExportProgress& progress) {
  if (grid.Columns.empty()) throw EExportError(ExportFailure(file, "no column is shown"));
  try {
    // Painted into a file beside the target, which takes its place when done.
    TFileReplacement target(QFile::encodeName(file).toStdString(), true);
    TOut sink([&](std::string_view s) { target.Write(s.data(), s.size()); });
    TOutDevice device(sink);
    device.open(QIODevice::WriteOnly);
    {
      QPdfWriter pdf(&device);
      pdf.setTitle(QRMT_TITLE " report");
      pdf.setCreator(QRMT_TITLE);
      pdf.setResolution(300);
      pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12),
                                    QPageLayout::Millimeter));
      PaintReport(pdf, grid, progress, true);
    }
    sink.Flush();
    target.Commit();
    if (target.InPlace()) NoteInPlace(file);
  } catch (const TReplaceError& e) {
    throw EExportError(ExportFailure(file, QString::fromLocal8Bit(e.what())));
  }
}

const std::array<TExportFormatInfo, efCount>& ExportFormats() {
  using P = const TExportProgress&;
  static const std::array<TExportFormatInfo, efCount> formats = {{
      {efWord, "Microsoft Word", "Microsoft Word", ".docx", "Microsoft Word Document(*.docx)", 0x2b579a, "W", "docx",
       true, false, true, [](TExportMode m, const TExportGrid& g, const QString& f, P) { ExportDocx(m, g, f); },
       nullptr},
      {efExcel, "Microsoft Excel", "Microsoft Excel", ".xlsx", "Microsoft Excel Workbook(*.xlsx)", 0x217346, "X",
       "xlsx", true, false, true, [](TExportMode m, const TExportGrid& g, const QString& f, P) { ExportXlsx(m, g, f); },
       nullptr},
      {efHtml, "HTML", "HTML", ".html", "HTML pages (*.html)", 0xe34c26, "H", "html", false, false, false,
       [](TExportMode, const TExportGrid& g, const QString& f, P) { ExportHtml(g, f); }, HtmlBytes},
      {efText, "Text", "Text", ".txt", "Text Files(*.txt)", 0x606060, "T", "txt", false, false, true,
       [](TExportMode m, const TExportGrid& g, const QString& f, P) { ExportText(m, g, f); }, TextBytes},
      {efRtf, "Rich Text Format", "Rich Text Format", ".rtf", "Rich Text Format(*.rtf)", 0x7a3e9d, "R", "rtf", false,
       false, false, [](TExportMode, const TExportGrid& g, const QString& f, P) { ExportRtf(g, f); }, RtfBytes},
      {efCsv, "Comma-Separated Text", "Comma-Separated Text", ".csv", "Comma-separated files(*.csv)", 0x008080, ",",
       nullptr, false, false, true,
       [](TExportMode m, const TExportGrid& g, const QString& f, P) { ExportCsv(m, g, f, ','); }, nullptr},
      {efTsv, "Tab-Separated Text", "Tab-Separated Text", ".csv", "Comma-separated files(*.csv)", 0x006090, "\u21E5",
       nullptr, false, false, true,
       [](TExportMode m, const TExportGrid& g, const QString& f, P) { ExportCsv(m, g, f, '\t'); }, nullptr},
      {efPdf, "PDF", "PDF", ".pdf", "Adobe Acrobat (*.pdf)", 0xc01010, "P", "pdf", true, true, false,
       [](TExportMode, const TExportGrid& g, const QString& f, P p) { ExportPdf(g, f, p); }, nullptr},
      {efXml, "XML", "XML Document", ".xml", "XML Document (*.xml)", 0x8a5a00, "<>", "xml", false, false, false,
       [](TExportMode, const TExportGrid& g, const QString& f, P) { ExportXml(g, f); }, XmlBytes},
  }};
  return formats;
}

const TExportFormatInfo* ExportFormatNamed(std::string_view name) {
  for (const TExportFormatInfo& f : ExportFormats())
    if (f.CliName != nullptr && name == f.CliName) return &f;
  return nullptr;
}

void WriteExport(int format, TExportMode mode, const TExportGrid& grid, const QString& file,
                 const TExportProgress& progress) {
  if (format < 0 || format >= efCount) format = efXml;
  ExportFormats()[static_cast<size_t>(format)].Write(mode, grid, file, progress);
}

QString TimestampFileName(const QString& extension) {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  QString name =
      QString::asprintf("%2d.%2d.%2d_%2d.%2d.%2d", d.day(), d.month(), d.year(), t.hour(), t.minute(), t.second()) +
      extension;
  name.replace(' ', '0');
  name.replace(name.indexOf('_'), 1, " ");
  return name;
}

}  // namespace qrmt
