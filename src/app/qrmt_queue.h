// What the count queue needs of the file system: a row's fields from one
// look at the file, and the file that clipboard text becomes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/qrmt_classes.h"

namespace qrmt {

// Fills the fields of a queue row for the file `fullName` with one stat:
// size 0 and date 0 when the file is not there.
void FillQueueItem(TCountQueueItem& item, const std::string& fullName);

// Days since 30 December 1899 (local time) in the user's short date format
// followed by the long time format.
std::string FormatFileDate(double date);

// The local files a "text/uri-list" names, as the bytes of their paths:
// "file:" addresses with no host or the host "localhost", percent escapes
// decoded to bytes (names need not be UTF-8); comment lines and other
// addresses are passed over.
std::vector<std::string> LocalPathsFromUriList(std::string_view uriList);

// The bytes of the clipboard text file: the mark FF FE, then each line in
// UTF-16 little endian followed by CR LF, the last one too. A line ends at
// CR, LF, U+2028 or the end; after it one CR, then one LF, then one U+2028
// are skipped.
std::string ClipboardTextFileBytes(std::u16string_view text);

// Writes `text` as a clipboard text file (".tmpcf") of its own in
// `tempFolder`; its name, or empty when it cannot be written.
std::string WriteClipboardTextFile(std::u16string_view text, const std::string& tempFolder);

// Unpacks `archive` into a new folder of its own in `tempFolder`, all
// entries side by side; that folder's name, or empty when the archive holds
// no file. Throws EUnzipError, naming the archive and the reason, and then
// leaves nothing behind.
std::string UnpackZipToTemp(const std::string& archive, const std::string& tempFolder,
                            const std::function<void(int)>& progress);

}  // namespace qrmt
