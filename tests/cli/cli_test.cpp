/*
 * Tests the command-line front end. Most tests call RunCountCommand or RunFormatsCommand
 * in-process, with string streams standing for standard output and error and flags telling whether
 * each is a terminal. The Binary tests run the built program through a shell to check exit
 * statuses, signals and D-Bus activation. A global environment gives the test process an empty
 * program folder through QRMT_PROGRAM_FOLDER, so the settings lookup finds no container unless a
 * test writes one. The fixture tree is read in place, or copied when a test adds links, FIFOs,
 * repositories or odd names, and helpers split output into lines and pull each CSV row's first
 * cell to compare which files were counted and in what order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/qrmt_global.h"
#include "cli/qrmt_cli.h"
#include "common/temp_folder.h"
#include "common/test_formats.h"
#include "core/qrmt_const.h"

using namespace qrmt;
namespace fs = std::filesystem;

namespace {

// The shared fixture tree; tests that only read it use it in place and never write into it.
const std::string Tree = std::string(QRMT_FIXTURES) + "/tree";

// Each test process gets an empty program folder of its own.
class ProgramFolderEnvironment : public ::testing::Environment {
 public:
  // Runs once before any test in the process, so every test shares this folder and must remove
  // what it writes there, as the settings tests do with the ini file.
  void SetUp() override {
    folder_ = std::make_unique<qrmt::test::TTempFolder>("cli-program");
    ::setenv("QRMT_PROGRAM_FOLDER", folder_->Path().c_str(), 1);
  }
  void TearDown() override { folder_.reset(); }
  // static inline so tests can reach the folder through the class; TearDown deletes it after the
  // last test.
  static inline std::unique_ptr<qrmt::test::TTempFolder> folder_;
};
// Registering during static initialisation makes gtest run the environment before the first test;
// gtest takes ownership of the object, and Env exists only so the call happens.
const auto* const Env = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

// A container holding the defaults with format `disabled` switched off and
// one extra format.
void MakeContainer(const std::string& file, const std::string& disabled) {
  // Writes a settings container holding the default formats with one title switched off, plus a
  // format "Mine" matching *.md whose comment delimiter is "Notes", then closes the store so the
  // count reads a complete file.
  TFileTypeList types;
  LoadDefaultFileTypes(types);
  test::FindTitle(types, disabled)->Enabled = false;
  TFileType* mine = types.Add();
  mine->Title = "Mine";
  mine->Enabled = true;
  TFileExtension* mask = mine->Extensions.Add();
  mask->Value = "*.md";
  mask->Enabled = true;
  TComment* c = mine->Comments.Add();
  c->CommentType = 0;
  c->StartSymbol = "Notes";
  TSingleFileSystem store;
  store.Create(file, ContainerPassword());
  WriteSettingsStore(store, DefaultSettings(), types);
  store.Close();
}

struct CliRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the count in-process. terminal tells whether standard output is a terminal, which turns on
// colour and the refusal of binary formats. The last field, left false, keeps the progress line
// off err, as the progress test shows.
CliRun Count(std::vector<std::string> args, bool terminal = false) {
  std::ostringstream out, err;
  int code = RunCountCommand(args, {out, err, terminal, false});
  return {code, out.str(), err.str()};
}

// Splits on sep, keeping empty pieces between separators but adding none after a trailing
// separator. For example "a\r\nb\r\n" with "\r\n" gives {"a","b"}, and "a\n\nb" with "\n" gives
// {"a","","b"}.
std::vector<std::string> Lines(const std::string& text, const std::string& sep) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = text.find(sep, start)) != std::string::npos; start = p + sep.size())
    lines.push_back(text.substr(start, p - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The quoted first cell of each CSV record, without the title and the footer.
std::vector<std::string> CsvNames(const std::string& csv) {
  std::vector<std::string> names;
  auto lines = Lines(csv, "\r\n");
  for (size_t i = 1; i + 1 < lines.size(); ++i) names.push_back(lines[i].substr(1, lines[i].find("\",\"") - 1));
  return names;
}

// Reads the command's standard output until end of file. The status is the exit code, or -1 when
// the command was ended by a signal.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

class TempTree {
 public:
  // Copies the fixture recursively into a fresh temporary folder, so a test may add links, pipes
  // or files without touching the shared tree.
  TempTree() { fs::copy(Tree, temp_.Path() / "tree", fs::copy_options::recursive); }
  // With no argument this is the copied tree; other names land beside it, for example
  // Path("r.csv") for an output file.
  std::string Path(const std::string& rel = "tree") const { return temp_.File(rel); }

 private:
  qrmt::test::TTempFolder temp_{"cli"};
};

// The exact first CSV row; the CSV and binary tests match their output's start against it.
const char* Header =
    "\"File Name\",\"Nominal Lines\",\"Source Code Lines\",\"Source Code Lines (%)\",\"Comment Lines\","
    "\"Comment Lines (%)\",\"Blank Lines\",\"Blank Lines (%)\",\"Mixed Lines\",\"Mixed Lines (%)\",\"Total Lines\"";

}  // namespace

// Exact CSV for two named files. Percentages use two decimals and " %", and the total row divides
// sums, so 4 code lines of 12 give 33.33 % and main.c's 3 of 7 give 42.86 %.
TEST(CountCommand, CsvOfNamedFilesIsExact) {
  CliRun r = Count({"--format", "csv", Tree + "/main.c", Tree + "/lib/util.pas"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Records end in CR LF, except the total row, which has no line ending after it.
  EXPECT_EQ(r.out, std::string(Header) + "\r\n" + "\"" + Tree +
                       "/main.c\",\"7\",\"3\",\"42.86 %\",\"1\",\"14.29 %\",\"1\",\"14.29 %\",\"2\","
                       "\"28.57 %\",\"7\"\r\n" +
                       "\"" + Tree +
                       "/lib/util.pas\",\"5\",\"1\",\"20.00 %\",\"3\",\"60.00 %\",\"0\",\"0.00 %\","
                       "\"1\",\"20.00 %\",\"5\"\r\n" +
                       "\"Total:\",\"12\",\"4\",\"33.33 %\",\"4\",\"33.33 %\",\"1\",\"8.33 %\",\"3\",\"25.00 %\","
                       "\"12\"");
  EXPECT_EQ(r.err, "");
}

// --no-path leaves only the file's base name; the output has three records: titles, the file, the
// total.
TEST(CountCommand, TsvAndNoPath) {
  CliRun r = Count({"--format=tsv", "--no-path", Tree + "/lib/util.pas"});
  auto lines = Lines(r.out, "\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[1],
      "\"util.pas\"\t\"5\"\t\"1\"\t\"20.00 %\"\t\"3\"\t\"60.00 %\"\t\"0\"\t\"0.00 %\"\t\"1\"\t\"20.00 %\"\t\"5\"");
}

// In the plain text table every line is padded to the width of the title line, and nothing on a
// non-terminal carries an escape sequence.
TEST(CountCommand, TextTableIsAligned) {
  CliRun r = Count({"--by-file", "--no-path", Tree + "/main.c"});
  EXPECT_EQ(r.code, 0);
  auto lines = Lines(r.out, "\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("File Name  Nominal Lines  Source Code Lines  Source Code Lines (%)", 0), 0u) << lines[0];
  EXPECT_EQ(lines[2].rfind("main.c                 7", 0), 0u) << lines[2];
  EXPECT_EQ(lines[4].rfind("Total:                 7", 0), 0u) << lines[4];
  for (const auto& l : lines) EXPECT_EQ(l.size(), lines[0].size()) << l;
  EXPECT_EQ(r.out.find('\033'), std::string::npos);
}

TEST(CountCommand, JsonHasFilesAndTotals) {
  CliRun r = Count({"--format", "json", "--no-path", Tree + "/main.c"});
  EXPECT_EQ(r.out,
            "{\n  \"files\": [\n    {\"file\": \"main.c\", \"nominal\": 7, \"code\": 3, \"code_percent\": 42.86, "
            "\"comment\": 1, \"comment_percent\": 14.29, \"blank\": 1, \"blank_percent\": 14.29, \"mixed\": 2, "
            "\"mixed_percent\": 28.57, \"total\": 7}\n  ],\n  \"totals\": {\"files\": 1, \"nominal\": 7, \"code\": 3, "
            "\"code_percent\": 42.86, \"comment\": 1, \"comment_percent\": 14.29, \"blank\": 1, \"blank_percent\": "
            "14.29, \"mixed\": 2, \"mixed_percent\": 28.57, \"total\": 7}\n}\n");
}

// Walks a copied tree with a file link, a folder link forming a cycle, a FIFO and a name holding
// quotes and a comma. With --all-files the listed files must equal find's regular files in find's
// order, so links and the FIFO are left out.
TEST(CountCommand, WalkFollowsFindOrderAndSkipsLinks) {
  TempTree t;
  fs::create_symlink(t.Path("tree/main.c"), t.Path("tree/link.c"));
  fs::create_directory_symlink(t.Path("tree"), t.Path("tree/lib/loop"));  // a cycle
  ASSERT_EQ(::mkfifo(t.Path("tree/pipe.c").c_str(), 0600), 0);
  { std::ofstream(t.Path("tree/odd \"name\", here.c")) << "x\n"; }
  CliRun all = Count({"--all-files", "--format", "csv", t.Path()});
  EXPECT_EQ(all.code, 0) << all.err;
  auto found = Lines(Shell("find '" + t.Path() + "' -type f"), "\n");
  auto names = CsvNames(all.out);
  // A CSV cell doubles each quote inside it; collapsing them gives back the name as find prints
  // it.
  for (auto& n : names) {  // undo the doubled quotes of the CSV cell
    for (size_t p; (p = n.find("\"\"")) != std::string::npos;) n.erase(p, 1);
  }
  EXPECT_EQ(names, found);

  // Without --all-files only files of known formats are counted. The trailing slash on PATH does
  // not double the slash in the names, since the expected names join Path() and "/" once.
  CliRun admitted = Count({"--format", "csv", t.Path() + "/"});
  auto got = CsvNames(admitted.out);
  std::set<std::string> want = {t.Path() + "/main.c", t.Path() + "/Makefile", t.Path() + "/lib/util.pas",
                                t.Path() + "/lib/.hidden.py", t.Path() + "/odd \"\"name\"\", here.c"};
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
  EXPECT_EQ(got.size(), want.size());

  // A link named as a PATH is followed.
  CliRun viaLink = Count({"--format", "csv", t.Path("tree/lib/loop"), t.Path("tree/link.c")});
  auto linked = CsvNames(viaLink.out);
  EXPECT_EQ(linked.size(), 6u);
  EXPECT_EQ(linked.back(), t.Path("tree/link.c"));
}

// The folder and main.c twice over: main.c is listed once, and the total stays at the tree's four
// files.
TEST(CountCommand, EachFileOnce) {
  CliRun r = Count({"--format", "csv", Tree, Tree + "/main.c", Tree + "/main.c"});
  auto names = CsvNames(r.out);
  EXPECT_EQ(std::count(names.begin(), names.end(), Tree + "/main.c"), 1);
  EXPECT_EQ(names.size(), 4u);
}

// Reading /proc/self/mem fails here, so its row keeps its place between main.c and the total,
// holds the error text and zeros, and the status becomes 1. The name also goes to standard error.
TEST(CountCommand, UnreadableFileIsReportedAndSetsStatusOne) {
#ifdef __linux__
  CliRun r = Count({"--all-files", "--format", "csv", Tree + "/main.c", "/proc/self/mem"});
  EXPECT_EQ(r.code, 1);
  auto lines = Lines(r.out, "\r\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2],
            "\"File open error! /proc/self/mem\",\"0\",\"0\",\"0.00 %\",\"0\",\"0.00 %\",\"0\",\"0.00 %\","
            "\"0\",\"0.00 %\",\"0\"");
  EXPECT_NE(r.err.find("/proc/self/mem"), std::string::npos) << r.err;

  // On a terminal the failed row is shown in red, the escape sequence standing directly before the
  // base name.
  CliRun coloured = Count({"--by-file", "--all-files", "--no-path", "/proc/self/mem"}, true);
  EXPECT_NE(coloured.out.find("\033[31mmem"), std::string::npos) << coloured.out;
#endif
}

// Each case is a usage error: status 2, a message on standard error, nothing on standard output.
// With both PATHs missing the status is 2, whereas one missing PATH beside good ones gives 1 in
// the next test.
TEST(CountCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no PATH given"},
      {{"--bogus", Tree}, "unknown option '--bogus'"},
      {{"--format", "yaml", Tree}, "unknown format 'yaml'"},
      {{"--format", "pdf", Tree}, "the format is binary"},
      {{"--format", "xlsx", Tree}, "the format is binary"},
      {{"--jobs", "0", Tree}, "invalid number of jobs '0'"},
      {{"-o"}, "needs a file name"},
      {{"/no/such/place", "/no/such/other"}, "cannot access '/no/such/other': " + std::string(std::strerror(ENOENT))},
  };
  for (const auto& c : cases) {
    // Binary formats are refused only on a terminal.
    CliRun r = Count(c.args, true);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // --version prints one fixed line, and --help mentions --all-files.
  EXPECT_EQ(Count({"--version"}).out, "Kestrune Quorimeter 1.1.12.30\n");
  EXPECT_NE(Count({"--help"}).out.find("--all-files"), std::string::npos);
}

// Checks that "-j2", "--jobs=2", "--format=csv" and an attached "-oFILE" mean the same as the
// separate spellings, that -V equals --version, and that a missing PATH beside a good one is named
// while the rest are counted.
TEST(CountCommand, OptionsAsOtherCountersWriteThemAndPathsThatAreNotThere) {
  const CliRun plain = Count({"--format", "csv", Tree});
  ASSERT_EQ(plain.code, 0) << plain.err;
  // Attached and "=" values mean what the separate ones do.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-j2", "--format=csv", Tree}, {"--jobs=2", "--format", "csv", Tree}}) {
    const CliRun r = Count(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, plain.out) << args[0];
  }
  TempTree t;
  const CliRun attached = Count({"--format", "csv", "-o" + t.Path("r.csv"), Tree});
  EXPECT_EQ(attached.code, 0) << attached.err;
  // The file written through the attached -o must hold the same bytes that standard output held.
  std::ifstream written(t.Path("r.csv"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), plain.out);
  EXPECT_EQ(Count({"-V"}).out, Count({"--version"}).out);
  // A PATH that is not there is named; the others are counted (status 1).
  const CliRun missing = Count({"--format", "csv", Tree, "/no/such/place"});
  // The missing PATH adds no row, so the output matches the plain run while the status is 1 and
  // standard error names the path.
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, plain.out);
  EXPECT_NE(missing.err.find("cannot access '/no/such/place'"), std::string::npos) << missing.err;
}

// On a terminal, NO_COLOR removes the red from failed rows. JSON names a failed file by its path
// without the error text in that field, and streamed CSV or JSON rows on a terminal get no
// progress line over them.
TEST(CountCommand, TerminalMannersColourProgressAndJsonNames) {
#ifdef __linux__
  // NO_COLOR turns the red of unreadable rows off on a terminal.
  ::setenv("NO_COLOR", "1", 1);
  const CliRun plain = Count({"--by-file", "--all-files", "--no-path", "/proc/self/mem"}, true);
  ::unsetenv("NO_COLOR");
  EXPECT_EQ(plain.out.find("\033["), std::string::npos) << plain.out;
  // JSON names the file by its path; why it failed stands in "error".
  const CliRun json = Count({"--all-files", "--format", "json", "/proc/self/mem"});
  EXPECT_NE(json.out.find("\"file\": \"/proc/self/mem\""), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("File open error!"), std::string::npos) << json.out;
#endif
  // Rows streamed to the terminal the progress line would use: no progress
  // line over them.
  for (const char* format : {"csv", "json"}) {
    std::ostringstream out, err;
    // Both streams are marked as terminals, so the progress line would be drawn if the rows did
    // not go to that same terminal.
    RunCountCommand({"--format", format, Tree}, {out, err, true, true});
    EXPECT_EQ(err.str().find("files/s"), std::string::npos) << format << ": " << err.str();
  }
}

// Each case adds filter options and lists the base names it must leave, sorted. Extension lists
// are comma-separated, match regardless of letter case and may start with a dot; format names
// match regardless of case and may carry blanks; an include by format and by extension together
// keep only files meeting both, here none.
TEST(CountCommand, FiltersByExtensionFormatAndFolder) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> names;  // sorted
  } cases[] = {
      {{}, {".hidden.py", "Makefile", "main.c", "util.pas"}},
      {{"--include-ext", "c,PAS"}, {"main.c", "util.pas"}},
      {{"--include-ext=.py"}, {".hidden.py"}},
      {{"--exclude-ext", "c", "--exclude-ext", "py"}, {"Makefile", "util.pas"}},
      {{"--include-format", "c, python"}, {".hidden.py", "main.c"}},
      {{"--exclude-format", "Makefile"}, {".hidden.py", "main.c", "util.pas"}},
      {{"--include-format", "C", "--include-ext", "pas"}, {}},
      {{"--exclude-dir", "lib"}, {"Makefile", "main.c"}},
      {{"--exclude-dir", "lib/"}, {"Makefile", "main.c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--format", "csv", "--no-path"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(Tree);
    const CliRun r = Count(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> names = CsvNames(r.out);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << (c.args.empty() ? std::string("(none)") : c.args[0]);
  }
  // A format name that no format has is a usage error with status 2.
  const CliRun unknown = Count({"--include-format", "Klingon", Tree});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("no file format is called 'Klingon'"), std::string::npos) << unknown.err;
}

// For each sort column and format, the positions of the expected names in the output must rise;
// files with equal values keep the order they were counted in.
TEST(CountCommand, SortAndMarkdown) {
  const struct {
    const char* column;
    std::vector<std::string> names;
  } cases[] = {
      {"name", {".hidden.py", "Makefile", "main.c", "util.pas"}},
      {"code", {"main.c", "Makefile", "util.pas", ".hidden.py"}},  // ties in the order counted
      {"comment", {"util.pas", "Makefile", "main.c", ".hidden.py"}},
      {"total", {"main.c", "util.pas", "Makefile", ".hidden.py"}},
  };
  for (const auto& c : cases) {
    for (const char* format : {"csv", "json"}) {
      const CliRun r = Count({"--format", format, "--no-path", "--sort", c.column, Tree});
      ASSERT_EQ(r.code, 0) << r.err;
      std::vector<size_t> at;
      for (const std::string& name : c.names) at.push_back(r.out.find("\"" + name + "\""));
      // npos is the largest size_t, so one missing name would break the order unless every later
      // name were missing too; checking the last position rules that out.
      EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos)
          << c.column << " " << format << ":\n"
          << r.out;
    }
  }
  const CliRun bad = Count({"--sort", "size", Tree});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("unknown sort column 'size'"), std::string::npos) << bad.err;
  // A Markdown table: titles, the alignment line, a row per file, the totals in bold.
  const CliRun md = Count({"--format", "md", "--no-path", Tree});
  ASSERT_EQ(md.code, 0) << md.err;
  const std::vector<std::string> lines = Lines(md.out, "\n");
  ASSERT_EQ(lines.size(), 7u) << md.out;
  EXPECT_EQ(lines[0].rfind("| File Name | Nominal Lines |", 0), 0u);
  EXPECT_EQ(lines[1].rfind("| :--- | ---: |", 0), 0u);
  EXPECT_EQ(lines[2].rfind("| Makefile | 3 | 2 | 66.67 % |", 0), 0u) << lines[2];
  EXPECT_EQ(lines[6].rfind("| **Total:** | **17** |", 0), 0u) << lines[6];
}

// With no options the text output sums up by format: it starts with "Format", has a row "C", no
// file names, and lines of at most 100 characters. --by-file gives per-file rows, CSV stays per
// file, and --by-file with --by-format is refused with status 2.
TEST(CountCommand, TheTextFormatSumsUpByFormatAndByFileOnRequest) {
  const CliRun summary = Count({Tree});
  ASSERT_EQ(summary.code, 0) << summary.err;
  const std::vector<std::string> lines = Lines(summary.out, "\n");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("Format ", 0), 0u) << summary.out;
  for (const std::string& line : lines) EXPECT_LE(line.size(), 100u) << line;
  EXPECT_NE(summary.out.find("\nC "), std::string::npos) << summary.out;
  EXPECT_EQ(summary.out.find("main.c"), std::string::npos) << summary.out;
  const CliRun files = Count({"--by-file", "--no-path", Tree});
  EXPECT_EQ(files.out.rfind("File Name", 0), 0u) << files.out;
  EXPECT_NE(files.out.find("\nmain.c "), std::string::npos) << files.out;
  // Machine formats keep their rows per file.
  EXPECT_EQ(CsvNames(Count({"--format", "csv", "--no-path", Tree}).out).size(), 4u);
  const CliRun both = Count({"--by-file", "--by-format", Tree});
  EXPECT_EQ(both.code, 2);
  EXPECT_NE(both.err.find("exclude each other"), std::string::npos) << both.err;
}

// Builds a tree whose .gitignore files use globs, negation, anchored and folder-only rules, "**",
// a comment, an escaped "#" and trailing blanks, then expects the counted files to be exactly
// those git lists as untracked and not ignored.
TEST(CountCommand, VersionControlFoldersAndIgnoredFilesAreLeftOutAsGitLeavesThemOut) {
  TempTree t;
  const fs::path repo = t.Path("repo");
  auto put = [&](const std::string& rel, const std::string& text = "x\n") {
    fs::create_directories((repo / rel).parent_path());
    std::ofstream(repo / rel, std::ios::binary) << text;
  };
  put(".gitignore", "*.log\nbuild/\n/top.c\n!keep.log\ndocs/**/gen\nlib/**\n# a comment\n\\#hash.c\nspace.c  \n");
  put("a/.gitignore", "local.c\n!important.log\n/only-here.c\n");
  for (const char* f :
       {"x.c",         "top.c",     "a/top.c",   "debug.log",       "keep.log",           "build/b.c",
        "a/build/c.c", "a/local.c", "b/local.c", "a/important.log", "docs/x/gen/g.c",     "docs/gen/h.c",
        "docs/gen.c",  "#hash.c",   "space.c",   "a/only-here.c",   "a/deep/only-here.c", "lib/in.c",
        "lib",         "notlib/lib"})
    if (std::string(f) != "lib") put(f);
  // Outside a repository a .gitignore means nothing, as for git.
  {
    // Before git init the folder is no repository, so debug.log, which *.log would exclude, is
    // still counted.
    std::vector<std::string> names = CsvNames(Count({"--all-files", "--format", "csv", repo.string()}).out);
    EXPECT_NE(std::find(names.begin(), names.end(), (repo / "debug.log").string()), names.end());
  }
  // The echo runs only when git init succeeded, so "ok" proves the repository exists.
  ASSERT_EQ(Shell("cd '" + repo.string() + "' && git init -q . && echo ok"), "ok\n");
  // Returns the counted names as paths relative to the repository with forward slashes, sorted, to
  // compare with git's list.
  auto counted = [&](const fs::path& path, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--all-files", "--format", "csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path.string());
    std::vector<std::string> names;
    for (const std::string& name : CsvNames(Count(args).out))
      names.push_back(fs::path(name).lexically_relative(repo).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Nothing is committed, so git ls-files --others --exclude-standard lists every file not
  // ignored, which is the expected set.
  auto gitKeeps = [&](const std::string& below) {
    std::vector<std::string> names =
        Lines(Shell("cd '" + repo.string() + "' && git ls-files --others --exclude-standard -- " + below), "\n");
    std::sort(names.begin(), names.end());
    return names;
  };
  // The whole repository, and a folder inside it, whose rules come from above.
  EXPECT_EQ(counted(repo, {}), gitKeeps("."));
  // Counting only folder a still applies the ignore files above it, as git does for that folder.
  EXPECT_EQ(counted(repo / "a", {}), gitKeeps("a"));
  // --no-ignore counts everything but .git's own files... and those too.
  const std::vector<std::string> all = counted(repo, {"--no-ignore"});
  EXPECT_NE(std::find(all.begin(), all.end(), "debug.log"), all.end());
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& n) { return n.rfind(".git/", 0) == 0; }));
  // .ignore files, which other counters read, count too.
  put("b/.ignore", "local.c\n");
  const std::vector<std::string> withIgnore = counted(repo / "b", {});
  EXPECT_EQ(std::find(withIgnore.begin(), withIgnore.end(), "b/local.c"), withIgnore.end());
}

// The same two paths are given in a list file, one per line, with CR LF and an empty line, or
// NUL-separated with -0. The lib folder expands to util.pas and then .hidden.py.
TEST(CountCommand, PathsFromAFile) {
  TempTree t;
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> extra;
  } cases[] = {
      {"lines", Tree + "/main.c\n" + Tree + "/lib\n", {}},
      {"CR LF and an empty line", Tree + "/main.c\r\n\r\n" + Tree + "/lib\r\n", {}},
      {"NUL-separated", Tree + "/main.c" + std::string(1, '\0') + Tree + "/lib" + std::string(1, '\0'), {"-0"}},
  };
  for (const auto& c : cases) {
    // The case's index in the table makes a distinct list-file name per case.
    const std::string list = t.Path(std::string("list-") + std::to_string(&c - cases));
    std::ofstream(list, std::ios::binary) << c.text;
    std::vector<std::string> args = {"--format", "csv", "--no-path", "--files-from", list};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliRun r = Count(args);
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(CsvNames(r.out), (std::vector<std::string>{"main.c", "util.pas", ".hidden.py"})) << c.what;
  }
  // A list file that cannot be read is a usage error, status 2.
  const CliRun missing = Count({"--files-from", t.Path("nothing-here")});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

// Sums the per-file CSV rows by hand, per folder one level below PATH, and expects --by-folder to
// report the same file counts and total lines. For example Tree/lib/util.pas falls under Tree/lib,
// while Tree/main.c falls under Tree itself.
TEST(CountCommand, ByFolderSumsWhatThePerFileRowsSay) {
  // The per-file rows, summed by hand per folder one level below the PATH.
  const CliRun files = Count({"--format", "csv", Tree});
  ASSERT_EQ(files.code, 0) << files.err;
  std::map<std::string, std::pair<int, int64_t>> expected;  // folder -> files, total lines
  for (const std::string& line : Lines(files.out, "\r\n")) {
    // Only file rows begin with a quote and the tree path; the title and total rows are skipped.
    if (line.rfind("\"" + Tree + "/", 0) != 0) continue;
    const std::string name = line.substr(1, line.find("\",\"") - 1);
    const std::string below = name.substr(Tree.size() + 1);
    const std::string folder =
        below.find('/') == std::string::npos ? Tree : Tree + "/" + below.substr(0, below.find('/'));
    // The last cell is the total line count: the text after the final "," opener, with its closing
    // quote removed.
    const std::string total = line.substr(line.rfind(",\"") + 2);
    expected[folder].first += 1;
    expected[folder].second += std::stoll(total.substr(0, total.size() - 1));
  }
  ASSERT_EQ(expected.size(), 2u);
  const CliRun folders = Count({"--by-folder", "--format", "csv", Tree});
  ASSERT_EQ(folders.code, 0) << folders.err;
  const std::vector<std::string> lines = Lines(folders.out, "\r\n");
  ASSERT_EQ(lines.size(), 4u) << folders.out;  // titles, two folders, the total
  EXPECT_EQ(lines[0].rfind("\"Folder\",\"Files\"", 0), 0u);
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string folder = lines[i].substr(1, lines[i].find("\",\"") - 1);
    ASSERT_TRUE(expected.count(folder)) << folder;
    // Each number is searched with the separators on both sides, so for example "1" does not match
    // inside "12".
    EXPECT_NE(lines[i].find("\",\"" + std::to_string(expected[folder].first) + "\","), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(",\"" + std::to_string(expected[folder].second) + "\","), std::string::npos) << lines[i];
  }
  // Deeper: each folder a row of its own; the depth given with "=" too.
  EXPECT_EQ(Count({"--by-folder", "2", "--format", "csv", Tree}).out,
            Count({"--by-folder=2", "--format", "csv", Tree}).out);
  EXPECT_EQ(Count({"--by-folder", "0", Tree}).code, 2);
}

// With -o the report goes to the file and nothing reaches standard output; a file in a folder that
// does not exist is refused with status 2 and named.
TEST(CountCommand, OutputFile) {
  TempTree t;
  CliRun r = Count({"--format", "csv", "-o", t.Path("report.csv"), Tree + "/main.c"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  std::ifstream in(t.Path("report.csv"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind(Header, 0), 0u);
  CliRun bad = Count({"-o", t.Path("no/such/dir/r.txt"), Tree});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("no/such/dir/r.txt"), std::string::npos);
}

// Covers the export formats: XML goes to standard output, TXT to a file, DOCX and XLSX to files
// beginning with the zip signature, and PDF from the built program with no display. An HTML output
// that cannot be written gives status 2.
TEST(CountCommand, TheDesktopProgramsExportsFromTheCommandLine) {
  TempTree t;
  // Text formats go to standard output; the same bytes as the file.
  CliRun xml = Count({"--format", "xml", "--no-path", Tree + "/main.c"});
  EXPECT_EQ(xml.code, 0) << xml.err;
  EXPECT_EQ(xml.out.rfind(
                "<?xml version=\"1.0\" encoding=\"utf-8\" ?><report><header><column num=\"0\">File Name</column>", 0),
            0u);
  EXPECT_NE(xml.out.find("<data><column num=\"0\">main.c</column><column num=\"1\">7</column>"), std::string::npos);
  EXPECT_NE(xml.out.find("<footer><column num=\"0\">Total:</column>"), std::string::npos);
  CliRun txt = Count({"--format", "txt", "-o", t.Path("r.txt"), "--no-path", Tree + "/main.c"});
  EXPECT_EQ(txt.code, 0) << txt.err;
  std::ifstream in(t.Path("r.txt"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The TXT file's first line is skipped; the rows after it are tab-separated with CR LF between
  // them and none after the total.
  EXPECT_EQ(text.substr(text.find("\r\n") + 2),
            "main.c\t7\t3\t42.86 %\t1\t14.29 %\t1\t14.29 %\t2\t28.57 %\t7\r\n"
            "Total:\t7\t3\t42.86 %\t1\t14.29 %\t1\t14.29 %\t2\t28.57 %\t7");
  // The office formats are zip packages; PDF through the binary, no display needed.
  for (const char* f : {"docx", "xlsx"}) {
    CliRun r = Count({"--format", f, "-o", t.Path(std::string("r.") + f), Tree});
    EXPECT_EQ(r.code, 0) << r.err;
    std::ifstream z(t.Path(std::string("r.") + f), std::ios::binary);
    char magic[2] = {};
    z.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "PK") << f;
  }
  int status = -1;
  // DISPLAY is removed and QT_QPA_PLATFORM left empty, so the PDF must be made without a display;
  // pdftotext then has to find the total row in it.
  Shell("env -u DISPLAY QT_QPA_PLATFORM= " + std::string(QRMT_BINARY) + " count --format pdf -o '" + t.Path("r.pdf") +
            "' '" + Tree + "' 2>&1",
        &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(Shell("pdftotext '" + t.Path("r.pdf") + "' -").find("Total:"), std::string::npos);
  // An output that cannot be written: the reason, and status 2.
  CliRun bad = Count({"--format", "html", "-o", t.Path("no/such/dir/r.html"), Tree});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("no/such/dir/r.html"), std::string::npos) << bad.err;
}

// The built program prints the version with status 0, writes CSV starting with the title row, and
// exits with 2 for count without a PATH and for an unknown subcommand.
TEST(Binary, ExitStatusAndVersion) {
  int status = -1;
  EXPECT_EQ(Shell(std::string(QRMT_BINARY) + " --version", &status), "Kestrune Quorimeter 1.1.12.30\n");
  EXPECT_EQ(status, 0);
  std::string csv = Shell(std::string(QRMT_BINARY) + " count --format csv '" + Tree + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(csv.rfind(Header, 0), 0u);
  Shell(std::string(QRMT_BINARY) + " count 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
  Shell(std::string(QRMT_BINARY) + " frobnicate 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(Shell(std::string(QRMT_BINARY) + " --help").find("quorimeter count [OPTIONS] PATH..."), std::string::npos);
}

TEST(Binary, WithoutArgumentsTheWindowOpensAndASignalEndsItCleanly) {
  // SIGTERM closes the window through the event loop: exit status 0 and
  // the settings saved, as after Exit.
  const fs::path folder = fs::temp_directory_path() / ("qrmt-cli-desktop-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  int status = -1;
  // timeout sends SIGTERM after 6 s. --preserve-status returns the program's own status instead of
  // timeout's, and -k 10 kills the program if it is still running 10 s after that.
  Shell("QT_QPA_PLATFORM=offscreen QRMT_PROGRAM_FOLDER='" + folder.string() +
            "' timeout -k 10 --preserve-status -s TERM 6 " + QRMT_BINARY + " 2>/dev/null",
        &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::exists(folder / "default.settings"));
  EXPECT_TRUE(fs::exists(folder / "quorimeter.ini"));
  // A signal while a start-up message waits for the user (the container is
  // read-only now) still ends the program cleanly, before its window opens.
  fs::permissions(folder / "default.settings", fs::perms::owner_read);
  const auto before = fs::last_write_time(folder / "default.settings");
  Shell("QT_QPA_PLATFORM=offscreen QRMT_PROGRAM_FOLDER='" + folder.string() +
            "' timeout -k 10 --preserve-status -s TERM 6 " + QRMT_BINARY + " 2>/dev/null",
        &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fs::last_write_time(folder / "default.settings"), before);
  fs::remove_all(folder);
}

// Checks where the format list comes from: the defaults when no container exists, the container
// named in quorimeter.ini, or one given with --settings, which takes precedence. Counting must
// leave the container's bytes as they were.
TEST(CountCommand, FormatsComeFromTheSettingsContainer) {
  const fs::path program = ProgramFolderEnvironment::folder_->Path();
  // Without any container: the 41 defaults, and nothing is created.
  CliRun plain = Count({"--format", "csv", Tree});
  EXPECT_EQ(CsvNames(plain.out).size(), 4u);
  // The program folder stays empty, so counting without a container creates no file.
  EXPECT_TRUE(fs::is_empty(program));

  // The container named by the ini file.
  const std::string file = (program / "team.settings").string();
  MakeContainer(file, "C");
  {
    std::ofstream ini(program / "quorimeter.ini");
    // The ini file names the container in its Settings section under datafile.
    ini << "[Settings]\ndatafile=" << file << "\n";
  }
  // The container's bytes before counting, compared afterwards to show the count did not write to
  // it.
  const std::string before = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  CliRun inUse = Count({"--format", "csv", "--no-path", Tree});
  EXPECT_EQ(inUse.code, 0) << inUse.err;
  auto names = CsvNames(inUse.out);
  std::set<std::string> got(names.begin(), names.end());
  // With C switched off, main.c drops out, and the tree's notes.md is counted under the extra
  // format.
  EXPECT_EQ(got, (std::set<std::string>{"Makefile", "util.pas", ".hidden.py", "notes.md"}));  // C off, .md on
  // The notes line starts with "Notes": a comment under the extra format.
  EXPECT_NE(inUse.out.find("\"notes.md\",\"1\",\"0\",\"0.00 %\",\"1\",\"100.00 %\""), std::string::npos) << inUse.out;
  std::ifstream after(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()), before);

  // --settings wins over the ini file.
  const std::string other = (program / "other.settings").string();
  MakeContainer(other, "Delphi/Pascal");
  CliRun explicitly = Count({"--format", "csv", "--no-path", "--settings", other, Tree});
  names = CsvNames(explicitly.out);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"Makefile", "main.c", ".hidden.py", "notes.md"}));

  // A container that exists but cannot be opened is an error naming it.
  std::ofstream(program / "broken.settings") << "not a container";
  CliRun broken = Count({"--settings", (program / "broken.settings").string(), Tree});
  EXPECT_EQ(broken.code, 2);
  EXPECT_NE(broken.err.find((program / "broken.settings").string()), std::string::npos) << broken.err;
  EXPECT_EQ(broken.out, "");
  CliRun missing = Count({"--settings", (program / "none.settings").string(), Tree});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;

  // The program folder is shared by every test in the process, so the ini file is removed to keep
  // later tests on the defaults.
  fs::remove(program / "quorimeter.ini");
}

// The formats listing shows each title with [enabled] or [disabled], its masks, and its
// delimiters, single ones and multistring pairs with "to". A delimiter can carry a column, a
// format without any shows "(none)", and the titles are sorted, so Mine comes before Modula-3.
TEST(FormatsCommand, ListsTitlesFlagsMasksAndDelimiters) {
  const std::string file = (ProgramFolderEnvironment::folder_->Path() / "list.settings").string();
  MakeContainer(file, "COBOL");
  std::ostringstream out, err;
  EXPECT_EQ(RunFormatsCommand({"--settings", file}, {out, err, false, false}), 0) << err.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("COBOL  [disabled]\n  masks: *.cob *.cbl\n  delimiters: single \"*\"\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Delphi/Pascal  [enabled]\n  masks: *.dpr *.pas *.p\n  delimiters: single \"//\"; "
                      "multistring \"{\" to \"}\"; multistring \"(*\" to \"*)\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("single \"C\t\" column 1"), std::string::npos);
  EXPECT_NE(text.find("INC  [enabled]\n  masks: *.inc\n  delimiters: (none)\n"), std::string::npos);
  EXPECT_LT(text.find("Mine  [enabled]"), text.find("Modula-3"));  // list order: sorted by title on load

  std::ostringstream out2, err2;
  // An unknown option to the formats command gives status 2.
  EXPECT_EQ(RunFormatsCommand({"--bogus"}, {out2, err2, false, false}), 2);
}

TEST(CountCommand, ProgressOnATerminalIsClearedAndJobsChangeNothing) {
  std::ostringstream out, err;
  // Only standard error is a terminal here, so the CSV rows do not go to the terminal and the
  // progress line is drawn there.
  EXPECT_EQ(RunCountCommand({"--format", "csv", Tree}, {out, err, false, true}), 0);
  const std::string progress = err.str();
  EXPECT_NE(progress.find("/4 files ("), std::string::npos) << progress;
  EXPECT_NE(progress.find(" files/s"), std::string::npos);
  // The progress output ends with a carriage return and the erase-line sequence, so the last
  // progress line is wiped when the count ends.
  EXPECT_EQ(progress.substr(progress.size() - 4), "\r\033[K");  // the line is gone at the end

  // One job produces byte-for-byte the same CSV as the default, and with standard error not a
  // terminal nothing is written to it.
  CliRun one = Count({"--format", "csv", "--jobs", "1", Tree});
  EXPECT_EQ(one.out, out.str());
  EXPECT_EQ(one.err, "");  // no progress when stderr is no terminal
}

// A FIFO and /dev/zero given as PATHs are named on standard error as not regular files and get no
// row; the other PATH is still counted, and the status is 1.
TEST(CountCommand, APathThatIsNoRegularFileIsReportedNotRead) {
  // Reading a FIFO would wait for a writer forever; a device may never end.
  const fs::path dir = fs::temp_directory_path() / ("qrmt-cli-fifo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string fifo = (dir / "pipe.c").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(special);
    CliRun r = Count({"--all-files", "--format", "csv", special, Tree + "/main.c"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("'" + special + "' is not a regular file"), std::string::npos) << r.err;
    auto names = CsvNames(r.out);
    EXPECT_EQ(names, std::vector<std::string>{Tree + "/main.c"});  // the other PATH is still counted
  }
  fs::remove_all(dir);
}

namespace {

// A small tree of three formats, a file of none, and folders to leave out.
class SummaryTree {
 public:
  // The folder name holds the process id so concurrent test processes do not collide, and anything
  // left from an earlier run is removed first.
  SummaryTree() {
    root_ = fs::temp_directory_path() / ("qrmt-cli-summary-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // The trailing comments give the kind of each line the count is expected to report.
    Write("a.c", "int a;\n// c\n\nint b; // m\n");  // code, comment, blank, mixed
    Write("sub/b.c", "x;\ny;\n");                   // two code lines
    Write("p.pas", "{ c }\nbegin\nend.\n\n");       // comment, two code, blank
    Write("s.py", "# c\nx = 1\ny = 2\n");           // comment, two code
    Write("notes.qq", "plain\n");                   // no format
    Write("node_modules/m.c", "m;\nm;\nm;\n");
    Write("drivers/gpu/g.c", "g;\n");
    Write("drivers/net/n.c", "n;\n");
    Write("lib.min.py", "x = 2\n");
    Write("build/out.c", "o;\n");
    // A file named build sits beside the folder-only pattern cases, so "build/" must skip the
    // folder and keep this file.
    Write("src/build", "not a folder\n");  // a file named like a folder
  }
  ~SummaryTree() {
    // Restores the permissions of drivers, which one test removes, so remove_all can enter and
    // delete the folder.
    fs::permissions(root_ / "drivers", fs::perms::owner_all);
    fs::remove_all(root_);
  }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  std::string Path(const std::string& rel = "") const { return (root_ / rel).string(); }

 private:
  fs::path root_;
};

// Counts with --all-files and base names only, and returns the CSV names sorted, expecting status
// 0.
std::vector<std::string> CountedNames(const std::vector<std::string>& extra, const std::string& path) {
  std::vector<std::string> args = {"--all-files", "--no-path", "--format", "csv"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  CliRun r = Count(args);
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names = CsvNames(r.out);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Summarises by format after excluding node_modules, drivers, build/ and *.min.py. The summary
// columns put the counts first and the percentages last, the rows run from most code lines down
// with ties by title, and the footer sums every format.
TEST(CountCommand, ByFormatSumsSortsAndNamesFilesWithoutAFormat) {
  SummaryTree t;
  const std::string pattern = "node_modules";
  CliRun r = Count({"--by-format", "--format", "csv", "--exclude", pattern, "--exclude", "drivers", "--exclude",
                    "build/", "--exclude", "*.min.py", t.Path()});
  EXPECT_EQ(r.code, 0) << r.err;
  auto lines = Lines(r.out, "\r\n");
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0],
            "\"Format\",\"Files\",\"Nominal Lines\",\"Source Code Lines\",\"Comment Lines\",\"Blank Lines\","
            "\"Mixed Lines\",\"Total Lines\",\"Source Code Lines (%)\",\"Comment Lines (%)\",\"Blank Lines (%)\","
            "\"Mixed Lines (%)\"");
  // C: a.c and sub/b.c, three lines of code: most code first.
  EXPECT_EQ(lines[1],
            "\"C\",\"2\",\"6\",\"3\",\"1\",\"1\",\"1\",\"6\",\"50.00 %\",\"16.67 %\",\"16.67 %\",\"16.67 %\"");
  // Pascal and Python both have two lines of code: by title.
  EXPECT_EQ(lines[2].substr(0, 16), "\"Delphi/Pascal\",");
  EXPECT_EQ(lines[3].substr(0, 9), "\"Python\",");
  // The footer's percentages are ratios of the sums: 7 of 13 lines are code.
  EXPECT_EQ(lines[4],
            "\"Total:\",\"4\",\"13\",\"7\",\"3\",\"2\",\"1\",\"13\",\"53.85 %\",\"23.08 %\",\"15.38 %\",\"7.69 %\"");

  // Every file under --all-files: the one without a format has a row of its
  // own; an unreadable file is counted and named on stderr.
  CliRun all =
      Count({"--by-format", "--all-files", "--format", "tsv", t.Path("notes.qq"), t.Path("a.c"), "/proc/self/mem"});
  EXPECT_EQ(all.code, 1);
  EXPECT_NE(all.out.find("\"(no format)\"\t\"1\"\t\"1\""), std::string::npos) << all.out;
  EXPECT_NE(all.err.find("/proc/self/mem"), std::string::npos);

  // In JSON each format is an object in the listing, and the totals object starts with the number
  // of files and nominal lines summed over both formats.
  CliRun json = Count({"--by-format", "--format", "json", t.Path("a.c"), t.Path("p.pas")});
  EXPECT_NE(json.out.find("{\"format\": \"C\", \"files\": 1, \"nominal\": 4, \"code\": 1"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"totals\": {\"files\": 2, \"nominal\": 8"), std::string::npos) << json.out;
  CliRun text = Count({"--by-format", t.Path("a.c")});
  EXPECT_EQ(text.out.rfind("Format  Files", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("\nTotal:"), std::string::npos);
  // The export writers take the summary too: its columns, its order.
  CliRun xml = Count({"--by-format", "--format", "xml", t.Path("a.c"), t.Path("p.pas")});
  EXPECT_EQ(xml.code, 0) << xml.err;
  EXPECT_NE(xml.out.find("<header><column num=\"0\">Format</column><column num=\"1\">Files</column>"),
            std::string::npos)
      << xml.out;
  EXPECT_NE(xml.out.find("<data><column num=\"0\">C</column><column num=\"1\">1</column>"), std::string::npos);
  EXPECT_NE(xml.out.find("<footer><column num=\"0\">Total:</column><column num=\"1\">2</column>"), std::string::npos);
  CliRun book = Count({"--by-format", "--format", "xlsx", "-o", t.Path("s.xlsx"), t.Path()});
  EXPECT_EQ(book.code, 0) << book.err;
  EXPECT_TRUE(fs::exists(t.Path("s.xlsx")));
}

// Each case excludes patterns from the whole summary tree and lists the base names that must drop
// out. Patterns match base names, paths relative to PATH, or only folders when ending in "/", and
// letter case counts; a PATH argument itself is never excluded.
TEST(CountCommand, ExcludesMatchNamesPathsAndFoldersAndNeverThePathItself) {
  SummaryTree t;
  const std::vector<std::string> everything = {"a.c",      "b.c",   "g.c",   "lib.min.py", "m.c",  "n.c",
                                               "notes.qq", "out.c", "p.pas", "s.py",       "build"};
  // The expected result is everything minus the names the case removes, sorted as CountedNames
  // sorts.
  auto without = [&](std::vector<std::string> gone) {
    std::vector<std::string> kept;
    for (const auto& n : everything)
      if (std::find(gone.begin(), gone.end(), n) == gone.end()) kept.push_back(n);
    std::sort(kept.begin(), kept.end());
    return kept;
  };
  const struct {
    std::vector<std::string> excludes;
    std::vector<std::string> gone;
  } cases[] = {
      {{"--exclude", "node_modules"}, {"m.c"}},
      {{"--exclude", "*.min.py"}, {"lib.min.py"}},
      {{"--exclude", "?.c"}, {"a.c", "b.c", "g.c", "m.c", "n.c"}},
      {{"--exclude", "[ab].c"}, {"a.c", "b.c"}},
      {{"--exclude", "[!ab].c"}, {"g.c", "m.c", "n.c"}},
      {{"--exclude", "drivers/gpu"}, {"g.c"}},
      {{"--exclude", "drivers/*"}, {"g.c", "n.c"}},
      {{"--exclude", "gpu/g.c"}, {}},        // a path pattern starts at the PATH
      {{"--exclude", "build/"}, {"out.c"}},  // folders only: src/build is a file
      {{"--exclude", "build"}, {"out.c", "build"}},
      {{"--exclude", "A.C"}, {}},  // letter case counts
      {{"--exclude", "drivers", "--exclude", "s.py"}, {"g.c", "n.c", "s.py"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CountedNames(c.excludes, t.Path()), without(c.gone)) << c.excludes.back();
  // A PATH argument is counted whatever the patterns say.
  EXPECT_EQ(CountedNames({"--exclude", "drivers", "--exclude", "*.c"}, t.Path("drivers")), std::vector<std::string>{});
  EXPECT_EQ(CountedNames({"--exclude", "drivers"}, t.Path("drivers")), (std::vector<std::string>{"g.c", "n.c"}));
  EXPECT_EQ(CountedNames({"--exclude", "a.c"}, t.Path("a.c")), std::vector<std::string>{"a.c"});
  // An excluded folder is not opened: one that cannot be read stays unnoticed.
  if (::geteuid() != 0) {
    fs::permissions(t.Path("drivers"), fs::perms::none);
    EXPECT_EQ(Count({"--exclude", "drivers", t.Path()}).code, 0);
    EXPECT_EQ(Count({t.Path()}).code, 1);
  }
  // An empty pattern is a usage error with status 2.
  EXPECT_EQ(Count({"--exclude", "", t.Path()}).code, 2);
}

// Checks MatchesPattern against shell wildcards: ? and *, ranges negated with "!" or "^", a
// backslash escape, an unclosed "[" taken literally, and case-sensitive matching. With pathname
// set, * does not match across "/".
TEST(MatchesPattern, ShellWildcards) {
  const struct {
    const char* pattern;
    const char* text;
    bool pathname;
    bool match;
  } cases[] = {
      {"*.c", "main.c", false, true},
      {"*.c", "main.cc", false, false},
      {"m??n.c", "main.c", false, true},
      {"[a-c]x", "bx", false, true},
      {"[!a-c]x", "bx", false, false},
      {"[^a-c]x", "dx", false, true},
      {"*", "", false, true},
      {"a*b*c", "axxbyyc", false, true},
      {"a*b*c", "axxbyy", false, false},
      {"drivers/*", "drivers/gpu", true, true},
      {"drivers/*", "drivers/gpu/x", true, false},
      {"*/gpu", "drivers/gpu", true, true},
      {"*", "a/b", true, false},
      {"a\\*", "a*", false, true},
      {"a\\*", "ab", false, false},
      {"[x", "[x", false, true},
      {"Makefile", "makefile", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesPattern(c.pattern, c.text, c.pathname), c.match) << c.pattern << " " << c.text;
}

namespace {

// A private session bus whose services folder is `services`, with `env`
// in its environment (what an activated program gets).
struct TBus {
  // Address and Pid stay empty when the daemon did not start; the test checks Address before using
  // the bus.
  std::string Address;
  std::string Pid;
  TBus(const fs::path& root, const std::string& env) {
    fs::create_directories(root / "data" / "dbus-1" / "services");
    // The configuration makes a session bus that listens on a temporary socket, looks for service
    // files in the test's services folder, and allows every send and name ownership.
    std::ofstream(root / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<servicedir>"
        << (root / "data" / "dbus-1" / "services").string()
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // env is applied to the daemon, so a program the bus starts on activation inherits the same
    // data and program folders.
    const std::string out = Shell("env " + env + " dbus-daemon --config-file='" + (root / "bus.conf").string() +
                                  "' --fork --print-address=1 --print-pid=1");
    auto lines = Lines(out, "\n");
    if (lines.size() >= 2) {
      Address = lines[0];
      Pid = lines[1];
    }
  }
  ~TBus() {
    // The daemon was forked away, so it is ended by its pid, and only when one was read.
    if (!Pid.empty()) Shell("kill " + Pid);
  }
  // Asks the bus through dbus-send whether the automation service name has an owner; the printed
  // reply holds "boolean true" when it does.
  bool Owned() const {
    return Shell("DBUS_SESSION_BUS_ADDRESS='" + Address +
                 "' dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                 "org.freedesktop.DBus.NameHasOwner string:KestruneQRMT.QRMTApplication")
               .find("boolean true") != std::string::npos;
  }
};

}  // namespace

// Checks the registration switches in several letter cases, that a failed registration gives
// status 1, and that a call to the service name starts the program through the bus, which ends
// once its only client has left.
TEST(Binary, AutomationSwitchesRegisterAndTheBusStartsTheProgram) {
  const fs::path root = fs::temp_directory_path() / ("qrmt-cli-bus-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "program");
  const std::string env = "QT_QPA_PLATFORM=offscreen XDG_DATA_HOME='" + (root / "data").string() +
                          "' QRMT_PROGRAM_FOLDER='" + (root / "program").string() + "'";
  const fs::path service = root / "data" / "dbus-1" / "services" / "KestruneQRMT.QRMTApplication.service";
  int status = -1;
  // "/regserver" in lower case: the file, no window, at once.
  Shell("env -u DBUS_SESSION_BUS_ADDRESS " + env + " timeout 20 " + QRMT_BINARY + " /regserver", &status);
  EXPECT_EQ(status, 0);
  std::ifstream in(service);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, std::string("[D-BUS Service]\nName=KestruneQRMT.QRMTApplication\nExec=\"") +
                      fs::canonical(QRMT_BINARY).string() + "\" -Automation\n");
  Shell(env + " timeout 20 " + QRMT_BINARY + " -UNREGSERVER", &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(service));
  // A registration that cannot be written is told, with status 1.
  const std::string blocked = "XDG_DATA_HOME='" + (root / "program" / "default.settings").string() + "/x'";
  const std::string said = Shell("env QT_QPA_PLATFORM=offscreen " + blocked + " QRMT_PROGRAM_FOLDER='" +
                                     (root / "program").string() + "' timeout 20 " + QRMT_BINARY + " -RegServer 2>&1",
                                 &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("cannot"), std::string::npos) << said;

  // With the file in place, a call to the name starts the program; when
  // its only client leaves, it ends.
  Shell(env + " timeout 20 " + QRMT_BINARY + " -regserver", &status);
  TBus bus(root, env);
  ASSERT_FALSE(bus.Address.empty()) << "dbus-daemon (package dbus) is needed";
  EXPECT_FALSE(bus.Owned());
  // The box waits for a user who is not there: the client gives up after 3 s.
  Shell("DBUS_SESSION_BUS_ADDRESS='" + bus.Address +
            "' dbus-send --session --print-reply --reply-timeout=3000 --dest=KestruneQRMT.QRMTApplication "
            "/QRMTApplication KestruneQRMT.IQRMTApplication.Show 2>&1 &",
        &status);
  bool started = false;
  // Polls up to 100 times, 100 ms apart, for the bus-started program to own the name.
  for (int i = 0; i < 100 && !started; ++i) {
    started = bus.Owned();
    if (!started) ::usleep(100000);
  }
  EXPECT_TRUE(started);
  bool ended = false;
  // Then polls up to 150 times, 100 ms apart, for the name to be released after dbus-send, the
  // only client, has gone.
  for (int i = 0; i < 150 && started && !ended; ++i) {
    ended = !bus.Owned();
    if (!ended) ::usleep(100000);
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(fs::exists(root / "program" / "default.settings"));  // saved at its end
  fs::remove_all(root);
}

TEST(CountCommand, OutputGoesWhereTheUserSaysAndAnOldReportSurvivesAFailure) {
  TempTree t;
  const std::string q = QRMT_BINARY;
  const std::string file = Tree + "/main.c";
  int status = 0;
  // "-o -" is standard output, for text and binary formats alike; binary
  // formats go to a pipe without -o; /dev/stdout into a pipe works.
  EXPECT_EQ(Shell(q + " count --format csv -o - '" + file + "'", &status).rfind(Header, 0), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Shell(q + " count --format csv -o /dev/stdout '" + file + "' | cat", &status).rfind(Header, 0), 0u);
  EXPECT_EQ(status, 0);
  // With standard output a pipe, a binary format needs no -o; the first bytes are the zip
  // signature "PK", and the PDF begins "%PDF".
  EXPECT_EQ(Shell(q + " count --format xlsx '" + file + "' | head -c 2", &status), "PK");
  EXPECT_EQ(Shell("env -u DISPLAY " + q + " count --format pdf -o - '" + file + "' | head -c 4", &status), "%PDF");
  EXPECT_FALSE(std::filesystem::exists("-"));
  // A full disk (a file-size limit plays it): the old report stays whole,
  // and the reason is named.
  const std::string old = t.Path("old.csv");
  std::ofstream(old) << "the old report\n";
  // ulimit -f 0 makes any write to the output fail with EFBIG, and ignoring SIGXFSZ turns that
  // signal into a failed write instead of ending the program. exec lets the shell's status be the
  // program's own.
  const std::string err = Shell("bash -c 'trap \"\" XFSZ; ulimit -f 0; exec " + q + " count --format csv -o \"" + old +
                                    "\" \"" + Tree + "\" 2>&1' ",
                                &status);
  // The write failure gives status 2 and its reason on standard error, the old report is
  // unchanged, and no file with ".tmp-" in its name is left in the folder.
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find(std::strerror(EFBIG)), std::string::npos) << err;
  std::ifstream in(old, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "the old report\n");
  for (const auto& e : std::filesystem::directory_iterator(t.Path("")))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}
