/*
 * Builds the count command's help text and turns its argument list into a TOptions. ParseOptions
 * reads the arguments once, left to right, and stops at the first problem by returning a message.
 * Help and version come back through the out-parameters. ApplyFormatFilters runs later, once a
 * file type list is at hand: it checks the titles gathered by --include-format and
 * --exclude-format, then switches formats on or off. CountUsage puts a folded line of export
 * names, taken from ExportFormats, between two fixed halves of the text.
 */
#include "qrmt_cli_options.h"

#include <cctype>

namespace qrmt::cli {

// The head stops mid-sentence after "the desktop program's": CountUsage appends the folded list of
// export names right here and then the tail.
constexpr const char* CountUsageHead =
    "Usage: quorimeter count [OPTIONS] PATH...\n"
    "Counts code, comment, blank and mixed lines of the files at each PATH.\n"
    "A PATH is a file or a folder; folders are read with all their subfolders.\n"
    "\n"
    "Options:\n"
    "      --all-files        count every file, not only those of the enabled formats\n"
    "      --format FORMAT    text (default), csv, tsv, json or md (a Markdown table); or\n"
    "                         the desktop program's\n";

constexpr const char* CountUsageTail =
    "  -o, --output FILE      write the report to FILE instead of standard output (an\n"
    "                         old FILE is replaced only by a whole new report);\n"
    "                         -o - is standard output\n"
    "      --files-from FILE  count the paths FILE names, one a line (- for standard\n"
    "                         input); with -0 (--null) they end with NUL instead\n"
    "      --no-path          show file names without their folders\n"
    "      --sort COLUMN      rows by name, or by nominal, code, comment, blank, mixed\n"
    "                         or total lines, the most first\n"
    "      --by-format        one row per file format instead of one per file (the\n"
    "                         default of the text format)\n"
    "      --by-file          one row per file in the text format\n"
    "      --by-folder [DEPTH]\n"
    "                         one row per folder DEPTH levels below each PATH\n"
    "                         (default 1); deeper files add to their folder there\n"
    "      --include-ext EXT,...\n"
    "                         count only files of these extensions\n"
    "      --exclude-ext EXT,...\n"
    "                         leave out files of these extensions\n"
    "      --include-format TITLE,...\n"
    "                         count only files of these file formats\n"
    "      --exclude-format TITLE,...\n"
    "                         leave out files of these file formats\n"
    "      --exclude-dir NAME\n"
    "                         leave out folders called NAME (as --exclude NAME/)\n"
    "      --no-ignore        count also .git, .hg and .svn folders and what .gitignore\n"
    "                         and .ignore files leave out (left out by default)\n"
    "      --exclude PATTERN  leave out what PATTERN matches (repeatable); a pattern\n"
    "                         without \"/\" matches a file or folder name anywhere\n"
    "                         below a PATH, one with \"/\" the path from the PATH on,\n"
    "                         a trailing \"/\" folders only; wildcards * ? [...], letter\n"
    "                         case counts; a PATH itself is never left out\n"
    "  -j, --jobs N           count on N threads (default: one per core)\n"
    "      --settings FILE    use the formats of settings container FILE instead of\n"
    "                         the one the desktop program uses\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when a file or folder could not\n"
    "be read (it is still reported), 2 for a usage error or an unwritable output.\n";

// Only formats with a command-line name are listed, and with binaryOnly only the binary ones among
// them.
std::string ExportNames(bool binaryOnly) {
  std::vector<std::string> names;
  for (const TExportFormatInfo& f : ExportFormats())
    if (f.CliName != nullptr && (!binaryOnly || f.Binary)) names.push_back(f.CliName);
  std::string out;
  // No separator goes before the first name. In the binary list " and " goes before the last name,
  // and ", " everywhere else. So names a, b, c give "a, b and c" there and "a, b, c" in the full
  // list; a single name gets no separator at all.
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() && binaryOnly ? " and " : ", ") + names[i];
  return out;
}

// The sentence is folded word by word under a 25-space indent, which lines it up with the option
// descriptions above, so that each line stays within 79 characters.
std::string CountUsage() {
  std::string exports = "exports: " + ExportNames(false) + " (" + ExportNames(true) +
                        " go to standard output only when it is not a terminal)";
  // Folded under the option's column, at 80 characters.
  std::string folded;
  std::string line;
  // `at <= size` together with `at = end + 1` makes the last word go through once. When no blank
  // is left, end becomes the string's end, and the next step takes `at` past it.
  for (size_t at = 0; at <= exports.size();) {
    size_t end = exports.find(' ', at);
    if (end == std::string::npos) end = exports.size();
    const std::string word = exports.substr(at, end - at);
    // A word starts a new line when indent, line, blank and word would pass 79. Example: a
    // 50-character line and a 4-letter word give 25+50+1+4 = 80, so the line is written out first.
    // An empty line takes a word however long it is.
    if (!line.empty() && 25 + line.size() + 1 + word.size() > 79) {
      folded += "                         " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  // The loop writes a line only when the next word does not fit, so the line still being built is
  // written here.
  folded += "                         " + line + "\n";
  return CountUsageHead + folded + CountUsageTail;
}

namespace {
// "a,b, c" as its items, blanks around them dropped.
std::vector<std::string> SplitList(const std::string& text) {
  // Splits at every comma and trims spaces, not tabs, from both ends of each item. Items that are
  // empty or all spaces are dropped, so "a,,b" and "a, " give only a and b. An empty text gives no
  // items.
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // `last` is used only when `first` was found, so an all-blank item never reaches the substr.
    const size_t first = item.find_first_not_of(' '), last = item.find_last_not_of(' ');
    if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// Compares titles ignoring letter case, byte by byte with std::tolower. The unsigned char cast
// keeps bytes above 127 from reaching tolower as negative values.
bool SameTitle(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

// Every title of both lists is checked before anything changes, so an unknown title leaves `types`
// as it was. With an include list, all formats are switched off first and only the named ones back
// on. Excludes come last, so a title in both lists ends up off. Without includes, formats keep
// their state and excludes only switch some off.
std::optional<std::string> ApplyFormatFilters(const TOptions& o, TFileTypeList& types) {
  // The first format whose title matches ignoring case, or null.
  auto find = [&](const std::string& title) -> TFileType* {
    for (int i = 0; i < types.Count(); ++i)
      if (SameTitle(types[i].Title, title)) return &types[i];
    return nullptr;
  };
  for (const auto* list : {&o.IncludeFormats, &o.ExcludeFormats})
    for (const std::string& title : *list)
      if (find(title) == nullptr) return "no file format is called '" + title + "' (see 'quorimeter formats')";
  if (!o.IncludeFormats.empty())
    for (int i = 0; i < types.Count(); ++i) types[i].Enabled = false;
  // `find` cannot return null here: the check above already returned for any unknown title.
  for (const std::string& title : o.IncludeFormats) find(title)->Enabled = true;
  for (const std::string& title : o.ExcludeFormats) find(title)->Enabled = false;
  return std::nullopt;
}

// Options that hold one value keep the last one given. --exclude, --exclude-dir, the extension
// lists and the format lists add up across repeats. Help and version are only ever set, and
// parsing goes on after them, so a later bad argument still yields its message.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, TOptions& o, bool& help, bool& version) {
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // An empty argument, a lone "-" and everything after "--" are PATHs, so a file named like an
    // option can follow "--".
    if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
      o.Paths.push_back(a);
      continue;
    }
    // A short option with its value attached: "-j4", "-oreport.csv".
    std::string attached;
    bool hasAttached = false;
    // Only -j and -o take an attached value: "-j4" becomes "-j" with "4" attached. Other short
    // options, such as -0, are compared whole, so "-0x" is unknown.
    if (a.size() > 2 && a[1] != '-' && (a[1] == 'j' || a[1] == 'o')) {
      attached = a.substr(2);
      hasAttached = true;
      a.resize(2);
    }
    // The value is the attached part of a short option, else the text after "=" in a
    // "--name=value" argument, else the next argument, which is consumed by advancing i. It fails
    // only when no argument is left. The next argument is taken even when it starts with "-".
    auto value = [&](std::string& out) -> bool {
      if (hasAttached) {
        out = attached;
        return true;
      }
      size_t eq = a.find('=');
      if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
        out = a.substr(eq + 1);
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // `name` drops any "=value", so "--format=csv" reaches the --format branch. Plain flags are
    // compared by the whole argument, so "--all-files=x" falls through to unknown.
    std::string name = a.substr(0, a.find('='));
    std::string v;
    if (a == "--") {
      endOfOptions = true;
    } else if (a == "-h" || a == "--help") {
      help = true;
    } else if (a == "--version" || a == "-V") {
      version = true;
    } else if (a == "--all-files") {
      o.AllFiles = true;
    } else if (a == "--no-path") {
      o.ShowPath = false;
    } else if (a == "--by-format") {
      o.ByFormat = true;
    } else if (name == "--files-from") {
      if (!value(v) || v.empty()) return "option '--files-from' needs a file name";
      o.FilesFrom = v;
    } else if (a == "-0" || a == "--null") {
      o.NulSeparated = true;
    } else if (a == "--no-ignore") {
      o.NoIgnore = true;
    } else if (name == "--by-folder") {
      // The depth is optional: "--by-folder=2", or a number next.
      std::string depth = "1";
      // An "=" gives the depth outright. Otherwise the next argument is taken as the depth only
      // when it is all digits, so in "--by-folder src" the depth stays 1 and src stays a PATH.
      if (a.find('=') != std::string::npos) {
        depth = a.substr(a.find('=') + 1);
      } else if (i + 1 < args.size() && !args[i + 1].empty() &&
                 args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
        depth = args[++i];
      }
      // The depth must lie from 1 to 1000. Folder rows are built by the format summary, hence
      // ByFormat is set as well, and that is why --by-folder also clashes with --by-file below.
      int32_t n = 0;
      if (!TryParseInt32(depth, n) || n < 1 || n > 1000) return "invalid folder depth '" + depth + "'";
      o.ByFolder = n;
      o.ByFormat = true;
    } else if (a == "--by-file") {
      o.ByFile = true;
    } else if (name == "--exclude") {
      // A trailing "/" makes the pattern folders-only and is removed. Leading slashes are stripped
      // while more than one character remains, and any "/" still left marks a path pattern.
      // Example: "/drivers/net/" gives Pattern "drivers/net", FoldersOnly and Path.
      if (!value(v) || v.empty() || v == "/") return "option '--exclude' needs a pattern";
      TExclude e;
      e.FoldersOnly = v.back() == '/';
      if (e.FoldersOnly) v.pop_back();
      while (v.size() > 1 && v[0] == '/') v.erase(0, 1);  // "/drivers" is the PATH's own drivers
      e.Path = v.find('/') != std::string::npos;
      e.Pattern = v;
      o.Excludes.push_back(std::move(e));
    } else if (name == "--include-ext" || name == "--exclude-ext") {
      if (!value(v) || v.empty()) return "option '" + name + "' needs extensions";
      auto& list = name == "--include-ext" ? o.IncludeExt : o.ExcludeExt;
      // Each item is normalised as TFileCollector compares extensions: leading dots removed, lower
      // case. So ".CPP, h" gives cpp and h. Items left empty are skipped.
      for (std::string ext : SplitList(v)) {
        while (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!ext.empty()) list.push_back(ext);
      }
    } else if (name == "--include-format" || name == "--exclude-format") {
      if (!value(v) || v.empty()) return "option '" + name + "' needs format titles";
      auto& list = name == "--include-format" ? o.IncludeFormats : o.ExcludeFormats;
      // Titles are kept as written. Matching without regard to case, and the error for an unknown
      // title, wait for ApplyFormatFilters.
      for (const std::string& title : SplitList(v)) list.push_back(title);
    } else if (name == "--exclude-dir") {
      // Like --exclude with a trailing "/" forced: every trailing slash goes and the pattern is
      // folders-only. A name that still holds a "/" is matched as a path from the PATH on.
      if (!value(v) || v.empty() || v == "/") return "option '--exclude-dir' needs a folder name";
      while (!v.empty() && v.back() == '/') v.pop_back();
      TExclude e;
      e.FoldersOnly = true;
      while (v.size() > 1 && v[0] == '/') v.erase(0, 1);
      e.Path = v.find('/') != std::string::npos;
      e.Pattern = v;
      o.Excludes.push_back(std::move(e));
    } else if (name == "--sort") {
      if (!value(v)) return "option '--sort' needs a column";
      static const std::pair<const char*, int> columns[] = {
          {"name", rcFileName}, {"nominal", rcNominal}, {"code", rcSourceCode}, {"comment", rcComment},
          {"blank", rcBlank},   {"mixed", rcMixed},     {"total", rcTotal}};
      // -2 stands for "no column matched", since -1 already means the counting order.
      o.SortColumn = -2;
      for (const auto& [n, c] : columns)
        if (v == n) o.SortColumn = c;
      if (o.SortColumn == -2)
        return "unknown sort column '" + v + "' (name, nominal, code, comment, blank, mixed or total)";
    } else if (name == "--format") {
      if (!value(v)) return "option '--format' needs a value";
      if (v == "text")
        o.Format = TFormat::Text;
      else if (v == "csv")
        o.Format = TFormat::Csv;
      else if (v == "tsv")
        o.Format = TFormat::Tsv;
      else if (v == "json")
        o.Format = TFormat::Json;
      else if (v == "md" || v == "markdown")
        o.Format = TFormat::Markdown;
      else if (const TExportFormatInfo* e = ExportFormatNamed(v)) {
        // Any name other than the five built-in ones is looked up among the export formats. The
        // format number is kept for the export writer.
        o.Format = TFormat::Export;
        o.ExportFormat = e->Format;
      } else
        return "unknown format '" + v + "' (text, csv, tsv, json, md, " + ExportNames(false) + ")";
    } else if (a == "-o" || name == "--output") {
      if (!value(v) || v.empty()) return "option '" + name + "' needs a file name";
      o.OutputFile = v;
    } else if (name == "--settings") {
      if (!value(v) || v.empty()) return "option '--settings' needs a file name";
      o.SettingsFile = v;
    } else if (a == "-j" || name == "--jobs") {
      // From 1 to 1024. Leaving -j out keeps Jobs at 0, which the usage text gives as one thread
      // per core.
      if (!value(v)) return "option '" + name + "' needs a number";
      int32_t n = 0;
      if (!TryParseInt32(v, n) || n < 1 || n > 1024) return "invalid number of jobs '" + v + "'";
      o.Jobs = static_cast<unsigned>(n);
    } else {
      return "unknown option '" + a + "'";
    }
  }
  // Checked after all arguments, so their order does not matter. At this point ByFormat comes only
  // from --by-format or --by-folder. The text default below is applied afterwards and skips
  // --by-file, so it can never cause this clash.
  if (o.ByFile && o.ByFormat) return "options '--by-file' and '--by-format' or '--by-folder' exclude each other";
  // On a terminal the summary says most; scripts that ask for a machine
  // format or an export get the rows they always got.
  if (o.Format == TFormat::Text && !o.ByFile) o.ByFormat = true;
  return std::nullopt;
}

}  // namespace qrmt::cli
