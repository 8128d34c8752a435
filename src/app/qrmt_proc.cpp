/*
 * Collects small shared helpers: file sizes and dates in days since 1899, text splitting and
 * replacing, temporary files and folder clearing, a rotating debug log switched on by the
 * registry, system names for support mails, and a version block built into the executable.
 * GetVersionInfoValue finds that block again by scanning the file's bytes. LogFolder falls back to
 * the program folder until SetLogFolder sets one, and WriteLog, RemoveLogFiles and IsLogFileName
 * all accept the names that MovedLogName makes. The mail builders put a mailto link together and
 * then pass it through EncodeMailText.
 */
#include "qrmt_proc.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "app/qrmt_messages.h"
#include "app/qrmt_platform.h"
#include "components/qrmt_strings.h"
#include "core/qrmt_classes.h"
#include "core/qrmt_version.h"

namespace qrmt {

namespace {

// Empty until SetLogFolder sets a folder; while empty, LogFolder answers with the program folder.
std::string CurrentLogFolder;

// The version block that GetVersionInfoValue finds in an executable: a
// marker, then name and value pairs, each ended by NUL, then an empty name.
#define QRMT_VERSION_MARKER "\x01QRMT-VERSION-BLOCK\x02"
extern "C" {
extern const char QrmtVersionBlock[];
// Each value sits in its own literal because escapes are resolved before adjacent literals are
// joined, so a version starting with a digit cannot merge into the "\0" before it. The last "\0"
// and the array's own terminating NUL form the empty name that ends the block.
[[gnu::used]] const char QrmtVersionBlock[] = QRMT_VERSION_MARKER
    "CompanyName\0Kestrune Software\0"
    "FileDescription\0Kestrune Quorimeter source line counter\0"
    "FileVersion\0" QRMT_VERSION
    "\0"
    "InternalName\0quorimeter\0"
    "LegalCopyright\0Copyright (C) Kestrune Software\0"
    "LegalTradeMarks\0\0"
    "OriginalFileName\0quorimeter\0"
    "ProductName\0Kestrune Quorimeter\0"
    "ProductVersion\0" QRMT_PRODUCT_VERSION
    "\0"
    "Comments\0\0"
    "\0";
}

// The marker, kept reversed here so that the only plain copy in the
// executable is the block itself.
std::string VersionMarker() {
  static const char reversed[] = "\x02KCOLB-NOISREV-TMRQ\x01";
  // Reading the array backwards from just before its terminating NUL gives the marker in forward
  // order, without that NUL.
  return std::string(std::rbegin(reversed) + 1, std::rend(reversed));
}

}  // namespace

// A failing stat and an empty file both give 0, so the result cannot tell them apart.
int64_t GetFileSizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// localtime_r splits the instant into local fields and timegm reads them back as if they were UTC,
// so the seconds count the local wall clock; a failed conversion gives 0. One hour ahead of UTC, 0
// seconds becomes 3600 wall seconds, that is 25569 + 3600 / 86400 = 25569.0417.
double LocalDaysSince1899(int64_t unixSeconds, int64_t nanoseconds) {
  struct tm local {};
  const time_t seconds = static_cast<time_t>(unixSeconds);
  if (!localtime_r(&seconds, &local)) return 0;
  // The local wall clock as if it were UTC, then in days.
  const double wall = static_cast<double>(timegm(&local)) + static_cast<double>(nanoseconds) / 1e9;
  return UnixEpochDays + wall / 86400.0;
}

double GetFileDateOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return LocalDaysSince1899(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::string Tr(const char* text) {
  return QCoreApplication::translate("qrmt", text).toStdString();
}

// Only the first occurrence is replaced; text without the marker comes back unchanged.
std::string ReplaceFirst(std::string text, const std::string& marker, const std::string& value) {
  const size_t p = text.find(marker);
  if (p != std::string::npos) text.replace(p, marker.size(), value);
  return text;
}

// snprintf always writes a point, which is then swapped for the locale's separator: 1234567 bytes
// give "1234.57 kB", or "1234,57 kB" where the comma is used.
std::string FormatKiloBytes(int64_t bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f kB", static_cast<double>(bytes) / 1000.0);
  std::string s = buf;
  const QString point = QLocale().decimalPoint();
  const size_t dot = s.find('.');
  if (dot != std::string::npos && point != ".") s.replace(dot, 1, point.toStdString());
  return s;
}

// Only the file's side is lowered, so `extension` must be given in lower case to match.
bool SameExtension(const std::string& fileName, const std::string& extension) {
  return LowerAscii(ExtractFileExt(fileName)) == extension;
}

// Auto-removal is off, so the empty file outlives the object and keeps its unique name reserved;
// callers derive sibling names from it.
std::string CreateTempFileIn(const std::string& folder) {
  if (!QDir().mkpath(Q(folder))) return {};
  QTemporaryFile file(QDir(Q(folder)).filePath("tmpXXXXXX.tmp"));
  file.setAutoRemove(false);
  if (!file.open()) return {};
  return QDir::toNativeSeparators(file.fileName()).toStdString();
}

bool ClearFolder(const std::string& folder) {
  // A link in place of the folder is never followed: it could point at
  // anybody's files.
  QString self = Q(folder);
  while (self.size() > 1 && (self.endsWith('/') || self.endsWith(QDir::separator()))) self.chop(1);
  // A path ending in a separator would resolve through a link, so the separators are chopped
  // before this test, while the size check keeps a root "/" whole. A missing folder counts as
  // already clear.
  if (QFileInfo(self).isSymLink()) return false;
  QDir dir(Q(folder));
  if (!dir.exists()) return true;
  const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& e : entries) {
    // isDir also holds for a link to a folder, so links are excluded here and removed as entries
    // below rather than entered. Subfolders are emptied first because rmdir removes only empty
    // folders; a failed rmdir is ignored.
    if (e.isDir() && !e.isSymLink()) {
      if (!ClearFolder(e.absoluteFilePath().toStdString())) return false;
      QDir().rmdir(e.absoluteFilePath());
    } else {
      QFile::remove(e.absoluteFilePath());  // one that cannot go is skipped
    }
  }
  return true;
}

// The appended separator makes the last piece end like the others: "a,b" with "," gives ["a","b"]
// and 2, "a,," gives ["a","",""], and empty text gives one empty piece.
int SplitText(std::vector<std::string>& list, const std::string& separator, const std::string& text) {
  list.clear();
  if (separator.empty()) {
    list.push_back(text);
    return 1;
  }
  const std::string s = text + separator;
  size_t start = 0;
  for (size_t p; (p = s.find(separator, start)) != std::string::npos; start = p + separator.size())
    list.push_back(s.substr(start, p - start));
  return static_cast<int>(list.size());
}

std::string LogFolder() {
  return CurrentLogFolder.empty() ? ProgramFolderPath() : CurrentLogFolder;
}
void SetLogFolder(const std::string& folder) {
  CurrentLogFolder = folder;
}

// Colons, slashes and letters of the stamp become dashes, so "12:05:09" gives "12-05-09.log", a
// name IsLogFileName accepts.
std::string MovedLogName(const std::string& dateTimeText) {
  std::string name = dateTimeText;
  for (char& c : name)
    if (c != ' ' && c != '.' && !(c >= '0' && c <= '9')) c = '-';
  return name + ".log";
}

// At least one digit is required, so ".log" and "---.log" are refused while "12-05-09 2.log" is
// accepted.
bool IsLogFileName(const std::string& name) {
  if (name == "error.log") return true;
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".log") != 0) return false;
  bool digit = false;
  for (size_t i = 0; i + 4 < name.size(); ++i) {
    const char c = name[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != ' ' && c != '.' && c != '-') {
      return false;
    }
  }
  return digit;
}

// The "*.log" filter only narrows the listing; IsLogFileName decides, so other ".log" files stay.
int RemoveLogFiles() {
  QDir dir(Q(LogFolder()));
  int removed = 0;
  for (const QString& name : dir.entryList({"*.log"}, QDir::Files | QDir::Hidden))
    if (IsLogFileName(name.toStdString()) && dir.remove(name)) ++removed;  // one that cannot go stays
  return removed;
}

// Once the log grows past 65536 bytes it is renamed to a stamp name and a new one begins. A failed
// rename, open or write shows the text in a message box instead.
void WriteLog(const std::string& text) {
  if (!registry::Exists("DebugLog")) {
    registry::WriteInteger("DebugLog", 1);
    return;
  }
  if (registry::ReadInteger("DebugLog").value_or(0) == 0) return;
  const QString folder = Q(LogFolder());
  const QString logName = QDir(folder).filePath("error.log");
  bool ok = true;
  QFileInfo info(logName);
  if (info.exists() && info.size() > 65536) {
    // Date and time as the user writes them, without a time zone name.
    QString timeFormat = QLocale().timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t')).replace("  ", " ");
    const QDateTime now = QDateTime::currentDateTime();
    const std::string stamp = (QLocale().toString(now.date(), QLocale::ShortFormat) + " " +
                               QLocale().toString(now.time(), timeFormat.trimmed()))
                                  .toStdString();
    QString target = QDir(folder).filePath(Q(MovedLogName(stamp)));
    // Never overwrite an older part moved aside in the same second.
    for (int n = 2; QFileInfo::exists(target); ++n)
      target = QDir(folder).filePath(Q(MovedLogName(stamp + " " + std::to_string(n))));
    // When the rename fails, nothing is appended and the text goes to the message box.
    ok = QFile::rename(logName, target);
  }
  if (ok) {
    QFile log(logName);
    ok = log.open(QIODevice::WriteOnly | QIODevice::Append);
    if (ok) {
      const QByteArray line = QByteArray::fromStdString(text) + "\r\n";
      // A short write counts as a failure, and errors that show up only on closing are caught by
      // checking error() afterwards.
      ok = log.write(line) == line.size();
      log.close();
      ok = ok && log.error() == QFileDevice::NoError;
    }
  }
  if (!ok) Dialogs().MessageBox(text, msg::AppTitle, TMsgIcon::Error, TMsgButtons::OK);
}

// Any combination not listed leaves the name empty, so the result is a blank followed by the
// service-pack text.
std::string GetWindowsName(int platformId, int major, int minor, const std::string& servicePack) {
  std::string name;
  if (platformId == 0) {
    name = "Win 3.1 with Win32s";
  } else if (platformId == 1) {
    name = minor == 0 ? "Windows 95" : "Windows 98";
  } else if (platformId == 2) {
    if (major == 5 && minor == 0)
      name = "Microsoft Windows 2000";
    else if (major == 5 && minor == 1)
      name = "Microsoft Windows XP";
    else if (major == 5 && minor == 2)
      name = "Microsoft Windows Server 2003 family";
    else if (major <= 4)
      name = "Microsoft Windows NT";
  }
  return name + " " + servicePack;
}

std::string GetWindowsName() {
  return QSysInfo::prettyProductName().toStdString();
}

std::string GetBrowserVersion() {
  return {};
}

// Reads 1 MiB pieces, keeping only the last 4096 bytes while the marker is missing, so a marker
// split between two pieces is still found. After that it reads on until 8192 bytes follow the
// marker or the file ends. It then walks the name and value pairs up to the empty name; an index
// outside 1 to 10, a missing marker or a missing name gives empty.
std::string GetVersionInfoValue(const std::string& fileName, int index) {
  if (index < 1 || index > static_cast<int>(VersionInfoKeys.size())) return {};
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return {};
  const std::string marker = VersionMarker();
  // Scan in pieces, keeping the tail that may hold the start of the block.
  std::string window;
  std::vector<char> buf(1 << 20);
  size_t found = std::string::npos;
  while (found == std::string::npos && in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    window.append(buf.data(), static_cast<size_t>(in.gcount()));
    found = window.find(marker);
    if (found == std::string::npos && window.size() > 4096) window.erase(0, window.size() - 4096);
  }
  if (found == std::string::npos) return {};
  // Make sure the whole block is in the window.
  while (in && window.size() - found < 8192) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    window.append(buf.data(), static_cast<size_t>(in.gcount()));
  }
  size_t p = found + marker.size();
  const std::string wanted = VersionInfoKeys[static_cast<size_t>(index - 1)];
  while (p < window.size()) {
    const size_t nameEnd = window.find('\0', p);
    // An empty name ends the block, and a name or value whose NUL lies outside the window stops
    // the walk.
    if (nameEnd == std::string::npos || nameEnd == p) break;
    const size_t valueEnd = window.find('\0', nameEnd + 1);
    if (valueEnd == std::string::npos) break;
    if (CompareTextAscii(window.substr(p, nameEnd - p), wanted) == 0)
      return window.substr(nameEnd + 1, valueEnd - nameEnd - 1);
    p = valueEnd + 1;
  }
  return {};
}

std::array<uint8_t, 4> SplitFileVersion(std::string text) {
  std::array<uint8_t, 4> v{};
  for (int i = 0; i < 3; ++i) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos) {
      v[static_cast<size_t>(i)] = 0;
      continue;
    }
    v[static_cast<size_t>(i)] = static_cast<uint8_t>(ReadNumber(text.substr(0, dot)));
    text.erase(0, dot + 1);
  }
  v[3] = static_cast<uint8_t>(ReadNumber(text));
  return v;
}

std::array<uint8_t, 4> ReadFileVersion(const std::string& fileName) {
  return SplitFileVersion(GetVersionInfoValue(fileName, 3));
}

// Neither replacement makes what the other looks for, so "a b\nc" becomes "a%20b%0Ac" whatever the
// order.
void EncodeMailText(std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  text.clear();
  for (char c : out) {
    if (c == ' ')
      text += "%20";
    else
      text += c;
  }
}

namespace {
std::string MailHead(const std::string& word, const std::string& title, const std::string& versionText) {
  return std::string("mailto:") + msg::SupportMailbox + "?subject=" + word + " (" + title + " " + versionText + ")";
}
}  // namespace

std::string BuildSupportMailText(const std::string& title, const std::string& versionText,
                                 const std::string& windowsName, const std::string& browserVersion) {
  // The whole link, subject included, goes through EncodeMailText, so blanks in the subject also
  // become %20.
  const std::string rule(48, '-');
  std::string text =
      MailHead(msg::SupportWord, title, versionText) + "&body=" + msg::SupportBodyIntro + "\n\n\n" + rule + "\n" +
      msg::SupportBodyInfo + "\n" + title + " " + versionText + "\n" + msg::SupportBodyWindows + windowsName + "\n" +
      // No browser line where the system has no such browser.
      (browserVersion.empty() ? std::string() : msg::SupportBodyBrowser + browserVersion + "\n") + rule + "\n";
  EncodeMailText(text);
  return text;
}

std::string BuildFeedbackMailText(const std::string& title, const std::string& versionText) {
  std::string text = MailHead(msg::FeedbackWord, title, versionText);
  EncodeMailText(text);
  return text;
}

// Not passed through EncodeMailText; the subject is appended exactly as msg::NewsletterSubject
// holds it.
std::string BuildNewsletterMailText() {
  return std::string("mailto:") + msg::NewsletterMailbox + msg::NewsletterSubject;
}

}  // namespace qrmt
