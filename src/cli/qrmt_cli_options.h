// The count command's options: their usage text, and the arguments parsed
// into them.
#pragma once

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/qrmt_global.h"
#include "app/qrmt_platform.h"
#include "components/qrmt_export.h"
#include "components/qrmt_reportgrid.h"
#include "core/qrmt_classes.h"
#include "core/qrmt_const.h"
#include "core/qrmt_engine.h"
#include "core/qrmt_files.h"
#include "core/qrmt_report.h"

namespace qrmt::cli {

namespace fs = std::filesystem;

enum class TFormat { Text, Csv, Tsv, Json, Markdown, Export };

// A pattern of --exclude.
struct TExclude {
  std::string Pattern;
  bool Path = false;         // holds a "/": matched against the path below the PATH
  bool FoldersOnly = false;  // ended with "/"
};

struct TOptions {
  bool AllFiles = false;
  bool ByFormat = false;
  bool ByFile = false;        // --by-file: the per-file rows as text
  int ByFolder = 0;           // --by-folder: the rows' depth below each PATH; 0 when not
  bool NoIgnore = false;      // --no-ignore: also what version control ignores
  std::string FilesFrom;      // --files-from: a file of paths, "-" for standard input
  bool NulSeparated = false;  // -0: its paths end with NUL, not a line break
  std::vector<TExclude> Excludes;
  TFormat Format = TFormat::Text;
  int ExportFormat = -1;  // with TFormat::Export
  std::string OutputFile;
  bool ShowPath = true;
  unsigned Jobs = 0;
  std::string SettingsFile;
  std::vector<std::string> Paths;
  // Extensions as the format lookup sees them, lower case, without the dot.
  std::vector<std::string> IncludeExt, ExcludeExt;
  // Titles of file formats, as the user wrote them.
  std::vector<std::string> IncludeFormats, ExcludeFormats;
  // --sort: the column the rows go by; -1 for the order they were counted in
  // (or, by format, the most code first). ReportColumns' index.
  int SortColumn = -1;
};

// Switches the formats of `types` on and off as --include-format and
// --exclude-format say; the message for a title no format has.
std::optional<std::string> ApplyFormatFilters(const TOptions& o, TFileTypeList& types);

// Parses the arguments; on failure returns the message for stderr.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, TOptions& o, bool& help, bool& version);

// "txt, html, ..." and "pdf, docx and xlsx": the desktop program's export
// formats by their command-line names, all of them or the binary ones.
std::string ExportNames(bool binaryOnly);

// The usage text; the export formats from the writers' own list.
std::string CountUsage();

}  // namespace qrmt::cli
