// The walk of the count command's paths, feeding the counting engine as
// it goes.
#pragma once

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/qrmt_global.h"
#include "app/qrmt_platform.h"
#include "cli/qrmt_cli_options.h"
#include "components/qrmt_export.h"
#include "components/qrmt_reportgrid.h"
#include "core/qrmt_classes.h"
#include "core/qrmt_const.h"
#include "core/qrmt_engine.h"
#include "core/qrmt_files.h"
#include "core/qrmt_ignore.h"
#include "core/qrmt_report.h"

namespace qrmt::cli {

namespace fs = std::filesystem;

// Collects the files to count and feeds them to the engine while it walks:
// the walk order of `find`, symbolic links met in the walk neither followed
// nor counted, each name once. Runs on a thread of its own; its messages
// are kept for the taking thread to print.
class TFileCollector {
 public:
  TFileCollector(const TFileTypeList& types, bool allFiles, bool zipEnabled, TCountEngine& engine,
                 std::vector<TExclude> excludes = {})
      : FTypes(types), FAllFiles(allFiles), FZipEnabled(zipEnabled), FEngine(engine), FExcludes(std::move(excludes)) {}

  // Only files of `include` (when any), never those of `exclude`:
  // extensions lower case, without the dot.
  void SetExtensions(std::vector<std::string> include, std::vector<std::string> exclude) {
    FIncludeExt = std::move(include);
    FExcludeExt = std::move(exclude);
  }

  // Counts also what version control ignores (--no-ignore).
  void SetUseIgnores(bool use) { FUseIgnores = use; }

  void AddPaths(const std::vector<std::string>& paths) {
    // One folder walked without following links names each file once: the
    // duplicate check is needed only where PATHs may overlap.
    FCheckDuplicates = paths.size() > 1;
    for (const std::string& p : paths) AddPath(p);
    Flush();
  }

  // Messages of the walk not yet taken.
  std::vector<std::string> TakeMessages() {
    if (!FHasMessages.load(std::memory_order_acquire)) return {};  // the common case, asked after every file
    std::lock_guard lock(FMessageMutex);
    FHasMessages = false;
    return std::exchange(FMessages, {});
  }
  bool HadErrors() const { return FHadErrors.load(); }
  void Fail(std::string message) { Error(std::move(message)); }

 private:
  // Files go to the engine in runs of this many, so that the hand-over
  // costs nothing while the first files are counted before the walk ends.
  static constexpr size_t FlushEvery = 128;

  void AddPath(const std::string& path) {
    const TPathKind kind = NamedPathKind(path);  // an argument that is a link is followed
    if (kind == TPathKind::Folder) {
      FRootLength = path.empty() || path.back() == '/' ? path.size() : path.size() + 1;
      AddFolder(path);
    } else if (kind == TPathKind::File) {
      AddFile(path);
    } else {
      // Reading a FIFO waits forever, a device may never end.
      Error("quorimeter count: '" + path + "' is not a regular file");
    }
  }

  void Error(std::string message) {
    std::lock_guard lock(FMessageMutex);
    FMessages.push_back(std::move(message));
    FHasMessages.store(true, std::memory_order_release);
    FHadErrors = true;
  }

  void AddFile(const std::string& name) {
    if (!FAllFiles && !MatchesFilter(FTypes, name, FZipEnabled)) return;
    if ((!FIncludeExt.empty() || !FExcludeExt.empty()) && !ExtensionAdmitted(name)) return;
    if (FCheckDuplicates && !FSeen.insert(name).second) return;
    FBatch.push_back({name, CommentsFor(ExtractFileExt(name))});
    if (FBatch.size() >= FlushEvery) Flush();
  }

  void Flush() { FEngine.Add(FBatch); }

  bool ExtensionAdmitted(const std::string& name) {
    std::string_view ext = ExtractFileExt(name);
    if (!ext.empty() && ext[0] == '.') ext.remove_prefix(1);
    FExt.assign(ext);
    for (char& c : FExt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto in = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), FExt) != list.end();
    };
    return (FIncludeExt.empty() || in(FIncludeExt)) && !in(FExcludeExt);
  }

  // Whether an entry below a PATH is left out: `name` is its own name,
  // `full` its path, of which the part after the PATH is matched.
  bool Excluded(std::string_view name, std::string_view full, bool folder) const {
    for (const TExclude& e : FExcludes) {
      if (e.FoldersOnly && !folder) continue;
      if (e.Path ? MatchesPattern(e.Pattern, full.substr(std::min(FRootLength, full.size())), true)
                 : MatchesPattern(e.Pattern, name, false))
        return true;
    }
    return false;
  }

  // The format lookup once per extension: a tree has few of them.
  const std::shared_ptr<const TCommentList>& CommentsFor(std::string_view extension) {
    FKey.assign(extension);
    auto it = FByExtension.find(FKey);
    if (it == FByExtension.end())
      it = FByExtension.emplace(FKey, FSnapshot.Get(FindCommentList(FTypes, extension))).first;
    return it->second;
  }

  void AddFolder(const std::string& folder) {
    TFolderWalker walker;
    if (FUseIgnores) {
      // The rules of the repository's folders above the PATH first.
      FIgnore.Truncate(0);
      const std::string repository = RepositoryRootOf(folder);
      FInRepository = !repository.empty();
      if (FInRepository) {
        std::error_code ec;
        const fs::path inside = fs::absolute(folder, ec).lexically_normal();
        const fs::path below = inside.lexically_relative(fs::path(repository).lexically_normal());
        fs::path at = fs::path(repository);
        std::string above = below.generic_string();
        if (above == ".") above.clear();
        if (!above.empty() && above.back() != '/') above += '/';
        for (const fs::path& part : below) {
          if (above.empty()) break;
          FIgnore.AddFolder(at.string(), "", above);
          at /= part;
          // What is left of the way down, from the next folder on.
          const size_t slash = above.find('/');
          above = slash == std::string::npos ? std::string() : above.substr(slash + 1);
        }
      }
      walker.OnEnterFolder = [this](const std::string& entered) {
        FIgnoreMarks.push_back(FIgnore.Size());
        FIgnore.AddFolder(entered, entered.substr(std::min(FRootLength, entered.size())), {}, FInRepository);
      };
      walker.OnLeaveFolder = [this] {
        FIgnore.Truncate(FIgnoreMarks.back());
        FIgnoreMarks.pop_back();
      };
    }
    walker.OnFile = [this](const std::string& name) { AddFile(name); };
    walker.OnFolderError = [this](const std::string& f, const std::string& reason) {
      Error("quorimeter count: cannot read folder '" + f + "': " + reason);
    };
    if (!FExcludes.empty() || FUseIgnores)
      walker.Excluded = [this](std::string_view leaf, std::string_view full, bool isFolder) {
        if (FUseIgnores) {
          // Version control's own folders, and what its ignore files name.
          if (isFolder && (leaf == ".git" || leaf == ".hg" || leaf == ".svn")) return true;
          if (FIgnore.Size() > 0 && FIgnore.Ignored(full.substr(std::min(FRootLength, full.size())), isFolder))
            return true;
        }
        return Excluded(leaf, full, isFolder);
      };
    walker.Walk(folder);
  }

  const TFileTypeList& FTypes;
  bool FAllFiles;
  bool FZipEnabled;
  TCountEngine& FEngine;
  std::vector<TExclude> FExcludes;
  std::vector<std::string> FIncludeExt, FExcludeExt;
  bool FUseIgnores = true;
  TIgnoreRules FIgnore;
  bool FInRepository = false;        // the PATH being walked: .gitignore files count
  std::vector<size_t> FIgnoreMarks;  // the rules' size as each open folder was entered
  std::string FExt;                  // the extension of the file at hand, lower case
  size_t FRootLength = 0;            // of the PATH being walked, with its "/"
  TCommentSnapshot FSnapshot;
  std::unordered_map<std::string, std::shared_ptr<const TCommentList>> FByExtension;
  std::string FKey;
  std::vector<TCountJob> FBatch;
  std::unordered_set<std::string> FSeen;
  bool FCheckDuplicates = true;
  std::mutex FMessageMutex;
  std::vector<std::string> FMessages;
  std::atomic<bool> FHasMessages{false};
  std::atomic<bool> FHadErrors{false};
};

}  // namespace qrmt::cli
