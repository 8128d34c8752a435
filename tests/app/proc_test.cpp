/*
 * Checks the procedures module's free helpers with GoogleTest: parsing version strings, reading
 * the version block of the running test executable, naming the system, building percent-encoded
 * mailto texts, and small text, size and file helpers. The ProcFiles cases use the AppTest
 * fixture's folder helpers, registry and recorded Dialogs. SmallHelpers changes the default
 * QLocale and sets it back to C afterwards, so later number formatting is unaffected.
 */
#include <QLocale>
#include <algorithm>
#include <filesystem>

#include "app/qrmt_messages.h"
#include "app/qrmt_proc.h"
#include "app_fixture.h"

using namespace qrmt;
using namespace qrmt::test;
namespace fs = std::filesystem;

TEST(Proc, FileVersionShapes) {
  struct Case {
    const char* text;
    std::array<uint8_t, 4> want;
  } cases[] = {
      {"1.1.12.30", {1, 1, 12, 30}}, {"7", {0, 0, 0, 7}}, {"1.2", {1, 0, 0, 2}},       {"300.1.2.3", {44, 1, 2, 3}},
      {"a.b.c.d", {0, 0, 0, 0}},     {"", {0, 0, 0, 0}},  {"1.2.3.4.5", {1, 2, 3, 0}}, {"-1.2.3.4", {255, 2, 3, 4}},
  };
  // The streamed text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(SplitFileVersion(c.text), c.want) << c.text;
}

TEST(Proc, VersionBlockIsFoundInTheExecutable) {
  // The test binary carries its own version block, so its own path is read.
  const std::string self = ExecutablePath();
  EXPECT_EQ(GetVersionInfoValue(self, 3), "1.1.12.30");
  EXPECT_EQ(GetVersionInfoValue(self, 9), "1.1");
  EXPECT_EQ(GetVersionInfoValue(self, 1), "Kestrune Software");
  EXPECT_EQ(GetVersionInfoValue(self, 6), "");  // present and empty
  // Indices 0 and 11 also yield an empty string rather than an error.
  EXPECT_EQ(GetVersionInfoValue(self, 0), "");
  EXPECT_EQ(GetVersionInfoValue(self, 11), "");
  // The four bytes agree with the text returned for index 3.
  EXPECT_EQ(ReadFileVersion(self), (std::array<uint8_t, 4>{1, 1, 12, 30}));
  // Files without a version block, or no file at all.
  EXPECT_EQ(GetVersionInfoValue(std::string(QRMT_FIXTURES) + "/tree/main.c", 3), "");
  // A missing file gives all zeros instead of an error.
  EXPECT_EQ(ReadFileVersion("/no/such/file"), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

// Each family name is followed by a space and then the service-pack text. A pair with no known
// name, such as 2 with 6.1 or platform 3, therefore leaves only that leading space.
TEST(Proc, WindowsNames) {
  struct Case {
    int platform, major, minor;
    const char* sp;
    const char* want;
  } cases[] = {
      {0, 3, 10, "", "Win 3.1 with Win32s "},
      {1, 4, 0, "", "Windows 95 "},
      {1, 4, 10, "A", "Windows 98 A"},
      {2, 5, 0, "Service Pack 4", "Microsoft Windows 2000 Service Pack 4"},
      {2, 5, 1, "Service Pack 2", "Microsoft Windows XP Service Pack 2"},
      {2, 5, 2, "", "Microsoft Windows Server 2003 family "},
      {2, 4, 0, "Service Pack 6", "Microsoft Windows NT Service Pack 6"},
      {2, 6, 1, "Service Pack 1", " Service Pack 1"},
      {3, 5, 1, "", " "},
  };
  for (const auto& c : cases) EXPECT_EQ(GetWindowsName(c.platform, c.major, c.minor, c.sp), c.want);
  // With no arguments the running system is described, which must give some text.
  EXPECT_FALSE(GetWindowsName().empty());
}

TEST(Proc, MailTexts) {
  std::string t = "a b\nc  d\n";
  // Spaces become %20 and line feeds become %0A, in place.
  EncodeMailText(t);
  EXPECT_EQ(t, "a%20b%0Ac%20%20d%0A");

  const std::string mail = BuildSupportMailText("Kestrune Quorimeter", "Version 1.1.12.30",
                                                GetWindowsName(2, 5, 1, "Service Pack 2"), "6.0");
  EXPECT_EQ(mail.rfind("mailto:", 0), 0u);
  EXPECT_NE(mail.find("?subject=Support%20(Kestrune%20Quorimeter%20Version%201.1.12.30)&body=Please%20describe"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("possible.%0A%0A%0A------------------------------------------------%0ASystem%20Information"),
            std::string::npos);
  EXPECT_NE(mail.find("%0AOperating%20system:%20Microsoft%20Windows%20XP%20Service%20Pack%202%0A"), std::string::npos);
  EXPECT_NE(mail.find("%0AInternet%20Explorer:%20IE%20v.6.0%0A"), std::string::npos);
  // The last 51 characters are the closing rule of 48 dashes plus the encoded line feed "%0A".
  EXPECT_EQ(mail.substr(mail.size() - 51), std::string(48, '-') + "%0A");
  // Every space and line break in the body must already be encoded.
  EXPECT_EQ(mail.find(' '), std::string::npos);
  EXPECT_EQ(mail.find('\n'), std::string::npos);

  EXPECT_EQ(BuildFeedbackMailText("T", "Version 1"),
            std::string("mailto:") + msg::SupportMailbox + "?subject=Feedback%20(T%20Version%201)");
  EXPECT_EQ(BuildNewsletterMailText(), std::string("mailto:") + msg::NewsletterMailbox + "?subject=Kestrune%20News");
}

TEST(Proc, SmallHelpers) {
  QLocale::setDefault(QLocale::c());
  // The byte count is divided by 1000, not 1024, and rounded to two places: 1536 gives 1.536,
  // shown as 1.54.
  EXPECT_EQ(FormatKiloBytes(1536), "1.54 kB");
  EXPECT_EQ(FormatKiloBytes(0), "0.00 kB");
  EXPECT_EQ(FormatKiloBytes(5000000000LL), "5000000.00 kB");
  // The decimal sign follows the default locale, which is reset to C two lines below.
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(FormatKiloBytes(1536), "1,54 kB");
  QLocale::setDefault(QLocale::c());

  // The file's extension matches whatever its case, but an upper-case argument does not match a
  // lower-case file.
  EXPECT_TRUE(SameExtension("dir/UNIT1.PAS", ".pas"));
  EXPECT_FALSE(SameExtension("unit1.pas", ".PAS"));
  EXPECT_FALSE(SameExtension("makefile", ".pas"));

  std::vector<std::string> parts{"old"};
  // Earlier contents are replaced, a trailing separator adds an empty last part, and the return
  // value is the number of parts.
  EXPECT_EQ(SplitText(parts, ";", "a;b;"), 3);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", ""}));
  // Empty text still yields one empty part.
  EXPECT_EQ(SplitText(parts, ";", ""), 1);
  EXPECT_EQ(parts, (std::vector<std::string>{""}));
  EXPECT_EQ(SplitText(parts, "::", "x::y"), 2);
  EXPECT_EQ(parts, (std::vector<std::string>{"x", "y"}));

  // Characters other than digits, dots and spaces turn into dashes, so "AM" becomes "--", and
  // ".log" is added.
  EXPECT_EQ(MovedLogName("09.12.2026 01:59:30"), "09.12.2026 01-59-30.log");
  EXPECT_EQ(MovedLogName("12/9/2026 1:59:30 AM"), "12-9-2026 1-59-30 --.log");

  // Handle 0 and an unknown handle both return 0.
  EXPECT_EQ(SendMessage(0, 1025, 0, 0), 0);
  EXPECT_EQ(SendMessage(999999, 1025, 0, 0), 0);
}

class ProcFiles : public AppTest {};

TEST_F(ProcFiles, TempFilesAndClearFolder) {
  const std::string folder = Root("tmp/a/b/ksqrmt/");
  const std::string first = CreateTempFileIn(folder);
  const std::string second = CreateTempFileIn(folder);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  // Because of the trailing slash, parent_path of the folder is the folder itself, so this checks
  // that the file lies directly inside it once the missing parents have been made.
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(folder).parent_path());
  EXPECT_EQ(fs::path(first).filename().string().rfind("tmp", 0), 0u);
  EXPECT_EQ(fs::file_size(first), 0u);

  Write("tmp/a/b/ksqrmt/sub/deeper/x.txt", "x");
  Write("tmp/a/b/ksqrmt/.hidden", "h");
  // Nested subfolders and dot files are removed, while the folder itself stays.
  EXPECT_TRUE(ClearFolder(folder));
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  // A folder that does not exist counts as already cleared.
  EXPECT_TRUE(ClearFolder(Root("tmp/none/")));
  // A folder that cannot be made gives an empty name.
  Write("tmp/file", "x");
  // A regular file stands where a parent folder would have to be.
  EXPECT_EQ(CreateTempFileIn(Root("tmp/file/sub")), "");
}

TEST_F(ProcFiles, WriteLogIsSwitchedByTheRegistry) {
  SetLogFolder(Program());
  const std::string log = Program("error.log");
  // The first call only sets DebugLog to 1 in the registry, and nothing is written until the next
  // call.
  WriteLog("first");
  EXPECT_EQ(registry::ReadInteger("DebugLog"), 1);
  EXPECT_FALSE(fs::exists(log));  // the first call only switches it on
  WriteLog("second");
  WriteLog("third");
  // Each entry ends with CR LF.
  EXPECT_EQ(Read(log), "second\r\nthird\r\n");

  registry::WriteInteger("DebugLog", 0);
  fs::remove(log);
  WriteLog("off");
  EXPECT_FALSE(fs::exists(log));
  registry::WriteInteger("DebugLog", 1);

  // Exactly 65536 bytes stay; one more byte moves the log aside first.
  Write("program/error.log", std::string(65536, 'x'));
  WriteLog("a");
  // 65536 bytes is not over the limit, so "a\r\n" is appended for 65539 bytes. The next call finds
  // the file larger than the limit and moves it aside before writing.
  EXPECT_EQ(fs::file_size(log), 65536u + 3);
  WriteLog("b");
  EXPECT_EQ(Read(log), "b\r\n");
  int aside = 0;
  for (const auto& e : fs::directory_iterator(Program())) {
    const std::string name = e.path().filename().string();
    if (name != "error.log" && e.path().extension() == ".log") {
      ++aside;
      EXPECT_EQ(fs::file_size(e.path()), 65536u + 3) << name;
      // Only digits, spaces, dots and dashes come before the extension, so the first other
      // character is its "l", three from the end.
      EXPECT_EQ(name.find_first_not_of("0123456789 .-"), name.size() - 3) << name;  // the "l" of ".log"
    }
  }
  EXPECT_EQ(aside, 1);
  EXPECT_TRUE(Dialogs.Shown.empty());

  // Remove Log Files takes the log and the part moved aside, and leaves
  // the user's own logs beside the program alone.
  Write("program/build.log", "mine");
  Write("program/notes.log", "mine too");
  // The count is of files removed: error.log and the one moved aside.
  EXPECT_EQ(RemoveLogFiles(), 2);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Program()))
    if (e.path().extension() == ".log") left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"build.log", "notes.log"}));

  // A log that cannot be written shows its text instead.
  fs::remove(log);
  // A directory at the log's path makes the write fail.
  fs::create_directory(log);
  WriteLog("cannot be written");
  ASSERT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_EQ(Dialogs.Shown[0].Text, "cannot be written");
  EXPECT_EQ(Dialogs.Shown[0].Caption, "Kestrune Quorimeter");
  EXPECT_EQ(Dialogs.Shown[0].Icon, TMsgIcon::Error);
  // Resets the log folder that was set at the start of this test.
  SetLogFolder("");
}
