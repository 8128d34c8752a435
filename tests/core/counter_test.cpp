/*
 * Tests a line counter that sorts each line of a source file into code, comment, mixed or blank,
 * both one line at a time and over whole files read from disk. Line classification is checked
 * three ways: against hand-written sequences, against default formats looked up by title, and
 * against a reference classifier on random comment lists and lines. In each, one counter keeps its
 * InComment state from line to line as it would inside a file. The chunked TLineStream must give
 * the same result however a line is split into pieces. File tests write bytes to a temporary
 * folder and compare all five counts, covering line breaks, NUL, byte-order marks, UTF-8 and
 * UTF-16, read-buffer edges, read failures and files that cannot be opened.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "common/temp_folder.h"
#include "common/test_formats.h"
#include "core/qrmt_const.h"
#include "core/qrmt_counter.h"
#include "core/qrmt_linestream.h"
#include "core/reference_classifier.h"

using namespace qrmt;
namespace fs = std::filesystem;

namespace {

// Builds a comment list from (type, start symbol, stop symbol, fixed column) tuples; in these
// tests type 0 is a single-line symbol, type 1 a block with a stop symbol, and a fixed column of 0
// lets the symbol stand anywhere.
TCommentList MakeComments(std::initializer_list<std::tuple<int, const char*, const char*, int>> items) {
  TCommentList list;
  for (auto [type, start, stop, col] : items) {
    auto* c = list.Add();
    c->CommentType = static_cast<uint8_t>(type);
    c->StartSymbol = start;
    c->StopSymbol = stop;
    c->FixedCol = static_cast<uint16_t>(col);
  }
  return list;
}

const TCommentList& DefaultComments(const std::string& title) {
  // The default formats are loaded once, on the first call, into a function-local static, so the
  // returned reference stays valid for the rest of the run and later calls only search.
  static TFileTypeList list = [] {
    TFileTypeList l;
    LoadDefaultFileTypes(l);
    return l;
  }();
  // A missing title throws instead of returning some list, so a misspelt format name stops the
  // test rather than running with no comment symbols.
  if (const TFileType* t = test::FindTitle(list, title)) return t->Comments;
  throw std::runtime_error("no format " + title);
}

const char* ClassName(TLineClass c) {
  // The names are indexed by the enum value, so their order has to follow the order of TLineClass;
  // printing names makes a failed comparison show "mixed" instead of a bare number.
  static const char* names[] = {"code", "comment", "mixed", "blank"};
  return names[c];
}

// One row of a classification sequence: the line, the class it must get, and whether the counter
// must be inside a block comment after it.
struct Step {
  std::string line;
  TLineClass cls;
  bool inside;
};

// Classifies the lines in order from outside a comment.
void ExpectSequence(const TCommentList& comments, const std::vector<Step>& steps) {
  // A fresh counter starts outside any comment; the same counter then takes every row, so each
  // expected class depends on the state the row before left behind.
  TFileCounter counter;
  counter.SetComments(&comments);
  for (const Step& s : steps) {
    EXPECT_EQ(ClassName(counter.ClassifyLine(s.line)), std::string(ClassName(s.cls))) << "line: [" << s.line << "]";
    EXPECT_EQ(counter.InComment, s.inside) << "line: [" << s.line << "]";
  }
}

// Counts one file with a fresh counter and returns a copy of its result; comments may be null, as
// the empty-name test passes.
TCountResult Count(const std::string& file, const TCommentList* comments) {
  TFileCounter counter;
  counter.SetComments(comments);
  counter.SetFileName(file);
  counter.CountFile();
  return counter.CountResult;
}

// Joins the five counts into one string so that a single comparison checks them all and a failure
// prints every count, e.g. "3 n, 2 code, 1 comment, 0 blank, 0 mixed".
std::string Counts(const TCountResult& r) {
  return std::to_string(r.Nominal) + " n, " + std::to_string(r.SourceCode) + " code, " + std::to_string(r.Comment) +
         " comment, " + std::to_string(r.Blank) + " blank, " + std::to_string(r.Mixed) + " mixed";
}

}  // namespace

TEST(ClassifyLine, WorkedExamples) {
  TCommentList c = MakeComments({{0, "//", "", 0}, {1, "/*", "*/", 0}});
  ExpectSequence(c, {
                        {"   \t ", lcBlank, false},
                        {"x = 1;", lcCode, false},
                        {"// note", lcComment, false},
                        {"x = 1; // note", lcMixed, false},
                        {"/* note */ x = 1;", lcComment, false},
                        {"x = 1; /* opens", lcMixed, true},
                        {"still a note", lcComment, true},
                        {"", lcBlank, true},  // blank inside a block stays blank
                        {"end */ y = 2;", lcMixed, false},
                        {"/* again", lcComment, true},
                        {"*/ y = 2;", lcComment, false},
                        {"/* opens // here", lcMixed, false},
                        {"s = 'a//b';", lcMixed, false},
                        {"  /* a */ b /* c", lcComment, true},
                        {"x */ /* y */ z", lcMixed, false},
                    });
}

TEST(ClassifyLine, EdgeCases) {
  struct Case {
    const char* format;
    std::vector<Step> steps;
  } cases[] = {
      // Single-line symbols ignore ASCII case; multi-line symbols do not.
      {"Visual Basic/Basic/VB Script",
       {{"REM x", lcComment, false},
        {"rem x", lcComment, false},
        {"a = 1 ' x", lcMixed, false},
        {"a = 1 '", lcCode, false}}},
      {"Delphi/Pascal",
       {{"x := 1; (* a { b *)", lcMixed, true},  // "{" is tried before "(*"
        {"} x := 1;", lcComment, false},
        {"{ open", lcComment, true},
        {"} x := 1; (* note", lcMixed, true},  // awaiting "*)" now
        {"still", lcComment, true},
        {"*)", lcComment, false}}},
      {"Fortran",
       {{"* note", lcComment, false},
        {"   * note", lcComment, false},
        {"x = a * b", lcCode, false},
        {"C note", lcComment, false},
        {"c\tnote", lcComment, false},
        {"CALL X", lcCode, false}}},
      {"Report Program Generator", {{"00010C* note", lcMixed, false}, {"     C* note", lcCode, false}}},
      {"Assembly",
       {{";", lcCode, false}, {";;", lcComment, false}, {"; ", lcComment, false}, {"mov a, b ;", lcCode, false}}},
      // A block opened before a single-line symbol on the same line is not tracked.
      {"C", {{"/* a // b", lcMixed, false}, {"inside?", lcCode, false}}},
      {"C", {{"/*", lcComment, true}, {"/* nested */", lcMixed, false}, {"*/", lcCode, false}}},
      {"Plain text", {{"// anything", lcCode, false}, {"  ", lcBlank, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // ExpectSequence makes a new counter for each case, so a block left open by one format's rows
    // never reaches the next case.
    ExpectSequence(DefaultComments(c.format), c.steps);
  }
}

TEST(ClassifyLine, InertAndEmptySymbols) {
  // Type 2 and above count nothing; an empty start symbol is never found.
  ExpectSequence(MakeComments({{2, "#", "", 0}, {9, "//", "", 0}, {0, "", "", 0}, {1, "", "x", 0}}),
                 {{"# a", lcCode, false}, {"// b", lcCode, false}});
  // An empty stop symbol never closes.
  ExpectSequence(MakeComments({{1, "<<", "", 0}}),
                 {{"<< open", lcComment, true}, {"code?", lcComment, true}, {"", lcBlank, true}});
  // A fixed column skips a symbol found elsewhere, without looking further.
  ExpectSequence(MakeComments({{0, "*", "", 1}, {0, "!", "", 0}}),
                 {{"a * b ! c", lcMixed, false}, {"a * b * c", lcCode, false}});
}

TEST(ClassifyLine, ManyCommentsOnOneLineNeedNoDeepRecursion) {
  std::string line;
  // 200000 closed blocks give a line of 1,000,000 bytes ahead of the open tail, far more symbols
  // than one nested call per symbol could stack.
  for (int i = 0; i < 200000; ++i) line += "/*a*/";
  line += "x /* tail";
  TCommentList c = MakeComments({{1, "/*", "*/", 0}});
  TFileCounter counter;
  counter.SetComments(&c);
  EXPECT_EQ(counter.ClassifyLine(line), lcComment);
  // InComment must be set here, or the second call would read the same bytes from outside a
  // comment and give the same class again.
  EXPECT_TRUE(counter.InComment);
  EXPECT_EQ(counter.ClassifyLine(line), lcMixed);  // text before the first close, reopened at the end
  EXPECT_TRUE(counter.InComment);
}

namespace {

// Random comment lists and lines over a small alphabet, so that symbols
// overlap, repeat, differ in letter case and stand at fixed columns.
struct TFuzz {
  // Each TFuzz draws from its own generator, so a seed fixes the comment list and every line, and
  // the seed printed on failure reproduces the case.
  std::mt19937 rng;
  explicit TFuzz(unsigned seed) : rng(seed) {}
  // Uniform over 0 to n - 1; n must be at least 1.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  // Returns 1 to maxLen characters of the alphabet, so a piece is never empty.
  std::string Piece(int maxLen) {
    static const char alphabet[] = "/*{}()';-rRemM \t\"x<>";
    std::string s;
    const int n = 1 + Below(maxLen);
    // sizeof counts the terminating NUL, so subtracting 1 keeps it out of the draw.
    for (int i = 0; i < n; ++i) s += alphabet[Below(static_cast<int>(sizeof alphabet) - 1)];
    return s;
  }
  // Makes 1 to 4 entries of type 0 or 1. About one start symbol in 12 is empty. Only blocks get a
  // stop symbol, itself empty about one time in 12. About one single-line symbol in 3 gets a fixed
  // column from 1 to 5.
  TCommentList Comments() {
    TCommentList list;
    const int n = 1 + Below(4);
    for (int i = 0; i < n; ++i) {
      TComment* c = list.Add();
      c->CommentType = static_cast<uint8_t>(Below(2));
      c->StartSymbol = Below(12) == 0 ? std::string() : Piece(3);
      c->StopSymbol = c->CommentType == 1 && Below(12) != 0 ? Piece(3) : std::string();
      c->FixedCol = c->CommentType == 0 && Below(3) == 0 ? static_cast<uint16_t>(1 + Below(5)) : 0;
    }
    return list;
  }
  // Below(maxPieces) may return 0, so empty lines occur; with maxPieces 12 a line holds up to 11
  // pieces of up to 3 characters each.
  std::string Line(int maxPieces) {
    std::string line;
    const int n = Below(maxPieces);
    for (int i = 0; i < n; ++i) line += Piece(3);
    return line;
  }
};

}  // namespace

TEST(ClassifyLine, AgreesWithTheRulesAsWrittenOnRandomLines) {
  // 400 seeds, each with its own comment list and 60 lines run through one counter and one
  // reference, so open blocks carry over between lines in both.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    TFuzz fuzz(seed);
    const TCommentList comments = fuzz.Comments();
    TFileCounter counter;
    counter.SetComments(&comments);
    test::TReferenceClassifier reference(comments);
    for (int i = 0; i < 60; ++i) {
      // Every tenth line (i = 9, 19, ...) draws up to 199 pieces, giving long lines with many
      // symbols.
      const std::string line = fuzz.Line(i % 10 == 9 ? 200 : 12);
      const TLineClass want = reference.Classify(line);
      ASSERT_EQ(ClassName(counter.ClassifyLine(line)), std::string(ClassName(want)))
          << "seed " << seed << " line " << i << ": [" << line << "]";
      ASSERT_EQ(counter.InComment, reference.InComment) << "seed " << seed << " line " << i;
      // The close symbol is compared only while a block is open.
      if (counter.InComment) {
        ASSERT_EQ(std::string(counter.CloseSymbol), reference.CloseSymbol) << "seed " << seed;
      }
    }
  }
}

TEST(LineStream, AgreesWithTheRulesAsWrittenWhateverThePiecesTheLineArrivesIn) {
  for (unsigned seed = 1; seed <= 600; ++seed) {
    // The offset of 10000 gives seeds, and so comment lists, that the ClassifyLine test did not
    // use.
    TFuzz fuzz(seed + 10000);
    const TCommentList comments = fuzz.Comments();
    std::vector<std::string> lowered;
    // Single-line start symbols go to the stream lowered with LowerAscii, since their match
    // ignores ASCII case, while block symbols go in as written.
    for (const auto& c : comments)
      if (c->CommentType == 0) lowered.push_back(LowerAscii(c->StartSymbol));
    std::vector<TLineStream::TSingle> singles;
    std::vector<TLineStream::TMulti> multis;
    size_t k = 0;
    for (const auto& c : comments) {
      // k walks lowered in the same order the type-0 entries were met, pairing each lowered symbol
      // with its own fixed column.
      if (c->CommentType == 0) singles.push_back({lowered[k++], c->FixedCol});
      if (c->CommentType == 1) multis.push_back({c->StartSymbol, c->StopSymbol});
    }
    TLineStream stream;
    stream.SetComments(singles, multis);
    test::TReferenceClassifier reference(comments);
    // The comment state lives in these two variables between lines: Begin takes it in, and Finish
    // writes the new state back for the next line.
    bool inComment = false;
    std::string_view close;
    for (int i = 0; i < 60; ++i) {
      const std::string line = fuzz.Line(i % 10 == 9 ? 200 : 12);
      stream.Begin(inComment, close);
      for (size_t at = 0; at < line.size();) {
        // Each piece is 1 to 7 bytes, cut short at the end of the line; an empty line feeds
        // nothing and goes straight from Begin to Finish.
        const size_t n = std::min<size_t>(line.size() - at, 1 + static_cast<size_t>(fuzz.Below(7)));
        stream.Feed(line.data() + at, n);
        at += n;
      }
      // Result and state, built from the pieces fed since Begin, are compared with the reference
      // run on the unsplit line.
      const TLineClass got = stream.Finish(inComment, close);
      const TLineClass want = reference.Classify(line);
      ASSERT_EQ(ClassName(got), std::string(ClassName(want)))
          << "seed " << seed << " line " << i << ": [" << line << "]";
      ASSERT_EQ(inComment, reference.InComment) << "seed " << seed << " line " << i << ": [" << line << "]";
      if (inComment) {
        ASSERT_EQ(std::string(close), reference.CloseSymbol) << "seed " << seed << " line " << i;
      }
    }
  }
}

TEST(CountFile, LinesLongerThanTheBufferCountAsTheRulesSayInBoundedMemory) {
  qrmt::test::TTempFolder dir;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    TFuzz fuzz(seed + 20000);
    const TCommentList random = fuzz.Comments();
    // Seeds 1 and 2 use the C and Delphi/Pascal defaults, whose block symbols appear in the
    // long-line filler; the other seeds use the random list.
    const TCommentList& comments = seed <= 2 ? DefaultComments(seed == 1 ? "C" : "Delphi/Pascal") : random;
    // Lines of pieces around a few long ones (one with a broken UTF-8
    // sequence and one in UTF-16) that are longer than the buffer can grow.
    std::vector<std::string> lines;
    for (int i = 0; i < 8; ++i) {
      std::string line = fuzz.Line(12);
      if (i % 3 == 1) {
        while (line.size() < 3 * 4096 + 123)
          line += fuzz.Line(40) + (seed % 4 == 0 ? "/* x */ (* y *) { z } " : "/* x */ (* y *) { z } \xE2\x82");
      }
      lines.push_back(line);
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    if (seed % 4 == 0) {
      // The same text in UTF-16 little endian: ASCII only.
      std::string wide = "\xFF\xFE";
      // Each byte gets a zero high byte, which is the UTF-16 LE form only for ASCII.
      for (char c : text) wide += std::string{c, '\0'};
      text = wide;
    }
    test::TReferenceClassifier reference(comments);
    TCountResult want;
    for (const std::string& l : lines) {
      std::string repaired;
      // Expected counts come from the reference run on each line after RepairUtf8, so broken
      // sequences are judged as the repaired text the counter classifies.
      RepairUtf8(l, repaired);
      switch (reference.Classify(repaired)) {
        case lcCode: ++want.SourceCode; break;
        case lcComment: ++want.Comment; break;
        case lcMixed: ++want.Mixed; break;
        case lcBlank: ++want.Blank; break;
      }
    }
    TFileCounter counter;
    // SetMaxLineBuffer caps the line buffer at 4096 bytes, so the long lines must be classified
    // without being held whole.
    counter.SetMaxLineBuffer(4096);
    counter.SetComments(&comments);
    counter.SetFileName(dir.Write("long" + std::to_string(seed) + ".txt", text));
    counter.CountFile();
    const TCountResult& got = counter.CountResult;
    ASSERT_FALSE(got.Failed()) << got.Error;
    // Nominal counts lines: eight per file, whatever their length or encoding.
    EXPECT_EQ(got.Nominal, static_cast<int64_t>(lines.size()));
    EXPECT_EQ(std::vector<int64_t>({got.SourceCode, got.Comment, got.Mixed, got.Blank}),
              std::vector<int64_t>({want.SourceCode, want.Comment, want.Mixed, want.Blank}))
        << "seed " << seed;
    // BufferSize must stay within the cap even after lines of 12411 bytes and more.
    EXPECT_LE(counter.BufferSize(), 4096u);
  }
}

// Each row gives file bytes and expected counts. "a\n\rb" is LF then CR, two breaks, so it reads
// as a, an empty line and b: 3 lines, 2 code, 1 blank. In "NUL in third line" the text ends at the
// NUL, yet "c" before it still counts, giving 3 lines.
TEST(CountFile, ReadingTable) {
  qrmt::test::TTempFolder dir;
  const TCommentList& c = DefaultComments("C");
  struct Case {
    const char* name;
    std::string bytes;
    int nominal, code, comment, blank, mixed;
  } cases[] = {
      {"empty", "", 0, 0, 0, 0, 0},
      {"two CRLF", "\r\n\r\n", 2, 0, 0, 2, 0},
      {"no final break", "a\nb", 2, 2, 0, 0, 0},
      {"final break", "a\nb\n", 2, 2, 0, 0, 0},
      {"LF CR is two breaks", "a\n\rb", 3, 2, 0, 1, 0},
      {"CR alone", "a\rb\r", 2, 2, 0, 0, 0},
      {"CR LF LS is one break",
       "a\r\n\xE2\x80\xA8"
       "b",
       2, 2, 0, 0, 0},
      {"LS CR is two", "a\xE2\x80\xA8\rb", 3, 2, 0, 1, 0},
      {"NUL in third line", std::string("a\nb\nc\0d\ne\n", 11), 3, 3, 0, 0, 0},
      {"NUL at a line start", std::string("a\n\0b\n", 5), 1, 1, 0, 0, 0},
      {"NUL first", std::string("\0abc", 4), 0, 0, 0, 0, 0},
      {"UTF-8 BOM", "\xEF\xBB\xBF// x\ny", 2, 1, 1, 0, 0},
      {"UTF-8 BOM only", "\xEF\xBB\xBF", 0, 0, 0, 0, 0},
      {"invalid UTF-8 after BOM", "\xEF\xBB\xBFint a;\n\xFF\xFE // x\n", 2, 1, 0, 0, 1},
      {"invalid UTF-8 without BOM", "\xC3(\n\xE2\x80\n", 2, 2, 0, 0, 0},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80 // smile\n", 1, 0, 0, 0, 1},
      {"truncated sequence at the end", "x\n\xE2\x80", 2, 2, 0, 0, 0},
      {"UTF-16 LE", std::string("\xFF\xFE/\0/\0\n\0x\0", 10), 2, 1, 1, 0, 0},
      {"UTF-16 BE", std::string("\xFE\xFF\0/\0/\0\n\0x", 10), 2, 1, 1, 0, 0},
      {"UTF-16 odd last byte", std::string("\xFF\xFEx\0y", 5), 1, 1, 0, 0, 0},
      {"UTF-16 lone surrogate", std::string("\xFF\xFE\x00\xD8x\0\n\0\x00\xDC", 10), 2, 2, 0, 0, 0},
      {"UTF-16 LS", std::string("\xFF\xFEx\0\x28\x20y\0", 8), 2, 2, 0, 0, 0},
      {"UTF-16 NUL", std::string("\xFF\xFEx\0\0\0y\0", 8), 1, 1, 0, 0, 0},
      {"BOM only FF FE", "\xFF\xFE", 0, 0, 0, 0, 0},
      {"one byte", "x", 1, 1, 0, 0, 0},
  };
  for (const auto& k : cases) {
    // Every row rewrites the same f.c.
    TCountResult r = Count(dir.Write("f.c", k.bytes), &c);
    EXPECT_FALSE(r.Failed()) << k.name << ": " << r.Error;
    // The braced list fills TCountResult in declaration order, with k.nominal given twice; only
    // the fields Counts prints take part in this comparison.
    EXPECT_EQ(Counts(r), Counts({"", "", k.nominal, k.nominal, k.code, k.comment, k.blank, k.mixed, "", ""})) << k.name;
    // Total must equal Nominal for every row.
    EXPECT_EQ(r.Total, r.Nominal) << k.name;
  }
}

TEST(CountFile, UnreadableFileIsReportedNotThrown) {
  qrmt::test::TTempFolder dir;
  std::vector<std::pair<std::string, std::string>> hooked;
  TFileCounter counter;
  // The sound file name reaches the failure hook as its second argument, which the check after the
  // loop reads.
  counter.SetSoundFile("Sounds/ding.wav");
  counter.SetFailureHook([&](const std::string& m, const std::string& s) { hooked.emplace_back(m, s); });
  const std::string missing = (dir.Path() / "missing.c").string();
  // A FIFO (opening it would wait for a writer) and a link to an endless
  // device are refused at once.
  const std::string fifo = (dir.Path() / "pipe.c").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = (dir.Path() / "zero.c").string();
  fs::create_symlink("/dev/zero", zero);
  // Each case pairs a name with text the hook message must contain: the ENOENT message for a
  // missing file, and "Not a regular file" for a directory, the FIFO and the link.
  const std::vector<std::pair<std::string, std::string>> cases = {{missing, std::strerror(ENOENT)},
                                                                  {dir.Path().string() + "/", "Not a regular file"},
                                                                  {fifo, "Not a regular file"},
                                                                  {zero, "Not a regular file"}};
  for (const auto& [name, reason] : cases) {
    counter.SetFileName(name);
    // CountFile runs on its own thread so that an open blocked on the FIFO cannot hang the test;
    // after 10 seconds it counts as blocked.
    auto done = std::async(std::launch::async, [&] { counter.CountFile(); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Opening the write end without blocking releases a reader waiting in open, so done.wait()
      // returns and the failure can be recorded.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked open go
      done.wait();
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << name << " blocked the counter";
    }
    const TCountResult& r = counter.CountResult;
    // A failed result's Path is "File open error! " followed by the directory part of the name.
    EXPECT_EQ(r.Path, "File open error! " + std::string(ExtractFilePath(name)));
    EXPECT_EQ(Counts(r), Counts(TCountResult()));
    EXPECT_EQ(r.Total, 0);
    EXPECT_NE(r.Error.find(name), std::string::npos) << r.Error;
    ASSERT_FALSE(hooked.empty());
    EXPECT_NE(hooked.back().first.find(reason), std::string::npos) << hooked.back().first;
  }
  // Exactly one hook call per case.
  ASSERT_EQ(hooked.size(), cases.size());
  EXPECT_EQ(hooked[0].second, "Sounds/ding.wav");

  // The next file starts clean.
  counter.SetFileName(dir.Write("ok.c", "x\n"));
  counter.CountFile();
  EXPECT_EQ(counter.CountResult.Path, dir.Path().string() + "/");
  EXPECT_EQ(counter.CountResult.Nominal, 1);
}

TEST(CountFile, EmptyFileNameGivesAnEmptyResult) {
  // An empty name with no comment list is not a failure; it gives an empty path and no lines.
  TCountResult r = Count("", nullptr);
  EXPECT_EQ(r.Path, "");
  EXPECT_FALSE(r.Failed());
  EXPECT_EQ(r.Nominal, 0);
}

TEST(CountFile, CommentOpenAtEndDoesNotReachTheNextFile) {
  qrmt::test::TTempFolder dir;
  const TCommentList& c = DefaultComments("C");
  TFileCounter counter;
  counter.SetComments(&c);
  // a.c ends inside an open block; if that state carried over, b.c's "x;" would count as a
  // comment, not as code.
  counter.SetFileName(dir.Write("a.c", "/* open\n"));
  counter.CountFile();
  counter.SetFileName(dir.Write("b.c", "x;\n"));
  counter.CountFile();
  EXPECT_EQ(counter.CountResult.SourceCode, 1);
}

namespace {

// Text as code points, where a lone surrogate (D800 to DFFF) stays a single
// unit: UTF-16 files keep it as it is, UTF-8 gets its invalid three bytes.
using TCodePoints = std::vector<uint32_t>;

// One code point per char, meant for the ASCII text the units are built from.
TCodePoints Points(std::string_view ascii) {
  return TCodePoints(ascii.begin(), ascii.end());
}

// Encodes each value by range into 1 to 4 bytes; e.g. 0xE9 gives 0xC3 0xA9, and a lone 0xD800
// falls in the three-byte range as ED A0 80.
std::string EncodeUtf8(const TCodePoints& text) {
  std::string out;
  for (uint32_t cp : text) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string EncodeUtf16(const TCodePoints& text, bool bigEndian) {
  // The byte-order mark comes first, in the same byte order as the rest.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  auto put = [&](uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  for (uint32_t cp : text) {
    // Values above 0xFFFF become a surrogate pair, e.g. 0x1F600 gives 0xD83D then 0xDE00; lone
    // surrogates are below 0x10000 and are written as single units.
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// A piece of C text that starts and ends outside a comment, with the counts
// it adds whatever comes before or after it.
struct TUnit {
  TCodePoints Text;
  int Code, Comment, Blank, Mixed;
};

// Every line of every unit ends in br, so one call gives the whole set of pieces for one kind of
// line break.
std::vector<TUnit> Units(const TCodePoints& br) {
  auto line = [&](std::string_view ascii) {
    TCodePoints t = Points(ascii);
    t.insert(t.end(), br.begin(), br.end());
    return t;
  };
  auto join = [](std::initializer_list<TCodePoints> parts) {
    TCodePoints t;
    for (const auto& p : parts) t.insert(t.end(), p.begin(), p.end());
    return t;
  };
  return {
      {line("int a = 1;"), 1, 0, 0, 0},
      {line("// note"), 0, 1, 0, 0},
      {join({line("x; /* open"), line("still"), line(""), line("close */ y;")}), 0, 1, 1, 2},
      {line("   \t"), 0, 0, 1, 0},
      {line("/* a */"), 0, 1, 0, 0},
      {join({{0xE9, 't', 0xE9}, line(" // \xC3\xA9")}), 0, 0, 0, 1},
      {join({{0x1F600}, line(" s = \"/*\"; */")}), 0, 0, 0, 1},  // opens and closes on its line
      {join({{0xD800}, line(" // lone high")}), 0, 0, 0, 1},
      {join({{0xDC00}, line("// lone low")}), 0, 0, 0, 1},
      {join({{0xD83D, 'x', 0xDE00}, br}), 1, 0, 0, 0},
  };
}

struct TCounts {
  int64_t Nominal = 0, Code = 0, Comment = 0, Blank = 0, Mixed = 0;
  // Nominal gains the sum of the four kinds, one for each line of the unit.
  void Add(const TUnit& u) {
    Code += u.Code;
    Comment += u.Comment;
    Blank += u.Blank;
    Mixed += u.Mixed;
    Nominal += u.Code + u.Comment + u.Blank + u.Mixed;
  }
  // Formats through Counts so the result compares as a string with Counts(got).
  std::string Text() const {
    TCountResult r;
    r.Nominal = Nominal;
    r.SourceCode = Code;
    r.Comment = Comment;
    r.Blank = Blank;
    r.Mixed = Mixed;
    return Counts(r);
  }
};

}  // namespace

TEST(CountFile, LargeFilesAddUpToTheirKnownPieces) {
  // Pieces of known counts in random order, with every kind of line break
  // and lines long enough to cross and grow the read buffer: every buffer
  // edge falls somewhere inside a piece, a surrogate pair or a lone one.
  qrmt::test::TTempFolder dir;
  const TCommentList& c = DefaultComments("C");
  // The five breaks: LF, CR LF, CR, U+2028, and CR LF followed by U+2028, which counts as one
  // break.
  const std::vector<TCodePoints> breaks = {{'\n'}, {'\r', '\n'}, {'\r'}, {0x2028}, {'\r', '\n', 0x2028}};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    TCodePoints text;
    TCounts want;
    auto append = [&](const TUnit& u) {
      text.insert(text.end(), u.Text.begin(), u.Text.end());
      want.Add(u);
    };
    append(Units({'\n'})[0]);  // no byte-order mark by chance
    // About 1.5 million code points; each round picks a fresh break kind at random.
    while (text.size() < 1500000) {
      const auto units = Units(breaks[rng() % breaks.size()]);
      // About one append in 2000 is a line of 100000 to 299999 'y', long enough to make the buffer
      // grow.
      if (rng() % 2000 == 0) {
        TUnit longLine{TCodePoints(100000 + rng() % 200000, 'y'), 1, 0, 0, 0};
        longLine.Text.push_back('\n');
        append(longLine);
      } else {
        append(units[rng() % units.size()]);
      }
    }
    // A final line with no break still counts as a line.
    append({Points("last line without a break"), 1, 0, 0, 0});
    ASSERT_GT(want.Nominal, 5000);
    const std::string utf8 = EncodeUtf8(text);
    // The same text as UTF-8, UTF-8 with a byte-order mark, and UTF-16 LE and BE must all give the
    // same counts.
    for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, EncodeUtf16(text, false), EncodeUtf16(text, true)}) {
      TCountResult got = Count(dir.Write("big.c", bytes), &c);
      EXPECT_FALSE(got.Failed()) << got.Error;
      EXPECT_EQ(Counts(got), want.Text());
      EXPECT_EQ(got.Total, want.Nominal);
    }
  }
}

TEST(CountFile, SpecialBytesOnEveryBufferEdge) {
  qrmt::test::TTempFolder dir;
  const TCommentList& c = DefaultComments("C");
  constexpr size_t edge = 256 * 1024;  // the first read
  // Twelve head lengths, from edge - 8 to edge + 3, put each special sequence just before, across
  // and just after the end of the first read.
  for (size_t at = edge - 8; at <= edge + 3; ++at) {
    SCOPED_TRACE(at);
    const std::string head(at, 'x');
    // CR LF LS is one break, CR LS another.
    EXPECT_EQ(Counts(Count(dir.Write("a.c", head + "\r\n\xE2\x80\xA8// y\r\xE2\x80\xA8z"), &c)),
              "3 n, 2 code, 1 comment, 0 blank, 0 mixed");
    // A NUL ends the text, wherever the buffer ends.
    EXPECT_EQ(Counts(Count(dir.Write("b.c", "a\n" + head + std::string("\0// y\nz\n", 8)), &c)),
              "2 n, 2 code, 0 comment, 0 blank, 0 mixed");
    // Broken sequences become one U+FFFD each and never swallow a break.
    EXPECT_EQ(Counts(Count(dir.Write("c.c", head + "\xE2\x80// y\n\xF0\x9F\n/* z */\n"), &c)),
              "3 n, 1 code, 1 comment, 0 blank, 1 mixed");
  }
  // UTF-16 units are read 64 KiB at a time: a lone surrogate, a pair and an
  // odd length around that edge.
  for (size_t units = 32 * 1024 - 4; units <= 32 * 1024 + 2; ++units) {
    // 32 * 1024 units fill the 64 KiB of one read, so head lengths from 32764 to 32770 put the
    // tail's first units on both sides of that edge.
    SCOPED_TRACE(units);
    TCodePoints head(units, 'x');
    for (const TCodePoints& tail :
         {TCodePoints{0xD800, '/', '/', '\n', '/', '/'}, TCodePoints{0x1F600, '/', '/', '\n', '/', '/'}}) {
      TCodePoints text = head;
      text.insert(text.end(), tail.begin(), tail.end());
      for (bool be : {false, true}) {
        // In both tails the head line ends in a lone surrogate or a pair followed by "//", so it
        // is mixed, and the second "//" line is a comment: 2 lines.
        EXPECT_EQ(Counts(Count(dir.Write("d.c", EncodeUtf16(text, be)), &c)),
                  "2 n, 0 code, 1 comment, 0 blank, 1 mixed");
        EXPECT_EQ(Counts(Count(dir.Write("e.c", EncodeUtf16(text, be) + "/"), &c)),  // an odd last byte is dropped
                  "2 n, 0 code, 1 comment, 0 blank, 1 mixed");
      }
    }
  }
}

TEST(CountFile, ReadErrorPartWayCountsAsUnread) {
  // The first read succeeds and its lines are classified; the second fails.
  qrmt::test::TTempFolder dir;
  const TCommentList& c = DefaultComments("C");
  std::string text;
  while (text.size() < 600 * 1024) text += "x; // y\n";
  // Lines of 8 bytes, "x; // y\n", up to 600 KiB: more than two reads of 256 KiB, so at least
  // three reads are needed in UTF-8 and in the twice-as-long UTF-16 form.
  for (const std::string& bytes : {text, EncodeUtf16(Points(text), false)}) {
    const std::string file = dir.Write("f.c", bytes);
    int reads = 0;
    std::vector<std::string> hooked;
    TFileCounter counter;
    counter.SetComments(&c);
    counter.SetFailureHook([&](const std::string& m, const std::string&) { hooked.push_back(m); });
    // The third read fails with EIO; the first two read the file as usual.
    counter.SetReadFunction([&](int fd, char* buf, size_t n) -> std::ptrdiff_t {
      if (++reads == 3) {
        errno = EIO;
        return -1;
      }
      return ::read(fd, buf, n);
    });
    counter.SetFileName(file);
    counter.CountFile();
    const TCountResult& r = counter.CountResult;
    EXPECT_GE(reads, 3);
    EXPECT_TRUE(r.Failed());
    // Lines counted before the failure are dropped, so all counts are zero.
    EXPECT_EQ(Counts(r), Counts(TCountResult()));
    EXPECT_EQ(r.Total, 0);
    EXPECT_EQ(r.Path, "File open error! " + dir.Path().string() + "/");
    EXPECT_NE(r.Error.find(file), std::string::npos) << r.Error;
    EXPECT_NE(r.Error.find(std::strerror(EIO)), std::string::npos) << r.Error;
    // The failure is reported through the hook once.
    ASSERT_EQ(hooked.size(), 1u);

    // The same counter reads the next file in full.
    counter.SetReadFunction(nullptr);
    counter.CountFile();
    EXPECT_FALSE(counter.CountResult.Failed());
    // Every line is "x; // y", a mixed line of 8 bytes, so the mixed count is the byte count
    // divided by 8.
    EXPECT_EQ(counter.CountResult.Mixed, static_cast<int64_t>(text.size() / 8));
  }
}

TEST(CountFile, LineOfMegabytes) {
  qrmt::test::TTempFolder dir;
  // The lines are "a" (code), 5 MiB of 'y' then "// tail" (mixed), an empty line (blank), and "b"
  // (code) without a final break: 4 lines.
  std::string text = "a\n" + std::string(5 * 1024 * 1024, 'y') + "// tail\n\nb";
  TCountResult r = Count(dir.Write("long.c", text), &DefaultComments("C"));
  EXPECT_EQ(Counts(r), "4 n, 2 code, 0 comment, 1 blank, 1 mixed");
}

TEST(CountFile, LinesWithoutASymbolByteTakeTheirClassFromTheState) {
  // The line scan itself spots the first bytes of the symbols; lines without
  // any are classified without a search. Letters count in both cases, and a
  // format with many distinct or non-ASCII first bytes searches every line.
  qrmt::test::TTempFolder dir;
  struct Case {
    const char* name;
    TCommentList comments;
    std::string text;
    const char* counts;
  } cases[] = {
      {"block comment across lines", MakeComments({{1, "<!--", "-->", 0}}), "<a>\n<!-- x\n inside\n\n end -->\nb\n",
       "6 n, 2 code, 2 comment, 1 blank, 1 mixed"},
      {"letters in any case", MakeComments({{0, "REM", "", 0}}), "rEm x\nx Rem\nREMARK\ny\n",
       "4 n, 1 code, 2 comment, 0 blank, 1 mixed"},
      {"seven first bytes",
       MakeComments({{0, "a1", "", 0},
                     {0, "b1", "", 0},
                     {0, "c1", "", 0},
                     {0, "d1", "", 0},
                     {0, "e1", "", 0},
                     {0, "f1", "", 0},
                     {0, "g1", "", 0}}),
       "x g1\ng1 x\nb1\nzzz\n", "4 n, 1 code, 2 comment, 0 blank, 1 mixed"},
      {"non-ASCII symbol", MakeComments({{0, "\xC2\xAB", "", 0}}), "x \xC2\xAB y\n\xC2\xAB\xC2\xAB\nplain\n",
       "3 n, 1 code, 1 comment, 0 blank, 1 mixed"},
      {"symbol byte in a stop symbol only", MakeComments({{1, "{", "}", 0}}), "{\na\n}b\nc\n",
       "4 n, 1 code, 3 comment, 0 blank, 0 mixed"},
      {"a closing byte outside a block, an opening one inside", MakeComments({{1, "{", "}", 0}}),
       "a } b\n{ x\n{ again\ny } z\n", "4 n, 1 code, 2 comment, 0 blank, 1 mixed"},
  };
  // For example, in "letters in any case", "rEm x" is a comment, "x Rem" is mixed, "REMARK" is a
  // comment since REM stands at its start, and "y" is code. In the stop-symbol case, "}b" is still
  // a comment because the block opened on the first line closes at its first byte.
  for (const auto& c : cases) {
    TCountResult r = Count(dir.Write("f.x", c.text), &c.comments);
    EXPECT_EQ(Counts(r), c.counts) << c.name;
  }
}
