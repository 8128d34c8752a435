/*
 * Turns the text of ignore files into patterns and decides, for a path below the walk's root,
 * whether those patterns ignore it. AddFolder reads a folder's .gitignore and .ignore and hands
 * each one to AddText. AddText parses the lines into TPattern records and appends them to
 * FPatterns in reading order. Ignored walks the patterns in that order, comparing unanchored ones
 * with the name alone and anchored ones part by part through MatchSegments. RepositoryRootOf finds
 * the repository folder by climbing upward until one holds .git.
 */
#include "qrmt_ignore.h"

#include <algorithm>
#include <filesystem>

#include "qrmt_classes.h"
#include "qrmt_files.h"

namespace fs = std::filesystem;

namespace qrmt {

namespace {

// Empty parts are dropped, so "/a//b/" gives ["a", "b"] and "" gives none; a leading slash leaves
// no trace in the parts.
std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Ignore files of more than this are no ignore files a person wrote.
constexpr size_t MaxIgnoreFile = 1 << 20;

}  // namespace

void TIgnoreRules::AddText(std::string_view text, const std::string& base, const std::string& above) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    // Lines may end in CRLF; without this the carriage return would stay part of the pattern.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Trailing blanks go unless escaped.
    while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    TPattern p;
    p.Base = base;
    for (std::string_view part : Split(above)) p.AboveParts.emplace_back(part);
    // A leading "!" makes a negation. "\!" and "\#" drop only the backslash, leaving a literal
    // first character that neither negates nor starts a comment.
    if (line[0] == '!') {
      p.Negated = true;
      line.erase(0, 1);
    } else if (line[0] == '\\' && line.size() > 1 && (line[1] == '!' || line[1] == '#')) {
      line.erase(0, 1);
    }
    // Trailing slashes mark a pattern that matches folders only: "build/" becomes the segment
    // "build" with FoldersOnly set.
    if (!line.empty() && line.back() == '/') {
      p.FoldersOnly = true;
      while (!line.empty() && line.back() == '/') line.pop_back();
    }
    if (line.empty()) continue;
    // A slash at the start or in the middle ties the pattern to its folder.
    p.Anchored = line.find('/') != std::string::npos;
    for (std::string_view part : Split(line)) p.Segments.emplace_back(part);
    if (p.Segments.empty()) continue;
    FPatterns.push_back(std::move(p));
  }
}

void TIgnoreRules::AddFolder(const std::string& folder, const std::string& base, const std::string& above, bool git) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // The .gitignore is read before .ignore, so on a conflict the .ignore patterns, coming later,
  // decide; the second letter 'g' picks out .gitignore.
  for (const char* name : {".gitignore", ".ignore"}) {
    if (!git && name[1] == 'g') continue;
    std::string text, reason;
    // Only regular files are read, and a file that fails to read or exceeds MaxIgnoreFile adds
    // nothing, with no error raised.
    if (NamedPathKind(prefix + name) != TPathKind::File) continue;
    if (ReadRegularFile(prefix + name, MaxIgnoreFile, text, reason)) AddText(text, base, above);
  }
}

// A match must use up every remaining part of the path, so the segments "a/b" match the path "a/b"
// but not "a/b/c".
bool TIgnoreRules::MatchSegments(const std::vector<std::string>& pattern, size_t p,
                                 const std::vector<std::string_view>& path, size_t s) {
  while (p < pattern.size()) {
    if (pattern[p] == "**") {
      // At the end, what lies inside; elsewhere, zero or more folders.
      if (p + 1 == pattern.size()) return s < path.size();
      for (size_t skip = s; skip <= path.size(); ++skip)
        if (MatchSegments(pattern, p + 1, path, skip)) return true;
      return false;
    }
    if (s >= path.size() || !MatchesPattern(pattern[p], path[s], true)) return false;
    ++p;
    ++s;
  }
  return s == path.size();
}

bool TIgnoreRules::Ignored(std::string_view path, bool folder) const {
  // The path's name and folders, found once for every pattern.
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::vector<std::string_view> parts, subject;
  bool ignored = false;
  for (const TPattern& p : FPatterns) {
    if (p.FoldersOnly && !folder) continue;
    if (ignored == !p.Negated) continue;  // it would change nothing
    // A deeper file's pattern reaches only paths starting with its Base; the base "lib/" does not
    // reach "library/x" because of its trailing slash.
    if (!p.Base.empty() && path.substr(0, p.Base.size()) != p.Base) continue;
    bool hit;
    if (!p.Anchored) {
      // Without a slash, only the final name is compared, so "*.o" ignores "a/b/c.o" at any depth
      // below its folder.
      hit = MatchesPattern(p.Segments[0], name, true);
    } else {
      // Below the ignore file's folder: the base's folders off the front,
      // or the way down from a folder above the root put before them.
      if (parts.empty()) parts = Split(path);
      // Each folder of Base ends in a slash, so its slash count is the number of parts to drop.
      // The base "lib/" turns "lib/x/y.c" into ["x", "y.c"]. With above "src/app/" and base "",
      // "main.c" becomes ["src", "app", "main.c"].
      const size_t skip = p.Base.empty() ? 0 : static_cast<size_t>(std::count(p.Base.begin(), p.Base.end(), '/'));
      subject.assign(p.AboveParts.begin(), p.AboveParts.end());
      subject.insert(subject.end(), parts.begin() + static_cast<std::ptrdiff_t>(std::min(skip, parts.size())),
                     parts.end());
      hit = MatchSegments(p.Segments, 0, subject, 0);
    }
    if (hit) ignored = !p.Negated;
  }
  return ignored;
}

std::string RepositoryRootOf(const std::string& path) {
  std::error_code ec;
  // A relative path resolves against the working folder; if that fails, the result is empty.
  fs::path at = fs::absolute(path, ec).lexically_normal();
  if (ec) return {};
  for (;;) {
    // fs::exists accepts .git as either a file or a folder.
    if (fs::exists(at / ".git", ec)) {
      std::string root = at.string();
      if (root.empty() || root.back() != '/') root += '/';
      return root;
    }
    // A filesystem root is its own parent, which ends the climb with no repository found.
    if (!at.has_parent_path() || at.parent_path() == at) return {};
    at = at.parent_path();
  }
}

}  // namespace qrmt
