/*
 * Sums the rows of a report table in two ways: by format as a flat table ending in a totals row,
 * and by folder as a tree that starts at the folders' common ancestor. Both models inherit
 * TSummaryColumns, which maps their columns (title, Files, then the report's columns) to text,
 * count and percent values and orders two lines for sorting. Build resets a model from the report,
 * gathering each group's file count and counts through SumRows, and sorts by the current column.
 * sort reorders on request; the format model drops any persistent index, while the folder model
 * moves each one to its node's new row.
 */
#include "qrmt_summary.h"

#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <algorithm>
#include <string_view>

#include "components/qrmt_reportgrid.h"
#include "components/qrmt_strings.h"
#include "core/qrmt_classes.h"

namespace qrmt {

namespace {

// The report column a summary column shows; -1 for the title and Files.
int ReportColumnOf(int column) {
  // Summary columns from scFirstReportColumn on are report columns counted from 1:
  // scFirstReportColumn + 2 shows report column 3.
  return column >= scFirstReportColumn && column < scColumnCount ? column - scFirstReportColumn + 1 : -1;
}

int Sign(int64_t v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// The report's shown rows summed by `group` (each row's format or folder).
std::vector<TSummaryLine> SumRows(const TReportTableModel& report, size_t groups,
                                  uint32_t (TReportTableModel::*group)(int) const) {
  // One line per group, indexed by the number the group function gives each row; that number must
  // be below `groups`.
  std::vector<TSummaryLine> lines(groups);
  for (int r = 0, n = report.rowCount(); r < n; ++r) {
    // The member-function pointer picks the grouping, RowFormat or RowFolder, on the same report.
    TSummaryLine& line = lines[(report.*group)(r)];
    const auto& counts = report.RowCounts(r);
    ++line.Files;
    for (size_t i = 0; i < counts.size(); ++i) line.Counts[i] += counts[i];
  }
  return lines;
}

bool Delimiter(QChar c) {
  // Only ASCII characters are passed to IsPathDelimiter; any other character is never a delimiter.
  return c.unicode() < 0x80 && IsPathDelimiter(static_cast<char>(c.unicode()));
}

}  // namespace

void TSummaryLine::Add(const TSummaryLine& other) {
  Files += other.Files;
  for (size_t i = 0; i < Counts.size(); ++i) Counts[i] += other.Counts[i];
}

// --- the columns -------------------------------------------------------------------

QString TSummaryColumns::Title(int column) const {
  if (column == scTitle) return FFirstTitle;
  if (column == scFiles) return QCoreApplication::translate("qrmt", "Files");
  return TReportTableModel::ColumnTitle(ReportColumnOf(column));
}

QString TSummaryColumns::FooterText(int column) const {
  // The totals footer has the total caption in its title column and the totals' values elsewhere.
  if (column == scTitle) return Q(std::string(TotalCaption));
  return Text(Totals(), column);
}

bool TSummaryColumns::CountColumn(int column) const {
  // Files always counts; a report column counts when the report says it does.
  return column == scFiles || (ReportColumnOf(column) > 0 && TReportTableModel::IsCountColumn(ReportColumnOf(column)));
}

bool TSummaryColumns::PercentColumn(int column) const {
  return ReportColumnOf(column) > 0 && TReportTableModel::IsPercentColumn(ReportColumnOf(column));
}

QString TSummaryColumns::Text(const TSummaryLine& line, int column) {
  if (column == scTitle) return line.Title;
  const int report = ReportColumnOf(column);
  // A percent column shows its count over the line's ciTotal count, formatted by FormatPercent.
  if (report > 0 && ReportColumns[static_cast<size_t>(report)].Percent)
    return Q(FormatPercent(line.Count(ReportColumns[static_cast<size_t>(report)].Count), line.Count(ciTotal)));
  return QString::number(CountValue(line, column));
}

int64_t TSummaryColumns::CountValue(const TSummaryLine& line, int column) {
  if (column == scFiles) return line.Files;
  const int report = ReportColumnOf(column);
  // The title column, columns with no report column and percent columns have no count value and
  // give 0.
  if (report <= 0 || ReportColumns[static_cast<size_t>(report)].Percent) return 0;
  return line.Count(ReportColumns[static_cast<size_t>(report)].Count);
}

double TSummaryColumns::PercentValue(const TSummaryLine& line, int column) {
  const int report = ReportColumnOf(column);
  // A line whose total is 0 gives 0 %, which keeps the division away from zero.
  if (report <= 0 || !ReportColumns[static_cast<size_t>(report)].Percent || line.Count(ciTotal) == 0) return 0;
  return static_cast<double>(line.Count(ReportColumns[static_cast<size_t>(report)].Count)) * 100.0 /
         static_cast<double>(line.Count(ciTotal));
}

int TSummaryColumns::Compare(const TSummaryLine& a, const TSummaryLine& b, int column) {
  if (column == scTitle) {
    const QByteArray at = a.Title.toUtf8(), bt = b.Title.toUtf8();
    const int c = CompareTextAscii(std::string_view(at.constData(), static_cast<size_t>(at.size())),
                                   std::string_view(bt.constData(), static_cast<size_t>(bt.size())));
    // Titles are ordered by CompareTextAscii on their UTF-8 bytes; only on a tie does
    // QString::compare decide.
    return c != 0 ? c : Sign(QString::compare(a.Title, b.Title));
  }
  const int report = ReportColumnOf(column);
  if (report > 0 && ReportColumns[static_cast<size_t>(report)].Percent) {
    // part_a / total_a against part_b / total_b, exactly; no lines is 0 %.
    const int count = ReportColumns[static_cast<size_t>(report)].Count;
    const int64_t at = a.Count(ciTotal), bt = b.Count(ciTotal);
    // Cross-multiplied in 128 bits so two 64-bit products cannot overflow: 1/3 against 2/6 gives
    // 1*6 = 6 and 2*3 = 6, equal; a line with total 0 counts as 0 and the other side's factor
    // becomes 1.
    const __int128 left = at ? static_cast<__int128>(a.Count(count)) * (bt ? bt : 1) : 0;
    const __int128 right = bt ? static_cast<__int128>(b.Count(count)) * (at ? at : 1) : 0;
    return left < right ? -1 : left > right ? 1 : 0;
  }
  return Sign(CountValue(a, column) - CountValue(b, column));
}

bool TSummaryColumns::Before(const TSummaryLine& a, const TSummaryLine& b, int column, Qt::SortOrder order) {
  const int c = Compare(a, b, column);
  // The sort order reverses only the chosen column's comparison.
  if (c != 0) return order == Qt::AscendingOrder ? c < 0 : c > 0;
  // Ties go to ascending title whatever the order; on the title column itself a tie leaves the
  // lines unordered.
  return column != scTitle && Compare(a, b, scTitle) < 0;
}

// --- by format ---------------------------------------------------------------------

TSummaryFormatModel::TSummaryFormatModel(QObject* parent)
    : QAbstractTableModel(parent), TSummaryColumns(QCoreApplication::translate("qrmt", "Format")) {}

void TSummaryFormatModel::Build(const TReportTableModel& report) {
  beginResetModel();
  const auto& formats = report.Formats();
  std::vector<TSummaryLine> byFormat = SumRows(report, formats.size(), &TReportTableModel::RowFormat);
  FTotals = {};
  FLines.clear();
  for (size_t f = 0; f < byFormat.size(); ++f) {
    // Formats with no rows shown get no line.
    if (byFormat[f].Files == 0) continue;
    // Rows with an empty format are grouped as "(none)".
    byFormat[f].Title = formats[f].isEmpty() ? QCoreApplication::translate("qrmt", "(none)") : formats[f];
    FTotals.Add(byFormat[f]);
    FLines.push_back(std::move(byFormat[f]));
  }
  FTotals.Title = Q(std::string(TotalCaption));
  SortLines();
  endResetModel();
}

void TSummaryFormatModel::SortLines() {
  // stable_sort keeps lines that compare equal in their format order.
  std::stable_sort(FLines.begin(), FLines.end(),
                   [this](const TSummaryLine& a, const TSummaryLine& b) { return Before(a, b, FSortColumn, FOrder); });
}

void TSummaryFormatModel::sort(int column, Qt::SortOrder order) {
  // Out-of-range columns, such as -1 from a header that is not sorted, are ignored.
  if (column < 0 || column >= scColumnCount) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  FSortColumn = column;
  FOrder = order;
  SortLines();
  // No index into the rows is kept across a sort: selections restart.
  for (const QModelIndex& old : persistentIndexList()) changePersistentIndex(old, QModelIndex());
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TSummaryFormatModel::rowCount(const QModelIndex& parent) const {
  // One more row than there are lines for the totals row; with no lines there is no totals row
  // either.
  return parent.isValid() || FLines.empty() ? 0 : static_cast<int>(FLines.size()) + 1;
}

int TSummaryFormatModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : scColumnCount;
}

QVariant TSummaryFormatModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // The row after the last line is the totals row.
  const bool total = index.row() == static_cast<int>(FLines.size());
  const TSummaryLine& line = total ? FTotals : FLines[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return Text(line, index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (index.column() == scTitle && !total ? Qt::AlignLeft : Qt::AlignRight));
    case Qt::FontRole: {
      if (!total) return {};
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    default: return {};
  }
}

QVariant TSummaryFormatModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return Title(section);
  return QAbstractTableModel::headerData(section, orientation, role);
}

// --- by folder ---------------------------------------------------------------------

TSummaryFolderModel::TSummaryFolderModel(QObject* parent)
    : QAbstractItemModel(parent), TSummaryColumns(QCoreApplication::translate("qrmt", "Folder")) {}

void TSummaryFolderModel::Build(const TReportTableModel& report) {
  beginResetModel();
  FNodes.clear();
  const auto& folders = report.Folders();
  const std::vector<TSummaryLine> own = SumRows(report, folders.size(), &TReportTableModel::RowFolder);
  // The common ancestor: the longest shared start that ends at a delimiter.
  QStringView common;
  bool first = true;
  for (size_t f = 0; f < folders.size(); ++f) {
    // Folders with no rows shown take no part in the common ancestor or the tree.
    if (own[f].Files == 0) continue;
    const QStringView folder = folders[f];
    if (first) {
      common = folder;
      first = false;
      continue;
    }
    qsizetype n = 0;
    while (n < common.size() && n < folder.size() && common[n] == folder[n]) ++n;
    common = common.first(n);
  }
  while (!common.isEmpty() && !Delimiter(common.back())) common.chop(1);
  if (!first) {
    const QString root = common.toString();
    // Maps each node's path, ending in its delimiter, to its place in FNodes; the top node is
    // always 0.
    QHash<QString, int> nodeOf{{root, 0}};
    TNode top;
    top.Path = root;
    // With no shared start the top node stands for every folder.
    top.Line.Title = root.isEmpty() ? QCoreApplication::translate("qrmt", "(all folders)") : root;
    FNodes.push_back(std::move(top));
    for (size_t f = 0; f < folders.size(); ++f) {
      if (own[f].Files == 0) continue;
      const QString& folder = folders[f];
      // Down from the common ancestor, one folder at a time.
      int node = 0;
      qsizetype at = root.size();
      while (at < folder.size()) {
        qsizetype end = at;
        while (end < folder.size() && !Delimiter(folder[end])) ++end;
        // With root "/a/" and folder "/a/b/c/", the steps give "/a/b/" named "b", then "/a/b/c/"
        // named "c".
        if (end < folder.size()) ++end;  // the delimiter belongs to the folder
        const QString path = folder.first(end);
        auto it = nodeOf.find(path);
        if (it == nodeOf.end()) {
          TNode child;
          child.Path = path;
          QStringView name = QStringView(folder).sliced(at, end - at);
          if (!name.isEmpty() && Delimiter(name.back())) name.chop(1);
          child.Line.Title = name.toString();
          child.Parent = node;
          it = nodeOf.insert(path, static_cast<int>(FNodes.size()));
          // The child's index is FNodes.size() before its push_back, and the parent's Children is
          // extended first, while FNodes[node] still refers to the parent.
          FNodes[static_cast<size_t>(node)].Children.push_back(it.value());
          FNodes.push_back(std::move(child));
        }
        node = it.value();
        at = end;
      }
      // The report folder is recorded on its deepest node, which is the top node when the folder
      // is the root itself.
      FNodes[static_cast<size_t>(node)].ReportFolders.push_back(static_cast<uint32_t>(f));
      // The folder's sums go to its node and every ancestor, climbing Parent links until one is
      // negative, so each line sums its whole subtree.
      for (int up = node; up >= 0; up = FNodes[static_cast<size_t>(up)].Parent)
        FNodes[static_cast<size_t>(up)].Line.Add(own[f]);
    }
  }
  SortNodes();
  Flatten();
  endResetModel();
}

void TSummaryFolderModel::SortNodes() {
  for (TNode& node : FNodes) {
    std::stable_sort(node.Children.begin(), node.Children.end(), [this](int a, int b) {
      return Before(FNodes[static_cast<size_t>(a)].Line, FNodes[static_cast<size_t>(b)].Line, FSortColumn, FOrder);
    });
    // Row is a node's place among its siblings after sorting; index and parent build indexes from
    // it.
    for (size_t i = 0; i < node.Children.size(); ++i)
      FNodes[static_cast<size_t>(node.Children[i])].Row = static_cast<int>(i);
  }
}

void TSummaryFolderModel::Flatten() {
  FFlat.clear();
  if (FNodes.empty()) return;
  // Depth-first pre-order from the top node; children are pushed in reverse so the first child is
  // taken next.
  std::vector<int> stack{0};
  while (!stack.empty()) {
    const int node = stack.back();
    stack.pop_back();
    FFlat.push_back(node);
    const auto& children = FNodes[static_cast<size_t>(node)].Children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

void TSummaryFolderModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= scColumnCount) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::pair<int, int>> nodes;  // node, column
  nodes.reserve(static_cast<size_t>(before.size()));
  // The node number in internalId stays the same across a sort, so each persistent index is
  // remembered as node and column.
  for (const QModelIndex& i : before) nodes.emplace_back(static_cast<int>(i.internalId()), i.column());
  FSortColumn = column;
  FOrder = order;
  SortNodes();
  Flatten();
  QModelIndexList after;
  after.reserve(before.size());
  // Each remembered index is rebuilt at its node's new row, so selections follow their folders.
  for (const auto& [node, col] : nodes) after.push_back(createIndex(FNodes[static_cast<size_t>(node)].Row, col, node));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QModelIndex TSummaryFolderModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= scColumnCount) return {};
  // The top level has a single row, the top node, number 0.
  if (!parent.isValid()) return row == 0 && !FNodes.empty() ? createIndex(0, column, quintptr(0)) : QModelIndex();
  const auto& children = FNodes[static_cast<size_t>(parent.internalId())].Children;
  if (row >= static_cast<int>(children.size())) return {};
  return createIndex(row, column, static_cast<quintptr>(children[static_cast<size_t>(row)]));
}

QModelIndex TSummaryFolderModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const int up = FNodes[static_cast<size_t>(child.internalId())].Parent;
  if (up < 0) return {};
  return createIndex(FNodes[static_cast<size_t>(up)].Row, 0, static_cast<quintptr>(up));
}

int TSummaryFolderModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return FNodes.empty() ? 0 : 1;
  // Only column 0 has children, as a tree view expects.
  if (parent.column() != 0) return 0;
  return static_cast<int>(FNodes[static_cast<size_t>(parent.internalId())].Children.size());
}

int TSummaryFolderModel::columnCount(const QModelIndex&) const {
  return scColumnCount;
}

QVariant TSummaryFolderModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TNode& node = FNodes[static_cast<size_t>(index.internalId())];
  switch (role) {
    case Qt::DisplayRole: return Text(node.Line, index.column());
    // The title's tooltip shows the full path, since the title is only the last folder name.
    case Qt::ToolTipRole: return index.column() == scTitle ? node.Path : Text(node.Line, index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter | (index.column() == scTitle ? Qt::AlignLeft : Qt::AlignRight));
    default: return {};
  }
}

QVariant TSummaryFolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return Title(section);
  return QAbstractItemModel::headerData(section, orientation, role);
}

const TSummaryLine& TSummaryFolderModel::Totals() const {
  // The top node's line sums every folder, so it serves as the totals.
  return FNodes.empty() ? FNone : FNodes.front().Line;
}

QString TSummaryFolderModel::CellText(int row, int column) const {
  // Rows count through the flattened pre-order, so row 0 is the top node and its children follow
  // it.
  const TNode& node = FNodes[static_cast<size_t>(FFlat[static_cast<size_t>(row)])];
  return column == scTitle ? node.Path : Text(node.Line, column);
}

const TSummaryLine& TSummaryFolderModel::NodeLine(const QModelIndex& index) const {
  return index.isValid() ? FNodes[static_cast<size_t>(index.internalId())].Line : FNone;
}

QString TSummaryFolderModel::NodePath(const QModelIndex& index) const {
  return index.isValid() ? FNodes[static_cast<size_t>(index.internalId())].Path : QString();
}

std::vector<const TSummaryLine*> TSummaryFolderModel::Children(const QModelIndex& index) const {
  std::vector<const TSummaryLine*> lines;
  if (!index.isValid()) return lines;
  for (int child : FNodes[static_cast<size_t>(index.internalId())].Children)
    lines.push_back(&FNodes[static_cast<size_t>(child)].Line);
  return lines;
}

QModelIndex TSummaryFolderModel::IndexOfPath(const QString& path) const {
  // Linear search; the path must match a node's exactly, trailing delimiter included.
  for (size_t n = 0; n < FNodes.size(); ++n)
    if (FNodes[n].Path == path) return createIndex(FNodes[n].Row, 0, static_cast<quintptr>(n));
  return {};
}

std::vector<bool> TSummaryFolderModel::ReportFoldersBelow(const QModelIndex& index) const {
  std::vector<bool> below;
  if (!index.isValid()) return below;
  std::vector<int> stack{static_cast<int>(index.internalId())};
  while (!stack.empty()) {
    const TNode& node = FNodes[static_cast<size_t>(stack.back())];
    stack.pop_back();
    for (uint32_t f : node.ReportFolders) {
      // The result grows only up to the highest report folder found: folders 2 and 5 give size 6
      // with [2] and [5] true, so any index past the end means false.
      if (below.size() <= f) below.resize(f + 1, false);
      below[f] = true;
    }
    stack.insert(stack.end(), node.Children.begin(), node.Children.end());
  }
  return below;
}

}  // namespace qrmt
