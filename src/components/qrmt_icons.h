// Command icons: the desktop's icon theme when it has them all, else the set
// that comes with the program, so that a bare system looks right too.
#pragma once

#include <QAction>
#include <QIcon>

namespace qrmt {

// True when the desktop's theme has every icon the program uses; then its
// icons are shown, else the program's own.
bool UseThemeIcons();

// `themeName` is a freedesktop icon name ("document-open").
QIcon CommandIcon(const char* themeName);

enum class TFileKind { Folder, File, Archive };
// The icon of a folder, a file or a zip archive, in the same style as the
// commands.
QIcon FileKindIcon(TFileKind kind);

// A command's action named `name` (its object name), with its icon; the
// hint before "|" is the tooltip, after it the status bar's text.
QAction* CommandAction(QObject* owner, const char* name, const QString& caption, const char* icon,
                       const QString& hint = {});

// Gives every action and widget below `root` whose object name has a
// "What's this?" text that text, unless it has one already.
void ApplyWhatsThis(QObject* root);

}  // namespace qrmt
