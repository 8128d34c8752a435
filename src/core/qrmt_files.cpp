/*
 * Opens and reads the files a user names without waiting on a FIFO, tells what a named path is,
 * replaces a user's file as a whole, and walks folders. OpenRegularFile feeds ReadRegularFile.
 * TFileReplacement is built first, which picks the write path and, on POSIX, records the old mode
 * and owner. Write goes through Fd, then Commit syncs and renames, and the destructor removes
 * whatever an uncommitted run left behind. The public Walk opens the root folder, and the private
 * Walk recurses into subfolders.
 */
#include "qrmt_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace qrmt {

namespace fs = std::filesystem;

// Every failure returns -1 with `reason` set, and any descriptor opened on the way is closed again
// before returning.
int OpenRegularFile(const std::string& name, std::string& reason) {
#ifdef _WIN32
  std::error_code ec;
  if (!fs::is_regular_file(name, ec)) {
    reason = ec ? ec.message() : "Not a regular file";
    return -1;
  }
  // _O_BINARY keeps the bytes as they are, with no CRLF translation.
  const int fd = ::_open(name.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
#else
  // O_NONBLOCK: opening a FIFO would wait for a writer.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  // fstat on the descriptor checks the very file that was opened, not whatever the name points to
  // afterwards.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // A FIFO or device gets past open thanks to O_NONBLOCK and is turned away here.
  if (!S_ISREG(st.st_mode)) {
    reason = "Not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
#endif
}

// Reads in 64 KiB chunks until read returns 0; on any failure `bytes` ends up empty.
bool ReadRegularFile(const std::string& name, size_t limit, std::string& bytes, std::string& reason) {
  bytes.clear();
  const int fd = OpenRegularFile(name, reason);
  if (fd < 0) return false;
  bool ok = true;
  char buffer[64 * 1024];
  for (;;) {
#ifdef _WIN32
    const auto n = ::_read(fd, buffer, sizeof buffer);
#else
    const auto n = ::read(fd, buffer, sizeof buffer);
#endif
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    // Checked before appending, so `bytes` never exceeds `limit`: with limit 100, 80 bytes held
    // and a chunk of 30, 110 > 100 fails; a file of exactly 100 bytes passes.
    if (bytes.size() + static_cast<size_t>(n) > limit) {
      reason = "Larger than " + std::to_string(limit) + " bytes";
      ok = false;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
  if (!ok) bytes.clear();
  return ok;
}

// Because fs::status follows links, a dangling link fails and counts as Missing.
TPathKind NamedPathKind(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);  // a link is followed
  if (ec || !fs::exists(st)) return TPathKind::Missing;
  if (fs::is_regular_file(st)) return TPathKind::File;
  if (fs::is_directory(st)) return TPathKind::Folder;
  return TPathKind::Other;
}

#ifndef _WIN32
TFileReplacement::TFileReplacement(const std::string& target, bool allowInPlace) {
  FTarget = target;
  struct stat st {};
  // lstat looks at the name itself; realpath gives the link's resolved absolute path in memory
  // that is then released with free.
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Through a link to its target, which is what the user means.
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) throw TReplaceError("the link points nowhere", TReplaceError::NotAFile);
    FTarget = real;
    std::free(real);
  }
  FExisted = ::stat(FTarget.c_str(), &st) == 0;
  if (FExisted) {
    if (S_ISDIR(st.st_mode)) throw TReplaceError("it is a folder", TReplaceError::NotAFile);
    if (!S_ISREG(st.st_mode)) throw TReplaceError("it is not a regular file", TReplaceError::NotAFile);
    // A file the user made read-only stays as it is, even for root.
    if ((st.st_mode & 0222) == 0 || ::access(FTarget.c_str(), W_OK) != 0)
      throw TReplaceError("the file is read-only", TReplaceError::ReadOnly);
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions, so Commit
    // restores them.
    FMode = st.st_mode & 07777;
    FUid = st.st_uid;
    FGid = st.st_gid;
  } else if (errno != ENOENT) {
    throw TReplaceError(std::strerror(errno), TReplaceError::Other);
  }
  const fs::path path(FTarget);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string name = ".";  // appended, not "." + name: GCC 12 warns of a false overlap there
  name += path.filename().string();
  name += ".tmp-XXXXXX";
  std::string tmpl = (dir / name).string();
  // mkstemp replaces the X's in `tmpl` itself; for "/a/b.txt" it creates a file like
  // "/a/.b.txt.tmp-" plus six characters, in the target's own folder.
  FFd = ::mkstemp(tmpl.data());
  if (FFd >= 0) {
    FWritePath = tmpl;
    return;
  }
  const int error = errno;
  // Writing in place is only a fallback for an existing file whose folder refused the temporary
  // file on permission grounds.
  if (allowInPlace && FExisted && (error == EACCES || error == EPERM || error == EROFS)) {
    FInPlace = true;  // opened, and emptied, at the first write
    FWritePath = FTarget;
    return;
  }
  throw TReplaceError(
      std::string("no new file can be made beside it: ") + std::strerror(error),
      error == EACCES || error == EPERM || error == EROFS ? TReplaceError::ReadOnly : TReplaceError::Other);
}

// In place, the target is the write path, so it is never unlinked.
TFileReplacement::~TFileReplacement() {
  if (FFd >= 0) ::close(FFd);
  if (!FCommitted && !FInPlace && !FWritePath.empty()) ::unlink(FWritePath.c_str());
}

int TFileReplacement::Fd() {
  if (FFd < 0 && FInPlace) {
    // O_TRUNC empties the target on this first call, which is why the old contents are gone once
    // writing starts.
    FFd = ::open(FTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (FFd < 0) throw TReplaceError(std::strerror(errno), TReplaceError::Other);
  }
  return FFd;
}

void TFileReplacement::Write(const char* data, size_t size) {
  const int fd = Fd();
  size_t done = 0;
  // write may accept only part of the data, so the loop continues from `done` until all of it is
  // written.
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw TReplaceError(std::strerror(errno), TReplaceError::Other);
    }
    done += static_cast<size_t>(n);
  }
}

void TFileReplacement::Commit() {
  auto fail = [](int error) { throw TReplaceError(std::strerror(error), TReplaceError::Other); };
  if (FInPlace) {
    const int fd = Fd();
    if (::fsync(fd) != 0) fail(errno);
    // FFd is cleared before close, so a failing close is not retried by the destructor.
    FFd = -1;
    if (::close(fd) != 0) fail(errno);
    FCommitted = true;
    return;
  }
  if (FFd >= 0) {
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) fail(errno);
  }
  // Another writer may have put a new file at the path: sync what is there.
  const int fd = ::open(FWritePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  if (FExisted) {
    if (::fchown(fd, FUid, FGid) != 0) {
      // Another user's file: keep at least the group if we may.
      [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), FGid);
    }
    ::fchmod(fd, FMode);
  } else {
    // umask can only be read by setting it, so it is restored at once; the new file gets 0666
    // minus the mask, as an ordinary create would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  // errno is saved before close, which could overwrite it.
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (synced != 0) fail(synced);
  if (StageHook) StageHook(BeforeRename);
  // FCommitted is set only after a successful rename, so a failed rename still leaves the
  // destructor to remove the temporary file.
  if (::rename(FWritePath.c_str(), FTarget.c_str()) != 0) fail(errno);
  FCommitted = true;
  if (StageHook) StageHook(AfterRename);
  const fs::path path(FTarget);
  const std::string dir = path.has_parent_path() ? path.parent_path().string() : std::string(".");
  // Syncing the folder makes the rename itself durable; if the folder cannot be opened, this step
  // is skipped.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}
#else
TFileReplacement::TFileReplacement(const std::string& target, bool) : FTarget(target) {
  std::error_code ec;
  FExisted = fs::exists(target, ec);
  if (FExisted && !fs::is_regular_file(target, ec))
    throw TReplaceError("it is not a regular file", TReplaceError::NotAFile);
  // A fixed name beside the target; an earlier leftover is truncated and reused.
  FWritePath = target + ".tmp";
  FFd = ::_open(FWritePath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0666);
  if (FFd < 0) throw TReplaceError(std::strerror(errno), TReplaceError::Other);
}
TFileReplacement::~TFileReplacement() {
  if (FFd >= 0) ::_close(FFd);
  if (!FCommitted) std::remove(FWritePath.c_str());
}
int TFileReplacement::Fd() {
  return FFd;
}
void TFileReplacement::Write(const char* data, size_t size) {
  // A short write counts as a failure here, because there is no retry loop.
  if (::_write(FFd, data, static_cast<unsigned>(size)) != static_cast<int>(size))
    throw TReplaceError(std::strerror(errno), TReplaceError::Other);
}
void TFileReplacement::Commit() {
  if (FFd >= 0) ::_close(FFd);
  FFd = -1;
  std::error_code ec;
  fs::rename(FWritePath, FTarget, ec);
  if (ec) throw TReplaceError(ec.message(), TReplaceError::Other);
  FCommitted = true;
}
#endif

std::string LowerFirst(std::string reason) {
  // Only ASCII A to Z are lowered: "Not a regular file" becomes "not a regular file".
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] + 32);
  return reason;
}

void TFolderWalker::Walk(const std::string& folder) {
  // Cleared so that a stop in an earlier walk does not end this one.
  FStopped = false;
#ifndef _WIN32
  Walk(folder, ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
#else
  Walk(folder, 0);
#endif
}

#ifndef _WIN32
// Reads the folder open at `fd` (closed here); subfolders are opened
// relative to it, which spares the system a walk down the whole path.
void TFolderWalker::Walk(const std::string& folder, int fd) {
  // fdopendir takes over `fd`, which closedir later closes; a failed open arrives as -1 and is
  // reported through OnFolderError.
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (OnFolderError) OnFolderError(folder, std::strerror(error));
    return;
  }
  // One name buffer is reused for every entry: "src" gives "src/" with base 4, and entry "a.c"
  // turns it into "src/a.c".
  std::string name = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
  const size_t base = name.size();
  if (OnEnterFolder) OnEnterFolder(name);
  for (;;) {
    if (Stop && Stop()) {
      FStopped = true;
      break;
    }
    // readdir returns null both at the end and on error; only a set errno tells them apart.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0 && OnFolderError) OnFolderError(folder, std::strerror(errno));
      break;
    }
    const char* leaf = e->d_name;
    if (leaf[0] == '.' && (leaf[1] == '\0' || (leaf[1] == '.' && leaf[2] == '\0'))) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Anything that is neither folder nor regular file maps to DT_LNK, so the check below skips
      // it.
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    // Links are neither followed nor handed on; sockets, pipes and devices
    // are no source files.
    if (type != DT_DIR && type != DT_REG) continue;
    name.resize(base);
    name += leaf;
    if (Excluded && Excluded(leaf, name, type == DT_DIR)) continue;
    if (type == DT_REG) {
      if (OnFile) OnFile(name);
    } else {
      // O_NOFOLLOW stops a link swapped in since readdir from being entered; a stop inside the
      // subfolder also ends this loop.
      Walk(name, ::openat(::dirfd(dir), leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (FStopped) break;
    }
  }
  ::closedir(dir);
  // Called only after OnEnterFolder, so the two calls always pair up.
  if (OnLeaveFolder) OnLeaveFolder();
}
#else
void TFolderWalker::Walk(const std::string& folder, int) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (OnFolderError) OnFolderError(folder, ec.message());
    return;
  }
  if (OnEnterFolder) OnEnterFolder((!folder.empty() && folder.back() == '/') ? folder : folder + "/");
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (Stop && Stop()) {
      FStopped = true;
      break;
    }
    const fs::directory_entry& e = *it;
    std::error_code typeEc;
    // A link is skipped before any type check, so a link to a folder is never entered.
    if (e.is_symlink(typeEc)) continue;
    const bool isFolder = e.is_directory(typeEc);
    if (!isFolder && !e.is_regular_file(typeEc)) continue;
    const std::string name = e.path().string();
    if (Excluded && Excluded(e.path().filename().string(), name, isFolder)) continue;
    if (isFolder) {
      Walk(name, 0);
      if (FStopped) break;
    } else if (OnFile) {
      OnFile(name);
    }
  }
  // An error from increment ends the loop and is reported only once the loop has finished.
  if (ec && OnFolderError) OnFolderError(folder, ec.message());
  if (OnLeaveFolder) OnLeaveFolder();
}
#endif

}  // namespace qrmt
