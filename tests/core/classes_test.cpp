/*
 * Tests the text form of format definitions (TFileType, TComment) as it is written and read back,
 * the helpers that split file names, and the built-in list of 41 formats checked against a fixture
 * file. Reading is pushed with malformed input: quotes and "/>" inside values, missing or
 * capitalised tags, numbers out of range, and texts built to force many rounds. Lookups of a
 * format's delimiters by extension, and the selection filter, are checked case by case in tables.
 * The last tests cover TSharedText copies that share one block, and queue items made and destroyed
 * on several threads at once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "common/test_formats.h"
#include "core/qrmt_classes.h"
#include "core/qrmt_const.h"
#include "core/qrmt_sharedtext.h"

using namespace qrmt;
using qrmt::test::FindTitle;

namespace {

// Each call starts from a default TFileType, so fields the text leaves out keep their defaults.
TFileType ReadType(const std::string& text) {
  TFileType t;
  t.ReadFromText(text);
  return t;
}

}  // namespace

TEST(DefinitionText, WritesTheCFormatAsOneLine) {
  TFileTypeList list;
  LoadDefaultFileTypes(list);
  const TFileType* c = FindTitle(list, "C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->WriteToText(),
            "<filetype title=\"C\" enabled=\"True\"> <extensions> <extension value=\"*.c\" enabled=\"True\" />"
            "<extension value=\"*.h\" enabled=\"True\" /> </extensions> <comments> <comment type=\"0\" "
            "start=\"//\" stop=\"\" fixedcol=\"0\" /><comment type=\"1\" start=\"/*\" stop=\"*/\" fixedcol=\"0\" "
            "/> </comments> </filetype>");
}

// A default type has an empty title and enabled "False". Each empty list still writes its opening
// and closing tags, with its own separator space on each side.
TEST(DefinitionText, EmptyListsWriteTwoSpacesBetweenTags) {
  TFileType t;
  EXPECT_EQ(t.WriteToText(),
            "<filetype title=\"\" enabled=\"False\"> <extensions>  </extensions> <comments>  </comments> </filetype>");
}

// The input holds a duplicate mask ("*.b" twice), a tab inside a symbol, a type (7) beyond the two
// named ones and the largest 16-bit column. These are the values most likely to be lost or
// reordered.
TEST(DefinitionText, RoundTripKeepsEverythingInOrder) {
  TFileType t;
  t.Title = " Odd title ";
  t.Enabled = false;
  for (auto [value, enabled] : {std::pair{"*.b", false}, {"*.a", true}, {"*.b", true}}) {
    auto* e = t.Extensions.Add();
    e->Value = value;
    e->Enabled = enabled;
  }
  for (auto [type, start, stop, col] : {std::tuple{0, "C\t", "", 1}, {1, "(*", "*)", 0}, {7, "x", "y", 65535}}) {
    auto* c = t.Comments.Add();
    c->CommentType = static_cast<uint8_t>(type);
    c->StartSymbol = start;
    c->StopSymbol = stop;
    c->FixedCol = static_cast<uint16_t>(col);
  }
  // Comparing the two written texts checks every field at once; the checks after it show which
  // field changed.
  TFileType back = ReadType(t.WriteToText());
  EXPECT_EQ(back.WriteToText(), t.WriteToText());
  EXPECT_EQ(back.Title, " Odd title ");
  EXPECT_FALSE(back.Enabled);
  ASSERT_EQ(back.Extensions.Count(), 3);
  EXPECT_EQ(back.Extensions[0].Value, "*.b");
  EXPECT_FALSE(back.Extensions[0].Enabled);
  ASSERT_EQ(back.Comments.Count(), 3);
  EXPECT_EQ(back.Comments[0].StartSymbol, "C\t");
  EXPECT_EQ(back.Comments[2].CommentType, 7);
  EXPECT_EQ(back.Comments[2].FixedCol, 65535);
}

// A value ends at the first quote after its opening one, so start="""" reads as empty and the
// third quote is left over.
TEST(DefinitionText, QuoteInValueEndsIt) {
  TFileType t = ReadType(
      "<filetype title=\"Q\" enabled=\"True\"> <extensions>  </extensions> <comments> "
      "<comment type=\"0\" start=\"\"\" stop=\"\" fixedcol=\"0\" /> </comments> </filetype>");
  ASSERT_EQ(t.Comments.Count(), 1);
  EXPECT_EQ(t.Comments[0].StartSymbol, "");
}

// When written, "a/>b" puts a "/>" inside the first element. Reading ends that element there,
// before the start value's closing quote, so the element's start and stop are empty. The text
// after the cut is read as a further element.
TEST(DefinitionText, SlashGreaterInSymbolCutsTheElementAndInsertsAnExtraDelimiter) {
  TFileType original;
  original.Title = "T";
  for (auto start : {"a/>b", "//"}) {
    auto* c = original.Comments.Add();
    c->CommentType = 1;
    c->StartSymbol = start;
    c->StopSymbol = "z";
  }
  TFileType once = ReadType(original.WriteToText());
  ASSERT_EQ(once.Comments.Count(), 3);
  EXPECT_EQ(once.Comments[0].CommentType, 1);
  EXPECT_EQ(once.Comments[0].StartSymbol, "");  // the value had no closing quote before "/>"
  EXPECT_EQ(once.Comments[0].StopSymbol, "");
  EXPECT_EQ(once.Comments[1].CommentType, 0);  // the leftover text becomes an empty delimiter
  EXPECT_EQ(once.Comments[1].StartSymbol, "");
  EXPECT_EQ(once.Comments[2].StartSymbol, "//");
  // Saved again, it reads back unchanged.
  TFileType twice = ReadType(once.WriteToText());
  // The written form of `once` holds no "/>" inside a value, so reading it again gives the same
  // three elements.
  EXPECT_EQ(twice.WriteToText(), once.WriteToText());
}

// A format with no enabled attribute takes its flag from its first mask's attribute, and "1"
// counts as true. With neither attribute, the format is off but its mask is on.
TEST(DefinitionText, FormatWithoutEnabledTakesTheFirstMasksFlag) {
  EXPECT_FALSE(ReadType("<filetype title=\"A\"> <extensions> <extension value=\"*.a\" enabled=\"False\" /> "
                        "</extensions> </filetype>")
                   .Enabled);
  EXPECT_TRUE(ReadType("<filetype title=\"A\"> <extensions> <extension value=\"*.a\" enabled=\"1\" /> "
                       "</extensions> </filetype>")
                  .Enabled);
  TFileType none =
      ReadType("<filetype title=\"A\"> <extensions> <extension value=\"*.a\" /> </extensions> </filetype>");
  EXPECT_FALSE(none.Enabled);
  ASSERT_EQ(none.Extensions.Count(), 1);
  EXPECT_TRUE(none.Extensions[0].Enabled);  // a mask without the flag is enabled
}

// Attribute names match in any case, and so does the value "tRuE". The section tag "<EXTENSIONS>"
// is not found, so no mask is read, while the lowercase comments section still is.
TEST(DefinitionText, AttributeNamesIgnoreCaseTagsDoNot) {
  TFileType t = ReadType(
      "<filetype TITLE=\"X\" Enabled=\"tRuE\"> <EXTENSIONS> <extension value=\"*.x\" /> "
      "</EXTENSIONS> <comments> <comment TYPE=\"1\" Start=\"{\" STOP=\"}\" /> </comments> </filetype>");
  EXPECT_EQ(t.Title, "X");
  EXPECT_TRUE(t.Enabled);
  EXPECT_EQ(t.Extensions.Count(), 0);
  ASSERT_EQ(t.Comments.Count(), 1);
  EXPECT_EQ(t.Comments[0].CommentType, 1);
  EXPECT_EQ(t.Comments[0].StopSymbol, "}");
}

// Every field keeps its default on an empty text. A comment without a type attribute is
// single-line.
TEST(DefinitionText, EmptyAndMissingParts) {
  TFileType empty = ReadType("");
  EXPECT_EQ(empty.Title, "");
  EXPECT_FALSE(empty.Enabled);
  EXPECT_EQ(empty.Extensions.Count(), 0);
  EXPECT_EQ(empty.Comments.Count(), 0);

  TFileType typeless = ReadType("<comments> <comment start=\"#\" /> </comments>");
  ASSERT_EQ(typeless.Comments.Count(), 1);
  EXPECT_EQ(typeless.Comments[0].CommentType, 0);  // no type: single-line
}

// The type is kept to 8 bits and the column to 16. So -1 reads as 255 and 256 as 0, while a column
// of 65537 reads as 1 and -1 as 65535. Text that is not a number, or is empty, gives 0, and a
// leading '+' is accepted. The case 99999999999 expects 0.
TEST(DefinitionText, NumbersKeepTheirLowBits) {
  struct Case {
    const char* type;
    const char* col;
    int wantType;
    int wantCol;
  } cases[] = {
      {"-1", "65537", 255, 1}, {"256", "-1", 0, 65535}, {"x", "", 0, 0}, {"+3", "7", 3, 7}, {"99999999999", "1", 0, 1},
  };
  for (const auto& c : cases) {
    TComment k;
    k.ReadFromText(std::string("<comment type=\"") + c.type + "\" start=\"a\" fixedcol=\"" + c.col + "\" />");
    EXPECT_EQ(k.CommentType, c.wantType) << c.type;
    EXPECT_EQ(k.FixedCol, c.wantCol) << c.col;
  }
}

// The search is for `name="` anywhere in the text, even inside another attribute's value. A
// missing name, or a value with no closing quote, gives an empty result.
TEST(DefinitionText, GetAttributeSearchesAcrossElementBoundaries) {
  EXPECT_EQ(GetAttribute("value", "<a title=\"x value=\"inner\" y\" />"), "inner");
  EXPECT_EQ(GetAttribute("stop", "<comment start=\"a\" />"), "");
  EXPECT_EQ(GetAttribute("start", "<comment start=\"unterminated"), "");
}

// Both texts put "<comment" at or just after the point where the section starts without its
// opening tag, so the element is read whole or nearly whole.
TEST(DefinitionText, MissingOpeningTagStartsTheSectionAtTheTagLength) {
  // Without "<comments>", the section starts at the 10th character.
  TFileType t = ReadType("123456789<comment type=\"0\" start=\"#\" /></comments>");
  ASSERT_EQ(t.Comments.Count(), 1);
  EXPECT_EQ(t.Comments[0].StartSymbol, "#");
  TFileType cut = ReadType("1234567890<comment type=\"0\" start=\"#\" /></comments>");
  // Starting at "0<comment": still finds the element.
  ASSERT_EQ(cut.Comments.Count(), 1);
  // A closing tag before the opening one gives an empty section.
  EXPECT_EQ(ReadType("</extensions><extensions><extension value=\"*.a\" />").Extensions.Count(), 0);
}

// The extension runs from the last dot to the end: "*.*" gives ".*", "archive.tar.gz" gives ".gz",
// "x." gives ".", and a name that starts with a dot is all extension. A dot found only in a folder
// name gives none. The path keeps its trailing delimiter and is empty when there is none.
TEST(FileExtension, RuleTable) {
  struct Case {
    const char* name;
    const char* ext;
  } cases[] = {
      {"Unit1.pas", ".pas"}, {"*.pas", ".pas"}, {"*.*", ".*"},          {"makefile", ""}, {"archive.tar.gz", ".gz"},
      {"dir.d/file", ""},    {"a/b.c", ".c"},   {".bashrc", ".bashrc"}, {"x.", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  EXPECT_EQ(ExtractFilePath("src/lib/a.c"), "src/lib/");
  EXPECT_EQ(ExtractFileName("src/lib/a.c"), "a.c");
  EXPECT_EQ(ExtractFilePath("a.c"), "");
}

// The delimiters depend on the platform: backslash and colon on Windows, slash elsewhere. The loop
// over every byte from 1 to 255 checks that these are the only ones.
TEST(FileExtension, ADelimiterAfterTheLastDotGivesNoExtension) {
#ifdef _WIN32
  const std::string delimiters = "\\:";
  const std::string others = "/";
#else
  const std::string delimiters = "/";
  const std::string others = "\\:";
#endif
  for (char d : delimiters) {
    SCOPED_TRACE(std::string(1, d));
    const std::string name = std::string("x.d") + d + "file";
    EXPECT_EQ(ExtractFileExt(name), "");
    EXPECT_EQ(ExtractFileExt(std::string("x.d") + d + "f.c"), ".c");
    EXPECT_EQ(ExtractFilePath(name), std::string("x.d") + d);
    EXPECT_EQ(ExtractFileName(name), "file");
  }
  // Any other character after the dot belongs to the extension.
  for (char o : others) {
    SCOPED_TRACE(std::string(1, o));
    EXPECT_EQ(ExtractFileExt(std::string("x.d") + o + "file"), std::string(".d") + o + "file");
    EXPECT_EQ(ExtractFilePath(std::string("x.d") + o + "file"), "");
  }
  for (int c = 1; c < 256; ++c) {
    const bool listed = delimiters.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(IsPathDelimiter(static_cast<char>(c)), listed) << c;
  }
}

namespace {

// The fixture's symbol text: "\t" stands for a tab character.
std::string Unescape(std::string s) {
  // Each round searches again from the front; a tab put in cannot form a new "\t", so the loop
  // ends.
  for (size_t p; (p = s.find("\\t")) != std::string::npos;) s.replace(p, 2, "\t");
  return s;
}

// An empty text gives no parts rather than one empty part, and a fixture row relies on this to
// list no delimiters (as the INC format has none). Otherwise n separators give n+1 parts, empty
// ones included: "a||b" gives "a", "", "b".
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  size_t start = 0;
  for (size_t p; (p = s.find(sep, start)) != std::string::npos; start = p + 1)
    parts.push_back(s.substr(start, p - start));
  parts.push_back(s.substr(start));
  return parts;
}

}  // namespace

// Each fixture row holds a title, masks joined by '|' and delimiters joined by '|'. Each delimiter
// is "type,start,stop,col". Blank lines and lines starting with '#' are skipped, and row i must
// match format i in list order.
TEST(DefaultFormats, AllFortyOneMatchTheTable) {
  std::ifstream in(QRMT_FIXTURES "/default-formats.txt");
  ASSERT_TRUE(in) << "missing fixture default-formats.txt";
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') rows.push_back(Split(line, '\t'));
  ASSERT_EQ(rows.size(), 41u);

  TFileTypeList list;
  LoadDefaultFileTypes(list);
  ASSERT_EQ(list.Count(), 41);
  for (int i = 0; i < 41; ++i) {
    const auto& row = rows[static_cast<size_t>(i)];
    ASSERT_EQ(row.size(), 3u) << i;
    const TFileType& t = list[i];
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(t.Title, row[0]);
    EXPECT_TRUE(t.Enabled);
    const auto masks = Split(row[1], '|');
    ASSERT_EQ(t.Extensions.Count(), static_cast<int>(masks.size()));
    for (int m = 0; m < t.Extensions.Count(); ++m) {
      EXPECT_EQ(t.Extensions[m].Value, masks[static_cast<size_t>(m)]);
      EXPECT_TRUE(t.Extensions[m].Enabled);
    }
    const auto delimiters = Split(row[2], '|');
    ASSERT_EQ(t.Comments.Count(), static_cast<int>(delimiters.size()));
    for (int d = 0; d < t.Comments.Count(); ++d) {
      const auto f = Split(delimiters[static_cast<size_t>(d)], ',');
      ASSERT_EQ(f.size(), 4u);
      const TComment& c = t.Comments[d];
      EXPECT_EQ(c.CommentType, std::stoi(f[0])) << d;
      EXPECT_EQ(c.StartSymbol, Unescape(f[1])) << d;
      EXPECT_EQ(c.StopSymbol, Unescape(f[2])) << d;
      EXPECT_EQ(c.FixedCol, std::stoi(f[3])) << d;
    }
  }
}

// Only the extension is looked up, and case matters: ".PAS" finds nothing. "Readme" and "Makefile"
// both have an empty extension and both find the Makefile format. ".gz" finds nothing.
TEST(FindCommentList, LookupTable) {
  TFileTypeList list;
  LoadDefaultFileTypes(list);
  struct Case {
    const char* file;
    const char* title;  // nullptr: none
  } cases[] = {
      {"x.h", "C"},           {"x.inc", "INC"},
      {"Readme", "Makefile"}, {"Makefile", "Makefile"},
      {"Unit1.PAS", nullptr}, {"Unit1.pas", "Delphi/Pascal"},
      {"a.tar.gz", nullptr},  {"q.php", "PHP"},
  };
  for (const auto& c : cases) {
    const TCommentList* found = FindCommentList(list, ExtractFileExt(c.file));
    if (c.title == nullptr) {
      EXPECT_EQ(found, nullptr) << c.file;
    } else {
      EXPECT_EQ(found, &FindTitle(list, c.title)->Comments) << c.file;
    }
  }
  // INC is found but holds no delimiters, which is not the same as the null of "no format".
  EXPECT_EQ(FindTitle(list, "INC")->Comments.Count(), 0);
}

// Only the part of a mask from its last dot is compared, so "Unit1.pas" serves for ".pas". Enabled
// flags are ignored, and the first matching format in list order wins. Wildcards after the dot
// match only themselves.
TEST(FindCommentList, EnabledFlagsPlayNoPartAndEarlierFormatWins) {
  TFileTypeList list;
  auto* a = list.Add();
  a->Title = "A";
  a->Enabled = false;
  auto* m = a->Extensions.Add();
  m->Value = "Unit1.pas";  // only the extension counts
  m->Enabled = false;
  auto* b = list.Add();
  b->Title = "B";
  b->Extensions.Add()->Value = "*.pas";
  EXPECT_EQ(FindCommentList(list, ".pas"), &a->Comments);
  EXPECT_EQ(FindCommentList(list, ".PAS"), nullptr);
  auto* star = b->Extensions.Add();
  star->Value = "*.?";
  EXPECT_EQ(FindCommentList(list, ".c"), nullptr);  // wildcards after the dot are literal
  EXPECT_EQ(FindCommentList(list, ".?"), &b->Comments);
  TFileTypeList empty;
  EXPECT_EQ(FindCommentList(empty, ".c"), nullptr);
}

TEST(CommentTypeNames, SingleThenMultistring) {
  EXPECT_EQ(CommentTypeNames(), (std::vector<std::string>{"single", "multistring"}));
}

// The file's extension is lowered and compared with masks as written, and a format that is
// switched off admits nothing. "a.zip" is admitted only when the zip flag is set. The mask
// "Unit1.qq" admits any ".qq" file. The table also pins the extensionless names: "MAKEFILE" and
// "lib.d/makefile" pass, "lib/README" and "makefile.am" do not.
TEST(SelectionFilter, Table) {
  TFileTypeList list;
  LoadDefaultFileTypes(list);
  auto* extra = list.Add();
  extra->Title = "Extra";
  extra->Enabled = true;
  for (auto v : {"*.PAS", "*.zip", "Unit1.qq"}) {
    auto* e = extra->Extensions.Add();
    e->Value = v;
    e->Enabled = true;
  }
  auto* off = list.Add();
  off->Title = "Off";
  off->Enabled = false;
  auto* offMask = off->Extensions.Add();
  offMask->Value = "*.off";
  offMask->Enabled = true;

  struct Case {
    const char* file;
    bool zip;
    bool admitted;
  } cases[] = {
      {"src/UNIT1.PAS", true, true},  // the file's extension is lowered
      {"src/x.Pas", true, true},     {"Makefile", true, true},       {"MAKEFILE", true, true},
      {"makefile.am", true, false},  {"dir/other.qq", true, true},   {"a.zip", true, true},
      {"a.zip", false, false},       {"a.off", true, false},         {"a.unknown", true, false},
      {"lib/README", true, false},   {"lib.d/makefile", true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesFilter(list, c.file, c.zip), c.admitted) << c.file;

  // A mask written with capitals after the dot admits nothing.
  TFileTypeList upper;
  auto* u = upper.Add();
  u->Enabled = true;
  auto* ue = u->Extensions.Add();
  ue->Value = "*.PAS";
  ue->Enabled = true;
  EXPECT_FALSE(MatchesFilter(upper, "UNIT1.PAS", true));
  ue->Enabled = false;
  ue->Value = "*.pas";
  EXPECT_FALSE(MatchesFilter(upper, "unit1.pas", true));
}

TEST(DefinitionText, AMalformedTextIsReadInOnePass) {
  // "extension" over and over with no "/>": each round takes the first two
  // characters as an element and drops one, for as long as the word occurs
  // in what is left, that is 9k - 8 rounds for k words. Read with one
  // search per round this took minutes.
  constexpr int k = 7000;
  std::string text = "<filetype title=\"Big\"><extensions>";
  for (int i = 0; i < k; ++i) text += "extension";
  text += "</extensions><comments><comment type=\"0\" start=\"#\" stop=\"\" fixedcol=\"0\" /></comments></filetype>";
  const TFileType t = ReadType(text);
  EXPECT_EQ(t.Title, "Big");
  // For k = 7000 this is 9 * 7000 - 8 = 62992 elements, each with an empty value.
  ASSERT_EQ(t.Extensions.Count(), 9 * k - 8);
  EXPECT_EQ(t.Extensions[0].Value, "");
  ASSERT_EQ(t.Comments.Count(), 1);
  EXPECT_EQ(t.Comments[0].StartSymbol, "#");

  // Elements that end far apart, with the word only at the very end.
  std::string sparse = "<extensions>";
  // Each "/>" ends an empty element, so 20000 of them plus the real element make 20001.
  for (int i = 0; i < 20000; ++i) sparse += "/>";
  sparse += "<extension value=\"*.x\" enabled=\"True\" /></extensions>";
  const TFileType s = ReadType(sparse);
  ASSERT_EQ(s.Extensions.Count(), 20001);
  EXPECT_EQ(s.Extensions[20000].Value, "*.x");
}

// Every built-in format can be written and read back unchanged. The returned text names the field
// and the character at fault: a start symbol holding a double quote would end its value on
// reading.
TEST(DefinitionText, TheDefaultsCanBeKeptAndWhatCannotIsNamed) {
  TFileTypeList defaults;
  LoadDefaultFileTypes(defaults);
  for (const auto& t : defaults) EXPECT_EQ(DefinitionTextProblem(*t), "") << t->Title;
  TFileType vim;
  vim.Title = "Vim script";
  vim.Extensions.Add()->Value = "*.vim";
  TComment* c = vim.Comments.Add();
  c->CommentType = 0;
  c->StartSymbol = "\"";
  const std::string problem = DefinitionTextProblem(vim);
  EXPECT_NE(problem.find("start symbol"), std::string::npos) << problem;
  EXPECT_NE(problem.find("double quote"), std::string::npos) << problem;
  // A value that ends in an attribute's name changes another attribute.
  c->StartSymbol = "#";
  // On reading, the "enabled=" inside this value would be taken as the mask's own enabled
  // attribute.
  vim.Extensions[0].Value = "*.v enabled=";
  vim.Extensions[0].Enabled = false;
  EXPECT_NE(DefinitionTextProblem(vim), "");
}

// Copies share one block that lives as long as the last of them; assigning
// a text to itself, moving and emptying keep every holder's text.
TEST(SharedText, CopiesShareOneBlockThatOutlivesTheOriginal) {
  // The path is long enough to need a block of its own. Resetting `original` leaves `copy` as the
  // only holder of that block.
  auto original = std::make_unique<TSharedText>(std::string("/home/user/a folder long enough/"));
  TSharedText copy = *original;
  EXPECT_TRUE(copy.SharesWith(*original));
  original.reset();
  EXPECT_EQ(copy, "/home/user/a folder long enough/");
  copy = copy;
  EXPECT_EQ(copy.View(), "/home/user/a folder long enough/");
  TSharedText moved = std::move(copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved + std::string_view("x.c"), "/home/user/a folder long enough/x.c");
  EXPECT_EQ(std::string(moved.data()), moved.Str());  // NUL-terminated
  // Texts made separately compare equal by content but do not share a block.
  TSharedText equal("/home/user/a folder long enough/");
  EXPECT_EQ(equal, moved);
  EXPECT_FALSE(equal.SharesWith(moved));
  moved = TSharedText();
  EXPECT_EQ(moved, "");
  EXPECT_STREQ(moved.data(), "");
  EXPECT_EQ(equal, "/home/user/a folder long enough/");
}

// Queue items live in a shared pool: items made and destroyed in any order
// and on several threads at once keep their own fields, and the pool
// empties and fills again.
TEST(CountQueueItem, PooledItemsKeepTheirFieldsAcrossThreadsAndGenerations) {
  // Each item's name and size encode its thread and index, so `check` can tell if another thread's
  // item overwrote a field. Sizes stay distinct across threads because i stays below 1000000.
  auto fill = [](int thread, std::vector<std::unique_ptr<TCountQueueItem>>& items, int n) {
    for (int i = 0; i < n; ++i) {
      auto item = std::make_unique<TCountQueueItem>();
      item->FileName = "t" + std::to_string(thread) + "-" + std::to_string(i) + ".c";
      item->Size = thread * 1000000 + i;
      items.push_back(std::move(item));
    }
  };
  auto check = [](int thread, const std::vector<std::unique_ptr<TCountQueueItem>>& items, int step) {
    for (size_t k = 0; k < items.size(); ++k) {
      // After every other item is dropped, kept item k is the one made with index k * step.
      const int i = static_cast<int>(k) * step;
      if (items[k]->FileName != "t" + std::to_string(thread) + "-" + std::to_string(i) + ".c" ||
          items[k]->Size != thread * 1000000 + i)
        return false;
    }
    return true;
  };
  // `held` is declared inside the loop, so every item of the first round is destroyed before the
  // second round makes new ones. The second round therefore takes items from a pool that has been
  // emptied.
  for (int generation = 0; generation < 2; ++generation) {
    std::vector<std::unique_ptr<TCountQueueItem>> held[3];
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read only after the joins.
    bool ok[3] = {};
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        fill(t, held[t], 3000);
        // Every other item goes, then the rest are checked.
        std::vector<std::unique_ptr<TCountQueueItem>> kept;
        // Items at even indexes are kept and the rest are destroyed here, in the middle of the
        // pool's life, while other threads are still making items.
        for (size_t k = 0; k < held[t].size(); k += 2) kept.push_back(std::move(held[t][k]));
        held[t] = std::move(kept);
        ok[t] = check(t, held[t], 2);
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 3; ++t) EXPECT_TRUE(ok[t]) << t;
  }
}
