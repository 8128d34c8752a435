// The application's state: the settings container it starts with, switching
// and saving containers, and the formats looked up for a count.
#include "qrmt_global.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/qrmt_messages.h"
#include "app/qrmt_proc.h"
#include "components/qrmt_strings.h"
#include "core/qrmt_const.h"
#include "core/qrmt_engine.h"
#include "core/qrmt_files.h"
#include "core/qrmt_report.h"

namespace qrmt {

TqrmtGlobal* Global = nullptr;

namespace {

std::string Timestamp() {
  return QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
}

}  // namespace

// --- TqrmtGlobal ------------------------------------------------------------------

TqrmtGlobal::TqrmtGlobal() {
  Global = this;
  Title = msg::AppTitle;
  const auto v = ReadFileVersion(ExecutablePath());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  VersionNumber = buf;
  VersionText = "Version " + VersionNumber;
  std::snprintf(buf, sizeof buf, " %d.%d", v[0], v[1]);
  ShortVersion = buf;
  ProgramFolder = ProgramFolderPath();
  // An installed copy's first start: the user's data folder does not exist
  // yet. It is made, for this user alone, before anything is opened in it.
  MakePrivateFolder(ProgramFolder);
  const std::string logFolder = LogFolderPath(ProgramFolder);
  if (logFolder != ProgramFolder) MakePrivateFolder(logFolder);
  SetLogFolder(logFolder);
  ReportsFolder = ReportsFolderPath(ProgramFolder);
  std::string temp = SystemTempFolder();
  if (temp.empty()) temp = ProgramFolder + "temp" + QDir::separator().toLatin1();
  TempFolder = PrivateTempFolder(temp);
  SettingsFile = SettingsFileInUse(ProgramFolder);
  Settings = DefaultSettings();
  CountResults.clear();
  OpenStartupContainer();
  const auto started = std::chrono::steady_clock::now();
  LoadSettings();
  // The time spent reading, not the time a message waited for the user.
  const double seconds =
      FOpenSeconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (seconds > SlowStartSeconds) {
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", seconds);
    Dialogs().MessageBox(
        ReplaceFirst(ReplaceFirst(ReplaceFirst(Tr(msg::SlowContainer), "%1", SettingsFile), "%2", took), "%3",
                     std::to_string(FileTypes.Count())),
        Title, TMsgIcon::Information, TMsgButtons::OK);
  }
  WriteLog(Title + msg::StartLogLine);
}

namespace {
// A settings container by its name, or a zip archive by its first bytes.
bool LooksLikeContainer(const std::string& file) {
  const std::string_view extension = SettingsExtension;
  if (file.size() > extension.size() && std::string_view(file).substr(file.size() - extension.size()) == extension)
    return true;
  std::string reason;
  const int fd = OpenRegularFile(file, reason);
  if (fd < 0) return false;
  char head[4] = {};
  const auto n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}
}  // namespace

void TqrmtGlobal::OpenStartupContainer() {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(SettingsFile, ec))) {
    try {
      SettingsStore.Create(SettingsFile, ContainerPassword());
      FStoreMode = TSFSOpenMode::Exclusive;
    } catch (const TSFSError& e) {
      Dialogs().MessageBox(e.what(), Title, TMsgIcon::Error, TMsgButtons::OK);
    }
    Settings = DefaultSettings();
    return;
  }
  // The time spent opening, not the time a message waits for the user.
  auto open = [this](TSFSOpenMode mode) {
    struct TAdd {
      double& total;
      std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
      ~TAdd() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(); }
    } add{FOpenSeconds};
    SettingsStore.Open(SettingsFile, ContainerPassword(), mode);
  };
  try {
    open(TSFSOpenMode::Exclusive);
    FStoreMode = TSFSOpenMode::Exclusive;
    return;
  } catch (const TSFSError& e) {
    switch (e.Kind) {
      case TSFSErrorKind::Locked:
      case TSFSErrorKind::Io:
      case TSFSErrorKind::ReadOnlyFile: {
        // Another copy owns it, it could not be read for a reason that is
        // not its fault, or the user made it read-only: read what it holds,
        // never write.
        bool read = true;
        try {
          open(TSFSOpenMode::ReadOnly);
        } catch (const TSFSError&) {
          read = false;
        }
        const std::string text = !read                                   ? Tr(msg::ContainerNotReadNow)
                                 : e.Kind == TSFSErrorKind::ReadOnlyFile ? Tr(msg::ContainerReadOnly)
                                                                         : Tr(msg::ContainerLocked);
        Dialogs().MessageBox(ReplaceFirst(text, "%1", e.what()), Title, TMsgIcon::Warning, TMsgButtons::OK);
        return;
      }
      case TSFSErrorKind::Damaged:
      case TSFSErrorKind::WrongPassword: break;
      default:
        // A folder, a device, a FIFO, a link that points nowhere: not ours
        // to move or replace.
        Dialogs().MessageBox(ReplaceFirst(Tr(msg::ContainerLeftAlone), "%1", e.what()), Title, TMsgIcon::Error,
                             TMsgButtons::OK);
        return;
    }
    // A broken container of ours: keep it as it is under a new name beside
    // it (the link's target, where it is a link) and start afresh in its
    // place.
    std::string target;
    try {
      target = ContainerTarget(SettingsFile);
    } catch (const TSFSError& link) {
      Dialogs().MessageBox(ReplaceFirst(Tr(msg::ContainerLeftAlone), "%1", link.what()), Title, TMsgIcon::Error,
                           TMsgButtons::OK);
      return;
    }
    // Any other file (a hand-edited datafile may name one) is the user's:
    // never moved or replaced.
    if (!LooksLikeContainer(target)) {
      Dialogs().MessageBox(ReplaceFirst(Tr(msg::ContainerLeftAlone), "%1", e.what()), Title, TMsgIcon::Error,
                           TMsgButtons::OK);
      return;
    }
    const std::string aside = target + ".unreadable-" + Timestamp();
    if (!QFile::rename(Q(target), Q(aside))) {
      Dialogs().MessageBox(ReplaceFirst(ReplaceFirst(Tr(msg::ContainerKeptAsideFailed), "%1", e.what()), "%2",
                                        QFile(Q(target)).errorString().toStdString()),
                           Title, TMsgIcon::Error, TMsgButtons::OK);
      return;
    }
    Dialogs().MessageBox(ReplaceFirst(ReplaceFirst(Tr(msg::ContainerKeptAside), "%1", e.what()), "%2", aside), Title,
                         TMsgIcon::Error, TMsgButtons::OK);
    try {
      SettingsStore.Create(target, ContainerPassword());
      FStoreMode = TSFSOpenMode::Exclusive;
    } catch (const TSFSError& created) {
      Dialogs().MessageBox(created.what(), Title, TMsgIcon::Error, TMsgButtons::OK);
    }
  }
}

TqrmtGlobal::~TqrmtGlobal() {
  try {
    SaveSettings();
    SettingsStore.Close();
  } catch (const std::exception& e) {
    SettingsStore.Abandon();
    // Nothing is lost: the settings go to a container of their own in the
    // program folder, where the Settings menu lists it.
    const std::string rescue = ProgramFolder + "recovered-" + Timestamp() + SettingsExtension;
    std::string where;
    try {
      TSingleFileSystem store;
      store.Create(rescue, ContainerPassword());
      WriteSettingsStore(store, Settings, FileTypes);
      store.Close();
      where = ReplaceFirst(Tr(msg::SettingsRescued), "%1", rescue);
    } catch (const std::exception& again) {
      where = ReplaceFirst(Tr(msg::SettingsNotRescued), "%1", again.what());
    }
    Dialogs().MessageBox(std::string(e.what()) + "\n\n" + where, Title, TMsgIcon::Error, TMsgButtons::OK);
  }
  if (!TempFolder.empty()) ClearFolder(TempFolder);
  {
    QSettings ini(QDir(Q(ProgramFolder)).filePath(IniFileName), QSettings::IniFormat);
    ini.setValue("Settings/datafile", Q(SettingsFile));
    ini.sync();
  }
  if (Global == this) Global = nullptr;
}

void TqrmtGlobal::EnsureStoreFolder(const std::string& path) {
  if (SettingsReadOnly()) return;
  if (!SettingsStore.FolderExists(path)) SettingsStore.CreateFolder(path);
}

void TqrmtGlobal::LoadSettings() {
  Settings = DefaultSettings();
  EnsureStoreFolder(SettingsFolderPath);
  EnsureStoreFolder(FileTypesFolderPath);
  if (SettingsStore.IsOpen()) {
    int refused = 0;
    ReadSettingsStore(SettingsStore, Settings, FileTypes, &refused);
    if (refused > 0)
      Dialogs().MessageBox(
          ReplaceFirst(ReplaceFirst(ReplaceFirst(Tr(msg::FormatsRefused), "%1", std::to_string(refused)), "%2",
                                    SettingsStore.FileName()),
                       "%3", std::to_string(MaxDefinitionTextSize)),
          Title, TMsgIcon::Warning, TMsgButtons::OK);
  } else {
    LoadDefaultFileTypes(FileTypes);
  }
  if (registry::Exists("autoupdate")) {
    Settings.Application.appAutoUpdate.Value = registry::ReadInteger("autoupdate").value_or(0) != 0;
    // It acts once: gone once the option lives in a container this copy
    // writes; a copy that never saves leaves it for the next start.
    if (!SettingsReadOnly()) registry::Remove("autoupdate");
  }
}

void TqrmtGlobal::SaveSettings() {
  if (SettingsReadOnly()) return;
  WriteSettingsStore(SettingsStore, Settings, FileTypes);
}

void TqrmtGlobal::ReopenPrevious(const std::string& previousFile, TSFSOpenMode previousMode, const std::string& error) {
  SettingsStore.Abandon();
  SettingsFile = previousFile;
  FStoreMode = previousMode;
  try {
    SettingsStore.Open(previousFile, ContainerPassword(), previousMode);
  } catch (const TSFSError&) {
    // Read what it holds at least; saves then stay off.
    try {
      SettingsStore.Open(previousFile, ContainerPassword(), TSFSOpenMode::ReadOnly);
    } catch (const TSFSError&) {
    }
  }
  throw TSFSError(ReplaceFirst(ReplaceFirst(Tr(msg::ContainerReopened), "%1", error), "%2", previousFile));
}

void TqrmtGlobal::LoadNamedSettings(const std::string& name) {
  SaveSettings();
  const std::string previous = SettingsFile;
  const TSFSOpenMode previousMode = SettingsStore.IsReadOnly() ? TSFSOpenMode::ReadOnly : FStoreMode;
  SettingsStore.Close();
  SettingsFile = ProgramFolder + name + SettingsExtension;
  std::string readOnly;
  try {
    SettingsStore.Open(SettingsFile, ContainerPassword(), TSFSOpenMode::Shared);
    FStoreMode = TSFSOpenMode::Shared;
  } catch (const TSFSError& e) {
    if (e.Kind != TSFSErrorKind::ReadOnlyFile) ReopenPrevious(previous, previousMode, e.what());
    try {
      SettingsStore.Open(SettingsFile, ContainerPassword(), TSFSOpenMode::ReadOnly);
      readOnly = e.what();
    } catch (const TSFSError& again) {
      ReopenPrevious(previous, previousMode, again.what());
    }
  }
  LoadSettings();
  NotifySettingsChanged();
  if (!readOnly.empty())
    Dialogs().MessageBox(ReplaceFirst(Tr(msg::ContainerReadOnly), "%1", readOnly), Title, TMsgIcon::Warning,
                         TMsgButtons::OK);
}

void TqrmtGlobal::SaveSettingsAs(const std::string& path) {
  SaveSettings();
  const std::string previous = SettingsFile;
  const TSFSOpenMode previousMode = SettingsStore.IsReadOnly() ? TSFSOpenMode::ReadOnly : FStoreMode;
  SettingsStore.Close();
  SettingsFile = path;
  try {
    SettingsStore.Create(path, ContainerPassword());
    FStoreMode = TSFSOpenMode::Exclusive;
    SaveSettings();
  } catch (const TSFSError& e) {
    ReopenPrevious(previous, previousMode, e.what());
  }
}

void TqrmtGlobal::RestoreDefaultSettings() {
  Settings = DefaultSettings();
  LoadDefaultFileTypes(FileTypes);
  NotifySettingsChanged();
}

std::vector<std::string> TqrmtGlobal::ListSettingsNames() const {
  std::vector<std::string> names;
  const QDir dir(Q(ProgramFolder));
  const auto entries = dir.entryInfoList({"*.settings"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QFileInfo& e : entries) {
    const QString name = e.fileName();
#ifndef _WIN32
    // File names have case here: "Work.SETTINGS" is not "Work.settings",
    // which is what choosing "Work" opens.
    if (!name.endsWith(SettingsExtension, Qt::CaseSensitive)) continue;
#endif
    names.push_back(name.left(name.size() - 9).toStdString());
  }
  return names;
}

void TqrmtGlobal::NotifySettingsChanged() {
  SendMessage(SelectionWindow, UM_SETTINGS_CHANGED);
  SendMessage(SettingsWindow, UM_SETTINGS_CHANGED);
  SendMessage(ReportWindow, UM_SETTINGS_CHANGED);
}

intptr_t TqrmtGlobal::RequestUpdateCheck() {
  return SendMessage(MainWindow, UM_CHECK_UPDATES);
}

const TCommentList* TqrmtGlobal::FindCommentList(const std::string& extension) const {
  return qrmt::FindCommentList(FileTypes, extension);
}

std::vector<std::string> TqrmtGlobal::CommentTypeNames() const {
  return qrmt::CommentTypeNames();
}

}  // namespace qrmt
