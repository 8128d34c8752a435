/*
 * Shows the machine's folders as a tree and the items of one folder as a list, each over its own
 * QFileSystemModel that takes icons and type names from a shared provider reading only file names.
 * The tree lists non-hidden folders from the file-system root and emits FolderChanged whenever its
 * current node moves. In the list, data flows from the model through TFilter, which applies the
 * owner's decision to the rows directly under the shown folder, to one selection model and then to
 * whichever of two stacked views the style picks; only that view holds the model. SetFolder roots
 * the model and filter, the model's directoryLoaded leads to FolderLoaded, and Refresh re-runs the
 * filter while keeping the selection by path.
 */
#include "qrmt_shellviews.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMimeDatabase>
#include <QStackedLayout>

#include "qrmt_icons.h"

namespace qrmt {

namespace {

// Icons and type names by the name alone. The default provider reads the
// first bytes of every file to tell its type, and a file that never ends a
// read (/proc/kmsg) would then hold the window for good.
class TNameIconProvider : public QFileIconProvider {
 public:
  // With theme icons the base provider answers; otherwise drives and folders get the folder kind
  // and every other type the file kind.
  QIcon icon(IconType type) const override {
    if (UseThemeIcons()) return QFileIconProvider::icon(type);
    return FileKindIcon(type == Folder || type == Drive ? TFileKind::Folder : TFileKind::File);
  }
  QIcon icon(const QFileInfo& info) const override {
    if (info.isDir()) return icon(Folder);
    // MatchExtension picks the MIME type from the file name alone, so no file is opened.
    const QMimeType mime = FMime.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // Falls back from the type's own icon to its generic icon, and then to the base provider's
    // plain file icon.
    if (UseThemeIcons())
      return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), QFileIconProvider::icon(File)));
    // inherits also matches types declared as subclasses of application/zip, so those get the
    // archive icon too.
    return FileKindIcon(mime.inherits(QStringLiteral("application/zip")) ? TFileKind::Archive : TFileKind::File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QCoreApplication::translate("qrmt", "Folder");
    const QMimeType mime = FMime.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // The comment is the type's readable description; when it is empty the raw MIME name stands
    // in.
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
  }

 private:
  QMimeDatabase FMime;
};

// One static instance for the whole program, so both the tree's and the list's models can point at
// the same provider for as long as they exist.
TNameIconProvider* NameIconProvider() {
  static TNameIconProvider provider;
  return &provider;
}

}  // namespace

TShellFolderTree::TShellFolderTree(QWidget* parent) : QTreeView(parent), FModel(new QFileSystemModel(this)) {
  FModel->setIconProvider(NameIconProvider());
  // Without QDir::Files only folders are listed, and without QDir::Hidden hidden folders stay out,
  // which is the rule ChildNamed repeats.
  FModel->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
  FModel->setReadOnly(true);
  FModel->setRootPath(QDir::rootPath());
  setModel(FModel);
  // Only the name column stays; size, type and date are hidden.
  for (int c = 1; c < FModel->columnCount(); ++c) hideColumn(c);
  setHeaderHidden(true);
  setIndentation(19);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::PreventContextMenu);
  // Long names scroll sideways rather than being cut.
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  // currentChanged rather than a selection signal, so keyboard moves count as well; the signal
  // carries nothing and receivers read SelectedFolder.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { emit FolderChanged(); });
}

QString TShellFolderTree::SelectedFolder() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? FModel->filePath(current) : QString();
}

QModelIndex TShellFolderTree::TopNode() const {
  return FModel->index(QDir::rootPath());
}

QModelIndex TShellFolderTree::ChildNamed(const QModelIndex& node, const QString& name) const {
  // A name with '/' would reach more than one level down, so only a single plain name is looked
  // up; an invalid node or empty name gives an invalid index.
  if (!node.isValid() || name.isEmpty() || name.contains('/')) return {};
  QString base = FModel->filePath(node);
  // Keeps a single separator: the root "/" plus "usr" gives "/usr", and "/usr" plus "lib" gives
  // "/usr/lib".
  if (!base.endsWith('/')) base += '/';
  const QFileInfo info(base + name);
  // Only what the tree shows: a folder that is not hidden.
  if (!info.isDir() || info.isHidden()) return {};
  return FModel->index(info.filePath());
}

void TShellFolderTree::Select(const QModelIndex& node) {
  if (!node.isValid()) return;
  // Every ancestor is expanded first so the node is visible when it becomes current and is
  // scrolled to.
  for (QModelIndex up = node.parent(); up.isValid(); up = up.parent()) expand(up);
  setCurrentIndex(node);
  scrollTo(node);
}

QString TShellFolderTree::Path(const QModelIndex& node) const {
  return FModel->filePath(node);
}

QString TShellFolderTree::DisplayName(const QModelIndex& node) const {
  return FModel->fileName(node);
}

void TShellFileList::TFilter::SetDecide(std::function<bool(const QFileInfo&)> decide) {
  FDecide = std::move(decide);
  // invalidateFilter runs filterAcceptsRow again for every row, so a new decision shows at once.
  invalidateFilter();
}

void TShellFileList::TFilter::SetRoot(const QModelIndex& root) {
  // A new root changes which rows are decided, so the filter is run again.
  FRoot = root;
  invalidateFilter();
}

bool TShellFileList::TFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
  // Only the items of the folder shown are decided; its ancestors must
  // stay for the folder to be reachable.
  if (parent != FRoot) return true;
  // The source is always the QFileSystemModel set in TShellFileList's constructor, which makes
  // this cast hold.
  const auto* fs = static_cast<QFileSystemModel*>(sourceModel());
  const QModelIndex index = fs->index(row, 0, parent);
  // With no decision set, every item of the folder is shown.
  return !FDecide || FDecide(fs->fileInfo(index));
}

TShellFileList::TShellFileList(QWidget* parent)
    : QWidget(parent), FModel(new QFileSystemModel(this)), FFilter(new TFilter(this)) {
  FModel->setIconProvider(NameIconProvider());
  // AllEntries brings files and folders; hidden entries stay out because QDir::Hidden is absent.
  FModel->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
  FModel->setReadOnly(false);  // names can be edited in place
  FFilter->setSourceModel(FModel);
  // Rows arrive a batch at a time as a folder is read; dynamic filtering decides each new row as
  // it is inserted.
  FFilter->setDynamicSortFilter(true);
  // One selection model over the filter serves both views, so switching style keeps the selection
  // and the current item.
  FSelection = new QItemSelectionModel(FFilter, this);
  FStack = new QStackedLayout(this);
  FStack->setContentsMargins(0, 0, 0, 0);
  FList = new QListView(this);
  FList->setObjectName("FilesListItems");
  FDetails = new QTreeView(this);
  FDetails->setObjectName("FilesListDetails");
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(FList), static_cast<QAbstractItemView*>(FDetails)}) {
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setDragEnabled(true);
    v->setDragDropMode(QAbstractItemView::DragOnly);
    // Renaming starts with the edit key or a click on an item that is already selected.
    v->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    connect(v, &QAbstractItemView::doubleClicked, this, [this] { emit ItemDoubleClicked(); });
    FStack->addWidget(v);
  }
  FDetails->setRootIsDecorated(false);
  FDetails->setItemsExpandable(false);
  FDetails->setUniformRowHeights(true);
  // Every folder the model finishes is recorded, but FolderLoaded is emitted only for the folder
  // now shown, so a late load of an earlier folder does not mark the current one loaded.
  connect(FModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
    FRead.insert(QDir(path).absolutePath());
    if (QDir(path) != QDir(FFolder)) return;
    FLoaded = true;
    emit FolderLoaded();
  });
  SetStyle(vsList);
}

void TShellFileList::Attach(TStyle style) {
  QAbstractItemView* shown = style == vsReport ? static_cast<QAbstractItemView*>(FDetails) : FList;
  QAbstractItemView* hidden = style == vsReport ? static_cast<QAbstractItemView*>(FList) : FDetails;
  // setModel makes a selection model of its own each time: ours replaces it.
  auto setModel = [](QAbstractItemView* v, QAbstractItemModel* model, QItemSelectionModel* selection) {
    QItemSelectionModel* made = nullptr;
    // Only a change of model, or a detach with nullptr, calls setModel, since each call builds a
    // new selection model.
    if (v->model() != model || model == nullptr) {
      v->setModel(model);
      made = v->selectionModel();
    }
    if (selection != nullptr && v->selectionModel() != selection) v->setSelectionModel(selection);
    // The selection model setModel built is deleted once ours has taken its place, or at once on a
    // detach, where none replaces it.
    if (made != nullptr && made != selection) delete made;
  };
  // The hidden view lets go of the filter before the shown one takes it.
  if (hidden->model() == FFilter) setModel(hidden, nullptr, nullptr);
  setModel(shown, FFilter, FSelection);
  shown->setRootIndex(ProxyRoot());
  // The name column is widened to 260 only the first time the details view is shown, so a width
  // the user sets later is kept.
  if (shown == FDetails && !FDetailsSized) {
    FDetails->header()->resizeSection(0, 260);
    FDetailsSized = true;
  }
}

void TShellFileList::SetDecision(std::function<bool(const QFileInfo&)> decide) {
  FFilter->SetDecide(std::move(decide));
  // Refresh re-runs the new decision while keeping the selected items.
  Refresh();
}

QModelIndex TShellFileList::ProxyRoot() const {
  // FRoot is a source index; the views need its place in the filter.
  return FFilter->mapFromSource(FFilter->Root());
}

void TShellFileList::SetFolder(const QString& folder) {
  // Asking again for the shown folder does nothing, unless no root is set yet.
  if (folder == FFolder && FFilter->Root().isValid()) return;
  FFolder = folder;
  FLoaded = false;
  // Items of the earlier folder cannot stay selected in the new one.
  FSelection->clear();
  if (folder.isEmpty()) {
    FFilter->SetRoot(QModelIndex());
    View()->setRootIndex(QModelIndex());
    return;
  }
  // setRootPath returns the folder's index and starts reading it; rows arrive later and are then
  // filtered.
  FFilter->SetRoot(FModel->setRootPath(folder));
  FModel->sort(0, Qt::AscendingOrder);
  View()->setRootIndex(ProxyRoot());
  // A folder read before is not read again: tell at once.
  if (FRead.contains(QDir(folder).absolutePath())) {
    FLoaded = true;
    emit FolderLoaded();
  }
}

void TShellFileList::Refresh() {
  const QModelIndex current = FSelection->currentIndex();
  // Paths are taken before the filter runs again, because proxy indexes do not survive it.
  const QString keep = current.isValid() ? FModel->filePath(FFilter->mapToSource(current)) : QString();
  const int keepRow = current.isValid() ? current.row() : -1;
  QStringList selected;
  for (const QModelIndex& i : FSelection->selectedIndexes())
    if (i.column() == 0) selected << FModel->filePath(FFilter->mapToSource(i));
  FFilter->Reread();
  const QModelIndex root = ProxyRoot();
  // The root's proxy index may differ after re-filtering, so the view is re-rooted.
  View()->setRootIndex(root);
  for (const QString& path : selected) {
    const QModelIndex i = FFilter->mapFromSource(FModel->index(path));
    // Each kept path that still passes the filter is selected again as a whole row.
    if (i.isValid()) FSelection->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QModelIndex again = keep.isEmpty() ? QModelIndex() : FFilter->mapFromSource(FModel->index(keep));
  // The item went: the one at its place, or the last.
  if (!again.isValid() && keepRow >= 0) {
    const int rows = FFilter->rowCount(root);
    // If the current item left, the row at its old place becomes current: with row 5 and 3 rows
    // left, row 2.
    if (rows > 0) again = FFilter->index(std::min(keepRow, rows - 1), 0, root);
  }
  if (again.isValid()) {
    // NoUpdate moves the current item without touching the selection just rebuilt.
    FSelection->setCurrentIndex(again, QItemSelectionModel::NoUpdate);
    View()->scrollTo(again);
  }
}

void TShellFileList::SetStyle(TStyle style) {
  // FStyle is set first, because View() reads it.
  FStyle = style;
  Attach(style);
  switch (style) {
    // The details view needs none of the list settings below, so it returns here.
    case vsReport: FStack->setCurrentWidget(FDetails); return;
    case vsList:
      FList->setViewMode(QListView::ListMode);
      FList->setFlow(QListView::TopToBottom);
      FList->setWrapping(true);
      FList->setIconSize(QSize(16, 16));
      // An empty size turns the grid off, so each column takes its own width.
      FList->setGridSize({});
      break;
    case vsSmallIcons:
      FList->setViewMode(QListView::ListMode);
      FList->setFlow(QListView::LeftToRight);
      FList->setWrapping(true);
      FList->setIconSize(QSize(16, 16));
      FList->setGridSize(QSize(180, 22));
      break;
    case vsIcons:
      FList->setViewMode(QListView::IconMode);
      FList->setIconSize(QSize(32, 32));
      FList->setGridSize(QSize(96, 72));
      FList->setWordWrap(true);
      break;
  }
  // Each style sets what it needs: only Icons wraps its names.
  FList->setWordWrap(style == vsIcons);
  // Adjust lays the items out again whenever the view is resized.
  FList->setResizeMode(QListView::Adjust);
  FList->setMovement(QListView::Static);
  // setViewMode changes movement and drag settings, so they are set again after every style.
  FList->setDragEnabled(true);
  FList->setDragDropMode(QAbstractItemView::DragOnly);
  // Columns of the list take the width of their longest name.
  FList->setUniformItemSizes(false);
  FStack->setCurrentWidget(FList);
}

QAbstractItemView* TShellFileList::View() const {
  return FStyle == vsReport ? static_cast<QAbstractItemView*>(FDetails) : FList;
}

TShellItem TShellFileList::ItemAt(const QModelIndex& proxyIndex) const {
  // Any column of a details row maps to its item, because column 0 is used for the source lookup.
  const QModelIndex source = FFilter->mapToSource(proxyIndex.siblingAtColumn(0));
  return {FModel->fileName(source), FModel->filePath(source), FModel->isDir(source)};
}

QList<TShellItem> TShellFileList::Items() const {
  QList<TShellItem> items;
  const QModelIndex root = ProxyRoot();
  // With no folder shown the list is empty, even though the filter may still hold rows.
  if (!FFilter->Root().isValid()) return items;
  const int rows = FFilter->rowCount(root);
  items.reserve(rows);
  for (int r = 0; r < rows; ++r) items.push_back(ItemAt(FFilter->index(r, 0, root)));
  return items;
}

QList<TShellItem> TShellFileList::SelectedItems() const {
  // Column 0 of each selected item: the list view selects no other column.
  QModelIndexList rows;
  for (const QModelIndex& i : FSelection->selectedIndexes())
    if (i.column() == 0) rows.push_back(i);
  // Sorted by row so the items come in display order, not in the order they were selected.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QList<TShellItem> items;
  for (const QModelIndex& i : rows)
    if (i.parent() == ProxyRoot()) items.push_back(ItemAt(i));
  return items;
}

}  // namespace qrmt
