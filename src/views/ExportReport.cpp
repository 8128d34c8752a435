/*
 * Builds the export dialog. Each export format has a radio button with a drawn icon, and a hidden
 * combo box holds the current format index that the buttons and the three write commands share. A
 * click on a format moves that index and enables "Add to Existing File" only for formats that
 * offer it. RunExport picks the target file for the chosen mode and asks about overwriting or a
 * file open elsewhere. It then writes the grid through Write, which lets Cancel stop a running
 * export through its progress callback. On success the dialog records the format, opens the result
 * unless it was saved away, and closes.
 */
#include "ExportReport.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstring>

#include "app/qrmt_global.h"
#include "app/qrmt_platform.h"
#include "app/qrmt_proc.h"
#include "components/qrmt_strings.h"
#include "core/qrmt_version.h"

namespace qrmt {

namespace {

// A 16 by 16 mark of each format: its colour and letter, the same on
// every desktop.
QIcon FormatIcon(const TExportFormatInfo& format) {
  QIcon icon;
  // Two sizes are drawn, 16 and 32 pixels, so the icon stays sharp when scaled.
  for (int size : {16, 32}) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromRgb(format.MarkColour));
    painter.setPen(Qt::NoPen);
    // The rounded square is inset half a pixel so antialiasing keeps its edge inside the picture.
    // Its corner radius is a fifth of the size.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    QFont font = painter.font();
    font.setBold(true);
    const QString mark = QString::fromUtf8(format.Mark);
    // A one-letter mark gets 11/16 of the size (11 px at 16, 22 px at 32), and a longer one 9/16
    // (9 px and 18 px) so it fits.
    font.setPixelSize(mark.size() > 1 ? size * 9 / 16 : size * 11 / 16);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, mark);
    icon.addPixmap(picture);
  }
  return icon;
}

const std::string& AppTitle() {
  // A static fallback keeps the returned reference valid when there is no global object.
  static const std::string fallback = QRMT_TITLE;
  return Global ? Global->Title : fallback;
}

}  // namespace

TfrmExportReport::TfrmExportReport(QWidget* parent) : QDialog(parent) {
  setObjectName("frmExportReport");
  setWindowTitle(tr("Export Report"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* label = new QLabel(tr("Export format"), this);
  auto* formats = new QVBoxLayout;
  formats->addWidget(label);
  FFormat = new QComboBox(this);
  FFormat->setObjectName("ExportFormat");
  // The combo box is never shown. It only holds the format index that the radio buttons set and
  // the write buttons read.
  FFormat->hide();
  for (const TExportFormatInfo& format : ExportFormats()) {
    const int i = format.Format;
    FFormat->addItem(format.ListCaption);
    auto* b = new QRadioButton(format.Caption, this);
    b->setObjectName(QString("rb%1").arg(i));
    b->setIcon(FormatIcon(format));
    b->setIconSize(QSize(16, 16));
    // Each button calls FormatClick with its own format number.
    connect(b, &QRadioButton::clicked, this, [this, i] { FormatClick(i); });
    formats->addWidget(b);
    // A button is stored at the index of its Format value, so every Format must lie between 0 and
    // efCount - 1.
    FButtons[static_cast<size_t>(i)] = b;
  }
  formats->addStretch(1);
  auto* create = new QPushButton(tr("Create New File"), this);
  create->setObjectName("btnNew");
  create->setDefault(true);
  FExisting = new QPushButton(tr("Add to Existing File"), this);
  FExisting->setObjectName("btnExisting");
  auto* save = new QPushButton(tr("Save to File"), this);
  save->setObjectName("btnSaveToFile");
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("btnCancel");
  // Each write button uses the combo box's index, which is whatever format was clicked last.
  connect(create, &QPushButton::clicked, this, [this] { RunExport(emCreateNew, FFormat->currentIndex()); });
  connect(FExisting, &QPushButton::clicked, this, [this] { RunExport(emAddToExisting, FFormat->currentIndex()); });
  connect(save, &QPushButton::clicked, this, [this] { RunExport(emSaveToFile, FFormat->currentIndex()); });
  connect(cancel, &QPushButton::clicked, this, [this] {
    // During an export, Cancel stops it; the dialog closes once it has.
    if (FExporting) {
      FCancelRequested = true;
    } else {
      reject();
    }
  });
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(create);
  buttons->addWidget(FExisting);
  buttons->addWidget(save);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(formats, 1);
  layout->addSpacing(12);
  layout->addLayout(buttons);
  FFormat->setCurrentIndex(0);
}

bool TfrmExportReport::CheckFormat(int index) {
  if (index < 0 || index >= efCount) return false;
  // setChecked does not emit clicked, so the format index is moved here by calling FormatClick
  // directly.
  FButtons[static_cast<size_t>(index)]->setChecked(true);
  FormatClick(index);
  return true;
}

int TfrmExportReport::CheckedFormat() const {
  for (int i = 0; i < efCount; ++i)
    if (FButtons[static_cast<size_t>(i)]->isChecked()) return i;
  // With no button checked, format 0 is reported.
  return 0;
}

void TfrmExportReport::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The Existing button and the checked radio button are brought into line with the current index
  // each time the dialog is shown. The index is clamped, so -1 checks format 0.
  ExportFormatChange();
  FButtons[static_cast<size_t>(std::clamp(FFormat->currentIndex(), 0, efCount - 1))]->setChecked(true);
}

void TfrmExportReport::FormatClick(int index) {
  FFormat->setCurrentIndex(index);
  ExportFormatChange();
}

void TfrmExportReport::ExportFormatChange() {
  const int i = FFormat->currentIndex();
  // Add to Existing is possible only for a format that offers adding, and never with no format
  // chosen.
  FExisting->setEnabled(i >= 0 && ExportFormats()[static_cast<size_t>(i)].OffersAdd);
}

void TfrmExportReport::Write(TExportMode mode, int index, const QString& file) {
  // Cancel reads FExporting to tell stopping from closing. The flag is reset by TDone on every way
  // out, a throw included.
  FExporting = true;
  FCancelRequested = false;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{FExporting};
  // A long export lets events through as it goes: a Cancel stops it there,
  // and the writer leaves the old file as it was.
  WriteExport(index, mode, index == efWord ? FWordGrid : FGrid, file, [this](int percent) {
    if (Progress) Progress(percent);
    // The throw leaves the writer through its own callback and is caught by RunExport, which
    // closes the dialog.
    if (FCancelRequested) throw EExportCancelled(S(tr("The export was cancelled.")));
  });
}

bool TfrmExportReport::OpenElsewhere(const QString& file) {
  // LibreOffice marks a file it holds open with a lock file beside it;
  // what we add is lost when it saves its own copy.
  const QFileInfo info(file);
  // For "/r/a.ods" the lock file looked for is "/r/.~lock.a.ods#".
  const QString lock = info.dir().filePath(".~lock." + info.fileName() + "#");
  if (!QFileInfo::exists(lock)) return false;
  // Any answer but Yes, a closed box included, means the file is not touched.
  return Dialogs().MessageBox(S(tr("The file \"%1\" is open in another program. What is added to it now is lost "
                                   "when that program saves the file. Add to it anyway?")
                                    .arg(file)),
                              AppTitle(), TMsgIcon::Warning, TMsgButtons::YesNo) != mrYes;
}

bool TfrmExportReport::RunExport(TExportMode mode, int index) {
  if (index < 0 || index >= efCount) return false;
  const TExportFormatInfo& format = ExportFormats()[static_cast<size_t>(index)];
  QString file;
  switch (mode) {
    // A new file needs no dialog: a timestamped name for the format's extension inside the reports
    // folder.
    case emCreateNew: file = QDir(FReportsFolder).filePath(TimestampFileName(format.Extension)); break;
    case emAddToExisting:
      file = QString::fromStdString(
          Dialogs().OpenFileName(S(tr("Add to Existing File")), FReportsFolder.toStdString(), format.Filter));
      break;
    case emSaveToFile: {
      const QString chosen = QString::fromStdString(
          Dialogs().SaveFileName(S(tr("Save to File")), FReportsFolder.toStdString(), format.Filter));
      if (chosen.isEmpty()) break;
      const QFileInfo info(chosen);
      // The chosen name keeps its folder and base name, and its extension is replaced by the
      // format's. With an Extension of ".csv", "/r/report.txt" becomes "/r/report.csv".
      file = info.dir().filePath(info.completeBaseName() + format.Extension);
      // The old file goes only once the new one is complete: the writers
      // rename over it. A folder of that name is refused by the writer.
      if (QFileInfo(file).isFile() && Dialogs().MessageBox(S(tr("File is exists. Overwrite them?")), AppTitle(),
                                                           TMsgIcon::Question, TMsgButtons::YesNo) != mrYes)
        file.clear();
      break;
    }
  }
  // An empty file name means a cancelled dialog or a refused overwrite.
  if (file.isEmpty()) return false;
  // A new timestamped file cannot be open elsewhere, so only the other two modes are checked.
  if (mode != emCreateNew && OpenElsewhere(file)) return false;
  // Cleared before the write so that a value left by this write alone triggers the message below.
  LastInPlaceExport.clear();
  try {
    Write(mode, index, file);
  } catch (const EExportCancelled&) {
    // A cancelled export closes the dialog as Cancel would.
    reject();
    return false;
  } catch (const std::exception& e) {
    Dialogs().MessageBox(e.what(), AppTitle(), TMsgIcon::Error, TMsgButtons::OK);
    return false;  // the dialog stays open for another try
  }
  if (!LastInPlaceExport.isEmpty())
    Dialogs().MessageBox(
        S(tr("The folder of \"%1\" takes no new files, so the report was written into the file itself.").arg(file)),
        AppTitle(), TMsgIcon::Information, TMsgButtons::OK);
  // Reached only after a successful write: the dialog records the format and closes accepted.
  FExported = index;
  // Nothing holds the result open: it is shown, except a file saved away.
  if (mode != emSaveToFile) OpenUrl(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString().toStdString());
  accept();
  return true;
}

}  // namespace qrmt
