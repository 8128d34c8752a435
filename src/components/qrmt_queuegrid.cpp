/*
 * A table model of files queued for counting, with columns captioned File Name, Size and Modified.
 * Append stores rows unseen, and Flush later announces them to views, so FShown can trail
 * FRows.Count(). Append, RemoveRows and Clear keep a hash index of folder and file name in step
 * with the rows, so Contains can find a full name without joining strings. A header click sorts
 * the rows with a merge sort and moves persistent indexes with their rows.
 */
#include "qrmt_queuegrid.h"

#include <QColor>
#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "components/qrmt_strings.h"
#include "core/qrmt_mergesort.h"

namespace qrmt {

namespace {

const char* const Captions[] = {"File Name", "Size", "Modified"};

}  // namespace

TCountQueueModel::TCountQueueModel(QObject* parent) : QAbstractTableModel(parent) {}

int TCountQueueModel::rowCount(const QModelIndex& parent) const {
  // Only flushed rows count, so appended rows stay out of views until Flush.
  return parent.isValid() ? 0 : FShown;
}

int TCountQueueModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : cqColumnCount;
}

QVariant TCountQueueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FShown) return {};
  const TCountQueueItem& item = FRows[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (index.column()) {
        case cqFileName: return Q(item.Path + item.FileName);
        case cqSize: return Q(item.SizeText);
        case cqModified: return Q(item.DateText);
        default: return {};
      }
    case Qt::TextAlignmentRole:
      return static_cast<int>((index.column() == cqSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      // The column the rows are sorted by is shaded light grey.
      if (index.column() == FSortColumn) return QColor(0xF7, 0xF7, 0xF7);
      return {};
    default: return {};
  }
}

QVariant TCountQueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= cqColumnCount) return {};
  if (role == Qt::DisplayRole) return QString(Captions[section]);
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>((section == cqSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TCountQueueModel::flags(const QModelIndex& index) const {
  // The invalid root index takes drops too, so files can be dropped below the last row.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
}

Qt::DropActions TCountQueueModel::supportedDropActions() const {
  return Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
}

namespace {

// FNV-1a, fed piece by piece: a folder and a name hash as their joined text.
constexpr uint64_t HashSeed = 14695981039346656037ull;
uint64_t HashOn(uint64_t h, std::string_view text) {
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

}  // namespace

namespace {

size_t HashOf(const TCountQueueItem* item) {
  // Feeding Path and then FileName gives the same hash as the joined text, which lets Contains
  // look up an item by its full name.
  return static_cast<size_t>(HashOn(HashOn(HashSeed, item->Path), item->FileName));
}

bool NamedAs(const TCountQueueItem* item, std::string_view fullName) {
  // The length check together with prefix and suffix means fullName is exactly Path followed by
  // FileName.
  return fullName.size() == item->Path.size() + item->FileName.size() && fullName.starts_with(item->Path) &&
         fullName.ends_with(item->FileName);
}

bool SameName(const TCountQueueItem* a, const TCountQueueItem* b) {
  // Folder and name may be split differently: "a/" + "b/c" equals "a/b/" + "c", since "a/b/"
  // starts with "a/", "b/c" starts with "b/", and the rest "c" is the other name.
  if (a->Path.size() + a->FileName.size() != b->Path.size() + b->FileName.size()) return false;
  const std::string_view longer = a->Path.size() >= b->Path.size() ? a->Path : b->Path;
  const TCountQueueItem* shorter = a->Path.size() >= b->Path.size() ? b : a;
  const TCountQueueItem* other = shorter == a ? b : a;
  // The longer folder is the shorter one, then the start of the other's name.
  return longer.starts_with(shorter->Path) &&
         std::string_view(shorter->FileName).starts_with(longer.substr(shorter->Path.size())) &&
         std::string_view(shorter->FileName).substr(longer.size() - shorter->Path.size()) == other->FileName;
}

// The mark of a slot whose row went: a search goes on past it.
const TCountQueueItem* ErasedSlot() {
  static const char mark = 0;
  // A static byte's address is a mark no real item can share; it is only ever compared, never read
  // through.
  return reinterpret_cast<const TCountQueueItem*>(&mark);
}

}  // namespace

void TCountQueueModel::TNameIndex::Insert(const TCountQueueItem* item) {
  // Grows before live, erased and new slots pass three quarters; an empty table gives 4 > 0, so
  // the first insert makes 64 slots.
  if ((FLive + FErased + 1) * 4 > FSlots.size() * 3) Rehash();
  const size_t mask = FSlots.size() - 1;
  // The first erased slot met is remembered, but the probe goes on to an empty slot so that a
  // duplicate further along is still found.
  size_t reuse = FSlots.size();
  size_t i = HashOf(item) & mask;
  for (; FSlots[i] != nullptr; i = (i + 1) & mask) {
    if (FSlots[i] == ErasedSlot()) {
      if (reuse == FSlots.size()) reuse = i;
    } else if (FSlots[i] == item || SameName(FSlots[i], item)) {
      // The same pointer or the same joined name is not indexed twice.
      return;
    }
  }
  if (reuse != FSlots.size()) {
    i = reuse;
    --FErased;
  }
  FSlots[i] = item;
  ++FLive;
}

void TCountQueueModel::TNameIndex::Erase(const TCountQueueItem* item) {
  if (FSlots.empty()) return;
  const size_t mask = FSlots.size() - 1;
  for (size_t i = HashOf(item) & mask; FSlots[i] != nullptr; i = (i + 1) & mask) {
    // Matched by pointer, not by name: only the very item that was indexed is removed.
    if (FSlots[i] != item) continue;
    FSlots[i] = ErasedSlot();
    --FLive;
    ++FErased;
    // Many rows gone: searches would walk their marks.
    if (FErased * 2 > FSlots.size()) Rehash();
    return;
  }
}

bool TCountQueueModel::TNameIndex::Contains(std::string_view fullName) const {
  if (FSlots.empty()) return false;
  const size_t mask = FSlots.size() - 1;
  // Erased marks are stepped over without ending the probe; only an empty slot ends it.
  for (size_t i = static_cast<size_t>(HashOn(HashSeed, fullName)) & mask; FSlots[i] != nullptr; i = (i + 1) & mask)
    if (FSlots[i] != ErasedSlot() && NamedAs(FSlots[i], fullName)) return true;
  return false;
}

void TCountQueueModel::TNameIndex::Clear() {
  // Swapping with an empty vector frees the storage; the next Insert rebuilds 64 slots.
  std::vector<const TCountQueueItem*>().swap(FSlots);
  FLive = FErased = 0;
}

void TCountQueueModel::TNameIndex::Rehash() {
  // Half full at most afterwards, so that it grows by doubling.
  std::vector<const TCountQueueItem*> old(std::bit_ceil(std::max<size_t>(64, (FLive + 1) * 2)), nullptr);
  old.swap(FSlots);
  const size_t mask = FSlots.size() - 1;
  for (const TCountQueueItem* item : old) {
    if (item == nullptr || item == ErasedSlot()) continue;
    size_t i = HashOf(item) & mask;
    while (FSlots[i] != nullptr) i = (i + 1) & mask;
    FSlots[i] = item;
  }
  // FLive is unchanged; only the erased marks are gone.
  FErased = 0;
}

void TCountQueueModel::Append(std::unique_ptr<TCountQueueItem> item) {
  // Files come folder by folder, often written in the same second: a row
  // keeps the folder and date texts of the row before when they are equal.
  for (auto [text, last] : {std::pair{&item->Path, &FLastPath}, std::pair{&item->DateText, &FLastDate}}) {
    // Otherwise the new text becomes the one the next row is compared with.
    if (*text == *last)
      *text = *last;
    else
      *last = *text;
  }
  // The index holds the item's address, which stays the same after the unique_ptr moves into
  // FRows.
  FNames.Insert(item.get());
  FRows.Add(std::move(item));
}

void TCountQueueModel::Flush() {
  if (FShown == FRows.Count()) return;
  // With 10 rows shown and 13 stored, rows 10 to 12 are announced.
  beginInsertRows({}, FShown, FRows.Count() - 1);
  FShown = FRows.Count();
  endInsertRows();
}

void TCountQueueModel::RemoveRows(std::vector<int> rows) {
  // Pending rows are shown first, so the row numbers given and the removal signals match the rows
  // that views see.
  Flush();
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  while (!rows.empty() && rows.back() >= FRows.Count()) rows.pop_back();
  while (!rows.empty() && rows.front() < 0) rows.erase(rows.begin());
  if (rows.empty()) return;
  auto& raw = FRows.Raw();
  // Runs of adjacent rows go in one step each, from the end, so that the
  // grid keeps its place for a few rows and a long queue is not redrawn
  // once per row.
  if (rows.size() <= 64) {
    // Walks back from the end: [2, 3, 7, 8, 9] goes as 7 to 9, then 2 to 3, so each removal leaves
    // the row numbers of earlier runs unchanged.
    size_t end = rows.size();
    while (end > 0) {
      size_t begin = end - 1;
      while (begin > 0 && rows[begin - 1] + 1 == rows[begin]) --begin;
      const int first = rows[begin], last = rows[end - 1];
      beginRemoveRows({}, first, last);
      // Index entries go before the items they point at are destroyed.
      for (int r = first; r <= last; ++r) FNames.Erase(raw[static_cast<size_t>(r)].get());
      raw.erase(raw.begin() + first, raw.begin() + last + 1);
      FShown = FRows.Count();
      endRemoveRows();
      end = begin;
    }
    return;
  }
  // For more than 64 rows, one pass keeps the remaining rows in order and views are reset.
  beginResetModel();
  std::vector<std::unique_ptr<TCountQueueItem>> kept;
  kept.reserve(raw.size() - rows.size());
  size_t next = 0;
  for (size_t r = 0; r < raw.size(); ++r) {
    // rows is sorted, so next moves forward in step with r.
    if (next < rows.size() && static_cast<size_t>(rows[next]) == r) {
      FNames.Erase(raw[r].get());
      ++next;
    } else {
      kept.push_back(std::move(raw[r]));
    }
  }
  raw = std::move(kept);
  FShown = FRows.Count();
  endResetModel();
}

void TCountQueueModel::Clear() {
  beginResetModel();
  FRows.Clear();
  FNames.Clear();
  FShown = 0;
  endResetModel();
}

int TCountQueueModel::CompareRows(const TCountQueueItem& a, const TCountQueueItem& b, int column) {
  switch (column) {
    case cqFileName: return CompareTextAscii(a.Path + a.FileName, b.Path + b.FileName);
    case cqSize: return a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0);
    case cqModified: {
      // Whole days apart, truncated: less than a day apart is equal.
      const double days = std::trunc(a.Date - b.Date);
      // 1.5 days later truncates to 1 and sorts after; 0.9 truncates to 0 and is equal.
      return days < 0 ? -1 : (days > 0 ? 1 : 0);
    }
    default: return 0;
  }
}

void TCountQueueModel::HeaderClick(int column) {
  if (column < 0 || column >= cqColumnCount) return;
  Flush();
  // A second click on the sorted column reverses its order; a new column starts ascending.
  if (FSortColumn == column) {
    FOrder = FOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  } else {
    FSortColumn = column;
    FOrder = Qt::AscendingOrder;
  }
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  auto& raw = FRows.Raw();
  // The selection and the focused row move with their rows.
  const QModelIndexList persistent = persistentIndexList();
  std::vector<const TCountQueueItem*> before;
  before.reserve(persistent.size());
  // Rows are remembered by their items, since their numbers change in the sort.
  for (const QModelIndex& i : persistent) before.push_back(raw[static_cast<size_t>(i.row())].get());
  const bool up = FOrder == Qt::AscendingOrder;
  // Dates less than a day apart are equal without being transitive: no
  // strict weak order, which std::stable_sort would need.
  MergeSort(raw, [column, up](const auto& a, const auto& b) {
    const int c = CompareRows(*a, *b, column);
    // The test stays strict in both orders: rows that compare equal return false either way.
    return up ? c < 0 : c > 0;
  });
  if (!persistent.isEmpty()) {
    std::unordered_map<const TCountQueueItem*, int> where;
    where.reserve(raw.size());
    for (size_t r = 0; r < raw.size(); ++r) where.emplace(raw[r].get(), static_cast<int>(r));
    QModelIndexList after;
    after.reserve(persistent.size());
    for (qsizetype k = 0; k < persistent.size(); ++k)
      after.push_back(index(where[before[static_cast<size_t>(k)]], persistent[k].column()));
    changePersistentIndexList(persistent, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  // Views are told the header changed along with the sort column or order.
  emit headerDataChanged(Qt::Horizontal, 0, cqColumnCount - 1);
}

}  // namespace qrmt
