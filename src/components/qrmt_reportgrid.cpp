/*
 * Turns count results into compact rows of a sortable table model and serves the clipboard forms
 * of a selected block. Each row's name points into a shared store of decoded characters, and
 * folder and format texts are interned once and referenced by number. While repainting is off,
 * rows are held and inserted in timed slices, and the sums follow the rows only while totals are
 * active. A title click computes a new order, moves the persistent indexes and then permutes the
 * rows in place. A one-row footer model shows the sums and refreshes on FooterChanged.
 */
#include "qrmt_reportgrid.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QPalette>
#include <algorithm>

#include "core/qrmt_report.h"

namespace qrmt {

namespace {

// The explicit length lets a view without a terminating null convert correctly.
QString Utf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

namespace {

// A cell of the grid's own form, as UTF-8, with \\, tab and line feed
// escaped (ASCII: byte by byte is safe in UTF-8).
void AppendGridCell(QByteArray& out, const QString& cell) {
  // The escaping runs on the encoded bytes, so a cell "C:\x" becomes "C:\\x" and a tab inside a
  // name becomes the two characters \t.
  const QByteArray utf8 = cell.toUtf8();
  for (char c : utf8) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

}  // namespace

TReportTableModel::TReportTableModel(QObject* parent) : QAbstractTableModel(parent) {
  // FDecimal keeps '.' when the separator is longer or non-ASCII, because the percentage texts are
  // built as Latin-1 bytes.
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 0x80) FDecimal = static_cast<char>(point[0].unicode());
  FFormats.Intern({});  // 0: no format
}

int TReportTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invisible root has rows. Held rows are not counted until Flush
  // moves them into FRows.
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TReportTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rcColumnCount;
}

// Percentage columns and out-of-range columns give -1, and any other column gives its table
// entry's Count, so callers choose between count, percentage and name by the sign.
int TReportTableModel::CountIndex(int column) {
  if (column < 0 || column >= rcColumnCount) return -1;
  const TReportColumnInfo& info = ReportColumns[static_cast<size_t>(column)];
  return info.Percent ? -1 : info.Count;
}

// A percentage column's Count names the count it divides, and ColumnOfCount turns that back into a
// column, so CountIndex(PercentOf(c)) is the numerator's slot.
int TReportTableModel::PercentOf(int column) {
  if (column < 0 || column >= rcColumnCount) return -1;
  const TReportColumnInfo& info = ReportColumns[static_cast<size_t>(column)];
  return info.Percent ? ColumnOfCount(info.Count) : -1;
}

QString TReportTableModel::ColumnTitle(int column) {
  return ReportColumns.at(static_cast<size_t>(column)).Title;
}

QString TReportTableModel::ColumnTitleTwoLines(int column) {
  QString title = ColumnTitle(column);
  // "Source Code Lines (%)" -> "Source Code\nLines (%)": the break goes
  // before "Lines".
  const qsizetype at = title.indexOf(" Lines");
  // at > 0 leaves a title that has no " Lines", or starts with it, unchanged; only the space is
  // replaced, so the length stays the same.
  if (at > 0) title[at] = '\n';
  return title;
}

QString TReportTableModel::FullName(const TRow& row) const {
  if (row.Whole) return row.Name().toString();
  // A split row joins its interned folder text, which holds the folder's trailing delimiter, with
  // the part after it.
  const QString& folder = FFolders.Texts[row.Folder];
  QString name;
  name.reserve(folder.size() + row.Name().size());
  return name.append(folder).append(row.Name());
}

// The order of two names as whole texts (UTF-16 code units), without
// joining folder and name: the texts are compared piece by piece.
int TReportTableModel::CompareNames(const TRow& a, const TRow& b) const {
  // In the same folder the prefixes are equal, so the names alone decide.
  if (!a.Whole && !b.Whole && a.Folder == b.Folder) return a.Name().compare(b.Name(), Qt::CaseSensitive);
  // Each side becomes two pieces: the folder then the name, or the whole text then an empty piece.
  QStringView pa[2] = {a.Whole ? a.Name() : QStringView(FFolders.Texts[a.Folder]), a.Whole ? QStringView() : a.Name()};
  QStringView pb[2] = {b.Whole ? b.Name() : QStringView(FFolders.Texts[b.Folder]), b.Whole ? QStringView() : b.Name()};
  int ia = 0, ib = 0;
  for (;;) {
    while (ia < 2 && pa[ia].isEmpty()) ++ia;
    while (ib < 2 && pb[ib].isEmpty()) ++ib;
    // A side with no piece left is a prefix of the other, so the shorter text sorts first. For
    // "C:/a/"+"b" against the whole text "C:/a/bc", 5 characters match, then "b" matches "b", and
    // a runs out with "c" left on b, giving 0 - 1 = -1.
    if (ia == 2 || ib == 2) return (ia == 2 ? 0 : 1) - (ib == 2 ? 0 : 1);
    // Only the common length of the current pieces is compared, and then it is sliced off both.
    const qsizetype n = std::min(pa[ia].size(), pb[ib].size());
    if (const int c = pa[ia].first(n).compare(pb[ib].first(n), Qt::CaseSensitive); c != 0) return c;
    pa[ia] = pa[ia].sliced(n);
    pb[ib] = pb[ib].sliced(n);
  }
}

QString TReportTableModel::Text(const TRow& row, int column) const {
  if (column == rcFileName) return FullName(row);
  const int count = CountIndex(column);
  // Count columns print the integer itself, for example 1234.
  if (count >= 0) return QString::number(row.Counts[static_cast<size_t>(count)]);
  const int of = PercentOf(column);
  if (of < 0) return {};
  std::string text;
  // The numerator and the row's total go to AppendPercent with the locale's separator.
  AppendPercent(text, row.Counts[static_cast<size_t>(CountIndex(of))], row.Counts[ciTotal], FDecimal);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString TReportTableModel::CellText(int row, int column) const {
  return Text(FRows.at(static_cast<size_t>(row)), column);
}

int64_t TReportTableModel::Count(int row, int column) const {
  const int count = CountIndex(column);
  return count < 0 ? 0 : FRows.at(static_cast<size_t>(row)).Counts[static_cast<size_t>(count)];
}

double TReportTableModel::FooterPercent(int column) const {
  const int of = PercentOf(column);
  // A zero total gives 0 instead of a division. For example, sums of 250 out of 1000 give 25.0.
  if (of < 0 || FSums[ciTotal] == 0) return 0;
  return static_cast<double>(FSums[static_cast<size_t>(CountIndex(of))]) * 100.0 / static_cast<double>(FSums[ciTotal]);
}

bool TReportTableModel::IsRed(int row, int column) const {
  return column == rcFileName && FRows.at(static_cast<size_t>(row)).Red;
}

double TReportTableModel::Percent(int row, int column) const {
  const TRow& r = FRows.at(static_cast<size_t>(row));
  const int of = PercentOf(column);
  // For example, 3 of 12 lines gives 25.0, and a row with no lines gives 0.
  if (of < 0 || r.Counts[ciTotal] == 0) return 0;
  return static_cast<double>(r.Counts[static_cast<size_t>(CountIndex(of))]) * 100.0 /
         static_cast<double>(r.Counts[ciTotal]);
}

QVariant TReportTableModel::data(const QModelIndex& index, int role) const {
  // Out-of-range indexes get an empty variant before FRows.at could throw.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= rcColumnCount) return {};
  switch (role) {
    case Qt::DisplayRole: return CellText(index.row(), index.column());
    case Qt::ForegroundRole:
      if (IsRed(index.row(), index.column())) return QBrush(QColor(255, 0, 0));
      return {};
    case Qt::TextAlignmentRole:
      return index.column() == rcFileName ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                          : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      return index.column() == rcFileName ? QVariant(FullName(FRows[static_cast<size_t>(index.row())])) : QVariant();
    default: return {};
  }
}

QVariant TReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    // Row headers number from 1.
    if (role == Qt::DisplayRole) return section + 1;
    return {};
  }
  if (section < 0 || section >= rcColumnCount) return {};
  if (role == Qt::DisplayRole) {
    QString title = ColumnTitleTwoLines(section);
    // The mark's arrow follows the two-line title.
    if (FMarks[static_cast<size_t>(section)] == TSortMark::Descending) title += QString::fromUtf8(" \u25BC");
    if (FMarks[static_cast<size_t>(section)] == TSortMark::Ascending) title += QString::fromUtf8(" \u25B2");
    return title;
  }
  // Screen readers get the title in one line, and the order in words.
  if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) return ColumnTitle(section);
  if (role == Qt::AccessibleDescriptionRole) {
    if (FMarks[static_cast<size_t>(section)] == TSortMark::Descending) return QStringLiteral("sorted descending");
    if (FMarks[static_cast<size_t>(section)] == TSortMark::Ascending) return QStringLiteral("sorted ascending");
  }
  return {};
}

Qt::ItemFlags TReportTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TReportTableModel::AppendRow(const TCountResult& result, bool showPath) {
  TRow row;
  // Each count is read from the result through its member pointer, in ReportCounts order, which is
  // the order of Counts.
  for (size_t i = 0; i < ReportCounts.size(); ++i) row.Counts[i] = result.*ReportCounts[i].Result;
  row.Format = FFormats.Intern(result.Format);
  std::string_view folder = result.Path;
  // The error prefix is stripped before interning, so a failed file's folder is interned like that
  // of its readable neighbours.
  const bool failed = folder.starts_with(FileOpenErrorPrefix);
  if (failed) folder.remove_prefix(FileOpenErrorPrefix.size());
  row.Folder = FFolders.Intern(folder);
  // The bare name goes into the store first; it becomes the name of the split form when the folder
  // can be shared.
  QStringView name = FNames->Add(result.FileName);
  // A folder's rows share its text; a row of a file that could not be read
  // keeps its whole text, which begins with the error.
  if (showPath && !failed && FFolders.Texts[row.Folder].size() + name.size() <= MaxFileNameLength) {
    // The split form needs path display, a successful open and a joined length within
    // MaxFileNameLength, so a split name never needs cutting.
    row.Whole = false;
  } else if (showPath) {
    // The bare name was the last one added, so Drop takes its characters back before the joined
    // text is stored. Path still carries any error prefix, which makes the row red.
    FNames->Drop(name);
    name = FNames->Add(result.Path + result.FileName);
  }
  // Only whole texts are cut. Truncating the view shortens NameSize while the store keeps all the
  // characters; a 1500-character path keeps its first 1024.
  if (row.Whole && name.size() > MaxFileNameLength) name.truncate(MaxFileNameLength);
  // With showPath off the text is result.FileName, so the row is red only if that name itself
  // begins with the prefix.
  row.Red = row.Whole && name.startsWith(QLatin1String(FileOpenErrorPrefix.data(), FileOpenErrorPrefix.size()));
  row.NameChars = name.data();
  row.NameSize = static_cast<uint32_t>(name.size());
  // Appends while totals are off leave FSums untouched; SetTotalsActive(true) recomputes them from
  // all the rows.
  if (FTotalsActive) {
    for (size_t i = 0; i < FSums.size(); ++i) FSums[i] += row.Counts[i];
    if (FRepaint) emit FooterChanged();
  }
  // A new row stands at the end whatever the order was: the marks go.
  const bool marked = std::any_of(FMarks.begin(), FMarks.end(), [](TSortMark m) { return m != TSortMark::None; });
  FMarks.fill(TSortMark::None);
  if (marked) emit headerDataChanged(Qt::Horizontal, 0, rcColumnCount - 1);
  if (!FRepaint) {
    // Held rows reach the grid once per slice, so that a long count shows
    // its progress without an insertion per row.
    if (FHeld.empty()) FHeldSince.start();
    FHeld.push_back(std::move(row));
    if (FHeldSince.elapsed() >= HeldRowsSliceMs) Flush();
    return;
  }
  // With repainting on, each row is its own one-row insertion.
  const int at = rowCount();
  beginInsertRows(QModelIndex(), at, at);
  FRows.push_back(std::move(row));
  endInsertRows();
}

void TReportTableModel::Flush() {
  if (FHeld.empty()) return;
  const int first = rowCount();
  // One insertion covers all the held rows after the shown ones; 10 shown rows and 3 held rows
  // insert rows 10 to 12.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(FHeld.size()) - 1);
  // FRows must hold the rows before endInsertRows, when views read them.
  FRows.insert(FRows.end(), std::make_move_iterator(FHeld.begin()), std::make_move_iterator(FHeld.end()));
  FHeld.clear();
  endInsertRows();
}

uint32_t TReportTableModel::TTexts::Intern(std::string_view text) {
  // The transparent hash and equal_to<> find the text by its view, so no std::string is built for
  // a text already present.
  if (auto at = Index.find(text); at != Index.end()) return at->second;
  const auto number = static_cast<uint32_t>(Texts.size());
  // A new text is kept as its UTF-8 key and as its decoded QString, numbered by its position.
  Index.emplace(text, number);
  Texts.push_back(Utf8(text));
  return number;
}

QStringView TReportTableModel::TNameStore::Add(std::string_view utf8) {
  if (utf8.empty()) return {};
  // requiredSpace bounds the UTF-16 units the bytes can decode to. When the current block cannot
  // hold that many, a new block of at least BlockChars starts, and the old block's remainder stays
  // unused.
  const qsizetype room = FDecoder.requiredSpace(static_cast<qsizetype>(utf8.size()));
  if (room > FLeft) {
    const qsizetype size = std::max(BlockChars, room);
    // Blocks are never moved or freed while the store lives, so every view returned stays valid as
    // long as a shared pointer to the store exists.
    FBlocks.push_back(std::make_unique_for_overwrite<QChar[]>(static_cast<size_t>(size)));
    FNext = FBlocks.back().get();
    FLeft = size;
  }
  QChar* at = FNext;
  FNext = FDecoder.appendToBuffer(at, QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
  // FLeft drops by the units actually written, which can be fewer than the bound.
  FLeft -= FNext - at;
  return QStringView(at, FNext - at);
}

void TReportTableModel::TNameStore::Drop(QStringView text) {
  // Only a text ending exactly at FNext can be given back; any other text, or an empty one, is
  // ignored and its characters stay taken.
  if (text.isEmpty() || text.data() + text.size() != FNext) return;
  FNext -= text.size();
  FLeft += text.size();
}

void TReportTableModel::TTexts::Clear() {
  Texts.clear();
  Index.clear();
}

std::vector<int> TReportTableModel::RowsOfFolders(const std::vector<bool>& folders) const {
  std::vector<int> rows;
  for (size_t r = 0; r < FRows.size(); ++r)
    if (FRows[r].Folder < folders.size() && folders[FRows[r].Folder]) rows.push_back(static_cast<int>(r));
  return rows;
}

void TReportTableModel::Clear() {
  beginResetModel();
  // The memory goes too: a report of a million rows cleared leaves none.
  std::vector<TRow>().swap(FRows);
  std::vector<TRow>().swap(FHeld);
  FNames = std::make_shared<TNameStore>();  // a copy on the clipboard keeps the old one
  // The sums are reset whatever TotalsActive is.
  FSums.fill(0);
  FFormats.Clear();
  // Number 0 is reserved again for no format.
  FFormats.Intern({});
  FFolders.Clear();
  endResetModel();
  // The footer model repaints its single row on this signal.
  emit FooterChanged();
}

void TReportTableModel::SetTotalsActive(bool active) {
  FTotalsActive = active;
  if (active) {
    // Recomputing catches up with the rows appended while totals were off.
    RecomputeSums();
  } else {
    FSums.fill(0);
  }
  emit FooterChanged();
}

void TReportTableModel::SetRowRepaint(bool repaint) {
  FRepaint = repaint;
  if (repaint) {
    // Turning repainting on flushes the held rows in one insertion; turning it off only stops the
    // immediate inserts.
    Flush();
    std::vector<TRow>().swap(FHeld);  // held rows are only a run's
  }
}

void TReportTableModel::RecomputeSums() {
  FSums.fill(0);
  // Held rows count too, so the sums are right in the middle of a held run.
  for (const auto* rows : {&FRows, &FHeld})
    for (const TRow& r : *rows)
      for (size_t i = 0; i < FSums.size(); ++i) FSums[i] += r.Counts[i];
}

void TReportTableModel::UpdateTotals() {
  SetTotalsActive(true);
  const int64_t total = FSums[ciTotal];
  for (int c = 0; c < rcColumnCount; ++c) {
    const int of = PercentOf(c);
    if (of < 0) continue;
    if (total == 0) {
      // A percentage column's footer stays empty until this runs, and FooterText reads it as
      // stored.
      FPercentFooters[static_cast<size_t>(c)] = "0 %";
      continue;
    }
    std::string text;
    AppendPercent(text, FSums[static_cast<size_t>(CountIndex(of))], total, FDecimal);
    FPercentFooters[static_cast<size_t>(c)] = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  }
  emit FooterChanged();
}

int64_t TReportTableModel::Sum(int column) const {
  const int i = CountIndex(column);
  return i < 0 ? 0 : FSums[static_cast<size_t>(i)];
}

QString TReportTableModel::FooterText(int column) const {
  if (column == rcFileName)
    return QString::fromLatin1(TotalCaption.data(), static_cast<qsizetype>(TotalCaption.size()));
  if (CountIndex(column) >= 0) return QString::number(Sum(column));
  return FPercentFooters.at(static_cast<size_t>(column));
}

void TReportTableModel::ClickTitle(int column) {
  if (column < 0 || column >= rcColumnCount) return;
  // Any mark other than Descending becomes Descending, and Descending becomes Ascending, so
  // repeated clicks alternate after the first.
  const TSortMark next =
      FMarks[static_cast<size_t>(column)] == TSortMark::Descending ? TSortMark::Ascending : TSortMark::Descending;
  FMarks.fill(TSortMark::None);
  FMarks[static_cast<size_t>(column)] = next;
  // Views must be told before any persistent index or row moves.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const bool descending = next == TSortMark::Descending;
  const int count = CountIndex(column);
  const int of = PercentOf(column);
  // The new order: by name with the whole texts compared; by a number
  // through a table of keys and places, which sorts without touching the
  // rows (ties keep their order).
  std::vector<int> order(FRows.size());
  if (column == rcFileName) {
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const int c = CompareNames(FRows[static_cast<size_t>(a)], FRows[static_cast<size_t>(b)]);
      return descending ? c > 0 : c < 0;
    });
  } else {
    // Percentages by value: part / total, 0 without lines, exactly.
    const size_t p = static_cast<size_t>(count >= 0 ? count : CountIndex(of));
    // The original row number breaks ties, so std::sort gives the same order a stable sort would.
    auto sortBy = [&](auto key) {
      using TKey = decltype(key(FRows[0]));
      std::vector<std::pair<TKey, int>> keyed(FRows.size());
      for (size_t i = 0; i < keyed.size(); ++i) keyed[i] = {key(FRows[i]), static_cast<int>(i)};
      std::sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
        if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
        return a.second < b.second;
      });
      for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
    };
    if (count >= 0) {
      sortBy([p](const TRow& r) { return r.Counts[p]; });
    } else {
      sortBy([p](const TRow& r) {
        const int64_t total = r.Counts[ciTotal];
        // The ratios are compared unrounded, so 1/3 and 2/6 tie, and rows without lines sort with
        // the 0 % rows.
        return total == 0 ? 0.0L : static_cast<long double>(r.Counts[p]) / static_cast<long double>(total);
      });
    }
  }
  // Persistent indexes (the selection) follow their rows.
  const QModelIndexList persistent = persistentIndexList();
  std::vector<int> newPlace(FRows.size());
  // order[i] is the old row that goes to place i, and newPlace inverts it: order {2,0,1} gives
  // newPlace {1,2,0}.
  for (size_t i = 0; i < order.size(); ++i) newPlace[static_cast<size_t>(order[i])] = static_cast<int>(i);
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (const QModelIndex& i : persistent) moved.push_back(index(newPlace[static_cast<size_t>(i.row())], i.column()));
  changePersistentIndexList(persistent, moved);
  // The rows move in place, cycle by cycle: no second table of them.
  for (size_t i = 0; i < newPlace.size(); ++i) {
    // Each swap sends the row at i to its final place j, so every row moves into place at most
    // once. For newPlace {1,2,0} and rows [A,B,C], the swaps give [B,A,C], then [C,A,B].
    while (newPlace[i] != static_cast<int>(i)) {
      const auto j = static_cast<size_t>(newPlace[i]);
      std::swap(FRows[i], FRows[j]);
      std::swap(newPlace[i], newPlace[j]);
    }
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  // The header shows the new marks.
  emit headerDataChanged(Qt::Horizontal, 0, rcColumnCount - 1);
}

namespace {

// The clipboard's forms of a block of the report, each built when a program
// asks for it (a paste), from a copy of the block's rows: a copy of a
// million rows costs their row records, not five texts of the report.
class TReportMime : public QMimeData {
 public:
  // The mime object owns its block, whose rows keep the shared name store alive after the source
  // table clears.
  TReportMime(std::unique_ptr<TReportTableModel> block, std::vector<int> columns)
      : FBlock(std::move(block)), FColumns(std::move(columns)) {}

  QStringList formats() const override {
    return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/csv"), QStringLiteral("text/rtf"),
            QStringLiteral("application/rtf"), QString::fromLatin1(GridMimeType)};
  }
  bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

 protected:
  // FLast and FLastType are mutable because retrieveData is const.
  QVariant retrieveData(const QString& mimeType, QMetaType) const override {
    // The last form asked for is kept: a program often asks twice.
    if (mimeType != FLastType) {
      FLast = Build(mimeType);
      FLastType = mimeType;
    }
    return FLast;
  }

 private:
  QByteArray Build(const QString& mimeType) const {
    TExportGrid block;
    block.Table = FBlock.get();
    block.Columns = FColumns;
    // Bare text/plain is also answered, though formats() does not list it.
    if (mimeType == "text/plain;charset=utf-8" || mimeType == "text/plain") return ClipboardTextBytes(block);
    if (mimeType == "text/csv") return CsvBytes(block, ',');
    if (mimeType == "text/rtf" || mimeType == "application/rtf") return RtfBytes(block);
    // Formats not listed give an empty array.
    if (mimeType != GridMimeType) return {};
    QByteArray grid = "qrmt-grid 1\n";
    const int rows = FBlock->rowCount();
    // Row -1 is the title line and row rows is the footer line, so a block of 2 rows gives 4 lines
    // after the first line.
    for (int i = -1; i <= rows; ++i) {  // titles, rows, footer
      for (size_t k = 0; k < FColumns.size(); ++k) {
        const int c = FColumns[k];
        if (k > 0) grid += '\t';
        AppendGridCell(grid, i < 0       ? TReportTableModel::ColumnTitle(c)
                             : i == rows ? FBlock->FooterText(c)
                                         : FBlock->CellText(i, c));
      }
      grid += '\n';
    }
    return grid;
  }

  std::unique_ptr<TReportTableModel> FBlock;
  std::vector<int> FColumns;
  mutable QString FLastType;
  mutable QByteArray FLast;
};

}  // namespace

std::unique_ptr<TReportTableModel> TReportTableModel::Block(const std::vector<int>& rows) const {
  // The block's sums and percentage footers are copied, not recomputed, so its footer shows the
  // whole report's totals.
  auto block = std::make_unique<TReportTableModel>();
  block->FRows.reserve(rows.size());
  // The names are shared with the report's rows, not copied.
  for (int r : rows) block->FRows.push_back(FRows[static_cast<size_t>(r)]);
  block->FSums = FSums;
  block->FTotalsActive = FTotalsActive;
  block->FPercentFooters = FPercentFooters;
  block->FDecimal = FDecimal;
  // Split rows need the folder texts, which are copied here.
  block->FFolders.Texts = FFolders.Texts;  // shared texts, for the rows' names
  block->FNames = FNames;
  return block;
}

QMimeData* TReportTableModel::MimeForBlock(const std::vector<int>& rows, const std::vector<int>& columns) const {
  // The caller takes ownership of the new object.
  return new TReportMime(Block(rows), columns);
}

// The report is the parent, so the footer model is destroyed with it. Every FooterChanged
// refreshes all columns of row 0.
TReportFooterModel::TReportFooterModel(TReportTableModel* report) : QAbstractTableModel(report), FReport(report) {
  connect(report, &TReportTableModel::FooterChanged, this,
          [this] { emit dataChanged(index(0, 0), index(0, rcColumnCount - 1)); });
}

int TReportFooterModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1;
}

int TReportFooterModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rcColumnCount;
}

QVariant TReportFooterModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole: return FReport->FooterText(index.column());
    case Qt::TextAlignmentRole: return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole: {
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    // The footer takes the tooltip colours of the application palette.
    case Qt::BackgroundRole: return QGuiApplication::palette().brush(QPalette::ToolTipBase);
    case Qt::ForegroundRole: return QGuiApplication::palette().brush(QPalette::ToolTipText);
    default: return {};
  }
}

// The footer row has no headers.
QVariant TReportFooterModel::headerData(int, Qt::Orientation, int) const {
  return {};
}

}  // namespace qrmt
