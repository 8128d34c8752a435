// Window message codes between the views, and the program's user-visible
// texts, in one place. The texts are marked for translation here and read
// through Tr() (or tr()) where they are shown.
#pragma once

#include <QtGlobal>

#include "core/qrmt_version.h"

namespace qrmt {

// Every code below is WM_USER plus an offset, the Windows base for private window messages; here
// they travel through SendMessage in qrmt_platform.cpp to the receiver registered for a view's
// handle, and the trailing comment gives the decimal value and the view that handles it.
inline constexpr unsigned WM_USER = 0x400;

// The report reads the new row from CountResults at the index passed in lParam, so the result must
// be stored before the message is sent.
inline constexpr unsigned UM_ADD_RESULT = WM_USER + 1;        // 1025 -> report: lParam = CountResults index
inline constexpr unsigned UM_CLEAR_REPORT = WM_USER + 2;      // 1026 -> report
inline constexpr unsigned UM_COUNT_ENDED = WM_USER + 3;       // 1027 -> file selection
inline constexpr unsigned UM_SETTINGS_CHANGED = WM_USER + 4;  // 1028 -> selection, settings, report
// wParam is 1 when adding starts and 0 when it ends, so the main window can show and then hide the
// AddingFiles text.
inline constexpr unsigned UM_ADDING_FILES = WM_USER + 5;      // 1029 -> main: wParam 1 start, 0 end
inline constexpr unsigned UM_ABORT = WM_USER + 6;             // 1030 -> selection, settings, report
// lParam carries the percent that fills the %d of CountingProgress; wParam switches the display on
// or off.
inline constexpr unsigned UM_COUNT_PROGRESS = WM_USER + 7;    // 1031 -> main: wParam 1/0, lParam percent
inline constexpr unsigned UM_QUEUE_SIZE = WM_USER + 8;        // 1032 -> main: wParam rows
inline constexpr unsigned UM_CHECK_UPDATES = WM_USER + 9;     // 1033 -> main
inline constexpr unsigned UM_UNZIP_PROGRESS = WM_USER + 16;   // 1040 -> main: wParam percent
inline constexpr unsigned UM_REPORT_TOTALS = WM_USER + 18;    // 1042 -> report
inline constexpr unsigned UM_EXPORT_PROGRESS = WM_USER + 19;  // 1043 -> main: wParam 1/0, lParam percent
inline constexpr unsigned UM_SHOW_REPORT = WM_USER + 20;      // 1044 -> main: switch to the report
// These two stand apart from the WM_USER series, 0x100 above its base, and go through the same
// SendMessage.
inline constexpr unsigned UM_APP_QUERY_VISIBLE = 0x500;
inline constexpr unsigned UM_APP_SET_VISIBLE = 0x501;

namespace msg {

// The title comes from QRMT_TITLE and is not marked for translation; StartLogLine is appended to
// it for the log line written at the end of start-up.
inline constexpr const char* AppTitle = QRMT_TITLE;
inline constexpr const char* StartLogLine = " start ... ok";
// QT_TRANSLATE_NOOP only records the literal for translation under the context "qrmt" and leaves
// it unchanged; translation happens where Tr() shows it.
inline constexpr const char* AddFilesFirst = QT_TRANSLATE_NOOP("qrmt", "Add files to Count Queue first!");
// These texts use printf-style %d, with %% for a literal percent sign: 42 gives "Counting files
// (42% done)". The container texts below use %1, %2 and %3 instead, each filled by ReplaceFirst.
inline constexpr const char* CountingProgress =
    QT_TRANSLATE_NOOP("qrmt", "Counting files (%d%% done). Press ESC to abort.");
inline constexpr const char* AddingFiles = QT_TRANSLATE_NOOP("qrmt", "Adding files. Press ESC to abort.");
inline constexpr const char* FilesToCount = QT_TRANSLATE_NOOP("qrmt", "%d : file(s) to count");
inline constexpr const char* ExtractProgress = QT_TRANSLATE_NOOP("qrmt", "Extract zip file: %d%% done");
inline constexpr const char* ExportProgress = QT_TRANSLATE_NOOP("qrmt", "Exporting the report (%d%% done).");
inline constexpr const char* AbortQuestion = QT_TRANSLATE_NOOP("qrmt", "Abort current operation?");
inline constexpr const char* AreYouSure = QT_TRANSLATE_NOOP("qrmt", "Are you sure?");
// Written to the log only, so it is left untranslated.
inline constexpr const char* AddFileLogPrefix = "(f) AddFile: ";

// Settings containers that cannot be used as they are.
inline constexpr const char* ContainerKeptAside = QT_TRANSLATE_NOOP(
    "qrmt",
    "%1\n\nThe file was kept as \"%2\", and a new settings container with the default settings takes its place.");
// %1 is the open error and %2 the error string of the failed rename of the broken container.
inline constexpr const char* ContainerKeptAsideFailed = QT_TRANSLATE_NOOP(
    "qrmt",
    "%1\n\nThe file could not be renamed (%2). It stays untouched; the program runs with the default settings "
    "and will not save them.");
// Shown when an exclusive open failed as locked or with an I/O error, but the read-only open that
// follows succeeded.
inline constexpr const char* ContainerLocked = QT_TRANSLATE_NOOP(
    "qrmt", "%1\n\nThis copy of the program runs with the settings it could read and will not save them.");
// ReopenPrevious throws this: %1 is the error of the new container and %2 the file opened again in
// its place.
inline constexpr const char* ContainerReopened =
    QT_TRANSLATE_NOOP("qrmt", "%1\n\nThe settings container \"%2\" stays in use.");
inline constexpr const char* ContainerLeftAlone = QT_TRANSLATE_NOOP(
    "qrmt", "%1\n\nThe program leaves it as it is, runs with the default settings and will not save them.");
// Used at start for a read-only file and by LoadNamedSettings when only a read-only open worked.
inline constexpr const char* ContainerReadOnly = QT_TRANSLATE_NOOP(
    "qrmt",
    "%1\n\nThe settings were read from it, but changes will not be saved there. Choose Save Settings As to keep "
    "them in another file.");
// Shown when even the read-only open fails, so nothing from the file was read.
inline constexpr const char* ContainerNotReadNow = QT_TRANSLATE_NOOP(
    "qrmt",
    "%1\n\nThe file is not moved or changed. This copy of the program runs with the default settings and will "
    "not save them.");
// %2 is the start-up time with one decimal (2.34 seconds shows as 2.3) and %3 the number of
// formats loaded; it appears only above SlowStartSeconds.
inline constexpr const char* SlowContainer = QT_TRANSLATE_NOOP(
    "qrmt",
    "Reading the settings container \"%1\" took %2 seconds: it holds %3 file formats, and every one is a file of "
    "its own that must be deciphered. Deleting the formats you do not need makes the start faster.");
// %1 counts the refused definitions, %2 is the container file and %3 is MaxDefinitionTextSize.
inline constexpr const char* FormatsRefused = QT_TRANSLATE_NOOP(
    "qrmt",
    "%1 file format definition(s) in the settings container \"%2\" are %3 characters or longer and were not read.");

// Settings that could not be saved at the end.
inline constexpr const char* SettingsRescued =
    QT_TRANSLATE_NOOP("qrmt", "The settings were saved in \"%1\" instead; choose it in the Settings menu to use them.");
// Follows the failed save's own error after a blank line; %1 is the error of the rescue container
// as well.
inline constexpr const char* SettingsNotRescued =
    QT_TRANSLATE_NOOP("qrmt", "They could not be saved anywhere else either: %1");

// The about box.
inline constexpr const char* AboutRights =
    QT_TRANSLATE_NOOP("qrmt", "Copyright (c) Kestrune Software.\nAll rights reserved.");
inline constexpr const char* AboutWarning = QT_TRANSLATE_NOOP(
    "qrmt",
    "This program is protected by copyright law. Copying or distributing it, or any part of it, without the "
    "permission of Kestrune Software is not allowed.");

// Mail and web.
inline constexpr const char* SupportMailbox = "support@kestrune.example";
inline constexpr const char* NewsletterMailbox = "news@kestrune.example";
inline constexpr const char* WebSite = "https://www.kestrune.example/quorimeter/";
// A mailto query suffix; the space in the subject is already percent-encoded as %20.
inline constexpr const char* NewsletterSubject = "?subject=Kestrune%20News";
inline constexpr const char* SupportWord = "Support";
inline constexpr const char* FeedbackWord = "Feedback";
inline constexpr const char* SupportBodyIntro = "Please describe your problem in as much detail as possible.";
inline constexpr const char* SupportBodyInfo = "System Information required for support purposes:";
#ifdef _WIN32
inline constexpr const char* SupportBodyWindows = "MS Windows: ";
#else
// Only the label differs by platform; the support mail puts the system name after it.
inline constexpr const char* SupportBodyWindows = "Operating system: ";
#endif
inline constexpr const char* SupportBodyBrowser = "Internet Explorer: IE v.";
// OpenOrTell shows this with the address as %1 when OpenUrl returns false.
inline constexpr const char* NoProgramFor =
    QT_TRANSLATE_NOOP("qrmt", "No program could open \"%1\". Copy the address into a mail program or a web browser.");

}  // namespace msg
}  // namespace qrmt
