/*
 * Supplies the platform layer that the application state relies on: user dialogs, delivery of
 * message codes to registered receivers, hooks for event processing, sound and opening URLs, a
 * per-user settings store, and the choice of program, log, reports and temporary folders.
 * Receivers live in a map keyed by handles handed out by RegisterReceiver, and SendMessage calls
 * them synchronously. Each hook is a global that a Set function replaces; until one is set,
 * dialogs go to the console, events go to Qt when an application object exists, sounds stay silent
 * and no URL opens. Folder paths are returned with a trailing native separator so callers append
 * names directly.
 */
#include "qrmt_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <iostream>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qrmt {

// The base dialogs ask nothing: an empty name means the user chose no file.
std::string TUserDialogs::OpenFileName(const std::string&, const std::string&, const std::string&) {
  return {};
}

std::string TUserDialogs::SaveFileName(const std::string&, const std::string&, const std::string&) {
  return {};
}

// False means the query was not accepted, and the value is left as it was.
bool TUserDialogs::InputQuery(const std::string&, const std::string&, std::string&) {
  return false;
}

namespace {

// A function-local static exists on first use, whatever the order in which other statics start up.
std::map<THandle, TMessageReceiver*>& Receivers() {
  static std::map<THandle, TMessageReceiver*> receivers;
  return receivers;
}
// Handles start at 1, so 0 always means no window, which SendMessage ignores; an unregistered
// handle is never handed out again.
THandle NextHandle = 0;

// Answers without asking, with the choice that goes no further: OK, Cancel, or No.
class TConsoleDialogs : public TUserDialogs {
 public:
  int MessageBox(const std::string& text, const std::string& caption, TMsgIcon, TMsgButtons buttons) override {
    std::cerr << caption << ": " << text << "\n";
    switch (buttons) {
      case TMsgButtons::OK: return mrOK;
      case TMsgButtons::OKCancel: return mrCancel;
      case TMsgButtons::YesNo: return mrNo;
    }
    return mrNone;
  }
};

TConsoleDialogs ConsoleDialogs;
TUserDialogs* CurrentDialogs = nullptr;
std::function<void()> Pump;
std::function<void(const std::string&)> SoundPlayer;
std::function<bool(const std::string&)> UrlOpener;

// A fresh per-user store in the platform's native format for each call, under the program's
// organization and application names.
QSettings Registry() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Kestrune Software", "Quorimeter");
}

// "/tmp" becomes "/tmp/", and on Windows "C:/data" becomes "C:\data\".
std::string WithSeparator(const QString& folder) {
  QString f = QDir::toNativeSeparators(folder);
  if (!f.endsWith(QDir::separator())) f += QDir::separator();
  return f.toStdString();
}

}  // namespace

THandle RegisterReceiver(TMessageReceiver* receiver) {
  THandle h = ++NextHandle;
  Receivers()[h] = receiver;
  return h;
}

void UnregisterReceiver(THandle handle) {
  Receivers().erase(handle);
}

// Returns 0 for handle 0, an unknown handle or a null receiver, which the caller cannot tell apart
// from a handler that answered 0.
intptr_t SendMessage(THandle handle, unsigned code, uintptr_t wParam, intptr_t lParam) {
  if (handle == 0) return 0;
  auto it = Receivers().find(handle);
  if (it == Receivers().end() || it->second == nullptr) return 0;
  return it->second->HandleMessage(code, wParam, lParam);
}

TUserDialogs& Dialogs() {
  return CurrentDialogs ? *CurrentDialogs : ConsoleDialogs;
}
void SetDialogs(TUserDialogs* dialogs) {
  CurrentDialogs = dialogs;
}

// An installed pump takes precedence; without one and without a Qt application nothing is
// processed.
void ProcessMessages() {
  if (Pump) {
    Pump();
  } else if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::processEvents();
  }
}
void SetMessagePump(std::function<void()> pump) {
  Pump = std::move(pump);
}

void PlaySoundAsync(const std::string& file) {
  if (!SoundPlayer) return;
  try {
    SoundPlayer(file);
  } catch (...) {
    // A sound never fails a count.
  }
}
void SetSoundPlayer(std::function<void(const std::string&)> player) {
  SoundPlayer = std::move(player);
}

bool OpenUrl(const std::string& url) {
  return UrlOpener ? UrlOpener(url) : false;
}
void SetUrlOpener(std::function<bool(const std::string&)> opener) {
  UrlOpener = std::move(opener);
}

namespace registry {
bool Exists(const std::string& name) {
  return Registry().contains(QString::fromStdString(name));
}
// A missing value gives nullopt, but a value present that does not convert to a number gives 0.
std::optional<int32_t> ReadInteger(const std::string& name) {
  QSettings r = Registry();
  const QVariant v = r.value(QString::fromStdString(name));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const int value = v.toInt(&ok);
  return ok ? std::optional<int32_t>(value) : std::optional<int32_t>(0);
}
std::optional<std::string> ReadString(const std::string& name) {
  QSettings r = Registry();
  const QVariant v = r.value(QString::fromStdString(name));
  if (!v.isValid()) return std::nullopt;
  return v.toString().toStdString();
}
// Each write is synced at once, so it is on disk before the call returns.
void WriteInteger(const std::string& name, int32_t value) {
  QSettings r = Registry();
  r.setValue(QString::fromStdString(name), value);
  r.sync();
}
void WriteString(const std::string& name, const std::string& value) {
  QSettings r = Registry();
  r.setValue(QString::fromStdString(name), QString::fromStdString(value));
  r.sync();
}
void Remove(const std::string& name) {
  QSettings r = Registry();
  r.remove(QString::fromStdString(name));
  r.sync();
}
}  // namespace registry

// Without a Qt application object, Linux resolves /proc/self/exe; elsewhere the result is empty.
std::string ExecutablePath() {
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationFilePath().toStdString();
#ifdef __linux__
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!self.isEmpty()) return self.toStdString();
#endif
  return {};
}

// For a program at /usr/bin/x the desktop entry is looked for in /usr/bin/../share/applications.
bool IsInstalledCopy() {
  const QString exe = QString::fromStdString(ExecutablePath());
  if (exe.isEmpty()) return false;
  // Installed, as under /usr: the desktop entry stands beside the program.
  return QFileInfo::exists(QFileInfo(exe).absolutePath() + "/../share/applications/com.kestrune.Quorimeter.desktop");
}

// The environment variable wins, then the program's own folder when writable and not installed,
// then the application data location, then a fixed path under home.
std::string ProgramFolderPath() {
  const QByteArray env = qgetenv("QRMT_PROGRAM_FOLDER");
  if (!env.isEmpty()) return WithSeparator(QString::fromLocal8Bit(env));
  const QString exe = QString::fromStdString(ExecutablePath());
  if (!exe.isEmpty()) {
    const QFileInfo dir(QFileInfo(exe).absolutePath());
    // Installed (the desktop entry beside it, as under /usr): never the
    // system's folder, even for root, who may write there.
    if (dir.isWritable() && !IsInstalledCopy()) return WithSeparator(dir.absoluteFilePath());
  }
  QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (data.isEmpty()) data = QDir::homePath() + "/.local/share/Kestrune Software/Quorimeter";
  return WithSeparator(data);
}

namespace {
// A copy run from its own folder keeps everything there; so does one told
// its folder (QRMT_PROGRAM_FOLDER).
bool KeepsAllInItsFolder() {
  return !qEnvironmentVariableIsEmpty("QRMT_PROGRAM_FOLDER") || !IsInstalledCopy();
}
}  // namespace

std::string LogFolderPath(const std::string& programFolder) {
  if (KeepsAllInItsFolder()) return programFolder;
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored, as the base directory rules require.
  if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + "/.local/state";
  return WithSeparator(state + "/Kestrune Software/Quorimeter");
}

std::string ReportsFolderPath(const std::string& programFolder) {
  if (KeepsAllInItsFolder()) return programFolder + "Reports" + QDir::separator().toLatin1();
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) documents = QDir::homePath();
  return WithSeparator(documents + "/Reports");
}

// An existing folder is accepted with its permissions unchanged; parents get default permissions
// and only the last folder gets 0700, and a folder made by someone else in between still counts as
// success.
bool MakePrivateFolder(const std::string& folder) {
  const QString path = QString::fromStdString(folder);
  if (QFileInfo(path).isDir()) return true;
  QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
  if (!QDir().mkpath(parent)) return false;
#ifdef _WIN32
  return QDir().mkdir(path);
#else
  return ::mkdir(QFile::encodeName(QDir::cleanPath(path)).constData(), 0700) == 0 || QFileInfo(path).isDir();
#endif
}

std::string SystemTempFolder() {
  return WithSeparator(QDir::tempPath());
}

// The per-user name is used only when this call creates it or when it is a real folder, checked
// with lstat so a link is not followed, owned by this user; otherwise a unique folder is made. An
// empty result means no temporary folder.
std::string PrivateTempFolder(const std::string& base) {
#ifdef _WIN32
  const std::string folder = base + "ksqrmt\\";
  return QDir().mkpath(QString::fromStdString(folder)) ? folder : std::string();
#else
  const uid_t uid = ::getuid();
  const std::string name = base + "ksqrmt-" + std::to_string(uid);
  if (::mkdir(name.c_str(), 0700) == 0) return name + "/";
  struct stat st {};
  if (errno == EEXIST && ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
    // Any group or other bit, as in mode 0755, leads to chmod 0700; if that fails the folder is
    // refused.
    if ((st.st_mode & 077) != 0 && ::chmod(name.c_str(), 0700) != 0) return {};
    return name + "/";
  }
  // Someone else's, or not a folder: never use, follow or empty it.
  std::string unique = name + "-XXXXXX";
  // mkdtemp replaces the six X characters in place and creates the folder with mode 0700.
  if (::mkdtemp(unique.data()) == nullptr) return {};
  return unique + "/";
#endif
}

}  // namespace qrmt
