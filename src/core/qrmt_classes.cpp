/*
 * Reads and writes file format definitions as a small tag text, checks that a format survives
 * being written and read back, and offers lookup, filter and wildcard helpers over a list of
 * formats. Writing nests each mask and comment element inside its list's section, and the lists
 * inside a filetype element, with values placed between double quotes unescaped. Reading goes the
 * other way: attributes come from GetAttribute, list sections from Section, and list elements from
 * ReadElements. DefinitionTextProblem runs both directions to catch values that would come back
 * changed. Count queue items are allocated from one mutex-guarded pool.
 */
#include "qrmt_classes.h"

#include <algorithm>
#include <charconv>
#include <memory_resource>
#include <mutex>

namespace qrmt {

namespace {

constexpr char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
constexpr char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
constexpr bool IsWhite(char c) {
  // Every byte up to 32, control characters as well as the space, counts as white; bytes above 127
  // are not white because of the unsigned cast.
  return static_cast<unsigned char>(c) <= 32;
}

// 1-based position of `needle` in `hay`, 0 when absent (or needle empty).
size_t Pos(std::string_view needle, std::string_view hay) {
  if (needle.empty()) return 0;
  size_t p = hay.find(needle);
  // The result is shifted by one so that 0 can mean absent: Pos("b", "abc") gives 2.
  return p == std::string_view::npos ? 0 : p + 1;
}

// Substring with 1-based index: an index below 1 counts as 1, a count that is
// not positive or an index past the end gives an empty text.
std::string_view Copy(std::string_view s, long long index, long long count) {
  if (index < 1) index = 1;
  if (count <= 0 || index > static_cast<long long>(s.size())) return {};
  // substr clamps the count at the end, so Copy("abcdef", 5, 9) gives "ef" and Copy("abcdef", 2,
  // 3) gives "bcd".
  return s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
  return s;
}

const char* BoolText(bool b) {
  return b ? "True" : "False";
}

// A list section: the text between its tags without surrounding white space.
std::string_view Section(std::string_view text, std::string_view open, std::string_view close) {
  return Trim(TextBetween(text, open, close));
}

// The first occurrence of a needle at or after a position, searched again
// only once the position has passed what was found: over a walk that only
// moves forward, each needle costs one pass over the text.
class TNextOccurrence {
 public:
  TNextOccurrence(std::string_view text, std::string_view needle) : FText(text), FNeedle(needle) {}
  size_t From(size_t from) {
    if (FNeedle.empty() || FNone) return std::string_view::npos;
    // A cached hit at or after `from` is still the first one there, because the earlier search
    // began no later than `from`; this holds only while callers pass positions that never go back.
    if (!FKnown || FAt < from) {
      FAt = FText.find(FNeedle, from);
      FKnown = true;
      FNone = FAt == std::string_view::npos;  // none in a suffix means none in every later one
    }
    return FAt;
  }

 private:
  std::string_view FText, FNeedle;
  size_t FAt = 0;
  bool FKnown = false, FNone = false;
};

// Walks the elements of a list section while `word` occurs in what is left;
// `read` gets each element's text, cut as TakeElement cuts it.
template <class Read>
void ReadElements(std::string_view section, std::string_view word, std::string_view open, Read read) {
  constexpr size_t none = std::string_view::npos;
  TNextOccurrence nextWord(section, word), nextOpen(section, open), nextClose(section, "/>");
  size_t start = 0;
  // Each pass moves `start` on by at least one character, so the loop ends, and the cached
  // searches see positions that never go back.
  while (start < section.size() && nextWord.From(start) != none) {
    const std::string_view rest = section.substr(start);
    const size_t o = nextOpen.From(start), c = nextClose.From(start);
    // f and p are 1-based positions inside `rest`, 0 when absent, as Pos would give them: for rest
    // "<x />", o = 0 and c = 3, so f = 1, p = 4, the element is Copy(rest, 1, 5) = "<x />", and
    // start moves on by 5.
    const long long f = o == none ? 0 : static_cast<long long>(o - start) + 1;
    const long long p = c == none ? 0 : static_cast<long long>(c - start) + 1;
    const std::string_view element = Copy(rest, f, p + 2 - f);
    // What is left starts after the "/>", or one character on without one.
    start = p + 2 <= static_cast<long long>(rest.size()) ? start + static_cast<size_t>(p) + 1 : section.size();
    // The element goes to `read` even when it holds no opening tag.
    read(element);
  }
}

}  // namespace

std::string_view TextBetween(std::string_view text, std::string_view open, std::string_view close) {
  // Pos plus the tag length is the 1-based position just after `open`: for "<a>xy</a>", start = 1
  // + 3 = 4, stop = 6, and Copy(text, 4, 2) gives "xy".
  const long long start = static_cast<long long>(Pos(open, text) + open.size());
  const long long stop = static_cast<long long>(Pos(close, text));
  if (stop == 0) return {};
  // A close that comes before the open gives a count that is not positive, so the result is empty.
  return Copy(text, start, stop - start);
}

std::string_view TakeElement(std::string_view& rest, std::string_view open) {
  const long long f = static_cast<long long>(Pos(open, rest));
  const long long p = static_cast<long long>(Pos("/>", rest));
  const std::string_view element = Copy(rest, f, p + 2 - f);
  // 1-based p + 2 is the character after "/>"; with no "/>", p is 0 and `rest` loses only its
  // first character, and an empty `rest` stays empty.
  rest = Copy(rest, p + 2, static_cast<long long>(rest.size()));
  return element;
}

bool TryParseInt32(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  // A lone sign has no digits and fails.
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stopping past 2147483648 keeps v far from int64 overflow on long digit runs; that value is
    // let through only so that "-2147483648" can reach INT32_MIN, and the range check below
    // rejects it unsigned.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t ReadNumber(std::string_view text) {
  int32_t v = 0;
  // A text that does not parse, including a missing attribute, reads as 0.
  return TryParseInt32(text, v) ? v : 0;
}

bool ReadBoolean(std::string_view text, bool defaultValue) {
  // "true", "TRUE" and any other letter case match; numbers count as true when not zero; anything
  // else, an empty text included, takes the default.
  if (CompareTextAscii(text, "True") == 0) return true;
  if (CompareTextAscii(text, "False") == 0) return false;
  int32_t v = 0;
  if (TryParseInt32(text, v)) return v != 0;
  return defaultValue;
}

std::string GetAttribute(std::string_view name, std::string_view text) {
  std::string pattern;
  pattern.reserve(name.size() + 2);
  // The name is upper-cased once, and each text character is upper-cased as it is compared, so
  // "Value", "VALUE" and "value" all match.
  for (char c : name) pattern += ToUpperAscii(c);
  pattern += "=\"";
  // Case-insensitive search without building an upper-cased copy of text.
  auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                        [](char a, char b) { return ToUpperAscii(a) == b; });
  // The first match anywhere wins, even one that ends a longer attribute name or sits inside
  // another value.
  if (it == text.end()) return {};
  size_t valueStart = static_cast<size_t>(it - text.begin()) + pattern.size();
  // The value runs to the next double quote; there is no escaping, so a quote inside a value cuts
  // it there.
  size_t quote = text.find('"', valueStart);
  if (quote == std::string_view::npos) return {};
  return std::string(text.substr(valueStart, quote - valueStart));
}

// --- writing ---------------------------------------------------------------

std::string TFileExtension::WriteToText() const {
  return "<extension value=\"" + Value + "\" enabled=\"" + BoolText(Enabled) + "\" />";
}

std::string TComment::WriteToText() const {
  // to_string promotes the uint8_t, so the type is written as digits, not as a raw character.
  return "<comment type=\"" + std::to_string(CommentType) + "\" start=\"" + StartSymbol + "\" stop=\"" + StopSymbol +
         "\" fixedcol=\"" + std::to_string(FixedCol) + "\" />";
}

std::string TFileExtensionList::WriteToText() const {
  std::string inner;
  for (const auto& e : *this) inner += e->WriteToText();
  // The spaces around the items are trimmed away again by Section when the text is read back.
  return "<extensions> " + inner + " </extensions>";
}

std::string TCommentList::WriteToText() const {
  std::string inner;
  for (const auto& c : *this) inner += c->WriteToText();
  return "<comments> " + inner + " </comments>";
}

std::string TFileType::WriteToText() const {
  return "<filetype title=\"" + Title + "\" enabled=\"" + BoolText(Enabled) + "\"> " + Extensions.WriteToText() + " " +
         Comments.WriteToText() + " </filetype>";
}

// --- reading ---------------------------------------------------------------

void TFileExtension::ReadFromText(std::string_view text) {
  Value = GetAttribute("value", text);
  // A mask without an enabled attribute reads as enabled, while a format without one reads as
  // disabled.
  Enabled = ReadBoolean(GetAttribute("enabled", text), true);
}

void TComment::ReadFromText(std::string_view text) {
  // Numbers out of range wrap in the cast: a type of 300 reads as 44 and a fixed column of 70000
  // as 4464.
  CommentType = static_cast<uint8_t>(ReadNumber(GetAttribute("type", text)));
  StartSymbol = GetAttribute("start", text);
  StopSymbol = GetAttribute("stop", text);
  FixedCol = static_cast<uint16_t>(ReadNumber(GetAttribute("fixedcol", text)));
}

void TFileExtensionList::ReadFromText(std::string_view section) {
  // Clearing first makes reading replace the list rather than append to it.
  Clear();
  ReadElements(section, "extension", "<extension", [this](std::string_view element) { Add()->ReadFromText(element); });
}

void TCommentList::ReadFromText(std::string_view section) {
  Clear();
  ReadElements(section, "comment", "<comment", [this](std::string_view element) { Add()->ReadFromText(element); });
}

void TFileType::ReadFromText(std::string_view text) {
  Title = GetAttribute("title", text);
  Enabled = ReadBoolean(GetAttribute("enabled", text), false);
  Extensions.ReadFromText(Section(text, "<extensions>", "</extensions>"));
  Comments.ReadFromText(Section(text, "<comments>", "</comments>"));
}

// --- list order, lookup, filter -------------------------------------------

int CompareTextAscii(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(ToUpperAscii(a[i]));
    auto cb = static_cast<unsigned char>(ToUpperAscii(b[i]));
    // Folding to upper case puts "_" (95) after the letters: "A_" sorts after "AB".
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

void TFileTypeList::SortByTitle() {
  auto& items = Raw();
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return CompareTextAscii(a->Title, b->Title) < 0; });
}

std::string_view ExtractFileExt(std::string_view name) {
  // Scanning from the end, the first dot found wins and a path delimiter ends the search:
  // "a.tar.gz" gives ".gz", and "a.b/c" on POSIX gives empty.
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == '.') return name.substr(i);
    if (IsPathDelimiter(name[i])) break;
  }
  return {};
}

std::string_view ExtractFilePath(std::string_view name) {
  for (size_t i = name.size(); i-- > 0;) {
    if (IsPathDelimiter(name[i])) return name.substr(0, i + 1);
  }
  return {};
}

std::string_view ExtractFileName(std::string_view name) {
  return name.substr(ExtractFilePath(name).size());
}

const TFileType* FindFileType(const TFileTypeList& fileTypes, std::string_view extension) {
  for (const auto& type : fileTypes) {
    for (const auto& mask : type->Extensions) {
      // Only the extension of a mask counts, exactly and with case: the masks "*.pas" and "x.pas"
      // both give ".pas".
      if (ExtractFileExt(mask->Value) == extension) return type.get();
    }
  }
  return nullptr;
}

const TCommentList* FindCommentList(const TFileTypeList& fileTypes, std::string_view extension) {
  const TFileType* type = FindFileType(fileTypes, extension);
  return type ? &type->Comments : nullptr;
}

bool MatchesPattern(std::string_view pattern, std::string_view text, bool pathname) {
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  // One class: "[...]", with "!" or "^" for its complement and a-z ranges.
  auto matchClass = [&](size_t& at, char c, bool& ok) {
    size_t i = at + 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
      negate = true;
      ++i;
    }
    bool hit = false;
    bool first = true;
    // The `first` flag lets a "]" right after "[" or "[!" stand as a plain member: "[]a]" matches
    // "]" or "a".
    for (; i < pattern.size() && (first || pattern[i] != ']'); ++i, first = false) {
      // A "-" before "]" is plain, so "[a-]" holds "a" and "-".
      if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
        if (pattern[i] <= c && c <= pattern[i + 2]) hit = true;
        i += 2;
      } else if (pattern[i] == c) {
        hit = true;
      }
    }
    // With no closing "]", the caller compares the "[" as a plain character instead.
    if (i >= pattern.size()) return false;  // no closing "]": not a class
    ok = hit != negate && !(pathname && c == '/');
    at = i + 1;
    return true;
  };
  while (t < text.size()) {
    bool advanced = false;
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        starP = p++;
        starT = t;
        continue;
      }
      // A "?" that meets a "/" in pathname mode falls to no branch, since the last branch excludes
      // "?" itself.
      if (pc == '?' && !(pathname && text[t] == '/')) {
        ++p;
        ++t;
        advanced = true;
      } else if (pc == '[') {
        size_t at = p;
        bool ok = false;
        if (matchClass(at, text[t], ok)) {
          if (ok) {
            p = at;
            ++t;
            advanced = true;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          advanced = true;
        }
      } else if (pc == '\\' && p + 1 < pattern.size() && pattern[p + 1] == text[t]) {
        p += 2;
        ++t;
        advanced = true;
      } else if (pc != '?' && pc == text[t]) {
        ++p;
        ++t;
        advanced = true;
      }
    }
    if (advanced) continue;
    // Back to the last "*", which takes one character more, never a "/"
    // of a path.
    if (starP == std::string_view::npos || (pathname && text[starT] == '/')) return false;
    p = starP + 1;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> CommentTypeNames() {
  // Index 0 and 1 match the CommentType values.
  return {"single", "multistring"};
}

bool MatchesFilter(const TFileTypeList& fileTypes, std::string_view fileName, bool zipEnabled) {
  const std::string ext = LowerAscii(ExtractFileExt(fileName));
  // The extension is lowered first, so ".ZIP" is refused as well.
  if (ext == ".zip" && !zipEnabled) return false;
  std::string lowerName;  // made on first need: only masks without a dot use it
  for (const auto& type : fileTypes) {
    if (!type->Enabled) continue;
    for (const auto& mask : type->Extensions) {
      if (!mask->Enabled) continue;
      // A mask with a dot is compared by extension only; a mask without one must equal the whole
      // file name, both folded.
      std::string_view m = ExtractFileExt(mask->Value);
      if (!m.empty()) {
        if (m == ext) return true;
      } else {
        if (lowerName.empty()) lowerName = LowerAscii(ExtractFileName(fileName));
        if (lowerName == LowerAscii(mask->Value)) return true;
      }
    }
  }
  return false;
}

namespace {

// What in `value` the definition text cannot carry, as shown to the user;
// empty when nothing known is there.
std::string CulpritIn(std::string_view value) {
  // The quote is checked first because it ends any attribute value; after it, the first tag of the
  // list found in the value is named.
  if (value.find('"') != std::string_view::npos) return "a double quote (\")";
  for (const char* tag : {"/>", "<extensions>", "</extensions>", "<comments>", "</comments>", "<extension", "<comment"})
    if (value.find(tag) != std::string_view::npos) return std::string("\"") + tag + "\"";
  return {};
}

std::string ValueProblem(const std::string& field, const std::string& value, std::string culprit) {
  // An empty culprit means the round trip, not the scan for tags, found the problem, so a general
  // wording is used.
  if (culprit.empty()) culprit = "text that reads as part of the format's own markup";
  return "The " + field + " \"" + value + "\" holds " + culprit +
         ", which a file format cannot keep: it would come back changed. Please change it.";
}

}  // namespace

std::string DefinitionTextProblem(const TFileType& format) {
  // The characters known to break the text first, wherever they stand.
  auto culprit = [](const std::string& field, const std::string& value) {
    const std::string c = CulpritIn(value);
    return c.empty() ? std::string() : ValueProblem(field, value, c);
  };
  std::string problem = culprit("title", format.Title);
  for (const auto& m : format.Extensions)
    if (problem.empty()) problem = culprit("mask", m->Value);
  for (const auto& c : format.Comments) {
    if (problem.empty()) problem = culprit("start symbol", c->StartSymbol);
    if (problem.empty()) problem = culprit("stop symbol", c->StopSymbol);
  }
  if (!problem.empty()) return problem;
  // Then anything else that would not come back the same.
  const std::string text = format.WriteToText();
  TFileType back;
  back.ReadFromText(text);
  if (back.Title != format.Title || back.Enabled != format.Enabled) return ValueProblem("title", format.Title, {});
  const int masks = format.Extensions.Count();
  for (int i = 0; i < masks; ++i) {
    const TFileExtension& m = format.Extensions[i];
    if (i >= back.Extensions.Count() || back.Extensions[i].Value != m.Value || back.Extensions[i].Enabled != m.Enabled)
      return ValueProblem("mask", m.Value, {});
  }
  const int comments = format.Comments.Count();
  for (int i = 0; i < comments; ++i) {
    const TComment& c = format.Comments[i];
    const TComment* b = i < back.Comments.Count() ? &back.Comments[i] : nullptr;
    // A changed type or column is reported under the start symbol of that comment.
    if (b == nullptr || b->StartSymbol != c.StartSymbol || b->CommentType != c.CommentType || b->FixedCol != c.FixedCol)
      return ValueProblem("start symbol", c.StartSymbol, {});
    if (b->StopSymbol != c.StopSymbol) return ValueProblem("stop symbol", c.StopSymbol, {});
  }
  // Extra masks or comments read back, with every written one intact, are reported under the
  // title.
  if (back.Extensions.Count() != masks || back.Comments.Count() != comments)
    return ValueProblem("title", format.Title, {});
  if (text.size() >= MaxDefinitionTextSize)
    return "The file format \"" + format.Title + "\" is too long: its text takes " + std::to_string(text.size()) +
           " characters, and a file format can hold at most " + std::to_string(MaxDefinitionTextSize - 1) +
           ". Please remove masks or comments.";
  return {};
}

namespace {

struct TItemPool {
  std::mutex Lock;
  // The pool resource is unsynchronized, so every use goes through Lock.
  std::pmr::unsynchronized_pool_resource Slots;
  size_t Live = 0;
};

// Never destroyed: an item held by a static may outlive any other static.
TItemPool& ItemPool() {
  static auto* pool = new TItemPool;
  return *pool;
}

}  // namespace

void* TCountQueueItem::operator new(size_t size) {
  TItemPool& pool = ItemPool();
  std::lock_guard lock(pool.Lock);
  // If allocate throws, Live is left unchanged because the count comes after it.
  void* item = pool.Slots.allocate(size, alignof(TCountQueueItem));
  ++pool.Live;
  return item;
}

void TCountQueueItem::operator delete(void* item, size_t size) noexcept {
  if (!item) return;
  TItemPool& pool = ItemPool();
  std::lock_guard lock(pool.Lock);
  // Deallocation must repeat the size and alignment of the allocation, which the sized operator
  // delete supplies.
  pool.Slots.deallocate(item, size, alignof(TCountQueueItem));
  // Memory goes back to the upstream resource only when no item is left, so no live item points
  // into released memory.
  if (--pool.Live == 0) pool.Slots.release();
}

}  // namespace qrmt
