#include "qrmt_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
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

int OpenRegularFile(const std::string& name, std::string& reason) {
#ifdef _WIN32
  std::error_code ec;
  if (!fs::is_regular_file(name, ec)) {
    reason = ec ? ec.message() : "Not a regular file";
    return -1;
  }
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
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "Not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
#endif
}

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
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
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

TPathKind NamedPathKind(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);  // a link is followed
  if (ec || !fs::exists(st)) return TPathKind::Missing;
  if (fs::is_regular_file(st)) return TPathKind::File;
  if (fs::is_directory(st)) return TPathKind::Folder;
  return TPathKind::Other;
}

std::string LowerFirst(std::string reason) {
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] + 32);
  return reason;
}

void TFolderWalker::Walk(const std::string& folder) {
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
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (OnFolderError) OnFolderError(folder, std::strerror(error));
    return;
  }
  std::string name = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
  const size_t base = name.size();
  for (;;) {
    if (Stop && Stop()) {
      FStopped = true;
      break;
    }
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
      Walk(name, ::openat(::dirfd(dir), leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (FStopped) break;
    }
  }
  ::closedir(dir);
}
#else
void TFolderWalker::Walk(const std::string& folder, int) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (OnFolderError) OnFolderError(folder, ec.message());
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (Stop && Stop()) {
      FStopped = true;
      return;
    }
    const fs::directory_entry& e = *it;
    std::error_code typeEc;
    if (e.is_symlink(typeEc)) continue;
    const bool isFolder = e.is_directory(typeEc);
    if (!isFolder && !e.is_regular_file(typeEc)) continue;
    const std::string name = e.path().string();
    if (Excluded && Excluded(e.path().filename().string(), name, isFolder)) continue;
    if (isFolder) {
      Walk(name, 0);
      if (FStopped) return;
    } else if (OnFile) {
      OnFile(name);
    }
  }
  if (ec && OnFolderError) OnFolderError(folder, ec.message());
}
#endif

}  // namespace qrmt
