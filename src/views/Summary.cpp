#include "Summary.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalStackedBarSeries>
#include <QImageWriter>
#include <QItemSelectionModel>
#include <QLegend>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "app/qrmt_global.h"
#include "app/qrmt_platform.h"
#include "components/qrmt_export.h"
#include "components/qrmt_icons.h"
#include "components/qrmt_reportgrid.h"
#include "components/qrmt_strings.h"
#include "components/qrmt_summary.h"

namespace qrmt {

namespace {

constexpr const char* GeometryKey = "SummaryGeometry";
constexpr const char* TabKey = "SummaryTab";
constexpr size_t ChartBars = 10;  // the largest at most; the rest are one bar, "Other"

// How many bars ("Other" included) a chart of `height` pixels shows with
// every name whole: Qt Charts drops a name for "..." when the bar's room is
// less than about two lines. Three at least.
size_t BarsFor(int height) {
  QFont small = QApplication::font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  const double bar = QFontMetrics(small).height() * 2.0;
  const int overhead = QFontMetrics(QApplication::font()).height() * 8;  // title, axis, its title, legend
  return static_cast<size_t>(
      std::clamp(static_cast<int>((height - overhead) / bar), 3, static_cast<int>(ChartBars) + 1));
}

// The four classes of lines, in the order the segments stand, with the
// colours they always have.
struct TSegment {
  TCountIndex Count;
  const char* Label;
  const char* Colour;
};
constexpr TSegment Segments[] = {
    {ciSourceCode, QT_TRANSLATE_NOOP("qrmt", "Code"), "#2f80ed"},
    {ciComment, QT_TRANSLATE_NOOP("qrmt", "Comment"), "#27ae60"},
    {ciBlank, QT_TRANSLATE_NOOP("qrmt", "Blank"), "#b8c2cc"},
    {ciMixed, QT_TRANSLATE_NOOP("qrmt", "Mixed"), "#f2994a"},
};

QString Tq(const char* text) {
  return QCoreApplication::translate("qrmt", text);
}

// A horizontal stacked bar per line, the largest by total lines on top, the
// rest summed as "Other" at the bottom; the values show on hover.
// `most`: the bars drawn at most, "Other" included.
QChart* StackedBars(std::vector<const TSummaryLine*> lines, const QString& title, size_t most) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TSummaryLine* a, const TSummaryLine* b) { return a->Count(ciTotal) > b->Count(ciTotal); });
  std::vector<TSummaryLine> bars;
  // "Other" takes the place of the last bar.
  const size_t shown = lines.size() > most ? most - 1 : lines.size();
  for (size_t i = 0; i < shown; ++i) bars.push_back(*lines[i]);
  if (lines.size() > shown) {
    TSummaryLine other;
    other.Title = Tq("Other");
    for (size_t i = shown; i < lines.size(); ++i) other.Add(*lines[i]);
    // A category's name must be unique on its axis.
    while (std::any_of(bars.begin(), bars.end(), [&](const TSummaryLine& b) { return b.Title == other.Title; }))
      other.Title = QStringLiteral("(%1)").arg(other.Title);
    bars.push_back(std::move(other));
  }
  std::reverse(bars.begin(), bars.end());  // the first category stands at the bottom

  // Long numbers crowd the axis: it counts in thousands or millions when
  // the bars are that long; the hover shows the exact count.
  int64_t longest = 0;
  for (const TSummaryLine& bar : bars) longest = std::max(longest, bar.Count(ciTotal));
  const double unit = longest >= 10'000'000 ? 1e6 : longest >= 10'000 ? 1e3 : 1;
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->setAnimationOptions(QChart::NoAnimation);
  auto* series = new QHorizontalStackedBarSeries;
  QStringList categories;
  for (const TSummaryLine& bar : bars) categories << (bar.Title.isEmpty() ? QStringLiteral("/") : bar.Title);
  std::vector<std::pair<QBarSet*, int>> sets;
  for (const TSegment& segment : Segments) {
    auto* set = new QBarSet(Tq(segment.Label));
    set->setColor(QColor(segment.Colour));
    set->setBorderColor(QColor(segment.Colour));
    for (const TSummaryLine& bar : bars) set->append(static_cast<qreal>(bar.Count(segment.Count)) / unit);
    series->append(set);
    sets.emplace_back(set, segment.Count);
  }
  chart->addSeries(series);
  auto* names = new QBarCategoryAxis;
  names->append(categories);
  chart->addAxis(names, Qt::AlignLeft);
  series->attachAxis(names);
  auto* values = new QValueAxis;
  values->setLabelFormat(unit > 1 ? "%.1f" : "%.0f");
  values->setTitleText(unit == 1e6 ? Tq("Lines (millions)") : unit == 1e3 ? Tq("Lines (thousands)") : Tq("Lines"));
  chart->addAxis(values, Qt::AlignBottom);
  series->attachAxis(values);
  if (bars.empty())
    values->setRange(0, 1);
  else
    values->applyNiceNumbers();
  chart->legend()->setAlignment(Qt::AlignBottom);
  // The desktop's type, not the charts' larger one: ten names fit a short
  // chart whole.
  const QFont font = QApplication::font();
  QFont bold = font;
  bold.setBold(true);
  chart->setTitleFont(bold);
  // A name is dropped for "..." when its height passes the bar's: a little
  // smaller than the text around it, ten names fit a short chart.
  QFont small = font;
  small.setPointSizeF(font.pointSizeF() * 0.85);
  names->setLabelsFont(small);
  values->setLabelsFont(font);
  values->setTitleFont(font);
  chart->legend()->setFont(font);
  chart->setMargins(QMargins(4, 4, 4, 4));
  QObject::connect(series, &QHorizontalStackedBarSeries::hovered, chart,
                   [categories, bars, sets](bool status, int index, QBarSet* set) {
                     if (!status || index < 0 || index >= categories.size()) {
                       QToolTip::hideText();
                       return;
                     }
                     for (const auto& [s, count] : sets)
                       if (s == set)
                         QToolTip::showText(QCursor::pos(), QStringLiteral("%1, %2: %3")
                                                                .arg(categories[index], set->label())
                                                                .arg(bars[static_cast<size_t>(index)].Count(count)));
                   });
  return chart;
}

void SetChart(QChartView* view, QChart* chart) {
  QChart* old = view->chart();
  view->setChart(chart);
  delete old;  // the view lets go of the chart it had
}

QChartView* ChartView(const char* name, const QString& accessibleName, QWidget* parent) {
  auto* view = new QChartView(parent);
  view->setObjectName(name);
  view->setRenderHint(QPainter::Antialiasing);
  view->setAccessibleName(accessibleName);
  view->setAccessibleDescription(Tq("A picture of the figures in the table beside it."));
  view->setMinimumSize(240, 200);
  return view;
}

}  // namespace

TfrmSummary::TfrmSummary(TReportTableModel* report, QWidget* parent) : QWidget(parent, Qt::Window), FReport(report) {
  setObjectName("frmSummary");
  setWindowTitle(tr("Report Summary"));
  FFormats = new TSummaryFormatModel(this);
  FFolders = new TSummaryFolderModel(this);

  FFormatGrid = new QTableView;
  FFormatGrid->setObjectName("gridByFormat");
  FFormatGrid->setAccessibleName(tr("Lines by format"));
  FFormatGrid->setModel(FFormats);
  FFormatGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FFormatGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The indicator first: turning sorting on sorts by it at once.
  FFormatGrid->horizontalHeader()->setSortIndicator(FFormats->SortColumn(), FFormats->SortOrder());
  FFormatGrid->setSortingEnabled(true);
  FFormatGrid->verticalHeader()->hide();
  FFormatGrid->setTabKeyNavigation(false);  // Tab goes on to the next control, the arrows move in the table
  FFormatChart = ChartView("chartByFormat", tr("Chart of the lines by format"), this);

  FFolderTree = new QTreeView;
  FFolderTree->setObjectName("treeByFolder");
  FFolderTree->setAccessibleName(tr("Lines by folder"));
  FFolderTree->setModel(FFolders);
  FFolderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FFolderTree->header()->setSortIndicator(FFolders->SortColumn(), FFolders->SortOrder());
  FFolderTree->setSortingEnabled(true);
  FFolderTree->setExpandsOnDoubleClick(false);  // a double-click shows the folder's rows in the report
  FFolderTree->setUniformRowHeights(true);
  FFolderChart = ChartView("chartByFolder", tr("Chart of the lines in the selected folder"), this);
  FFormatChart->installEventFilter(this);
  FFolderChart->installEventFilter(this);

  auto* byFormat = new QSplitter(Qt::Horizontal);
  byFormat->setObjectName("tsByFormat");
  byFormat->addWidget(FFormatGrid);
  byFormat->addWidget(FFormatChart);
  byFormat->setSizes({5500, 4500});  // shares: the splitter scales them to its width
  auto* byFolder = new QSplitter(Qt::Vertical);
  byFolder->setObjectName("tsByFolder");
  byFolder->addWidget(FFolderChart);
  byFolder->addWidget(FFolderTree);
  byFolder->setSizes({5500, 4500});

  FTabs = new QTabWidget;
  FTabs->setObjectName("pcSummary");
  FTabs->setAccessibleName(tr("Summary"));
  FTabs->addTab(byFormat, tr("By Format"));
  FTabs->addTab(byFolder, tr("By Folder"));
  connect(FTabs, &QTabWidget::currentChanged, this, [this](int page) {
    if (!isVisible()) return;  // summed when shown
    if (page == 0 && FFormatsStale) RefreshPages(true, false);
    if (page == 1 && FFoldersStale) RefreshPages(false, true);
  });

  auto* copy = new QPushButton(CommandIcon("edit-copy"), tr("&Copy"));
  copy->setObjectName("btnSummaryCopy");
  copy->setToolTip(tr("Copy the table of this page as text and CSV"));
  auto* saveChart = new QPushButton(CommandIcon("document-save-as"), tr("Save Chart &As..."));
  saveChart->setObjectName("btnSaveChart");
  saveChart->setToolTip(tr("Save the chart of this page as a PNG or SVG picture"));
  auto* close = new QPushButton(tr("Close"));
  close->setObjectName("btnSummaryClose");
  connect(copy, &QPushButton::clicked, this, &TfrmSummary::CopyExecute);
  connect(saveChart, &QPushButton::clicked, this, &TfrmSummary::SaveChartExecute);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy);
  buttons->addWidget(saveChart);
  buttons->addStretch(1);
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FTabs, 1);
  layout->addLayout(buttons);

  connect(FFolderTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { DrawFolderChart(); });
  // The chart follows a re-sort: its bars are the children in their order.
  connect(FFolders, &QAbstractItemModel::layoutChanged, this, [this] { DrawFolderChart(); });
  connect(FFolderTree, &QTreeView::activated, this, [this](const QModelIndex& index) {
    QModelIndex folder = index.siblingAtColumn(0);
    if (FFoldersStale) {
      // The report changed since the last sums: its folders are numbered
      // anew, so the folder is looked up again by its path.
      const QString path = FFolders->NodePath(folder);
      RefreshPages(false, true);
      folder = FFolders->IndexOfPath(path);
    }
    if (folder.isValid()) emit FolderActivated(FFolders->ReportFoldersBelow(folder));
  });

  // Rows arriving, going or cleared: one refresh per slice at most.
  FRefreshTimer.setSingleShot(true);
  FRefreshTimer.setInterval(RefreshMs);
  connect(&FRefreshTimer, &QTimer::timeout, this, &TfrmSummary::RefreshShown);
  connect(FReport, &QAbstractItemModel::rowsInserted, this, &TfrmSummary::ReportChanged);
  connect(FReport, &QAbstractItemModel::rowsRemoved, this, &TfrmSummary::ReportChanged);
  connect(FReport, &QAbstractItemModel::modelReset, this, &TfrmSummary::ReportChanged);
  // The footer changes when a count ends (and with every row outside one):
  // the summary then agrees with it at once.
  FSettleTimer.setSingleShot(true);
  FSettleTimer.setInterval(0);
  connect(&FSettleTimer, &QTimer::timeout, this, &TfrmSummary::Refresh);
  connect(FReport, &TReportTableModel::FooterChanged, this, [this] {
    FFormatsStale = FFoldersStale = true;
    if (isVisible()) FSettleTimer.start();
  });

  // Where it stood last time; the first time, over most of the main window.
  const auto geometry = registry::ReadString(GeometryKey);
  if (!geometry || !restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*geometry)))) {
    const QWidget* main = parent ? parent->window() : nullptr;
    const QSize size = main && main->isVisible() ? main->size() * 9 / 10 : QSize(960, 600);
    resize(size);
    if (main && main->isVisible()) move(main->geometry().center() - rect().center());
  }
  if (const auto tab = registry::ReadInteger(TabKey)) FTabs->setCurrentIndex(std::clamp(*tab, 0, FTabs->count() - 1));
}

TfrmSummary::~TfrmSummary() = default;

void TfrmSummary::ReportChanged() {
  FFormatsStale = FFoldersStale = true;
  // Hidden, it sums again when shown; shown, at most once a slice.
  if (isVisible() && !FRefreshTimer.isActive()) FRefreshTimer.start();
}

void TfrmSummary::Refresh() {
  RefreshPages(true, true);
}

void TfrmSummary::RefreshShown() {
  // While rows arrive only the page in view is summed; the other one is
  // when it is shown.
  RefreshPages(FTabs->currentIndex() == 0, FTabs->currentIndex() == 1);
}

void TfrmSummary::RefreshPages(bool formats, bool folders) {
  FRefreshTimer.stop();
  FSettleTimer.stop();
  QElapsedTimer took;
  took.start();
  if (formats) {
    FFormats->Build(*FReport);
    for (int c = 0; c < scColumnCount; ++c) FFormatGrid->resizeColumnToContents(c);
    DrawFormatChart();
    FFormatsStale = false;
  }
  if (folders) {
    // The expanded folders and the current one stay across the rebuild.
    QStringList expanded;
    std::vector<QModelIndex> stack{FFolders->index(0, 0)};
    while (!stack.empty()) {
      const QModelIndex i = stack.back();
      stack.pop_back();
      if (!i.isValid() || !FFolderTree->isExpanded(i)) continue;
      expanded << FFolders->NodePath(i);
      for (int r = 0; r < FFolders->rowCount(i); ++r) stack.push_back(FFolders->index(r, 0, i));
    }
    const QString current = FFolders->NodePath(FFolderTree->currentIndex().siblingAtColumn(0));
    const bool first = FFolders->rowCount() == 0;
    FFolders->Build(*FReport);
    if (first) {
      FFolderTree->expand(FFolders->index(0, 0));  // the common folder opens on its children
    } else {
      for (const QString& path : expanded) FFolderTree->expand(FFolders->IndexOfPath(path));
    }
    QModelIndex at = FFolders->IndexOfPath(current);
    if (!at.isValid()) at = FFolders->index(0, 0);
    FFolderTree->setCurrentIndex(at);      // draws the folder's chart
    if (!at.isValid()) DrawFolderChart();  // an empty report: no folder to change to
    for (int c = 0; c < scColumnCount; ++c) FFolderTree->resizeColumnToContents(c);
    FFoldersStale = false;
  }
  // A large report takes a while to sum: the next refresh waits twenty
  // times as long, so that following a count costs it at most a twentieth.
  FRefreshTimer.setInterval(std::max<int>(RefreshMs, static_cast<int>(took.elapsed() * 20)));
}

void TfrmSummary::DrawFormatChart() {
  std::vector<const TSummaryLine*> lines;
  for (int r = 0; r < FFormats->ExportRowCount(); ++r) lines.push_back(&FFormats->Line(r));
  FFormatBars = BarsFor(FFormatChart->height());
  SetChart(FFormatChart, StackedBars(std::move(lines), tr("Lines by format"), FFormatBars));
}

void TfrmSummary::DrawFolderChart() {
  const QModelIndex folder = FFolderTree->currentIndex().siblingAtColumn(0);
  std::vector<const TSummaryLine*> lines = FFolders->Children(folder);
  // A folder without subfolders is its own one bar.
  if (lines.empty() && folder.isValid()) lines.push_back(&FFolders->NodeLine(folder));
  const QString path = FFolders->NodePath(folder);
  FFolderBars = BarsFor(FFolderChart->height());
  SetChart(FFolderChart, StackedBars(std::move(lines),
                                     folder.isValid() ? tr("Lines in %1").arg(path.isEmpty() ? tr("all folders") : path)
                                                      : tr("Lines by folder"),
                                     FFolderBars));
}

bool TfrmSummary::eventFilter(QObject* watched, QEvent* event) {
  // A chart made taller or shorter shows as many bars as now fit.
  if (event->type() == QEvent::Resize) {
    if (watched == FFormatChart && BarsFor(FFormatChart->height()) != FFormatBars) DrawFormatChart();
    if (watched == FFolderChart && BarsFor(FFolderChart->height()) != FFolderBars) DrawFolderChart();
  }
  return QWidget::eventFilter(watched, event);
}

QChartView* TfrmSummary::CurrentChart() const {
  return FTabs->currentIndex() == 0 ? FFormatChart : FFolderChart;
}

void TfrmSummary::CopyExecute() {
  TExportGrid grid;
  grid.Table = FTabs->currentIndex() == 0 ? static_cast<const TExportTable*>(FFormats) : FFolders;
  for (int c = 0; c < scColumnCount; ++c) grid.Columns.push_back(c);
  auto* mime = new QMimeData;
  mime->setData("text/plain;charset=utf-8", ClipboardTextBytes(grid));
  mime->setData("text/csv", CsvBytes(grid, ','));
  QApplication::clipboard()->setMimeData(mime);
}

void TfrmSummary::SaveChartExecute() {
  const std::string folder = Global ? Global->ReportsFolder : std::string();
  QString file =
      Q(Dialogs().SaveFileName(S(tr("Save Chart As")), folder, S(tr("PNG picture (*.png);;SVG drawing (*.svg)"))));
  if (file.isEmpty()) return;
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (suffix != "png" && suffix != "svg") file += ".png";
  const bool svg = file.endsWith(".svg", Qt::CaseInsensitive);
  QChartView* view = CurrentChart();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (svg) {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(view->size());
    generator.setViewBox(QRect(QPoint(0, 0), view->size()));
    generator.setTitle(view->chart()->title());
    generator.setDescription(view->accessibleName());
    QPainter painter(&generator);
    view->render(&painter);
  } else {
    QImageWriter writer(&buffer, "png");
    writer.write(view->grab().toImage());
  }
  try {
    WriteWholeFile(file, bytes);
  } catch (const EExportError& e) {
    Dialogs().MessageBox(e.what(), S(windowTitle()), TMsgIcon::Error, TMsgButtons::OK);
  }
}

void TfrmSummary::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyWhatsThis(this);
  if (FFormatsStale || FFoldersStale) Refresh();
}

void TfrmSummary::hideEvent(QHideEvent* event) {
  StoreLayout();
  QWidget::hideEvent(event);
}

void TfrmSummary::StoreLayout() {
  registry::WriteString(GeometryKey, saveGeometry().toBase64().toStdString());
  registry::WriteInteger(TabKey, FTabs->currentIndex());
}

}  // namespace qrmt
