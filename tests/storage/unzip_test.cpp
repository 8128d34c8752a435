/*
 * Checks UnzipFlat, which unpacks each file entry of a zip archive into one folder with no
 * subfolders. It renames repeated names with numbers, shortens long names, skips links and path
 * tricks, and refuses damaged, encrypted or oversized archives with an EUnzipError naming the
 * archive and the reason. The fixture writes archives with libzip into a temporary folder, unpacks
 * them into its out subfolder, and reads that folder back as a name-to-contents map for exact
 * comparison. UnzipFreeSpace is a replaceable free-space probe that one test overrides and
 * TearDown clears. The naming helpers NumberedName and FittedName are checked directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "storage/qrmt_unzip.h"

using namespace qrmt;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary folder. Archives go at its top as a0.zip, a1.zip and so on, and
// extraction goes into its out subfolder, so a test can also list the top to see that nothing
// landed beside them.
class UnzipTest : public ::testing::Test {
 protected:
  // The output folder must exist before UnzipFlat runs and before Out lists it, even when an
  // extraction writes nothing.
  void SetUp() override { fs::create_directories(root_ / "out"); }
  // UnzipFreeSpace is not a fixture member, so a probe installed by one test, such as the fixed
  // 5000 bytes, would otherwise stay in force for the tests after it.
  void TearDown() override { UnzipFreeSpace = nullptr; }
  // An archive of (name, bytes) entries; a name ending in "/" is a folder.
  std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries, const char* password = nullptr) {
    // A counter gives each archive its own name; the first is a0.zip, which the hostile-names test
    // expects to find beside out.
    const std::string file = (root_ / ("a" + std::to_string(archives_++) + ".zip")).string();
    int error = 0;
    // ZIP_TRUNCATE empties the file if it already exists, so the archive holds only the entries
    // given here.
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
      // A trailing slash becomes a directory entry with no data, so nothing is copied into keep_
      // for it.
      if (!name.empty() && name.back() == '/') {
        zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
        continue;
      }
      keep_.push_back(bytes);
      // With freep 0, libzip neither copies nor frees this buffer; it reads the bytes straight
      // from keep_ later.
      zip_source_t* src = zip_source_buffer(z, keep_.back().data(), keep_.back().size(), 0);
      // ZIP_FL_OVERWRITE lets a repeated name replace the earlier entry instead of failing. The
      // returned index is negative on failure and is reused below to set encryption.
      const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      EXPECT_GE(i, 0) << name;
      // Only file entries are encrypted, each with AES-256 under the same password; folders are
      // left as they are.
      if (password) zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, password);
    }
    EXPECT_EQ(zip_close(z), 0);
    return file;
  }
  // Lists out without descending into it, keyed by file name in a sorted map, so comparisons do
  // not depend on directory order; each value holds the file's full binary contents.
  std::map<std::string, std::string> Out() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(root_ / "out")) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
  }
  std::string OutDir() const { return (root_ / "out").string(); }

  qrmt::test::TTempFolder temp_{"unzip"};
  // Members are built in declaration order, so temp_ exists before root_ binds to the path it
  // holds.
  const fs::path& root_ = temp_.Path();
  int archives_ = 0;
  std::deque<std::string> keep_;  // zip_close reads them: they must not move
};

}  // namespace

TEST_F(UnzipTest, EntriesLandFlatUnderTheirBaseNamesWithNumbersForRepeats) {
  const std::string z = Archive({{"src/", ""},
                                 {"src/a.c", "one"},
                                 {"lib/a.c", "two"},
                                 {"a.c", "three"},
                                 {"doc/readme", "r"},
                                 {"x/readme", "r2"},
                                 {"empty.txt", ""}});
  std::vector<int> percents;
  // Seven entries give six files: the src/ directory entry is not counted, but the empty file is.
  // Repeats are numbered in archive order, so src/a.c keeps a.c, lib/a.c becomes a (2).c and the
  // top-level a.c becomes a (3).c.
  EXPECT_EQ(UnzipFlat(z, OutDir(), [&](int p) { percents.push_back(p); }), 6);
  const std::map<std::string, std::string> expected = {{"a.c", "one"},  {"a (2).c", "two"},   {"a (3).c", "three"},
                                                       {"readme", "r"}, {"readme (2)", "r2"}, {"empty.txt", ""}};
  EXPECT_EQ(Out(), expected);
  ASSERT_FALSE(percents.empty());
  // Progress arrives as percentages that never go down and end at exactly 100.
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(UnzipTest, HostileNamesNeverReachOutsideTheFolder) {
  const std::string z = Archive({{"../evil.c", "1"},
                                 {"../../tmp/evil2.c", "2"},
                                 {"/etc/evil3.c", "3"},
                                 {"a\\..\\..\\evil4.c", "4"},
                                 {"..", "5"},
                                 {"sub/..", "6"}});
  // Six entries give four files. The names .. and sub/.. leave no file name once their folders are
  // dropped, and the backslashes in the fourth act as separators, leaving evil4.c.
  EXPECT_EQ(UnzipFlat(z, OutDir(), {}), 4);
  const std::map<std::string, std::string> expected = {
      {"evil.c", "1"}, {"evil2.c", "2"}, {"evil3.c", "3"}, {"evil4.c", "4"}};
  EXPECT_EQ(Out(), expected);
  // Nothing beside the output folder.
  std::vector<std::string> beside;
  // An entry that climbed one level out of out would show up in this listing; only the first
  // archive and the output folder may be there.
  for (const auto& e : fs::directory_iterator(root_)) beside.push_back(e.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"a0.zip", "out"}));
}

TEST_F(UnzipTest, UnusableArchivesStopWithTheArchiveAndTheReason) {
  const std::string good = Archive({{"a.c", std::string(5000, 'x')}, {"b.c", "bee"}});
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first entry's data flipped: its CRC no longer matches.
  std::string damaged = bytes;
  damaged[40] = static_cast<char>(damaged[40] ^ 0x5A);
  const std::string damagedFile = (root_ / "damaged.zip").string();
  std::ofstream(damagedFile, std::ios::binary) << damaged;
  const std::string truncatedFile = (root_ / "truncated.zip").string();
  // Keeping the first half of the bytes keeps the start of the archive but loses its end, where
  // the zip central directory is.
  std::ofstream(truncatedFile, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  const std::string textFile = (root_ / "text.zip").string();
  std::ofstream(textFile, std::ios::binary) << "just some text, not an archive\n";
  const std::string encrypted = Archive({{"secret.c", "int x;"}}, "pw");
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {damagedFile, "damaged"},       {truncatedFile, "it is damaged"},       {textFile, "it is not a zip archive"},
      {encrypted, "it is encrypted"}, {(root_ / "missing.zip").string(), ""},
  };
  for (const auto& c : cases) {
    try {
      UnzipFlat(c.file, OutDir(), {});
      ADD_FAILURE() << c.file << " was unpacked";
    } catch (const EUnzipError& e) {
      const std::string text = e.what();
      // The archive path must appear inside double quotes in the message.
      EXPECT_NE(text.find("\"" + c.file + "\""), std::string::npos) << text;
      // The missing file has an empty reason, and searching for an empty string always matches at
      // 0, so for that case only the quoted path is checked.
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
  }
  // The encrypted one wrote nothing at all.
  fs::remove_all(root_ / "out");
  fs::create_directories(root_ / "out");
  EXPECT_THROW(UnzipFlat(encrypted, OutDir(), {}), EUnzipError);
  EXPECT_TRUE(Out().empty());
}

TEST_F(UnzipTest, AnArchiveThatDoesNotFitOnTheDiskWritesNothing) {
  const std::string z = Archive({{"a.c", std::string(4000, 'a')}, {"b.c", std::string(4000, 'b')}});
  // The probe ignores the folder it is asked about and always reports 5000 free bytes, less than
  // the two entries need.
  UnzipFreeSpace = [](const std::string&) -> int64_t { return 5000; };
  try {
    UnzipFlat(z, OutDir(), {});
    ADD_FAILURE();
  } catch (const EUnzipError& e) {
    // The message states the space needed, 4000 plus 4000 unpacked bytes; because out stays empty,
    // the check runs before any entry is written.
    EXPECT_NE(std::string(e.what()).find("8000 bytes"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(Out().empty());
}

TEST(NumberedName, NumberGoesBeforeTheExtension) {
  // The number goes before the last dot only, so a.tar.gz becomes a.tar (3).gz. A name without a
  // dot, or whose only dot is its first character, gets the number at the end.
  EXPECT_EQ(NumberedName("a.c", 2), "a (2).c");
  EXPECT_EQ(NumberedName("a.tar.gz", 3), "a.tar (3).gz");
  EXPECT_EQ(NumberedName("Makefile", 2), "Makefile (2)");
  EXPECT_EQ(NumberedName(".bashrc", 2), ".bashrc (2)");
}

TEST_F(UnzipTest, ManyEntriesOfOneNameEachGetTheNextNumber) {
  // Names that look numbered already do not confuse the count.
  std::vector<std::pair<std::string, std::string>> entries = {{"same (3).c", "3"}};
  for (int i = 0; i < 5000; ++i) entries.push_back({"d" + std::to_string(i) + "/same.c", ""});
  const std::string z = Archive(entries);
  // The literal same (3).c keeps its contents, so the 5000 copies take same.c and then 2, 4, 5 and
  // upward, skipping the taken 3; the 4999 numbered copies end at same (5001).c.
  EXPECT_EQ(UnzipFlat(z, OutDir(), {}), 5001);
  const auto out = Out();
  EXPECT_EQ(out.size(), 5001u);
  EXPECT_EQ(out.at("same (3).c"), "3");
  EXPECT_EQ(out.count("same.c"), 1u);
  EXPECT_EQ(out.count("same (5001).c"), 1u);
}

TEST_F(UnzipTest, LinksAreSkippedAndOverlongNamesShortenedKeepingTheExtension) {
  const std::string longName = std::string(300, 'n') + ".c";
  const std::string z = Archive({{"link.c", "/etc/passwd"}, {"real.c", "int x;"}, {"dir/" + longName, "long"}});
  // Mark the first entry as a Unix symbolic link, as "zip -y" stores one.
  int error = 0;
  zip_t* za = zip_open(z.c_str(), 0, &error);
  ASSERT_NE(za, nullptr);
  // The Unix mode sits in the top 16 bits of the external attributes, hence the shift; 0120777 is
  // the symbolic-link file type with all permission bits set.
  ASSERT_EQ(zip_file_set_external_attributes(za, 0, 0, ZIP_OPSYS_UNIX, (0120777u) << 16), 0);
  ASSERT_EQ(zip_close(za), 0);
  // Three entries give two files: the link is dropped rather than written as a file holding its
  // target path.
  EXPECT_EQ(UnzipFlat(z, OutDir(), {}), 2);
  const auto out = Out();
  EXPECT_EQ(out.count("link.c"), 0u);
  EXPECT_EQ(out.at("real.c"), "int x;");
  // The 302-byte name becomes 255 bytes: the stem is cut to 253 so that .c still fits.
  const std::string shortened = std::string(253, 'n') + ".c";
  ASSERT_EQ(out.count(shortened), 1u);
  EXPECT_EQ(out.at(shortened), "long");
}

TEST(NumberedName, LongNamesAreCutAtACharactersEndBeforeTheNumber) {
  const std::string stem(300, 'x');
  // The suffix " (2).c" takes 6 bytes, so the stem is cut to 249 and the whole name is exactly
  // 255.
  EXPECT_EQ(NumberedName(stem + ".c", 2), std::string(255 - 6, 'x') + " (2).c");
  // A two-byte character at the cut is dropped whole.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  // Four hundred bytes of two-byte characters plus .txt leave 251 bytes for the stem. Cutting at
  // 251 would split a character, so an even length such as 250 is expected.
  const std::string fitted = FittedName(wide + ".txt", "");
  EXPECT_LE(fitted.size(), 255u);
  EXPECT_EQ(fitted.substr(fitted.size() - 4), ".txt");
  EXPECT_EQ((fitted.size() - 4) % 2, 0u);
}
