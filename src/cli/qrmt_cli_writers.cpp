/*
 * Turns count results into output: WriteTableExport hands a grid over every column to the export
 * writers, writing to a file, through a temporary file, or from bytes built in memory. The JSON
 * helpers escape strings and write each row's counts in report-column order. WriteAlignedTable and
 * WriteAlignedReport first measure every cell's character width, then pad each column, the first
 * to the left and the rest to the right. MarkdownHead and MarkdownRow build escaped table lines.
 * WriteAlignedReport formats each row's cells once to measure and again to write, and sends its
 * text in blocks of about 64 KiB.
 */
#include "qrmt_cli_writers.h"

namespace qrmt::cli {

std::optional<std::string> WriteTableExport(const TExportTable& table, int columns, int format, const std::string& file,
                                            std::ostream& out) {
  TExportGrid grid;
  grid.Table = &table;
  // Column indices 0 to columns-1, so every column is exported in table order.
  for (int c = 0; c < columns; ++c) grid.Columns.push_back(c);
  try {
    if (!file.empty()) {
      WriteExport(format, emSaveToFile, grid, QString::fromStdString(file));
      return std::nullopt;
    }
    // `format` must be a valid index into ExportFormats().
    const TExportFormatInfo& info = ExportFormats()[static_cast<size_t>(format)];
    // A format with no in-memory writer is written to a file named report inside a scratch
    // directory and then copied to `out`; QTemporaryDir removes the directory when `scratch` goes
    // out of scope.
    if (info.Bytes == nullptr) {
      QTemporaryDir scratch;
      if (!scratch.isValid()) return "no temporary file can be made: " + scratch.errorString().toStdString();
      const QString made = scratch.filePath("report");
      WriteExport(format, emSaveToFile, grid, made);
      QFile in(made);
      if (!in.open(QIODevice::ReadOnly)) return in.errorString().toStdString();
      while (!in.atEnd()) {
        // Copies in 1 MiB reads (1 << 20 = 1048576 bytes), so a large export is never held whole
        // in memory.
        const QByteArray chunk = in.read(1 << 20);
        out.write(chunk.constData(), chunk.size());
      }
      return std::nullopt;
    }
    const QByteArray bytes = info.Bytes(grid);
    out.write(bytes.constData(), bytes.size());
  } catch (const std::exception& e) {
    // Any std::exception from the writers becomes the returned message; nullopt means success.
    return std::string(e.what());
  }
  return std::nullopt;
}

void AppendJsonString(std::string& out, std::string_view s) {
  // thread_local keeps one repair buffer per thread and reuses its capacity; clear() is needed
  // because the buffer still holds the previous string.
  thread_local std::string repaired;
  repaired.clear();
  RepairUtf8(s, repaired);  // file names need not be valid UTF-8
  out += '"';
  for (char ch : repaired) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string JsonString(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

void AppendJsonCounts(std::string& out, const TReportRow& r) {
  bool first = true;
  for (const TReportColumnInfo& column : ReportColumns) {
    // A negative Count marks a column with no number (the name), which is skipped; `first` puts ",
    // " before every pair except the first.
    if (column.Count < 0) continue;
    const int64_t count = CountOf(r, column.Count);
    if (!first) out += ", ";
    first = false;
    out += '"';
    out += ReportCounts[static_cast<size_t>(column.Count)].JsonName;
    if (column.Percent) {
      out += "_percent\": ";
      // The percentage as a JSON number with two decimals: without " %".
      AppendPercent(out, count, r.Total);
      // Drops the last two characters AppendPercent wrote: 2 of 3 gives "66.67 %", which becomes
      // 66.67.
      out.resize(out.size() - 2);
    } else {
      out += "\": ";
      AppendNumber(out, count);
    }
  }
}

std::string JsonCounts(const TReportRow& r) {
  std::string s;
  AppendJsonCounts(s, r);
  return s;
}

size_t DisplayWidth(const std::string& s) {
  size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx): "é" is C3 A9 and counts as one.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void WriteAlignedTable(std::ostream& out, const std::vector<std::string>& titles,
                       const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& red,
                       const std::vector<std::string>& footer, bool colour) {
  // The titles fix the column count; `measure` indexes `width` by cell, so no row or footer may
  // have more cells than there are titles.
  std::vector<size_t> width(titles.size(), 0);
  auto measure = [&](const std::vector<std::string>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) width[c] = std::max(width[c], DisplayWidth(cells[c]));
  };
  measure(titles);
  measure(footer);
  for (const auto& r : rows) measure(r);
  size_t ruleWidth = 0;
  for (size_t w : width) ruleWidth += w;
  // The rule spans the columns plus their two-space gaps: widths 4 and 6 give 4 + 6 + 2 = 12
  // dashes.
  ruleWidth += 2 * (width.size() - 1);
  const std::string rule(ruleWidth, '-');
  auto line = [&](const std::vector<std::string>& cells, bool isRed) {
    if (isRed && colour) out << "\033[31m";
    for (size_t c = 0; c < cells.size(); ++c) {
      const std::string pad(width[c] - DisplayWidth(cells[c]), ' ');
      // The name stands left, numbers and their titles right.
      if (c == 0) {
        out << cells[c] << pad;
      } else {
        out << "  " << pad << cells[c];
      }
    }
    // The reset ends the red before the line break, so the next line is not coloured.
    if (isRed && colour) out << "\033[0m";
    out << "\n";
  };
  line(titles, false);
  out << rule << "\n";
  // If `red` is shorter than `rows`, the remaining rows stay uncoloured.
  for (size_t i = 0; i < rows.size(); ++i) line(rows[i], i < red.size() && red[i]);
  out << rule << "\n";
  line(footer, false);
}

std::string MarkdownRow(const std::vector<std::string>& cells, bool bold) {
  std::string line = "|";
  for (const std::string& cell : cells) {
    line += ' ';
    if (bold && !cell.empty()) line += "**";
    for (char c : cell) {
      // Markdown's table and emphasis characters get a backslash, and line breaks become spaces so
      // the cell stays on one line.
      if (c == '|' || c == '\\' || c == '*' || c == '_' || c == '`') line += '\\';
      line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    if (bold && !cell.empty()) line += "**";
    line += " |";
  }
  return line + "\n";
}

std::string MarkdownHead(const std::vector<std::string>& titles) {
  std::string head = MarkdownRow(titles, false) + "|";
  // ":---" aligns the column left and "---:" aligns it right.
  for (size_t c = 0; c < titles.size(); ++c) head += c == 0 ? " :--- |" : " ---: |";
  return head + "\n";
}

void WriteAlignedReport(std::ostream& out, const std::vector<TReportRow>& rows, const TReportTotals& totals,
                        bool colour) {
  // The cells are formatted twice, to measure and to write, rather than
  // kept: a million rows would otherwise hold eleven strings each.
  std::string cell;
  // For counts, `text` returns a reference to the shared `cell`, so each result must be used
  // before the next call.
  auto text = [&](const TReportRow& r, size_t c) -> const std::string& {
    const TReportColumnInfo& column = ReportColumns[c];
    if (column.Count < 0) return r.FileName;
    cell.clear();
    if (column.Percent) {
      AppendPercent(cell, CountOf(r, column.Count), r.Total);
    } else {
      AppendNumber(cell, CountOf(r, column.Count));
    }
    return cell;
  };
  const std::vector<std::string> footer = FooterCells(totals);
  std::vector<size_t> width(ReportColumns.size(), 0);
  for (size_t c = 0; c < ReportColumns.size(); ++c)
    width[c] = std::max(DisplayWidth(ReportColumns[c].Title), DisplayWidth(footer[c]));
  for (const TReportRow& r : rows)
    for (size_t c = 0; c < ReportColumns.size(); ++c) width[c] = std::max(width[c], DisplayWidth(text(r, c)));
  size_t ruleWidth = 2 * (width.size() - 1);
  for (size_t w : width) ruleWidth += w;
  std::string buffer;
  // `line` takes any callable that gives column c's text, so the titles, the rows and the footer
  // share one padding routine.
  auto line = [&](auto cellOf, bool isRed) {
    if (isRed && colour) buffer += "\033[31m";
    for (size_t c = 0; c < width.size(); ++c) {
      const std::string& t = cellOf(c);
      const size_t pad = width[c] - DisplayWidth(t);
      // The name stands left, numbers and their titles right.
      if (c == 0) {
        buffer += t;
        buffer.append(pad, ' ');
      } else {
        buffer.append(2 + pad, ' ');
        buffer += t;
      }
    }
    if (isRed && colour) buffer += "\033[0m";
    buffer += '\n';
    if (buffer.size() >= 64 * 1024) {
      out << buffer;
      buffer.clear();
    }
  };
  std::string title;
  line(
      [&](size_t c) -> const std::string& {
        // Title is copied into a std::string so that this callable returns the same const
        // std::string& as the others.
        title = ReportColumns[c].Title;
        return title;
      },
      false);
  buffer.append(ruleWidth, '-');
  buffer += '\n';
  // Rows that failed are drawn in red when `colour` is on.
  for (const TReportRow& r : rows) line([&](size_t c) -> const std::string& { return text(r, c); }, r.Failed);
  buffer.append(ruleWidth, '-');
  buffer += '\n';
  line([&](size_t c) -> const std::string& { return footer[c]; }, false);
  // Writes whatever the 64 KiB flushes left behind.
  out << buffer;
}

}  // namespace qrmt::cli
