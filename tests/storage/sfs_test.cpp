/*
 * Tests TSingleFileSystem, which keeps password-protected folders and files in one file that
 * libzip opens as a zip archive. Each test builds its containers in the fixture's temporary
 * folder, most often from MakeSample, and checks results through a fresh instance after Close or
 * Flush, so the bytes on disk are what gets verified. The tests cover backslash paths and wildcard
 * search, the error kind for each unusable file, locking between instances, and which entries a
 * save re-encrypts. They also check that a save that fails, exits or is killed at any moment
 * leaves one whole container.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "common/temp_folder.h"
#include "storage/qrmt_sfs.h"

using namespace qrmt;
namespace fs = std::filesystem;

namespace {

// Every container the tests make uses this password, and OpenError tries it by default.
const std::string Password = "abcdef";

class SfsTest : public ::testing::Test {
 protected:
  // Container inner paths use backslashes, and folder paths end in one. This helper builds host
  // paths inside the temporary folder.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A container with two folders and three files.
  std::string MakeSample(const std::string& name = "s.settings") {
    // The instance is local, so after Close only the file remains for the test to reopen.
    TSingleFileSystem fs;
    fs.Create(Path(name), Password);
    // The stored entries number five: two folders plus three files, as the raw-entry test counts
    // them.
    fs.CreateFolder("\\Settings\\FileTypes\\");  // creates the parent too
    fs.WriteFile("\\Settings\\setings.txt", "<Application></Application>");
    // 2 is written before 1, so stored order differs from name order, and the search test expects
    // 2 then 1.
    fs.WriteFile("\\Settings\\FileTypes\\2.filetype.txt", "two");
    fs.WriteFile("\\Settings\\FileTypes\\1.filetype.txt", "one");
    fs.Close();
    return Path(name);
  }

  // Reads the whole file as raw bytes, so tests can compare containers byte for byte or cut and
  // alter them.
  static std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Opens in a fresh local instance, returns the thrown kind and keeps its message. A successful
  // open clears the message and returns Io, so callers that expect success check for an empty
  // last_error_ instead.
  TSFSErrorKind OpenError(const std::string& file, const std::string& password = Password,
                          TSFSOpenMode mode = TSFSOpenMode::Exclusive) {
    TSingleFileSystem fs;
    try {
      fs.Open(file, password, mode);
    } catch (const TSFSError& e) {
      last_error_ = e.what();
      return e.Kind;
    }
    last_error_.clear();
    return TSFSErrorKind::Io;  // "no error" is reported as an empty message
  }

  qrmt::test::TTempFolder temp_{"sfs"};
  const fs::path& dir_ = temp_.Path();
  std::string last_error_;
};

}  // namespace

TEST_F(SfsTest, KeepsFoldersAndFilesAcrossReopening) {
  const std::string file = MakeSample();
  TSingleFileSystem fs;
  fs.Open(file, Password, TSFSOpenMode::Exclusive);
  EXPECT_TRUE(fs.FolderExists("\\Settings\\"));
  EXPECT_TRUE(fs.FolderExists("\\Settings\\FileTypes\\"));
  EXPECT_FALSE(fs.FolderExists("\\Other\\"));
  EXPECT_TRUE(fs.FileExists("\\Settings\\setings.txt"));
  EXPECT_FALSE(fs.FileExists("\\Settings\\"));
  EXPECT_EQ(fs.ReadFile("\\Settings\\FileTypes\\1.filetype.txt"), "one");

  TSFSSearchRec rec;
  std::vector<std::string> found;
  // The pattern's upper-case FILETYPE still matches the lower-case names, so the match ignores
  // case there.
  for (bool ok = fs.FindFirst("\\Settings\\FileTypes\\*.FILETYPE.txt", rec); ok; ok = fs.FindNext(rec))
    found.push_back(rec.Name);
  fs.FindClose(rec);
  EXPECT_EQ(found, (std::vector<std::string>{"2.filetype.txt", "1.filetype.txt"}));  // stored order
  EXPECT_FALSE(fs.FindFirst("\\Settings\\FileTypes\\*.xml", rec));
  ASSERT_TRUE(fs.FindFirst("\\Settings\\*", rec));  // folders match too, deeper entries do not
  EXPECT_EQ(rec.Name, "FileTypes");
  EXPECT_TRUE(rec.IsFolder);
  ASSERT_TRUE(fs.FindNext(rec));
  EXPECT_EQ(rec.Name, "setings.txt");
  EXPECT_FALSE(fs.FindNext(rec));

  // Removing the folder removes the files in it as well, while its sibling file stays.
  fs.DeleteFolder("\\Settings\\FileTypes\\");
  EXPECT_FALSE(fs.FileExists("\\Settings\\FileTypes\\1.filetype.txt"));
  EXPECT_FALSE(fs.FolderExists("\\Settings\\FileTypes\\"));
  EXPECT_TRUE(fs.FileExists("\\Settings\\setings.txt"));
  fs.Close();

  // The reopen in ReadOnly mode sees the deletion, so Close wrote it to the file.
  fs.Open(file, Password, TSFSOpenMode::ReadOnly);
  EXPECT_FALSE(fs.FolderExists("\\Settings\\FileTypes\\"));
  EXPECT_THROW(fs.WriteFile("\\Settings\\x.txt", "x"), TSFSError);  // read-only
}

TEST_F(SfsTest, StreamsAndErrors) {
  TSingleFileSystem fs;
  fs.Create(Path("c.settings"), Password);
  // Unlike CreateFolder, WriteFile does not create a missing parent folder.
  EXPECT_THROW(fs.WriteFile("\\NoFolder\\a.txt", "x"), TSFSError);
  EXPECT_THROW(fs.ReadFile("\\missing.txt"), TSFSError);
  fs.CreateFolder("\\Settings\\");
  {
    // The stream's block closes before the read-back, so both writes are in the entry by the time
    // it is opened for reading.
    TSFSFileStream out(fs, "\\Settings\\big.txt", TSFSFileStream::fmCreate);
    out.Write("abc", 3);
    out.Write("def", 3);
  }
  TSFSFileStream in(fs, "\\Settings\\big.txt", TSFSFileStream::fmOpenRead);
  EXPECT_EQ(in.Size(), 6);
  // Zero-filled, so the buffer stays terminated after six bytes and std::string stops there.
  char buf[8] = {};
  EXPECT_EQ(in.Read(buf, 4), 4u);
  // Only 2 of the 6 bytes remain after the first read of 4, so Read returns the count it actually
  // got.
  EXPECT_EQ(in.Read(buf + 4, 4), 2u);
  EXPECT_EQ(std::string(buf), "abcdef");
  // Binary content and an empty file survive the trip.
  const std::string binary("\0\xFF\r\n\x01", 5);
  fs.WriteFile("\\Settings\\bin", binary);
  fs.WriteFile("\\Settings\\empty", "");
  fs.Close();
  fs.Open(Path("c.settings"), Password, TSFSOpenMode::ReadOnly);
  EXPECT_EQ(fs.ReadFile("\\Settings\\bin"), binary);
  EXPECT_EQ(fs.ReadFile("\\Settings\\empty"), "");
}

TEST_F(SfsTest, EmptyContainerIsAValidFile) {
  TSingleFileSystem fs;
  fs.Create(Path("e.settings"), Password);
  fs.Close();
  // 22 bytes is the size of a zip end-of-central-directory record with no comment: the file holds
  // no entries at all.
  EXPECT_EQ(fs::file_size(Path("e.settings")), 22u);
  fs.Open(Path("e.settings"), Password, TSFSOpenMode::Exclusive);
  EXPECT_FALSE(fs.FolderExists("\\Settings\\"));
}

TEST_F(SfsTest, RefusesWhatItCannotTrust) {
  const std::string good = MakeSample();
  // The message names the file and suggests another password.
  EXPECT_EQ(OpenError(good, "zzzzzz"), TSFSErrorKind::WrongPassword);
  EXPECT_NE(last_error_.find(good), std::string::npos) << last_error_;
  EXPECT_NE(last_error_.find("another password"), std::string::npos) << last_error_;

  EXPECT_EQ(OpenError(Path("none.settings")), TSFSErrorKind::Missing);
  EXPECT_NE(last_error_.find("does not exist"), std::string::npos);

  std::ofstream(Path("text.settings")) << "just some text, not a container";
  EXPECT_EQ(OpenError(Path("text.settings")), TSFSErrorKind::Damaged);
  EXPECT_NE(last_error_.find("not a settings container"), std::string::npos) << last_error_;

  // A zero-length file is Damaged, not Missing.
  std::ofstream(Path("zero.settings"));
  EXPECT_EQ(OpenError(Path("zero.settings")), TSFSErrorKind::Damaged);

  const std::string bytes = Bytes(good);
  // Both a half file and one missing only its last 10 bytes are refused.
  for (size_t cut : {bytes.size() / 2, bytes.size() - 10}) {
    std::ofstream(Path("cut.settings"), std::ios::binary) << bytes.substr(0, cut);
    EXPECT_EQ(OpenError(Path("cut.settings")), TSFSErrorKind::Damaged) << cut;
  }
  // One flipped byte inside the encrypted data: the authentication fails.
  std::string flipped = bytes;
  // Skips the 20 characters of the name it finds, then 40 bytes more.
  const size_t at = flipped.find("Settings/setings.txt") + 20 + 40;
  flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
  std::ofstream(Path("flip.settings"), std::ios::binary) << flipped;
  // Any kind but Io passes. Io here means the open succeeded.
  EXPECT_NE(OpenError(Path("flip.settings")), TSFSErrorKind::Io) << "accepted";

  // A plain zip without encryption is no container of ours.
  {
    int err = 0;
    zip_t* z = zip_open(Path("plain.settings").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    static const char text[] = "hello";
    zip_file_add(z, "Settings/setings.txt", zip_source_buffer(z, text, 5, 0), 0);
    zip_close(z);
  }
  // A zip whose entry is not encrypted is refused as a password failure.
  EXPECT_EQ(OpenError(Path("plain.settings")), TSFSErrorKind::WrongPassword);
}

TEST_F(SfsTest, PasswordCheckCollisionIsStillRefused) {
  // Made with another password whose two-byte check matches "qrmtks".
  const std::string fixture = std::string(QRMT_FIXTURES) + "/containers/collision.settings";
  ASSERT_TRUE(fs::exists(fixture)) << "fixture missing: " << fixture;
  // The open is read-only, so the check happens without taking a write lock on the fixture.
  EXPECT_EQ(OpenError(fixture, "qrmtks", TSFSOpenMode::ReadOnly), TSFSErrorKind::WrongPassword) << last_error_;
}

TEST_F(SfsTest, LockingBetweenCopies) {
  const std::string file = MakeSample();
  struct Case {
    TSFSOpenMode first, second;
    // Whether a second instance may open while the first still holds the container.
    bool secondOpens;
  } cases[] = {
      {TSFSOpenMode::Exclusive, TSFSOpenMode::Exclusive, false}, {TSFSOpenMode::Exclusive, TSFSOpenMode::Shared, false},
      {TSFSOpenMode::Shared, TSFSOpenMode::Shared, true},        {TSFSOpenMode::Shared, TSFSOpenMode::Exclusive, false},
      {TSFSOpenMode::Exclusive, TSFSOpenMode::ReadOnly, true},
  };
  // Each case's holder ends with its iteration. The next case's first open succeeds only if that
  // ending released its lock.
  for (const auto& c : cases) {
    TSingleFileSystem a;
    a.Open(file, Password, c.first);
    TSFSErrorKind kind = OpenError(file, Password, c.second);
    // An empty message means the second open succeeded; see OpenError.
    EXPECT_EQ(last_error_.empty(), c.secondOpens) << last_error_;
    if (!c.secondOpens) {
      EXPECT_EQ(kind, TSFSErrorKind::Locked);
      EXPECT_NE(last_error_.find("another running copy"), std::string::npos);
    }
  }
  // Creating over a container another copy holds is refused too.
  TSingleFileSystem holder;
  holder.Open(file, Password, TSFSOpenMode::Exclusive);
  TSingleFileSystem other;
  // Create is refused while another instance holds the file in Exclusive mode.
  EXPECT_THROW(other.Create(file, Password), TSFSError);
  holder.Close();
  // No lock file is left behind.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".lock"), std::string::npos);
}

TEST_F(SfsTest, UnchangedContentsAreNotRewritten) {
  const std::string file = MakeSample();
  // A save replaces the file, which gives it a new inode, so an unchanged inode shows that Flush
  // wrote nothing.
  const auto inode = [&] {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
  };
  const auto before = inode();
  TSingleFileSystem fs;
  fs.Open(file, Password, TSFSOpenMode::Exclusive);
  // Deleting and recreating the same folders and contents leaves the container equal to what is on
  // disk, so no save is needed.
  fs.DeleteFolder("\\Settings\\FileTypes\\");
  fs.CreateFolder("\\Settings\\FileTypes\\");
  fs.WriteFile("\\Settings\\FileTypes\\2.filetype.txt", "two");
  fs.WriteFile("\\Settings\\FileTypes\\1.filetype.txt", "one");
  fs.Flush();
  EXPECT_EQ(inode(), before);
  fs.WriteFile("\\Settings\\FileTypes\\1.filetype.txt", "changed");
  fs.Flush();
  EXPECT_NE(inode(), before);
}

namespace {

// Each entry's local record in the file (header and encrypted data), by
// name: a record copied as it was is byte for byte the same, one encrypted
// anew differs in its random salt.
std::map<std::string, std::string> RawEntries(const std::string& file) {
  std::map<std::string, std::string> raw;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // libzip supplies only each entry's stored size. The local records themselves are found by
  // scanning the raw bytes.
  zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, nullptr);
  // An unreadable file yields an empty map, which the size check of the calling test then rejects.
  if (!za) return raw;
  std::map<std::string, size_t> sizes;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    sizes[st.name] = static_cast<size_t>(st.comp_size);
  }
  zip_close(za);
  // Zip header fields are little-endian: bytes 0x10 0x00 read as 16.
  const auto le16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
  // A signature found inside encrypted data is dropped below, because the name read there matches
  // no known entry.
  for (size_t at = bytes.find("PK\3\4"); at != std::string::npos && at + 30 <= bytes.size();
       at = bytes.find("PK\3\4", at + 4)) {
    // In the 30-byte fixed local header, offsets 26 and 28 hold the name and extra-field lengths.
    const size_t nameLength = le16(at + 26), extraLength = le16(at + 28);
    const std::string name = bytes.substr(at + 30, nameLength);
    // A record spans the header, the name, the extra field and the stored data.
    if (sizes.count(name)) raw[name] = bytes.substr(at, 30 + nameLength + extraLength + sizes[name]);
  }
  return raw;
}

}  // namespace

// A save encrypts only what changed: the key derivation of every entry would
// cost a millisecond each at every count.
TEST_F(SfsTest, ASaveEncryptsOnlyTheEntriesThatChanged) {
  const std::string file = MakeSample();
  const auto before = RawEntries(file);
  // Two folder entries and three files, as MakeSample made them.
  ASSERT_EQ(before.size(), 5u);
  TSingleFileSystem fs;
  fs.Open(file, Password, TSFSOpenMode::Exclusive);
  fs.DeleteFolder("\\Settings\\FileTypes\\");
  fs.CreateFolder("\\Settings\\FileTypes\\");
  fs.WriteFile("\\Settings\\FileTypes\\1.filetype.txt", "one");
  fs.WriteFile("\\Settings\\FileTypes\\3.filetype.txt", "three");  // 2 is gone, 3 is new
  fs.WriteFile("\\Settings\\setings.txt", "<Application>changed</Application>");
  fs.Flush();
  const auto after = RawEntries(file);
  // The untouched entry is byte for byte the same, so it was copied and not encrypted anew.
  EXPECT_EQ(after.at("Settings/FileTypes/1.filetype.txt"), before.at("Settings/FileTypes/1.filetype.txt"));
  EXPECT_NE(after.at("Settings/setings.txt"), before.at("Settings/setings.txt"));
  EXPECT_EQ(after.count("Settings/FileTypes/2.filetype.txt"), 0u);
  EXPECT_EQ(after.count("Settings/FileTypes/3.filetype.txt"), 1u);
  // A second save edits the file it wrote, not the one it read.
  fs.WriteFile("\\Settings\\FileTypes\\1.filetype.txt", "uno");
  fs.Close();
  // Entry 3 was encrypted by the first save. The Close-time save copies it from the file that save
  // wrote.
  EXPECT_EQ(RawEntries(file).at("Settings/FileTypes/3.filetype.txt"), after.at("Settings/FileTypes/3.filetype.txt"));

  fs.Open(file, Password, TSFSOpenMode::ReadOnly);
  EXPECT_EQ(fs.ReadFile("\\Settings\\FileTypes\\1.filetype.txt"), "uno");
  EXPECT_EQ(fs.ReadFile("\\Settings\\FileTypes\\3.filetype.txt"), "three");
  EXPECT_EQ(fs.ReadFile("\\Settings\\setings.txt"), "<Application>changed</Application>");
  EXPECT_FALSE(fs.FileExists("\\Settings\\FileTypes\\2.filetype.txt"));
  EXPECT_TRUE(fs.FolderExists("\\Settings\\FileTypes\\"));
  // The copied entry still needs the password.
  EXPECT_EQ(OpenError(file, "wrong"), TSFSErrorKind::WrongPassword);
}

namespace {

// The stage to fault at and whether to exit or throw. Each case sets both before its save runs.
TSaveStage FaultStage;
bool FaultDies = false;

// The save calls this at each stage. At the chosen one it either ends the process with status 7,
// skipping destructors and exit handlers, or throws.
void Fault(TSaveStage stage) {
  if (stage != FaultStage) return;
  if (FaultDies) ::_exit(7);
  throw std::runtime_error("fault injected");
}

// Counts the save's temporary files by the ".tmp-" in their names.
int Temporaries(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    n += e.path().filename().string().find(".tmp-") != std::string::npos;
  return n;
}

}  // namespace

// Covers every stage twice: once as a thrown failure in this process, once as a child process that
// ends at the hook.
TEST_F(SfsTest, ASaveThatFailsOrDiesAtAnyStageLeavesTheOldOrTheNewContainer) {
  const TSaveStage stages[] = {TSaveStage::TemporaryCreated, TSaveStage::HalfWritten, TSaveStage::BeforeRename,
                               TSaveStage::AfterRename};
  const std::string changed(5000, 'n');
  for (bool dies : {false, true}) {
    for (TSaveStage stage : stages) {
      SCOPED_TRACE(std::to_string(static_cast<int>(stage)) + (dies ? " dies" : " fails"));
      const std::string file = MakeSample("fault.settings");
      const std::string old = Bytes(file);
      FaultStage = stage;
      FaultDies = dies;
      auto save = [&] {
        TSingleFileSystem fs;
        fs.Open(file, Password, TSFSOpenMode::Exclusive);
        fs.WriteFile("\\Settings\\FileTypes\\1.filetype.txt", changed);
        // The hook is set only around Flush and cleared on both exits, so later saves in this
        // process run without faults.
        SetSaveFaultHook(Fault);
        try {
          fs.Flush();
        } catch (...) {
          SetSaveFaultHook(nullptr);
          fs.Abandon();
          throw;
        }
        SetSaveFaultHook(nullptr);
      };
      if (dies) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child exits with 7 at the hook. A save that completes or throws otherwise ends with
        // 3, which the assertion rejects.
        if (child == 0) {
          try {
            save();
          } catch (...) {
          }
          ::_exit(3);  // the save ran through: the hook was never reached
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 7);
      } else {
        EXPECT_THROW(save(), std::runtime_error);
        // After a thrown failure no temporary may remain, even before the next Open.
        EXPECT_EQ(Temporaries(dir_), 0);  // a failed save cleans up at once
      }
      // Only a fault after the rename sees the new contents on disk.
      const bool renamed = stage == TSaveStage::AfterRename;
      if (renamed) {
        EXPECT_NE(Bytes(file), old);
      } else {
        EXPECT_EQ(Bytes(file), old);
      }
      // The next holder finds a whole container and no temporary file.
      TSingleFileSystem next;
      ASSERT_NO_THROW(next.Open(file, Password, TSFSOpenMode::Exclusive));
      EXPECT_EQ(next.ReadFile("\\Settings\\FileTypes\\1.filetype.txt"), renamed ? changed : "one");
      EXPECT_EQ(next.ReadFile("\\Settings\\FileTypes\\2.filetype.txt"), "two");
      // After a child that died, any leftover temporary must be gone once the next holder has
      // opened the container.
      EXPECT_EQ(Temporaries(dir_), 0);
      next.Close();
      // Removed so the next case's MakeSample starts from a fresh file.
      fs::remove(file);
    }
  }
}

TEST_F(SfsTest, OnlyRegularFilesAreRead) {
  // A folder, a FIFO and a device are refused before anything is read:
  // reading a FIFO would wait forever, /dev/zero never ends.
  fs::create_directories(Path("folder.settings"));
  ASSERT_EQ(::mkfifo(Path("fifo.settings").c_str(), 0600), 0);
  // Each is refused in both modes with NotAFile, and the message names the path.
  for (const std::string& name : {Path("folder.settings"), Path("fifo.settings"), std::string("/dev/zero")}) {
    for (TSFSOpenMode mode : {TSFSOpenMode::ReadOnly, TSFSOpenMode::Exclusive}) {
      EXPECT_EQ(OpenError(name, Password, mode), TSFSErrorKind::NotAFile) << name << ": " << last_error_;
      EXPECT_NE(last_error_.find(name), std::string::npos) << last_error_;
    }
    TSingleFileSystem fs;
    // Create refuses these paths too.
    EXPECT_THROW(fs.Create(name, Password), TSFSError) << name;
  }
  // The refused paths are left as they were.
  EXPECT_TRUE(fs::is_directory(Path("folder.settings")));
  EXPECT_TRUE(fs::is_fifo(Path("fifo.settings")));
}

TEST_F(SfsTest, SymbolicLinksAreFollowedAndKept) {
  const std::string real = MakeSample("real.settings");
  const std::string link = Path("link.settings");
  fs::create_symlink(real, link);
  {
    // The save writes the link's target and does not replace the link with a regular file.
    TSingleFileSystem fs;
    fs.Open(link, Password, TSFSOpenMode::Exclusive);
    fs.WriteFile("\\Settings\\FileTypes\\1.filetype.txt", "through the link");
    fs.Close();
  }
  EXPECT_TRUE(fs::is_symlink(link));
  TSingleFileSystem check;
  check.Open(real, Password, TSFSOpenMode::ReadOnly);
  EXPECT_EQ(check.ReadFile("\\Settings\\FileTypes\\1.filetype.txt"), "through the link");
  check.Close();
  EXPECT_EQ(Temporaries(dir_), 0);

  // Links that point nowhere or loop are told, and left as they are.
  fs::create_symlink(Path("gone.settings"), Path("dangling.settings"));
  // These two links point at each other, so resolving either never ends.
  fs::create_symlink(Path("loop-a.settings"), Path("loop-b.settings"));
  fs::create_symlink(Path("loop-b.settings"), Path("loop-a.settings"));
  for (const std::string& name : {Path("dangling.settings"), Path("loop-a.settings")}) {
    EXPECT_EQ(OpenError(name), TSFSErrorKind::BrokenLink) << name << ": " << last_error_;
    TSingleFileSystem fs;
    try {
      fs.Create(name, Password);
      ADD_FAILURE() << "created through " << name;
    } catch (const TSFSError& e) {
      EXPECT_EQ(e.Kind, TSFSErrorKind::BrokenLink);
    }
    // Neither Open nor Create replaced the broken link.
    EXPECT_TRUE(fs::is_symlink(name));
  }
  // Create did not make the file the dangling link points to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("gone.settings"))));
}

TEST_F(SfsTest, SavesKeepTheModeAndRefuseAReadOnlyContainer) {
  const std::string file = MakeSample();
  // Mode 0600. The save below replaces the file, and the new file must keep this mode.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  {
    TSingleFileSystem fs;
    fs.Open(file, Password, TSFSOpenMode::Exclusive);
    fs.WriteFile("\\Settings\\setings.txt", "new");
    fs.Close();
  }
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Made read-only by the user: not opened for writing, and a holder that
  // opened it before never overwrites it.
  TSingleFileSystem holder;
  holder.Open(file, Password, TSFSOpenMode::Exclusive);
  // The file becomes read-only after the holder opened it, so only the save can notice the change.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  const std::string before = Bytes(file);
  holder.WriteFile("\\Settings\\setings.txt", "newer");
  try {
    holder.Flush();
    ADD_FAILURE() << "saved into a read-only container";
  } catch (const TSFSError& e) {
    EXPECT_EQ(e.Kind, TSFSErrorKind::NotWritable);
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  holder.Abandon();
  EXPECT_EQ(Bytes(file), before);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
  // Exclusive mode refuses the read-only file, while ReadOnly mode still opens it.
  EXPECT_EQ(OpenError(file), TSFSErrorKind::ReadOnlyFile) << last_error_;
  EXPECT_EQ(OpenError(file, Password, TSFSOpenMode::ReadOnly), TSFSErrorKind::Io);  // opens: no error
  EXPECT_TRUE(last_error_.empty()) << last_error_;
}

TEST_F(SfsTest, SizesAreCappedBeforeAnythingLarge) {
  // A file larger than any container is refused without reading it whole.
  {
    std::ofstream(Path("huge.settings"));
    // The file is sized one byte past the cap. It must be refused by its size, before any reading.
    fs::resize_file(Path("huge.settings"), static_cast<uintmax_t>(MaxContainerSize) + 1);
  }
  EXPECT_EQ(OpenError(Path("huge.settings")), TSFSErrorKind::Damaged);
  EXPECT_NE(last_error_.find("too large"), std::string::npos) << last_error_;
  // An entry that unpacks to more than any settings need: a small archive
  // of zeros.
  {
    int err = 0;
    zip_t* z = zip_open(Path("bomb.settings").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    // Zeros one byte past the entry cap compress to a small archive, which the check below keeps
    // under one megabyte.
    static const std::string zeros(static_cast<size_t>(MaxEntrySize) + 1, '\0');
    const zip_int64_t i =
        zip_file_add(z, "Settings/setings.txt", zip_source_buffer(z, zeros.data(), zeros.size(), 0), 0);
    // Encrypted with the password, so the open passes the password check and reaches the
    // entry-size check.
    zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, Password.c_str());
    ASSERT_EQ(zip_close(z), 0);
  }
  EXPECT_LT(fs::file_size(Path("bomb.settings")), 1024u * 1024u);
  EXPECT_EQ(OpenError(Path("bomb.settings")), TSFSErrorKind::Damaged);
  EXPECT_NE(last_error_.find("more than any settings need"), std::string::npos) << last_error_;
}

TEST_F(SfsTest, KilledAtRandomMomentsOfSavingTheContainerIsAlwaysOneWholeGeneration) {
  // A child saves generation after generation until it is killed, at a
  // moment drawn from a seeded generator; the container must then read
  // back as exactly one generation, every entry of it from the same save.
  const std::string file = MakeSample("killed.settings");
  auto content = [](long g) {
    return std::to_string(g) + ":" + std::string(3000 + static_cast<size_t>(g % 97), 'a' + g % 26);
  };
  // A fixed seed makes the kill moments the same in every run.
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> delay(0, 40000);  // microseconds after the child's first save began
  long highest = 0;
  for (int round = 0; round < 200; ++round) {
    // The child writes one byte once Open has succeeded. The parent waits for it, so the delay is
    // counted from when the child holds the container.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        TSingleFileSystem fs;
        fs.Open(file, Password, TSFSOpenMode::Exclusive);
        [[maybe_unused]] const auto n = ::write(ready[1], "r", 1);
        // The container survives each round, so each child continues from the generation the last
        // one saved.
        long g = fs.FileExists("\\Settings\\gen.txt") ? std::stol(fs.ReadFile("\\Settings\\gen.txt")) : 0;
        // The loop ends only when the child is killed. Any exception exits with 5, which the
        // signal check rejects.
        for (;;) {
          ++g;
          fs.WriteFile("\\Settings\\gen.txt", std::to_string(g));
          fs.WriteFile("\\Settings\\FileTypes\\1.filetype.txt", content(g));
          fs.Flush();
        }
      } catch (...) {
        ::_exit(5);
      }
    }
    char byte = 0;
    const bool opened = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(opened) << "round " << round;
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the saving child ended by itself";
    TSingleFileSystem next;
    ASSERT_NO_THROW(next.Open(file, Password, TSFSOpenMode::Exclusive)) << "round " << round;
    // None before the first save landed.
    const std::string gen = next.FileExists("\\Settings\\gen.txt") ? next.ReadFile("\\Settings\\gen.txt") : "";
    const long g = gen.empty() ? 0 : std::stol(gen);
    // Generations only go up across rounds: a kill never brings back an older save.
    EXPECT_GE(g, highest) << "round " << round << ": an older generation came back";
    highest = g;
    // Generation 0 means no save had landed, so the sample's original contents remain.
    EXPECT_EQ(next.ReadFile("\\Settings\\FileTypes\\1.filetype.txt"), g == 0 ? "one" : content(g)) << "round " << round;
    EXPECT_EQ(next.ReadFile("\\Settings\\FileTypes\\2.filetype.txt"), "two") << "round " << round;
    next.Close();
    // Even a kill mid-save leaves no temporary file once the next holder has opened the container.
    EXPECT_EQ(Temporaries(dir_), 0) << "round " << round;
  }
  EXPECT_GT(highest, 0);  // saves did land
}
