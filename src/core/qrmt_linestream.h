// Classifies one line whose bytes arrive in pieces, in memory that does
// not grow with the line: for lines too long to hold. Gives exactly what
// TFileCounter::ClassifyLine gives for the whole line.
//
// Which block comment opens at a place depends on what comes later on the
// line (the first delimiter in list order that occurs anywhere in the
// rest). The stream follows every choice that may still be right, as
// threads, and drops a thread as soon as the text shows its choice wrong;
// threads that would act alike from here on are merged, so a handful are
// alive at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrmt {

enum TLineClass : uint8_t;

class TLineStream {
 public:
  struct TSingle {
    std::string_view Lower;  // lowered A to Z
    uint16_t FixedCol = 0;
  };
  struct TMulti {
    std::string_view Start, Stop;
  };

  void SetComments(std::vector<TSingle> singles, std::vector<TMulti> multis);
  // A new line, with the state the line before left.
  void Begin(bool inComment, std::string_view closeSymbol);
  void Feed(const char* data, size_t size);
  // The line's class; `inComment` and `closeSymbol` become the state after
  // it (`closeSymbol` then views a stop symbol or the one given to Begin).
  TLineClass Finish(bool& inComment, std::string_view& closeSymbol);

 private:
  enum TMode : uint8_t { mWaitOut, mWaitIn, mSeek, mClose, mDone };
  static constexpr int64_t NotForbidden = -2;
  static constexpr int64_t Always = -1;
  struct TCheck {
    int32_t Single;
    int64_t Point;  // where the single-line symbol's column is counted from
    bool Positive;  // true: the symbol must match there; false: it must not
    bool operator==(const TCheck&) const = default;
  };
  struct TThread {
    TMode Mode = mDone;
    bool InComment = false;
    int32_t Close = 0;            // index into the stop symbols; FMultis.size(): the one given to Begin
    int32_t Target = 0;           // the block delimiter sought, in mSeek
    int8_t TopClass = -1;         // the line's class when this thread opened the first block
    int64_t From = Always;        // in mSeek and mClose: occurrences count from here
    std::vector<int64_t> Forbid;  // per block delimiter: must not start at or after
    std::vector<TCheck> Checks;
    bool operator==(const TThread&) const = default;
  };
  struct TEvent {
    int32_t Symbol;
    int64_t Start;
  };

  // Symbols: singles 0..S-1, block starts S..S+M-1, block stops S+M..S+2M-1,
  // the stop given to Begin S+2M.
  int32_t StartId(size_t m) const { return static_cast<int32_t>(FSingles.size() + m); }
  int32_t StopId(size_t m) const { return static_cast<int32_t>(FSingles.size() + FMultis.size() + m); }
  std::string_view CloseText(int32_t close) const {
    return static_cast<size_t>(close) < FMultis.size() ? FMultis[static_cast<size_t>(close)].Stop : FInitialClose;
  }
  int32_t CloseId(int32_t close) const { return StopId(static_cast<size_t>(close)); }

  void Byte(unsigned char c);
  void OutsidePoint(TThread t, int64_t p, bool withChecks, std::vector<TThread>& out);
  void Apply(const TEvent& e);
  void Merge();

  std::vector<TSingle> FSingles;
  std::vector<TMulti> FMultis;
  std::vector<std::string_view> FSymbols;  // by id
  std::vector<std::vector<int32_t>> FByLastByte;
  size_t FMaxLength = 1;
  bool FHasFixedCol = false;
  bool FIsLast[256] = {};  // the byte ends some symbol
  bool FWaiting = false;   // some thread waits for the next text

  // The line.
  std::string FRing;  // the last bytes, by position modulo its size
  std::string FRingLower;
  int64_t FPos = 0;         // position of the next byte
  int64_t FLineStart = -1;  // of L, the line without its leading white space
  int64_t FLastText = -1;   // last byte above the space
  std::string FPrefix;      // L's first bytes
  bool FStartInComment = false;
  std::string_view FInitialClose;
  std::vector<int64_t> FFirstSingle;  // first valid occurrence of each single from L's start
  // A comment open at the start: where its stop first stands, and the first
  // place after it; the singles from there.
  int64_t FFirstClose = -1;
  int64_t FFirstPoint = -1;
  bool FAwaitFirstPoint = false;
  std::vector<int64_t> FSingleFromPoint;
  std::vector<TThread> FThreads, FNext;
  std::vector<TEvent> FEvents, FDeferred;
  uint64_t FSinceMerge = 0;
};

}  // namespace qrmt
