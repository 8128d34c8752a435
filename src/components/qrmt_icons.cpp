/*
 * Picks the icons for commands and file kinds, either from the desktop theme or from SVG files
 * bundled as a Qt resource, and builds named actions that carry those icons along with a tooltip
 * and a status tip. The decision between the theme and the bundled set is made once and cached,
 * and the resource is registered lazily the first time a bundled icon is asked for. ApplyWhatsThis
 * then walks an object tree and gives each matching action or widget its "What's this?" text. It
 * looks the text up by object name in a table built on first use and translates it at that moment.
 */
#include "qrmt_icons.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <cstring>
#include <map>

// The resource of a static library must be brought in by name, outside any
// namespace.
static void InitIconResources() {
  // Registers the resource named icons, so that the ":/qrmt/icons/..." paths used below resolve.
  Q_INIT_RESOURCE(icons);
}

namespace qrmt {

namespace {

// The icons that come with the program, one drawing style for all.
constexpr const char* OwnIcons[] = {
    "application-exit",
    "document-import",
    "document-new",
    "document-open",
    "document-print",
    "document-properties",
    "document-save-as",
    "edit-clear",
    "edit-copy",
    "edit-delete",
    "edit-paste",
    "edit-select-all",
    "edit-undo",
    "folder",
    "folder-new",
    "folder-open",
    "go-home",
    "go-previous",
    "help-about",
    "help-contents",
    "list-add",
    "list-remove",
    "mail-message-new",
    "mail-send",
    "media-playback-start",
    "office-chart-bar",
    "package-x-generic",
    "preferences-system",
    "system-software-update",
    "text-x-generic",
    "view-list-details",
    "view-list-icons",
    "web-browser",
    "x-office-spreadsheet",
};

// Compares string contents rather than pointers, so any spelling of a listed name matches. A name
// outside the list is left to the theme by CommandIcon.
bool IsOwnIcon(const char* name) {
  for (const char* own : OwnIcons)
    if (std::strcmp(own, name) == 0) return true;
  return false;
}

QIcon OwnIcon(const char* name) {
  // The function-local static runs the registration exactly once, on the first call, and the
  // language makes its initialisation thread-safe. The value itself is never used.
  static const bool loaded = (InitIconResources(), true);
  (void)loaded;
  // The name goes into the path as it stands; for example, "edit-copy" gives
  // ":/qrmt/icons/edit-copy.svg".
  return QIcon(QStringLiteral(":/qrmt/icons/%1.svg").arg(QLatin1String(name)));
}

}  // namespace

bool UseThemeIcons() {
  // A theme that lacks some of them would mix two styles in one toolbar, so
  // it is all the theme's or all ours.
  static const bool complete = [] {
    // With no theme set at all, the bundled set is used.
    if (QIcon::themeName().isEmpty()) return false;
    // A single missing name is enough to send every icon back to the bundled set.
    for (const char* name : OwnIcons)
      if (!QIcon::hasThemeIcon(QLatin1String(name))) return false;
    return true;
  }();
  return complete;
}

QIcon CommandIcon(const char* themeName) {
  // A name outside the bundled list always comes from the theme, and QIcon::fromTheme gives a null
  // icon when the theme lacks it. A bundled name comes from the theme only when the theme has the
  // complete set. The short-circuit means UseThemeIcons is first evaluated on the first bundled
  // name.
  if (!IsOwnIcon(themeName) || UseThemeIcons()) return QIcon::fromTheme(QLatin1String(themeName));
  return OwnIcon(themeName);
}

QIcon FileKindIcon(TFileKind kind) {
  // The enum's underlying value is used as the index: Folder 0, File 1 and Archive 2 must stay in
  // step with this array's order. All three names are in the bundled list.
  static const char* const names[] = {"folder", "text-x-generic", "package-x-generic"};
  return CommandIcon(names[static_cast<int>(kind)]);
}

QAction* CommandAction(QObject* owner, const char* name, const QString& caption, const char* icon,
                       const QString& hint) {
  auto* a = new QAction(CommandIcon(icon), caption, owner);
  a->setObjectName(name);
  // An empty hint leaves both the tooltip and the status tip unset.
  if (!hint.isEmpty()) {
    // The split is at the first bar only. "Open|Opens a file" gives the tooltip "Open" and the
    // status tip "Opens a file", and any later bars stay in the status tip. Without a bar, both
    // tips get the whole hint.
    const qsizetype bar = hint.indexOf('|');
    a->setToolTip(bar < 0 ? hint : hint.left(bar));
    a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
  }
  return a;
}

namespace {
// What each command and control is for, by its object name.
const std::map<QString, const char*>& WhatsThisTexts() {
  // The table is built once, on first use. QT_TRANSLATE_NOOP only marks the texts so the
  // translation tools collect them under the context "qrmt"; the actual translation happens in
  // ApplyWhatsThis.
  static const std::map<QString, const char*> texts = {
      {"sfChangeViewStyle",
       QT_TRANSLATE_NOOP("qrmt", "Switches the file list between List, Report, Small Icons and Icons.")},
      {"newFileType",
       QT_TRANSLATE_NOOP("qrmt", "Makes a new file format: its title, its file masks and its comment delimiters.")},
      {"modifyFileType", QT_TRANSLATE_NOOP("qrmt", "Changes the file format chosen in the File Format box.")},
      {"removeFileType",
       QT_TRANSLATE_NOOP("qrmt", "Removes the file format chosen in the File Format box, after asking.")},
      {"toolBtnZIPAction",
       QT_TRANSLATE_NOOP("qrmt",
                         "While down, zip archives are listed; a double-click on one puts its files into the count "
                         "queue.")},
      {"sfAddAllFiles",
       QT_TRANSLATE_NOOP("qrmt", "Puts every file the list shows into the count queue; folders are passed over.")},
      {"sfAddAllFilesWithFolders",
       QT_TRANSLATE_NOOP("qrmt",
                         "Puts every file the list shows into the count queue, and the files of its folders "
                         "with all their subfolders.")},
      {"sfAddSelected",
       QT_TRANSLATE_NOOP("qrmt",
                         "Puts the selected files, and the files of the selected folders, into the count queue.")},
      {"sfAddFromClipboard",
       QT_TRANSLATE_NOOP("qrmt", "Puts the text on the clipboard into the count queue as a file of its own.")},
      {"cqRemoveAll", QT_TRANSLATE_NOOP("qrmt", "Empties the count queue.")},
      {"cqRemoveSelected",
       QT_TRANSLATE_NOOP("qrmt", "Takes the selected files out of the count queue (also the Delete key).")},
      {"settingsLoad",
       QT_TRANSLATE_NOOP("qrmt", "Switches to another settings container: its options and file formats.")},
      {"settingsSaveAs",
       QT_TRANSLATE_NOOP("qrmt", "Keeps the current options and file formats in a new settings container.")},
      {"settingsRestoreDefault",
       QT_TRANSLATE_NOOP("qrmt", "Puts back the default options and the 41 default file formats, after asking.")},
      {"removeLogFiles", QT_TRANSLATE_NOOP("qrmt", "Deletes the program's log, error.log, and its older parts.")},
      {"FileExit", QT_TRANSLATE_NOOP("qrmt", "Ends the program; the options and file formats are saved.")},
      {"contSendFeedback", QT_TRANSLATE_NOOP("qrmt", "Writes a mail to the makers of the program.")},
      {"contTechnicalSupport",
       QT_TRANSLATE_NOOP("qrmt", "Writes a mail to the support, with the program's version and your system.")},
      {"contVisitOurWebSite", QT_TRANSLATE_NOOP("qrmt", "Opens the program's web site.")},
      {"contSubscribeToNewsletter", QT_TRANSLATE_NOOP("qrmt", "Writes a mail that subscribes you to the newsletter.")},
      {"helpHelp", QT_TRANSLATE_NOOP("qrmt", "Opens the program's help (also F1).")},
      {"helpCheckForUpdates", QT_TRANSLATE_NOOP("qrmt", "Looks on the web site for a newer version.")},
      {"helpAbout", QT_TRANSLATE_NOOP("qrmt", "Shows the program's version and the ways to reach its makers.")},
      {"SelectAll", QT_TRANSLATE_NOOP("qrmt", "Selects every row of the report.")},
      {"CopyToClipboard",
       QT_TRANSLATE_NOOP("qrmt",
                         "Copies the selected rows, or the whole report, to the clipboard as text, CSV and RTF.")},
      {"Clear", QT_TRANSLATE_NOOP("qrmt", "Removes every row of the report.")},
      {"ExportReport",
       QT_TRANSLATE_NOOP("qrmt",
                         "Writes the report to a file: Word, Excel, HTML, text, RTF, CSV, tab-separated text, PDF or "
                         "XML.")},
      {"Print", QT_TRANSLATE_NOOP("qrmt", "Shows the report as it will be printed, and prints it.")},
      {"ShowColumns", QT_TRANSLATE_NOOP("qrmt", "Shows every column, or again only those chosen in the column menu.")},
      {"rptSummary", QT_TRANSLATE_NOOP("qrmt",
                                       "Opens the summary of the report by format and by folder, each as a table and a "
                                       "chart.")},
      {"gridByFormat",
       QT_TRANSLATE_NOOP("qrmt",
                         "The report's files and lines by the format that counted them; a click on a title "
                         "sorts.")},
      {"treeByFolder", QT_TRANSLATE_NOOP("qrmt",
                                         "The report's files and lines by folder, each with everything below it. A "
                                         "double-click or Enter selects the folder's rows in the report.")},
      {"chartByFormat", QT_TRANSLATE_NOOP("qrmt", "Code, comment, blank and mixed lines of the largest formats.")},
      {"chartByFolder",
       QT_TRANSLATE_NOOP("qrmt", "Code, comment, blank and mixed lines of the largest folders in the selected one.")},
      {"btnSummaryCopy", QT_TRANSLATE_NOOP("qrmt", "Copies the table of this page to the clipboard as text and CSV.")},
      {"btnSaveChart", QT_TRANSLATE_NOOP("qrmt", "Saves the chart of this page as a PNG or SVG picture.")},
      {"FoldersTree",
       QT_TRANSLATE_NOOP("qrmt", "The folders of this computer: the one selected is listed on the right.")},
      {"FilesListItems",
       QT_TRANSLATE_NOOP("qrmt",
                         "The files and folders of the selected folder that the file formats admit. A double-click "
                         "opens a folder or puts a file into the count queue.")},
      {"FilesListDetails",
       QT_TRANSLATE_NOOP("qrmt", "The files and folders of the selected folder with their size, type and date.")},
      {"cmbFileTypes",
       QT_TRANSLATE_NOOP("qrmt", "The file formats: a tick makes a format count; right-click to tick or untick all.")},
      {"cmbFileExt", QT_TRANSLATE_NOOP("qrmt", "The file masks of the chosen format: a tick makes a mask count.")},
      {"fsShowFolders", QT_TRANSLATE_NOOP("qrmt", "Shows the folders in the file list, or only files.")},
      {"CountQueue",
       QT_TRANSLATE_NOOP(
           "qrmt",
           "The files to count. Drop files and folders here; Delete removes the selected ones; a click on "
           "a title sorts.")},
      {"btnCountFiles",
       QT_TRANSLATE_NOOP("qrmt", "Counts the files of the count queue and shows the report. Esc aborts a count.")},
      {"ReportGrid",
       QT_TRANSLATE_NOOP(
           "qrmt",
           "One row per counted file: its lines of code, comment, blank and mixed lines, and their shares. "
           "A click on a title sorts.")},
      {"ReportFooter", QT_TRANSLATE_NOOP("qrmt", "The totals of the report's rows.")},
      {"cqClearCountQueue", QT_TRANSLATE_NOOP("qrmt", "Empties the count queue after every count.")},
      {"rptShowPath", QT_TRANSLATE_NOOP("qrmt", "Shows each file with its folder in the report.")},
      {"rptClearBeforeCount",
       QT_TRANSLATE_NOOP("qrmt", "Empties the report before every count; otherwise new rows are added.")},
      {"cbCheckForUpdates", QT_TRANSLATE_NOOP("qrmt", "Looks for a newer version a few seconds after each start.")},
      {"fsViewList", QT_TRANSLATE_NOOP("qrmt", "Shows the files as a list of names.")},
      {"fsViewReport", QT_TRANSLATE_NOOP("qrmt", "Shows the files with their size, type and date.")},
      {"fsViewSmallIcons", QT_TRANSLATE_NOOP("qrmt", "Shows the files as small icons.")},
      {"fsViewIcons", QT_TRANSLATE_NOOP("qrmt", "Shows the files as large icons.")},
      {"ppmColumns", QT_TRANSLATE_NOOP("qrmt", "Shows or hides this column of the report; it is remembered.")},
  };
  return texts;
}
}  // namespace

void ApplyWhatsThis(QObject* root) {
  auto apply = [](QObject* o) {
    // The column menu's items share one text.
    const QString name = o->objectName().startsWith("ppmColumns") ? QString("ppmColumns") : o->objectName();
    const auto it = WhatsThisTexts().find(name);
    // Objects whose name has no entry, including objects with an empty name, are passed over.
    if (it == WhatsThisTexts().end()) return;
    // An object is skipped unless it is an action or a widget. A text that is already set, whether
    // in code or by an earlier call, is never overwritten.
    if (auto* a = qobject_cast<QAction*>(o); a && a->whatsThis().isEmpty())
      a->setWhatsThis(QCoreApplication::translate("qrmt", it->second));
    if (auto* w = qobject_cast<QWidget*>(o); w && w->whatsThis().isEmpty())
      w->setWhatsThis(QCoreApplication::translate("qrmt", it->second));
  };
  // The root itself is included, and findChildren searches every descendant recursively by
  // default. Objects created after this call get no text, so the call belongs after the window is
  // fully built.
  apply(root);
  for (QObject* o : root->findChildren<QObject*>()) apply(o);
}

}  // namespace qrmt
