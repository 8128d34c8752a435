// The ignore files of version control as a walk meets them: .gitignore (the
// rules git uses) and .ignore (the same rules, read by other counters and
// searchers). A file's patterns apply below its folder; of all patterns that
// match, the last one read decides, and a deeper file's come after its
// parents'; "!" takes a path back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qrmt {

class TIgnoreRules {
 public:
  // The patterns of `text`, an ignore file of the folder `base`: the path of
  // that folder below the walk's root ("" for the root, else "lib/sub/").
  // `above` is for a file of a folder above the root (a repository's root
  // above the PATH): the root's path below that folder ("src/app/").
  void AddText(std::string_view text, const std::string& base, const std::string& above = {});
  // Reads .ignore of `folder` (its full name), and with `git` its
  // .gitignore; `base` and `above` as for AddText. A .gitignore counts only
  // in a repository, as git itself reads it.
  void AddFolder(const std::string& folder, const std::string& base, const std::string& above = {}, bool git = true);
  // The patterns read so far; Truncate(n) forgets those read after, as the
  // walk leaves a folder.
  size_t Size() const { return FPatterns.size(); }
  void Truncate(size_t size) { FPatterns.resize(size); }

  // Whether the entry at `path` below the root is ignored.
  bool Ignored(std::string_view path, bool folder) const;

 private:
  struct TPattern {
    std::vector<std::string> Segments;
    std::string Base;                     // below the root: what the path must start with
    std::vector<std::string> AboveParts;  // above the root: the folders before the path
    bool Anchored = false;
    bool FoldersOnly = false;
    bool Negated = false;
  };
  static bool MatchSegments(const std::vector<std::string>& pattern, size_t p,
                            const std::vector<std::string_view>& path, size_t s);
  std::vector<TPattern> FPatterns;
};

// The folder above `path` (a folder) that holds ".git", with a trailing
// "/"; empty when `path` is not inside a repository.
std::string RepositoryRootOf(const std::string& path);

}  // namespace qrmt
