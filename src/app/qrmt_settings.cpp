// The settings record: its defaults, its text, and the settings container
// that holds it with the file formats.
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
#include "qrmt_global.h"

namespace qrmt {

namespace {

// Wraps `inner` in an opening and a closing tag of `name`; an empty `inner`, as for the counting
// group, gives a bare pair such as "<Counting></Counting>".
std::string Group(const std::string& name, const std::string& inner) {
  return "<" + name + ">" + inner + "</" + name + ">";
}
// Integers are written in decimal by std::to_string; the matching Read parses them back with
// TryParseInt32 and takes the default's value when that fails.
std::string Element(const TSettingsIntegerValue& o) {
  return FormatValueElement(o.Key, std::to_string(o.Value));
}
// Booleans are written as the words "True" and "False"; the matching Read hands them to
// ReadBoolean with the default's value as its fallback.
std::string Element(const TSettingsBooleanValue& o) {
  return FormatValueElement(o.Key, o.Value ? "True" : "False");
}
// Folder names may hold what would end an element early ("\"", "/>") or
// look like the start of another ("<"): string values carry those as
// character references. A text written before held a reference only where
// a folder's name spelled one out; every other "&" reads as it did.
std::string EscapeValue(const std::string& v) {
  // One pass maps each character at most once, so "&" needs no earlier pass; for example a"b<c
  // becomes a&quot;b&lt;c. The output is never shorter than the input, so the reserve is a lower
  // bound.
  std::string out;
  out.reserve(v.size());
  for (char c : v) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Scans left to right and resumes after each reference it replaces, so "&amp;lt;" gives "&lt;" and
// not "<"; an "&" that starts none of the four references, such as "&x", is copied as it stands.
std::string UnescapeValue(const std::string& v) {
  static const std::pair<std::string_view, char> refs[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size();) {
    bool replaced = false;
    if (v[i] == '&') {
      for (const auto& [ref, c] : refs) {
        // compare clamps the length at the string's end, so a cut-off "&am" at the end compares
        // unequal and is copied character by character.
        if (v.compare(i, ref.size(), ref) == 0) {
          out += c;
          i += ref.size();
          replaced = true;
          break;
        }
      }
    }
    // The index moves on either here or by a reference's length, so every turn of the loop makes
    // progress.
    if (!replaced) out += v[i++];
  }
  return out;
}

// String values are escaped before they go between the quotes of the value attribute.
std::string Element(const TSettingsStringValue& o) {
  return FormatValueElement(o.Key, EscapeValue(o.Value));
}

// ReadValueElement replaces `rem` with what TakeElement leaves, so each Read on the same `rem`
// starts where the last one stopped; a missing or non-numeric value gives the default's value.
void Read(TSettingsIntegerValue& o, const TSettingsIntegerValue& def, std::string& rem) {
  int32_t v = 0;
  o.Value = TryParseInt32(ReadValueElement(o.Key, rem), v) ? v : def.Value;
}
void Read(TSettingsBooleanValue& o, const TSettingsBooleanValue& def, std::string& rem) {
  o.Value = ReadBoolean(ReadValueElement(o.Key, rem), def.Value);
}
// String values take no default: the field gets whatever ReadValueElement yields, unescaped.
void Read(TSettingsStringValue& o, const TSettingsStringValue&, std::string& rem) {
  o.Value = UnescapeValue(ReadValueElement(o.Key, rem));
}

}  // namespace

// --- settings record and text ------------------------------------------------

const TSettings& DefaultSettings() {
  // The immediately invoked lambda runs once, on the first call, and a function-local static is
  // initialised in a thread-safe way. The keys and names set here are also the tag names of the
  // settings text, so renaming one changes what old texts read back as.
  static const TSettings defaults = [] {
    TSettings s;
    s.Application = {"Application",    {"mfLeft", -1},       {"mfTop", -1},          {"mfWidth", -1},
                     {"mfHeight", -1}, {"fsFltrTypeIdx", 0}, {"appAutoUpdate", true}};
    s.FileSelection = {"FileSelection",
                       {"ShowFolders", true},
                       {"ClearCountQueue", false},
                       {"currentFolder", ""},
                       {"zipEnabled", true}};
    s.Report.Name = "Report";
    s.Report.ShowPath = {"ShowPath", true};
    s.Report.ClearBeforeCount = {"ClearBeforeCount", true};
    s.Report.ReportColumns.Name = "ReportColumns";
    s.Report.ReportColumnsWidth.Name = "ReportColumnsWidth";
    // Settings position i takes the key of the report column that ColumnAtSettingsPosition maps it
    // to; every column starts shown, with width -1.
    for (size_t i = 0; i < s.Report.ReportColumns.Items.size(); ++i) {
      const char* key = ReportColumns[static_cast<size_t>(ColumnAtSettingsPosition(static_cast<int>(i)))].SettingsKey;
      s.Report.ReportColumns.Items[i] = {key, true};
      s.Report.ReportColumnsWidth.Items[i] = {key, -1};
    }
    s.Counting.Name = "Counting";
    s.ExportReport = {"", {"", 0}};
    return s;
  }();
  return defaults;
}

// For example, key "mfLeft" and value "-1" give <mfLeft value="-1" />; the value goes in as given,
// so string values must be escaped first.
std::string FormatValueElement(const std::string& key, const std::string& valueText) {
  return "<" + key + " value=\"" + valueText + "\" />";
}

// Gives the text that TextBetween finds between "<name>" and "</name>" in `text`.
std::string ReadGroup(const std::string& name, const std::string& text) {
  return std::string(TextBetween(text, "<" + name + ">", "</" + name + ">"));
}

// TakeElement moves a local view past the element; copying the view back keeps the leftover text
// for the next read.
std::string ReadValueElement(const std::string& key, std::string& remaining) {
  std::string_view rest = remaining;
  const std::string value = GetAttribute("value", TakeElement(rest, "<" + key));
  remaining = std::string(rest);
  return value;
}

// Groups come in a fixed order: Application, FileSelection, Report with its two column groups
// nested inside, the empty Counting group, then the export group. Columns and widths follow the
// order of Items, that is settings positions.
std::string BuildSettingsText(const TSettings& s) {
  const auto& a = s.Application;
  const auto& f = s.FileSelection;
  const auto& r = s.Report;
  std::string columns, widths;
  for (const auto& o : r.ReportColumns.Items) columns += Element(o);
  for (const auto& o : r.ReportColumnsWidth.Items) widths += Element(o);
  return Group(a.Name, Element(a.mfLeft) + Element(a.mfTop) + Element(a.mfWidth) + Element(a.mfHeight) +
                           Element(a.fsFltrTypeIdx) + Element(a.appAutoUpdate)) +
         Group(f.Name,
               Element(f.ShowFolders) + Element(f.ClearCountQueue) + Element(f.currentFolder) + Element(f.zipEnabled)) +
         Group(r.Name, Element(r.ShowPath) + Element(r.ClearBeforeCount) + Group(r.ReportColumns.Name, columns) +
                           Group(r.ReportColumnsWidth.Name, widths)) +
         Group(s.Counting.Name, "") + Group(s.ExportReport.Name, Element(s.ExportReport.FormatIndex));
}

// Group names and keys are taken from `s` itself, so `s` must already carry them, as a copy of the
// defaults does. Each group is searched for in the whole text, while values within a group are
// read in the order BuildSettingsText writes them.
void ParseSettingsText(const std::string& text, TSettings& s) {
  const TSettings& d = DefaultSettings();
  std::string rem = ReadGroup(s.Application.Name, text);
  auto& a = s.Application;
  Read(a.mfLeft, d.Application.mfLeft, rem);
  Read(a.mfTop, d.Application.mfTop, rem);
  Read(a.mfWidth, d.Application.mfWidth, rem);
  Read(a.mfHeight, d.Application.mfHeight, rem);
  Read(a.fsFltrTypeIdx, d.Application.fsFltrTypeIdx, rem);
  Read(a.appAutoUpdate, d.Application.appAutoUpdate, rem);

  rem = ReadGroup(s.FileSelection.Name, text);
  auto& f = s.FileSelection;
  Read(f.ShowFolders, d.FileSelection.ShowFolders, rem);
  Read(f.ClearCountQueue, d.FileSelection.ClearCountQueue, rem);
  Read(f.currentFolder, d.FileSelection.currentFolder, rem);
  Read(f.zipEnabled, d.FileSelection.zipEnabled, rem);

  // The whole Report text is kept because its two nested column groups are looked up in it after
  // `rem` has been used for ShowPath and ClearBeforeCount.
  const std::string report = ReadGroup(s.Report.Name, text);
  rem = report;
  auto& r = s.Report;
  Read(r.ShowPath, d.Report.ShowPath, rem);
  Read(r.ClearBeforeCount, d.Report.ClearBeforeCount, rem);
  // Items are paired with the defaults by index, so item i falls back to default item i.
  rem = ReadGroup(r.ReportColumns.Name, report);
  for (size_t i = 0; i < r.ReportColumns.Items.size(); ++i)
    Read(r.ReportColumns.Items[i], d.Report.ReportColumns.Items[i], rem);
  rem = ReadGroup(r.ReportColumnsWidth.Name, report);
  for (size_t i = 0; i < r.ReportColumnsWidth.Items.size(); ++i)
    Read(r.ReportColumnsWidth.Items[i], d.Report.ReportColumnsWidth.Items[i], rem);

  // The counting group carries nothing.
  rem = ReadGroup(s.ExportReport.Name, text);
  Read(s.ExportReport.FormatIndex, d.ExportReport.FormatIndex, rem);
}

// --- container contents -----------------------------------------------------

const std::string& ContainerPassword() {
  static const std::string password = "qrmtks";
  return password;
}

// Starting from the defaults gives a full record even when the container has no settings text or
// the text lacks values. `refused` is optional and counts the format files left out for their
// size.
void ReadSettingsStore(const TSingleFileSystem& store, TSettings& settings, TFileTypeList& fileTypes, int* refused) {
  settings = DefaultSettings();
  if (refused) *refused = 0;
  if (store.FileExists(SettingsTextPath)) ParseSettingsText(store.ReadFile(SettingsTextPath), settings);
  // Only files hold formats: a folder that happens to match the mask is
  // passed over, and with no file at all the defaults come back.
  std::vector<std::string> names;
  TSFSSearchRec rec;
  if (store.FindFirst(FileTypesMask, rec)) {
    do {
      if (!rec.IsFolder) names.push_back(rec.Name);
    } while (store.FindNext(rec));
  }
  // Runs even when FindFirst found nothing.
  store.FindClose(rec);
  if (names.empty()) {
    LoadDefaultFileTypes(fileTypes);
    return;
  }
  fileTypes.Clear();
  for (const std::string& name : names) {
    const std::string text = store.ReadFile(FileTypesFolderPath + name);
    // A definition of MaxDefinitionTextSize bytes or more is counted and left out, not read.
    if (text.size() >= MaxDefinitionTextSize) {
      if (refused) ++*refused;
      continue;
    }
    fileTypes.Add()->ReadFromText(text);
  }
  // When every file was refused, the default formats come back instead of an empty list; either
  // way the list ends sorted by title, not in file order.
  if (fileTypes.Empty()) LoadDefaultFileTypes(fileTypes);
  fileTypes.SortByTitle();
}

void WriteSettingsStore(TSingleFileSystem& store, const TSettings& settings, const TFileTypeList& fileTypes) {
  // The formats folder is removed first so that a format taken out of the list leaves no file
  // behind; the folders are then made again.
  store.DeleteFolder(FileTypesFolderPath);
  store.CreateFolder(SettingsFolderPath);
  store.CreateFolder(FileTypesFolderPath);
  {
    // The stream has its own scope, so it is destroyed right after Commit and before the format
    // files are written.
    TSFSFileStream text(store, SettingsTextPath, TSFSFileStream::fmCreate);
    const std::string bytes = BuildSettingsText(settings);
    text.Write(bytes.data(), bytes.size());
    text.Commit();
  }
  // Files are numbered from 1 in list order: "1.filetype.txt", "2.filetype.txt" and so on. Reading
  // sorts by title, so the numbers carry nothing on load.
  int n = 0;
  for (const auto& type : fileTypes)
    store.WriteFile(FileTypesFolderPath + std::to_string(++n) + ".filetype.txt", type->WriteToText());
  store.Flush();
}

// The ini file in the program folder may name the container under Settings/datafile. When that
// entry is empty or missing, DefaultSettingsName is appended to `programFolder` as it stands, so
// the folder must end with a separator for the name to land inside it.
std::string SettingsFileInUse(const std::string& programFolder) {
  QSettings ini(QDir(Q(programFolder)).filePath(IniFileName), QSettings::IniFormat);
  const QString file = ini.value("Settings/datafile").toString();
  if (!file.isEmpty()) return file.toStdString();
  return programFolder + DefaultSettingsName;
}

}  // namespace qrmt
