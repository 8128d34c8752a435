// Owners of libzip's handles: an archive is discarded and an entry closed
// on every path, exceptions included. Where a close's result matters (an
// entry's checksum, an archive's write), release() and close by hand.
#pragma once

#include <zip.h>

#include <memory>

namespace qrmt {

struct TZipArchiveDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using TZipArchive = std::unique_ptr<zip_t, TZipArchiveDiscard>;

struct TZipEntryClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using TZipEntry = std::unique_ptr<zip_file_t, TZipEntryClose>;

}  // namespace qrmt
