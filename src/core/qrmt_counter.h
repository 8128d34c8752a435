// Line classifier: reads one file into lines and classifies each line as
// code, comment, mixed or blank with the comment list of the file's format.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qrmt_classes.h"
#include "qrmt_linestream.h"

namespace qrmt {

inline constexpr std::string_view FileOpenErrorPrefix = "File open error! ";

struct TCountResult {
  std::string Path;      // folder part, with "File open error! " in front on failure
  std::string FileName;  // name and extension
  int64_t Nominal = 0;
  int64_t Total = 0;
  int64_t SourceCode = 0;
  int64_t Comment = 0;
  int64_t Blank = 0;
  int64_t Mixed = 0;
  // Why the file could not be read; empty when it was.
  std::string Error;
  // The title of the format whose comments counted the file; empty for none.
  // Set by the desktop program's count run.
  std::string Format;

  bool Failed() const { return !Error.empty(); }
};

using TCountResults = std::vector<TCountResult>;

enum TLineClass : uint8_t { lcCode = 0, lcComment = 1, lcMixed = 2, lcBlank = 3 };

// Repairs invalid UTF-8 in a line that arrives in pieces, as RepairUtf8
// does for a whole one, and hands the bytes on.
class TUtf8Repair {
 public:
  void Feed(const char* data, size_t size, TLineStream& out);
  void Finish(TLineStream& out);

 private:
  void Settle(TLineStream& out, bool atEnd);
  unsigned char FPending[4] = {};
  size_t FCount = 0;
};

class TFileCounter {
 public:
  // Called on a failure with the message for the log and the sound to play.
  using TFailureHook = std::function<void(const std::string& message, const std::string& soundFile)>;
  // Reads up to `size` bytes of an open file, as POSIX read() does: the count,
  // 0 at the end, -1 with errno set on failure.
  using TReadFunction = std::function<std::ptrdiff_t(int fd, char* buffer, size_t size)>;

  static constexpr unsigned MaxTriggers = 6;
  // The read buffer grows to this for a long line; a longer line is
  // classified as it is read.
  static constexpr size_t MaxLineBuffer = 1 << 20;

  TFileCounter();
  TFileCounter(const TFileCounter&) = delete;
  TFileCounter& operator=(const TFileCounter&) = delete;

  void SetFileName(std::string value) { FileName = std::move(value); }
  void SetComments(const TCommentList* value);
  void SetSoundFile(std::string value) { SoundFile = std::move(value); }
  void SetFailureHook(TFailureHook hook) { FOnFailure = std::move(hook); }
  // A set flag stops reading a long file early; its result is then void.
  void SetCancelFlag(const std::atomic<bool>* flag) { FCancel = flag; }
  // Replaces the system's read (tests make reads fail part-way); empty
  // restores it.
  void SetReadFunction(TReadFunction read) { FRead = std::move(read); }

  // The read buffer's size: bounded by MaxLineBuffer whatever the lines.
  size_t BufferSize() const { return FBuffer.size(); }
  // A smaller bound, so that tests reach it with short lines.
  void SetMaxLineBuffer(size_t bytes) {
    FMaxLineBuffer = std::max<size_t>(bytes, 64);
    FBuffer.clear();
    FBuffer.shrink_to_fit();
  }

  // Counts the file named by FileName into CountResult. Never throws.
  void CountFile() noexcept;
  // Classifies one line (UTF-8 bytes) and updates InComment/CloseSymbol.
  TLineClass ClassifyLine(std::string_view line);

  std::string FileName;
  const TCommentList* Comments = nullptr;
  TCountResult CountResult;
  std::string SoundFile;
  bool InComment = false;
  // Points into the comment list given to SetComments.
  std::string_view CloseSymbol;

 private:
  struct TSingle {
    std::string Lower;  // symbol with A to Z lowered
    bool HasLetters = false;
    uint16_t FixedCol = 0;
  };
  struct TMulti {
    std::string_view Start;
    std::string_view Stop;
  };

  // Where a symbol next occurs in one line at or after a position that
  // only grows: each stretch of the line is searched once, so a line with
  // many comments costs time in proportion to its length.
  struct TNextOccurrence {
    static constexpr size_t Unknown = std::string_view::npos - 1;
    size_t At = Unknown;  // npos: none at or after the last position asked
    template <class TSearch>
    size_t Get(size_t from, TSearch search) {
      if (At == std::string_view::npos) return At;
      if (At == Unknown || At < from) At = search(from);
      return At;
    }
  };

  void ReadAndClassify();
  void AddLine(const char* data, size_t size, bool needsRepair);
  void Count(TLineClass c);
  // Follows comment openings and closings through line `l` from `at`;
  // `first`: no single-line symbol has been looked for yet.
  void UpdateState(std::string_view l, size_t at, bool first);
  bool MatchSingle(std::string_view l, size_t& pos) const;
  // Whether a single-line symbol bound to a column matches at `at`.
  bool MatchFixedFrom(std::string_view l, size_t at);

  std::vector<TSingle> FSingles;
  std::vector<TMulti> FMultis;
  std::vector<TNextOccurrence> FNextSingle, FNextStart;  // one per single and block symbol
  bool FHasFixedCol = false;
  std::vector<char> FBuffer;  // the one read buffer; grows only for long lines, to MaxLineBuffer
  std::vector<char> FRaw;     // undecoded bytes of UTF-16 files
  std::string FRepaired;      // a line with invalid UTF-8, repaired
  TLineStream FStream;        // for a line longer than the buffer
  size_t FMaxLineBuffer = MaxLineBuffer;
  TUtf8Repair FRepair;
  char FTriggers[MaxTriggers] = {};
  uint8_t FTriggerKinds[MaxTriggers] = {};
  unsigned FTriggerCount = 0;
  bool FAllLinesInteresting = false;
  TFailureHook FOnFailure;
  const std::atomic<bool>* FCancel = nullptr;
  TReadFunction FRead;
};

// Repairs invalid UTF-8: every maximal ill-formed subpart becomes U+FFFD.
void RepairUtf8(std::string_view in, std::string& out);

}  // namespace qrmt
