/*
 * Holds a settings container in memory: a zip archive whose files are AES-256 encrypted with one
 * password, kept as a list of named entries plus a name-to-position index. Open checks the file,
 * resolves a link, takes a shared or exclusive flock on a hidden lock file beside it, then reads
 * the archive and decrypts every file. CreateFolder, WriteFile and DeleteFolder change only the
 * list and mark it dirty. Flush writes only when the sorted entries differ from those last saved:
 * it edits the last saved archive so unchanged files are copied still encrypted, then replaces the
 * file through a temporary. Close flushes, then drops the lock and the entries; TSFSFileStream
 * gathers bytes and hands them to WriteFile on Commit.
 */
#include "qrmt_sfs.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <unordered_set>

#include "core/qrmt_files.h"
#include "storage/qrmt_zip.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace qrmt {

namespace {

// "\Settings\FileTypes\" -> "Settings/FileTypes/".
std::string ZipName(const std::string& path) {
  // Every leading slash is dropped, so "//a/b" and "a/b" name the same entry.
  std::string n = path;
  for (char& c : n)
    if (c == '\\') c = '/';
  while (!n.empty() && n.front() == '/') n.erase(0, 1);
  return n;
}

std::string FolderName(const std::string& path) {
  std::string n = ZipName(path);
  // Folder entries end in '/', as zip names them; an empty name stays empty and stands for the
  // root.
  if (!n.empty() && n.back() != '/') n += '/';
  return n;
}

// ".name" + suffix: the hidden files that travel with a container. Built
// by appending, which keeps GCC 12's -Wrestrict false alarm away.
std::string Sibling(const fs::path& target, const char* suffix) {
  // For a target "settings.qrmt" and ".lock" this gives ".settings.qrmt.lock", placed in the
  // target's own folder by the callers.
  std::string name = ".";
  name += target.filename().string();
  name += suffix;
  return name;
}

char Lower(char c) {
  // ASCII letters only; every other byte, UTF-8 ones among them, compares as it is.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool WildMatch(const char* mask, const char* name) {
  // Iterative "*" and "?" match with backtracking to the last star.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    // '?' takes any one character; any other character must match ignoring ASCII case.
    if (*mask == '?' || (*mask != '*' && *mask && Lower(*mask) == Lower(*name))) {
      ++mask;
      ++name;
    } else if (*mask == '*') {
      // The star first takes nothing; the name position is remembered so it can take more on a
      // later mismatch.
      star = mask++;
      resume = name;
    } else if (star) {
      // On a mismatch after a star, the star takes one more character and matching restarts after
      // it; for "*.ini" against "a.b.ini" the star ends up taking "a.b".
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  // Trailing stars match the empty rest, so "abc*" matches "abc"; any other mask character left
  // means the name ran out first.
  return *mask == '\0';
}

// The bytes of an empty zip archive: its end record alone. libzip writes
// nothing for an archive without entries.
const char EmptyArchive[22] = {'P', 'K', 5, 6};

// Called by AtStage at each stage of WriteAtomically; null means no call.
TSaveFaultHook SaveFaultHook = nullptr;

void AtStage(TSaveStage stage) {
  if (SaveFaultHook) SaveFaultHook(stage);
}

std::string Reason(int e) {
  return std::strerror(e);
}

#ifndef _WIN32
// Whether the user left the file writable: the write bits count even for
// root, who could write it anyway.
bool LeftWritable(const std::string& name, const struct stat& st) {
  // A file with no write bit is refused even when access would allow writing, as for root; access
  // catches the rest, such as a read-only mount.
  return (st.st_mode & 0222) != 0 && ::access(name.c_str(), W_OK) == 0;
}
#endif

// Reads a whole container file, refusing what is no regular file (a FIFO
// would block, a device never end) and what is larger than any container.
// Throws TSFSError with the reason alone.
std::string ReadContainerFile(const std::string& name) {
#ifndef _WIN32
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer; the fstat below then refuses
  // anything that is not a regular file.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // ENOENT is reported as Missing; every other failure to open is Io.
  if (fd < 0) throw TSFSError(Reason(errno), errno == ENOENT ? TSFSErrorKind::Missing : TSFSErrorKind::Io);
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw TSFSError(Reason(errno));
  if (!S_ISREG(st.st_mode))
    throw TSFSError(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file", TSFSErrorKind::NotAFile);
  if (st.st_size > MaxContainerSize)
    throw TSFSError("it is too large to be a settings container (" + std::to_string(st.st_size) + " bytes, at most " +
                        std::to_string(MaxContainerSize) + ")",
                    TSFSErrorKind::Damaged);
  // Sized from fstat, then filled in a loop, since read may return fewer bytes than asked.
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      // It may have grown since fstat: read on, within the limit.
      if (bytes.size() >= static_cast<size_t>(MaxContainerSize) + 1) break;
      // The buffer grows by at most 64 KiB, and never past one byte over the limit, so a file that
      // grew beyond it is caught below without reading all of it.
      bytes.resize(std::min<size_t>(bytes.size() + 65536, static_cast<size_t>(MaxContainerSize) + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // Interrupted by a signal before any byte was read: read again.
      if (errno == EINTR) continue;
      throw TSFSError(Reason(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // Trimmed to what was read, since the file may also have shrunk since fstat.
  bytes.resize(done);
  // Only a file that grew past the limit gets here, with exactly MaxContainerSize plus one byte
  // read.
  if (bytes.size() > static_cast<size_t>(MaxContainerSize))
    throw TSFSError("it is too large to be a settings container", TSFSErrorKind::Damaged);
  return bytes;
#else
  std::error_code ec;
  if (!fs::is_regular_file(name, ec)) throw TSFSError("it is not a regular file", TSFSErrorKind::NotAFile);
  if (static_cast<int64_t>(fs::file_size(name, ec)) > MaxContainerSize)
    throw TSFSError("it is too large to be a settings container", TSFSErrorKind::Damaged);
  std::ifstream in(name, std::ios::binary);
  if (!in) throw TSFSError(Reason(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw TSFSError(Reason(errno));
  return bytes;
#endif
}

// Writes `bytes` to a new file beside `target`, syncs it and renames it
// over `target`, keeping the mode and owner of the file it replaces. A
// target the user made read-only is refused. Throws TSFSError with the
// reason alone.
void WriteAtomically(const std::string& target, const std::string& bytes) {
  try {
    // The container is never rewritten in place: a crash must leave the
    // old or the new one.
    TFileReplacement file(target, false);
    AtStage(TSaveStage::TemporaryCreated);
    // The write is split in two so the fault hook sees a temporary that is only half written.
    const size_t half = bytes.size() / 2;
    file.Write(bytes.data(), half);
    AtStage(TSaveStage::HalfWritten);
    file.Write(bytes.data() + half, bytes.size() - half);
    // THook routes TFileReplacement's rename stages to AtStage only while Commit runs; its
    // destructor clears the static hook even when Commit throws.
    struct THook {
      THook() {
        TFileReplacement::StageHook = [](TFileReplacement::TStage stage) {
          AtStage(stage == TFileReplacement::BeforeRename ? TSaveStage::BeforeRename : TSaveStage::AfterRename);
        };
      }
      ~THook() { TFileReplacement::StageHook = nullptr; }
    } hook;
    file.Commit();
  } catch (const TReplaceError& e) {
    // "it is a folder" is reported as not a regular file; a NotAFile kind stays so, and every
    // other replace error becomes NotWritable.
    const std::string reason = e.what();
    throw TSFSError(reason == "it is a folder" ? "it is not a regular file" : reason,
                    e.Kind == TReplaceError::NotAFile ? TSFSErrorKind::NotAFile : TSFSErrorKind::NotWritable);
  }
}

}  // namespace

void SetSaveFaultHook(TSaveFaultHook hook) {
  SaveFaultHook = hook;
}

std::string ContainerTarget(const std::string& fileName) {
#ifndef _WIN32
  struct stat st {};
  // Only a symbolic link is resolved, so a save replaces the file it points to and keeps the link;
  // a path lstat cannot read is returned as it is, for the caller to report.
  if (::lstat(fileName.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return fileName;
  // realpath with a null buffer mallocs its result, hence the free below.
  char* resolved = ::realpath(fileName.c_str(), nullptr);
  if (!resolved) {
    // errno is saved first: ELOOP reads as a loop, any other error as a link that points nowhere.
    const int e = errno;
    throw TSFSError(
        "it is a symbolic link that " + std::string(e == ELOOP ? "loops" : "points nowhere") + " (" + Reason(e) + ")",
        TSFSErrorKind::BrokenLink);
  }
  std::string target = resolved;
  std::free(resolved);
  return target;
#else
  return fileName;
#endif
}

TSingleFileSystem::~TSingleFileSystem() {
  try {
    // A destructor must not throw; a failed final save drops the changes and still releases the
    // lock.
    Close();
  } catch (...) {
    Abandon();
  }
}

void TSingleFileSystem::Fail(TSFSErrorKind kind, const std::string& reason) const {
  // Always throws; callers rely on it not returning, for instance by using fd right after a check.
  throw TSFSError("Cannot open the settings container \"" + FFileName + "\": " + reason + ".", kind);
}

void TSingleFileSystem::Lock() {
#ifndef _WIN32
  // A read-only opening takes no lock, so it is never refused as in use.
  if (FMode == TSFSOpenMode::ReadOnly) return;
  const fs::path target(FTarget);
  // The lock file sits beside the resolved target, so every link to one container locks the same
  // file.
  FLockName = (target.parent_path() / Sibling(target, ".lock")).string();
  // Each retry follows a lock file that was removed and recreated between open and flock; five in
  // a row end in an error.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = ::open(FLockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) Fail(TSFSErrorKind::Io, std::string("cannot create its lock file: ") + std::strerror(errno));
    // An exclusive lock is refused while any other holder exists; shared ones coexist. LOCK_NB
    // turns a held lock into an immediate Locked error instead of a wait.
    int op = (FMode == TSFSOpenMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(fd, op) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) Fail(TSFSErrorKind::Locked, "it is in use by another running copy of the program");
      // Fail throws, so this line is reached only for errors other than EWOULDBLOCK.
      Fail(TSFSErrorKind::Io, std::string("cannot lock it: ") + std::strerror(e));
    }
    // The lock file may have been removed by its last holder in between.
    struct stat held, now;
    if (::fstat(fd, &held) == 0 && ::stat(FLockName.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
        held.st_dev == now.st_dev) {
      // The descriptor stays open as long as the container does: closing it would release the
      // flock.
      FLockFd = fd;
      if (FMode == TSFSOpenMode::Exclusive) RemoveStaleTemporaries();
      return;
    }
    ::close(fd);
  }
  Fail(TSFSErrorKind::Io, "cannot lock it");
#endif
}

void TSingleFileSystem::RemoveStaleTemporaries() const {
  // A save that was killed leaves its temporary file; only the exclusive
  // holder can be sure nobody is writing one now.
  const fs::path target(FTarget);
  // Every file in the folder whose name starts with ".name.tmp-" is removed; errors are ignored
  // through ec.
  const std::string prefix = Sibling(target, ".tmp-");
  std::error_code ec;
  // A bare file name has no parent path; its folder is the current one.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove(e.path(), ec);
  }
}

void TSingleFileSystem::Unlock() {
#ifndef _WIN32
  // Upgrading to exclusive succeeds only when no other copy holds the lock, so only the last
  // holder unlinks the file; a copy that opened it just before is caught by the inode check in
  // Lock.
  if (FLockFd < 0) return;
  // Only the last holder removes the lock file.
  if (::flock(FLockFd, LOCK_EX | LOCK_NB) == 0) ::unlink(FLockName.c_str());
  ::close(FLockFd);
  FLockFd = -1;
#endif
}

void TSingleFileSystem::Open(const std::string& fileName, const std::string& password, TSFSOpenMode mode) {
  // Opening another file closes the current one first, saving its changes, which may throw.
  if (FOpen) Close();
  FFileName = fileName;
  FTarget = fileName;
  FPassword = password;
  FMode = mode;
  FEntries.clear();
  FIndex.clear();
#ifndef _WIN32
  struct stat st {};
  // lstat, so that a broken link counts as existing and ContainerTarget reports it as a broken
  // link rather than as missing.
  if (::lstat(fileName.c_str(), &st) != 0) Fail(TSFSErrorKind::Missing, "the file does not exist");
  try {
    FTarget = ContainerTarget(fileName);
  } catch (const TSFSError& e) {
    // ContainerTarget's reason is wrapped again with this container's name.
    Fail(e.Kind, e.what());
  }
  if (::stat(FTarget.c_str(), &st) != 0) Fail(TSFSErrorKind::Missing, "the file does not exist");
  if (!S_ISREG(st.st_mode))
    Fail(TSFSErrorKind::NotAFile, S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
  if (mode != TSFSOpenMode::ReadOnly && !LeftWritable(FTarget, st))
    Fail(TSFSErrorKind::ReadOnlyFile, "it is read-only");
#else
  std::error_code ec;
  if (!fs::exists(fileName, ec)) Fail(TSFSErrorKind::Missing, "the file does not exist");
  if (fs::is_directory(fileName, ec)) Fail(TSFSErrorKind::NotAFile, "it is a folder");
#endif
  // The lock is taken before the read, so no exclusive holder can save while the file is read; a
  // read-only opening takes none.
  Lock();
  try {
    std::string bytes;
    try {
      bytes = ReadContainerFile(FTarget);
    } catch (const TSFSError& e) {
      Fail(e.Kind, e.what());
    }
    try {
      Load(bytes);
    } catch (const std::bad_alloc&) {
      Fail(TSFSErrorKind::Io, "there is not enough memory to read it");
    }
    // FSaved and FSavedBytes record the file as read, for Flush's comparison and for Serialize's
    // editing.
    FSaved = Sorted();
    FSavedBytes = std::move(bytes);
  } catch (...) {
    Unlock();
    FEntries.clear();
    FIndex.clear();
    throw;
  }
  FOpen = true;
  FDirty = false;
}

// Rebuilt after removals, since positions shift; emplace keeps the first of two entries with the
// same name.
void TSingleFileSystem::Reindex() {
  FIndex.clear();
  FIndex.reserve(FEntries.size());
  for (size_t i = 0; i < FEntries.size(); ++i) FIndex.emplace(FEntries[i].Name, i);
}

// Sorting by name makes two lists compare equal whatever order entries were added in; SavedEntry's
// binary search relies on this order.
std::vector<TSingleFileSystem::TEntry> TSingleFileSystem::Sorted() const {
  std::vector<TEntry> s = FEntries;
  std::sort(s.begin(), s.end(), [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
  return s;
}

void TSingleFileSystem::Load(const std::string& bytes) {
  // libzip takes an empty file for an empty archive; ours are never empty.
  if (bytes.empty()) Fail(TSFSErrorKind::Damaged, "the file is empty");
  zip_error_t err;
  zip_error_init(&err);
  // Flag 0: libzip does not free the buffer, so bytes must outlive the archive.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) Fail(TSFSErrorKind::Io, zip_error_strerror(&err));
  // ZIP_CHECKCONS makes libzip check the archive's consistency before any entry is read.
  TZipArchive za(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!za) {
    // A failed open leaves the source to the caller, so it is freed here.
    zip_source_free(src);
    const int code = zip_error_code_zip(&err);
    std::string reason = code == ZIP_ER_NOZIP ? "it is not a settings container"
                                              : std::string("it is damaged (") + zip_error_strerror(&err) + ")";
    zip_error_fini(&err);
    if (code == ZIP_ER_MEMORY) Fail(TSFSErrorKind::Io, "there is not enough memory to read it");
    Fail(TSFSErrorKind::Damaged, reason);
  }
  // What is not the file's fault: the container may well be good.
  auto failRead = [&](int code, const char* what) {
    if (code == ZIP_ER_MEMORY) Fail(TSFSErrorKind::Io, "there is not enough memory to read it");
    if (code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP)
      Fail(TSFSErrorKind::Io, std::string("it uses a method this program cannot read (") + what + ")");
    if (code == ZIP_ER_READ) Fail(TSFSErrorKind::Io, std::string("it cannot be read (") + what + ")");
  };
  const zip_int64_t n = zip_get_num_entries(za.get(), 0);
  int64_t contents = 0;
  // A negative count reserves nothing.
  FEntries.reserve(static_cast<size_t>(std::max<zip_int64_t>(n, 0)));
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      Fail(TSFSErrorKind::Damaged, std::string("it is damaged (") + zip_strerror(za.get()) + ")");
    TEntry e;
    e.Name = st.name;
    e.IsFolder = !e.Name.empty() && e.Name.back() == '/';
    if (!e.IsFolder) {
      // Every file must be AES-256 encrypted; any other method, or none, is taken as a container
      // not protected by this program.
      if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method != ZIP_EM_AES_256)
        Fail(TSFSErrorKind::WrongPassword, "it is not protected by this program's password");
      // The stored size is checked before decrypting: MaxEntrySize per file, and MaxContentsSize
      // over all files read so far.
      if ((st.valid & ZIP_STAT_SIZE) && (st.size > static_cast<zip_uint64_t>(MaxEntrySize) ||
                                         contents + static_cast<int64_t>(st.size) > MaxContentsSize))
        Fail(TSFSErrorKind::Damaged, "it holds a file of " + std::to_string(st.size) +
                                         " bytes, more than any settings need (\"" + e.Name + "\")");
      TZipEntry zf(zip_fopen_index_encrypted(za.get(), static_cast<zip_uint64_t>(i), 0, FPassword.c_str()));
      if (!zf) {
        const int code = zip_error_code_zip(zip_get_error(za.get()));
        if (code == ZIP_ER_WRONGPASSWD) Fail(TSFSErrorKind::WrongPassword, "it is protected by another password");
        // failRead throws for memory, an unsupported method or a read error; anything else counts
        // as damage.
        failRead(code, zip_strerror(za.get()));
        Fail(TSFSErrorKind::Damaged, std::string("it is damaged (") + zip_strerror(za.get()) + ")");
      }
      // The password check of an AES entry is two bytes: a wrong password
      // passes it now and then. Only a read to the end with a clean close
      // (authentication code and size) proves it.
      std::string data;
      char buf[16384];
      zip_int64_t got;
      bool readError = false, tooLarge = false;
      while ((got = zip_fread(zf.get(), buf, sizeof buf)) > 0) {
        // The stored size may lie: the limit holds for what unpacks.
        if (static_cast<int64_t>(data.size()) + got > MaxEntrySize) {
          tooLarge = true;
          break;
        }
        data.append(buf, static_cast<size_t>(got));
      }
      if (got < 0) {
        readError = true;
        const int code = zip_error_code_zip(zip_file_get_error(zf.get()));
        // Only memory and unsupported methods throw here; any other read error is reported below
        // as a wrong password or damage.
        if (code == ZIP_ER_MEMORY || code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP) {
          const std::string what = zip_file_strerror(zf.get());
          // The message is copied first, because closing the entry would discard it.
          zf.reset();
          failRead(code, what.c_str());
        }
      }
      if (tooLarge) Fail(TSFSErrorKind::Damaged, "it holds a file larger than any settings need (\"" + e.Name + "\")");
      // The close checks the authentication code: its result counts.
      if (zip_fclose(zf.release()) != 0) readError = true;
      // An unpacked size that differs from the stored one also fails.
      if (readError || ((st.valid & ZIP_STAT_SIZE) && data.size() != st.size))
        Fail(TSFSErrorKind::WrongPassword, "it is protected by another password or damaged");
      contents += static_cast<int64_t>(data.size());
      if (contents > MaxContentsSize) Fail(TSFSErrorKind::Damaged, "it holds more than any settings need");
      e.Data = std::move(data);
    }
    FEntries.push_back(std::move(e));
  }
  // FIndex is built only once every entry has its final position.
  Reindex();
}

void TSingleFileSystem::Create(const std::string& fileName, const std::string& password) {
  if (FOpen) Close();
  FFileName = fileName;
  FPassword = password;
  // Creation always holds the exclusive lock.
  FMode = TSFSOpenMode::Exclusive;
  FEntries.clear();
  FIndex.clear();
  auto refuse = [&](const std::string& reason, TSFSErrorKind kind) {
    throw TSFSError("Cannot create the settings container \"" + fileName + "\": " + reason + ".", kind);
  };
  try {
    FTarget = ContainerTarget(fileName);  // a link is written through
  } catch (const TSFSError& e) {
    refuse(e.what(), e.Kind);
  }
  std::error_code ec;
  const fs::file_status st = fs::status(FTarget, ec);
  // A missing target is fine; an existing one must be a regular file and is replaced whatever it
  // holds.
  if (fs::exists(st) && !fs::is_regular_file(st))
    refuse(fs::is_directory(st) ? "it is a folder" : "it is not a regular file", TSFSErrorKind::NotAFile);
  Lock();
  try {
    // The empty archive is written at once, so the file exists and a later Open finds a container
    // in it.
    WriteAtomically(FTarget, std::string(EmptyArchive, sizeof EmptyArchive));
  } catch (const TSFSError& e) {
    Unlock();
    // Io errors become NotWritable, and the lock is dropped before the throw.
    refuse(e.what(), e.Kind == TSFSErrorKind::Io ? TSFSErrorKind::NotWritable : e.Kind);
  }
  FOpen = true;
  FDirty = false;
  // Nothing is saved yet, so Serialize builds the first archive from scratch.
  FSaved.clear();
  FSavedBytes.clear();
}

// Binary search in FSaved, which Sorted keeps ordered by name.
const TSingleFileSystem::TEntry* TSingleFileSystem::SavedEntry(const std::string& zipName) const {
  auto it = std::lower_bound(FSaved.begin(), FSaved.end(), zipName,
                             [](const TEntry& e, const std::string& name) { return e.Name < name; });
  return it != FSaved.end() && it->Name == zipName ? &*it : nullptr;
}

std::string TSingleFileSystem::Serialize() const {
  bool hasEntries = !FEntries.empty();
  if (!hasEntries) return std::string(EmptyArchive, sizeof EmptyArchive);
  zip_error_t err;
  zip_error_init(&err);
  // Each entry's key derivation costs about a millisecond, so the archive is
  // edited rather than rebuilt: entries whose text has not changed since the
  // file was read or written are copied as they are, still encrypted.
  const bool edit = !FSavedBytes.empty() && !FSaved.empty();
  // The source owns a malloc'ed copy: libzip may free or keep the buffer it
  // was given when it writes the edited archive over it.
  void* old = nullptr;
  if (edit) {
    old = std::malloc(FSavedBytes.size());
    if (!old) throw std::bad_alloc();
    std::memcpy(old, FSavedBytes.data(), FSavedBytes.size());
  }
  // Flag 1: libzip frees old together with the source; with no edit, a null, empty buffer starts a
  // new archive.
  zip_source_t* src = zip_source_buffer_create(old, edit ? FSavedBytes.size() : 0, 1, &err);
  if (!src) {
    std::free(old);
    throw TSFSError(zip_error_strerror(&err));
  }
  zip_t* za = zip_open_from_source(src, edit ? 0 : ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(src);
    throw TSFSError(zip_error_strerror(&err));
  }
  // The extra reference keeps src alive after zip_close, so the written archive can be read back
  // from it.
  zip_source_keep(src);
  // Discards the archive, drops the kept reference and throws with libzip's message.
  auto fail = [&](const std::string& what) {
    std::string msg = what + ": " + zip_strerror(za);
    zip_discard(za);
    zip_source_free(src);
    throw TSFSError(msg);
  };
  // Indexes of old entries to keep and of files added; every other old index is deleted after the
  // loop.
  std::unordered_set<zip_int64_t> kept;
  for (const TEntry& e : FEntries) {
    const zip_int64_t at = edit ? zip_name_locate(za, e.Name.c_str(), ZIP_FL_ENC_RAW) : -1;
    // A folder stays; a file stays when its text is what was saved and it
    // is encrypted as we encrypt.
    auto unchanged = [&] {
      const TEntry* saved = SavedEntry(e.Name);
      zip_stat_t st;
      zip_stat_init(&st);
      return saved && *saved == e && zip_stat_index(za, static_cast<zip_uint64_t>(at), 0, &st) == 0 &&
             (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_AES_256;
    };
    // An entry found in the old archive as a folder, or as an unchanged AES file, is left
    // untouched.
    if (at >= 0 && (e.IsFolder || unchanged())) {
      kept.insert(at);
      continue;
    }
    if (e.IsFolder) {
      if (zip_dir_add(za, e.Name.c_str(), ZIP_FL_ENC_UTF_8) < 0) fail("cannot add a folder");
      continue;
    }
    zip_source_t* data = zip_source_buffer(za, e.Data.data(), e.Data.size(), 0);
    if (!data) fail("cannot add a file");
    // ZIP_FL_OVERWRITE replaces a changed file under its own name, so it keeps its old index and
    // is marked as kept.
    zip_int64_t idx = zip_file_add(za, e.Name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      // zip_file_add leaves the source to the caller when it fails.
      zip_source_free(data);
      fail("cannot add a file");
    }
    kept.insert(idx);
    if (zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), ZIP_EM_AES_256, FPassword.c_str()) != 0)
      fail("cannot encrypt a file");
  }
  if (edit) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    // Old entries that were neither kept nor replaced, such as deleted files, are removed.
    for (zip_int64_t i = 0; i < count; ++i)
      if (!kept.count(i) && zip_delete(za, static_cast<zip_uint64_t>(i)) != 0) fail("cannot remove a file");
  }
  if (zip_close(za) != 0) fail("cannot build the archive");
  std::string out;
  // The whole written archive is read back through the kept reference.
  if (zip_source_open(src) == 0) {
    zip_source_seek(src, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    out.resize(static_cast<size_t>(size));
    const zip_int64_t got = zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(src);
    // A short read leaves the result empty, which is reported below.
    if (got != size) out.clear();
  }
  zip_source_free(src);
  if (out.empty()) throw TSFSError("cannot build the archive");
  return out;
}

void TSingleFileSystem::Flush() {
  if (!FOpen || !FDirty) return;
  // Deleting and writing back the same files changes nothing on disk.
  std::vector<TEntry> now = Sorted();
  if (now == FSaved) {
    FDirty = false;
    return;
  }
  std::string bytes;
  try {
    // Serializing before writing means a failure leaves both the file and FSaved as they were.
    bytes = Serialize();
    WriteAtomically(FTarget, bytes);
  } catch (const TSFSError& e) {
    throw TSFSError("Cannot save the settings container \"" + FFileName + "\": " + e.what() + ".",
                    e.Kind == TSFSErrorKind::Io ? TSFSErrorKind::NotWritable : e.Kind);
  } catch (const std::bad_alloc&) {
    throw TSFSError("Cannot save the settings container \"" + FFileName + "\": there is not enough memory.",
                    TSFSErrorKind::Io);
  }
  // The saved state changes only after a successful write, so a failed save stays dirty and is
  // tried again on the next Flush.
  FSaved = std::move(now);
  FSavedBytes = std::move(bytes);
  FDirty = false;
}

void TSingleFileSystem::Close() {
  if (!FOpen) return;
  // A failed Flush throws before Abandon, so the container stays open, locked and dirty.
  Flush();
  Abandon();
}

void TSingleFileSystem::Abandon() {
  // Drops every unsaved change without writing.
  Unlock();
  FOpen = false;
  FDirty = false;
  FEntries.clear();
  FIndex.clear();
  FSaved.clear();
  FSavedBytes.clear();
}

void TSingleFileSystem::RequireWritable() const {
  // Every changing call checks this, so nothing changes unless the container is open and not
  // read-only.
  if (!FOpen) throw TSFSError("No settings container is open.");
  if (FMode == TSFSOpenMode::ReadOnly)
    throw TSFSError("The settings container \"" + FFileName + "\" is open for reading only.",
                    TSFSErrorKind::NotWritable);
}

TSingleFileSystem::TEntry* TSingleFileSystem::Find(const std::string& zipName) {
  // Positions from FIndex must stay right: every change to FEntries either updates the index or
  // rebuilds it.
  const auto it = FIndex.find(zipName);
  return it == FIndex.end() ? nullptr : &FEntries[it->second];
}

const TSingleFileSystem::TEntry* TSingleFileSystem::Find(const std::string& zipName) const {
  const auto it = FIndex.find(zipName);
  return it == FIndex.end() ? nullptr : &FEntries[it->second];
}

bool TSingleFileSystem::FileExists(const std::string& path) const {
  const TEntry* e = Find(ZipName(path));
  return e && !e->IsFolder;
}

bool TSingleFileSystem::FolderExists(const std::string& path) const {
  const std::string name = FolderName(path);
  if (name.empty()) return FOpen;  // the root
  return Find(name) != nullptr;
}

void TSingleFileSystem::CreateFolder(const std::string& path) {
  RequireWritable();
  const std::string name = FolderName(path);
  if (name.empty() || Find(name)) return;
  // Missing parents first, as the zip holds one entry per folder.
  const size_t parentEnd = name.find_last_of('/', name.size() - 2);
  if (parentEnd != std::string::npos) CreateFolder(name.substr(0, parentEnd + 1));
  // Indexed before the push, so the position is the new entry's.
  FIndex.emplace(name, FEntries.size());
  FEntries.push_back({name, true, {}});
  FDirty = true;
}

void TSingleFileSystem::DeleteFolder(const std::string& path) {
  RequireWritable();
  const std::string name = FolderName(path);
  // The root is never deleted.
  if (name.empty()) return;
  const size_t before = FEntries.size();
  // Removes the folder and everything under it by prefix: "a/" takes "a/b.ini" and "a/c/", but not
  // "ab/".
  std::erase_if(FEntries, [&](const TEntry& e) { return e.Name.compare(0, name.size(), name) == 0; });
  if (FEntries.size() != before) {
    FDirty = true;
    Reindex();
  }
}

bool TSingleFileSystem::FindFirst(const std::string& pathMask, TSFSSearchRec& rec) const {
  const std::string zipMask = ZipName(pathMask);
  const size_t slash = zipMask.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : zipMask.substr(0, slash + 1);
  const std::string mask = zipMask.substr(folder.size());
  rec = TSFSSearchRec();
  for (const TEntry& e : FEntries) {
    // The folder entry itself, and names outside the folder, are skipped.
    if (e.Name.size() <= folder.size() || e.Name.compare(0, folder.size(), folder) != 0) continue;
    std::string rest = e.Name.substr(folder.size());
    // Folders match without their trailing slash.
    if (e.IsFolder) rest.pop_back();
    if (rest.find('/') != std::string::npos) continue;  // deeper down
    if (!WildMatch(mask.c_str(), rest.c_str())) continue;
    rec.Matches.emplace_back(rest, e.IsFolder);
  }
  // All matches are gathered at once; FindNext hands them out in entry order.
  return FindNext(rec);
}

bool TSingleFileSystem::FindNext(TSFSSearchRec& rec) const {
  if (rec.Next >= rec.Matches.size()) return false;
  std::tie(rec.Name, rec.IsFolder) = rec.Matches[rec.Next];
  ++rec.Next;
  return true;
}

void TSingleFileSystem::FindClose(TSFSSearchRec& rec) const {
  rec = TSFSSearchRec();
}

std::string TSingleFileSystem::ReadFile(const std::string& path) const {
  const TEntry* e = Find(ZipName(path));
  // Returns a copy of the entry's bytes.
  if (!e || e->IsFolder) throw TSFSError("The settings container \"" + FFileName + "\" has no file \"" + path + "\".");
  return e->Data;
}

void TSingleFileSystem::WriteFile(const std::string& path, const std::string& bytes) {
  RequireWritable();
  const std::string name = ZipName(path);
  const size_t slash = name.find_last_of('/');
  // The parent folder must already exist; WriteFile creates none.
  if (slash != std::string::npos && !Find(name.substr(0, slash + 1)))
    throw TSFSError("The settings container \"" + FFileName + "\" has no folder for \"" + path + "\".");
  if (TEntry* e = Find(name)) {
    if (e->IsFolder) throw TSFSError("\"" + path + "\" is a folder in the settings container.");
    // Writing the same bytes again leaves the container clean.
    if (e->Data != bytes) {
      e->Data = bytes;
      FDirty = true;
    }
    return;
  }
  FIndex.emplace(name, FEntries.size());
  FEntries.push_back({name, false, bytes});
  FDirty = true;
}

TSFSFileStream::TSFSFileStream(TSingleFileSystem& fs, const std::string& path, TMode mode)
    : FFs(fs), FPath(path), FMode(mode) {
  if (mode == fmOpenRead) {
    FData = fs.ReadFile(path);
  } else {
    // The file is created empty now, so a missing folder or a read-only container fails at
    // construction; the bytes follow on Commit.
    fs.WriteFile(path, {});  // fails now if the file cannot be created
  }
}

TSFSFileStream::~TSFSFileStream() {
  try {
    // Errors are swallowed here; only an explicit call to Commit reports them.
    Commit();
  } catch (...) {
  }
}

size_t TSFSFileStream::Read(void* buffer, size_t count) {
  // FPos never passes FData.size(), so n is zero at the end.
  const size_t n = std::min(count, FData.size() - FPos);
  std::memcpy(buffer, FData.data() + FPos, n);
  FPos += n;
  return n;
}

void TSFSFileStream::Write(const void* buffer, size_t count) {
  // Nothing reaches the container until Commit.
  FData.append(static_cast<const char*>(buffer), count);
  FCommitted = false;
}

void TSFSFileStream::Commit() {
  // Only a stream opened with fmCreate writes, and only once per batch of changes.
  if (FMode != fmCreate || FCommitted) return;
  FFs.WriteFile(FPath, FData);
  FCommitted = true;
}

}  // namespace qrmt
