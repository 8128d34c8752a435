// Reading what lies outside the program: files the user names and folder
// walks. Nothing here blocks on a FIFO or a device, and a walk never
// follows a symbolic link.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qrmt {

// Why a user's file cannot be replaced; the message is the reason alone.
class TReplaceError : public std::runtime_error {
 public:
  enum TKind { NotAFile, ReadOnly, Other };
  TReplaceError(const std::string& reason, TKind kind) : std::runtime_error(reason), Kind(kind) {}
  TKind Kind;
};

// Replaces a user's file with a complete new one, the one way every writer
// does it (exports, office files, the settings container, the command
// line's -o): the new contents go to a file beside the target (beside a
// link's target: the link stays a link), which gets the target's mode and
// owner, is synced, and is renamed over the target. On any failure before
// Commit the old file stays as it was and the new one is removed.
//
// A folder that refuses new files while the file itself may be written
// (`allowInPlace`) has the file rewritten in place instead: then InPlace()
// is true, and the old contents are gone once the first byte is written.
class TFileReplacement {
 public:
  enum TStage { BeforeRename, AfterRename };

  TFileReplacement(const std::string& target, bool allowInPlace);
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // The file replaced: the link's target where `target` is a link.
  const std::string& Target() const { return FTarget; }
  // Where the new contents go until Commit; another writer may write this
  // path itself (and replace the file there) instead of calling Write.
  const std::string& WritePath() const { return FWritePath; }
  bool InPlace() const { return FInPlace; }
  // Throws TReplaceError with the system's reason.
  void Write(const char* data, size_t size);
  void Commit();

  // For tests: called at the stages of Commit.
  static inline void (*StageHook)(TStage) = nullptr;

 private:
  int Fd();
  std::string FTarget, FWritePath;
  bool FInPlace = false, FExisted = false, FCommitted = false;
  unsigned FMode = 0, FUid = 0, FGid = 0;
  int FFd = -1;
};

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
  // Optional: a folder opened (its full name with "/"), and left again.
  std::function<void(const std::string& folder)> OnEnterFolder;
  std::function<void()> OnLeaveFolder;
  // Optional: asked between entries; true ends the walk.
  std::function<bool()> Stop;

  // Walks `folder` (with a trailing separator or without).
  void Walk(const std::string& folder);

 private:
  void Walk(const std::string& folder, int fd);
  bool FStopped = false;
};

}  // namespace qrmt
