// Reading what lies outside the program: files the user names and folder
// walks. Nothing here blocks on a FIFO or a device, and a walk never
// follows a symbolic link.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qrmt {

// Opens `name` for reading without waiting on a FIFO or taking a terminal,
// and checks that it holds a regular file (a link is followed). Returns the
// descriptor, or -1 with `reason` set ("Not a regular file", or the
// system's text).
int OpenRegularFile(const std::string& name, std::string& reason);

// Reads the whole regular file `name` into `bytes`; false with `reason` when
// it cannot be read or holds more than `limit` bytes.
bool ReadRegularFile(const std::string& name, size_t limit, std::string& bytes, std::string& reason);

enum class TPathKind { Missing, File, Folder, Other };

// What a path the user named is, following links: a dangling link is
// Missing, a FIFO, socket or device Other.
TPathKind NamedPathKind(const std::string& path);

// `reason` with its first letter in lower case, to follow a colon.
std::string LowerFirst(std::string reason);

// Walks a folder and its subfolders depth first, in the order the file
// system returns the entries, hidden ones included. Only regular files are
// handed on; symbolic links are neither followed nor handed on, and FIFOs,
// sockets and devices are passed over. Both the desktop program and the
// command line walk with it, so both find the same files.
class TFolderWalker {
 public:
  // A regular file found; its full name.
  std::function<void(const std::string& name)> OnFile;
  // A folder that cannot be read, with the reason; the walk goes on.
  std::function<void(const std::string& folder, const std::string& reason)> OnFolderError;
  // Optional: whether an entry is left out; a folder left out is never opened.
  std::function<bool(std::string_view leaf, std::string_view full, bool folder)> Excluded;
  // Optional: asked between entries; true ends the walk.
  std::function<bool()> Stop;

  // Walks `folder` (with a trailing separator or without).
  void Walk(const std::string& folder);

 private:
  void Walk(const std::string& folder, int fd);
  bool FStopped = false;
};

}  // namespace qrmt
