// The line classifier exactly as its rules are written, recursion and all:
// slow on long lines, and the measure for the fast one.
#pragma once

#include <string>
#include <string_view>

#include "core/qrmt_classes.h"
#include "core/qrmt_counter.h"

namespace qrmt::test {

class TReferenceClassifier {
 public:
  explicit TReferenceClassifier(const TCommentList& comments) : FComments(comments) {}
  bool InComment = false;
  std::string CloseSymbol;

  TLineClass Classify(std::string_view line) {
    if (Trim(line).empty()) return lcBlank;
    std::string_view l = TrimLeft(line);
    if (InComment) {
      const size_t p = Find(l, CloseSymbol, false);
      if (p == 0) return lcComment;
      InComment = false;
      Classify(l.substr(p - 1 + CloseSymbol.size()));
      return Find(TrimRight(l), CloseSymbol, false) == 1 ? lcComment : lcMixed;
    }
    for (const auto& c : FComments) {
      if (c->CommentType != 0) continue;
      size_t p = Find(l, c->StartSymbol, true);
      if (p == l.size()) p = 0;
      if (p == 0) continue;
      if (c->FixedCol == 0 || c->FixedCol == p) return p == 1 ? lcComment : lcMixed;
    }
    for (const auto& c : FComments) {
      if (c->CommentType != 1) continue;
      const size_t p = Find(l, c->StartSymbol, false);
      if (p == 0) continue;
      CloseSymbol = c->StopSymbol;
      InComment = true;
      Classify(l.substr(p - 1 + c->StartSymbol.size()));
      return p == 1 ? lcComment : lcMixed;
    }
    return lcCode;
  }

 private:
  static bool White(char c) { return static_cast<unsigned char>(c) <= 32; }
  static std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && White(s.front())) s.remove_prefix(1);
    return s;
  }
  static std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && White(s.back())) s.remove_suffix(1);
    return s;
  }
  static std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }
  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
  // 1-based position of the first occurrence, 0 when none or `sym` is empty.
  static size_t Find(std::string_view l, std::string_view sym, bool anyCase) {
    if (sym.empty() || sym.size() > l.size()) return 0;
    for (size_t i = 0; i + sym.size() <= l.size(); ++i) {
      size_t j = 0;
      while (j < sym.size() && (anyCase ? Lower(l[i + j]) == Lower(sym[j]) : l[i + j] == sym[j])) ++j;
      if (j == sym.size()) return i + 1;
    }
    return 0;
  }

  const TCommentList& FComments;
};

}  // namespace qrmt::test
