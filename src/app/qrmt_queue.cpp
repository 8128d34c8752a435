/*
 * Turns files into count-queue items and brings outside input into files the counter can read.
 * FillQueueItem fills path, name, size and date texts from stat, and LocalPathsFromUriList takes
 * local paths out of a dropped uri list. Clipboard text is written as a UTF-16 file, and zip
 * archives are unpacked into a new folder. Both temporary outputs first reserve a unique
 * "tmp....tmp" file through CreateTempFileIn and then use its base name for a sibling file or
 * folder.
 */
#include "qrmt_queue.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/qrmt_proc.h"
#include "storage/qrmt_unzip.h"

namespace qrmt {

// A missing file still gets an item, with size and date 0 and texts formatted from those zeros.
void FillQueueItem(TCountQueueItem& item, const std::string& fullName) {
  item.Path = std::string(ExtractFilePath(fullName));
  item.FileName = std::string(ExtractFileName(fullName));
  struct stat st {};
  const bool found = ::stat(fullName.c_str(), &st) == 0;
  item.Size = found ? static_cast<int64_t>(st.st_size) : 0;
  item.SizeText = FormatKiloBytes(item.Size);
  item.Date = found ? LocalDaysSince1899(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) : 0;
  item.DateText = FormatFileDate(item.Date);
}

// The format is built once, from the locale at first use. Dates hold the local wall clock counted
// as if it were UTC, so showing them in UTC brings them back unshifted: 25569.5 gives 43200000 ms,
// noon of the first Unix day.
std::string FormatFileDate(double date) {
  // The locale's long time format names the zone; the file's date is
  // local time, so the zone is left out.
  static const QString format = [] {
    const QLocale locale;
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(QLatin1Char('t'));
    return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time.trimmed();
  }();
  const qint64 ms = static_cast<qint64>((date - UnixEpochDays) * 86400000.0 + (date >= UnixEpochDays ? 0.5 : -0.5));
  const QDateTime wall = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
  return QLocale().toString(wall, format).toStdString();
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Only `s` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}
}  // namespace

std::vector<std::string> LocalPathsFromUriList(std::string_view uriList) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < uriList.size()) {
    size_t end = uriList.find('\n', start);
    if (end == std::string_view::npos) end = uriList.size();
    std::string_view line = uriList.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || !StartsWithNoCase(line, "file:")) continue;
    line.remove_prefix(5);
    if (line.substr(0, 2) == "//") {
      line.remove_prefix(2);
      const size_t slash = line.find('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view host = line.substr(0, slash);
      if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost"))) continue;  // another machine's
      line.remove_prefix(slash);
    }
    if (line.empty() || line.front() != '/') continue;
    std::string path;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '%' && i + 2 < line.size() && HexValue(line[i + 1]) >= 0 && HexValue(line[i + 2]) >= 0) {
        path += static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2]));
        i += 2;
      } else {
        path += line[i];
      }
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

// Writes UTF-16 little-endian after the FF FE mark, ending every line with CR LF; a CR LF pair is
// one break, like LF or U+2028 alone. The last line always gets CR LF, so empty text still gives
// four bytes, but "a\n" gets no extra break and gives eight bytes.
std::string ClipboardTextFileBytes(std::u16string_view text) {
  std::string out;
  out.reserve(2 + text.size() * 2 + 4);
  out += "\xFF\xFE";
  auto put = [&out](char16_t c) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  };
  size_t i = 0;
  do {
    while (i < text.size() && text[i] != u'\r' && text[i] != u'\n' && text[i] != u'\u2028') put(text[i++]);
    put(u'\r');
    put(u'\n');
    if (i < text.size() && text[i] == u'\r') ++i;
    if (i < text.size() && text[i] == u'\n') ++i;
    if (i < text.size() && text[i] == u'\u2028') ++i;
  } while (i < text.size());
  return out;
}

// The reserved ".tmp" file stays, and the text goes to its sibling with the same base name and
// ".tmpcf"; empty comes back when either file cannot be made or written.
std::string WriteClipboardTextFile(std::u16string_view text, const std::string& tempFolder) {
  const std::string empty = CreateTempFileIn(tempFolder);
  if (empty.empty()) return {};
  const QFileInfo made(QString::fromStdString(empty));
  const std::string file = made.dir().filePath(made.completeBaseName() + ".tmpcf").toStdString();
  const std::string bytes = ClipboardTextFileBytes(text);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? file : std::string();
}

// The folder takes the reserved file's name without ".tmp". Any error while making it or unpacking
// removes both and passes the exception on, and the error_code forms keep that cleanup from
// throwing over it.
std::string UnpackZipToTemp(const std::string& archive, const std::string& tempFolder,
                            const std::function<void(int)>& progress) {
  const std::string empty = CreateTempFileIn(tempFolder);
  if (empty.empty())
    throw EUnzipError("The zip archive \"" + archive + "\" cannot be unpacked: no temporary file can be made in \"" +
                      tempFolder + "\".");
  const QFileInfo made(QString::fromStdString(empty));
  const std::string folder = made.dir().filePath(made.completeBaseName()).toStdString();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  try {
    if (ec)
      throw EUnzipError("The zip archive \"" + archive + "\" cannot be unpacked: \"" + folder + "\" cannot be made (" +
                        ec.message() + ").");
    return UnzipFlat(archive, folder, progress) > 0 ? folder : std::string();
  } catch (...) {
    // Nothing of a failed archive is left behind.
    std::filesystem::remove_all(folder, ec);
    std::filesystem::remove(empty, ec);
    throw;
  }
}

}  // namespace qrmt
