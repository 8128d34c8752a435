#include "qrmt_linestream.h"

#include <algorithm>

#include "qrmt_counter.h"

namespace qrmt {

namespace {
constexpr char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
constexpr char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
}  // namespace

void TLineStream::SetComments(std::vector<TSingle> singles, std::vector<TMulti> multis) {
  FSingles = std::move(singles);
  FMultis = std::move(multis);
  FSymbols.clear();
  for (const TSingle& s : FSingles) FSymbols.push_back(s.Lower);
  for (const TMulti& m : FMultis) FSymbols.push_back(m.Start);
  for (const TMulti& m : FMultis) FSymbols.push_back(m.Stop);
  FSymbols.emplace_back();  // the stop given to Begin
  FByLastByte.assign(256, {});
  FMaxLength = 1;
  FHasFixedCol = false;
  for (size_t id = 0; id + 1 < FSymbols.size(); ++id) {
    const std::string_view sym = FSymbols[id];
    if (sym.empty()) continue;
    FMaxLength = std::max(FMaxLength, sym.size());
    const char last = sym.back();
    FByLastByte[static_cast<unsigned char>(last)].push_back(static_cast<int32_t>(id));
    // Single-line symbols match in either case of their letters.
    if (id < FSingles.size() && Upper(last) != last)
      FByLastByte[static_cast<unsigned char>(Upper(last))].push_back(static_cast<int32_t>(id));
  }
  for (const TSingle& s : FSingles) FHasFixedCol |= s.FixedCol != 0;
  for (size_t c = 0; c < 256; ++c) FIsLast[c] = !FByLastByte[c].empty();
}

void TLineStream::Begin(bool inComment, std::string_view closeSymbol) {
  FStartInComment = inComment;
  FInitialClose = closeSymbol;
  FSymbols.back() = closeSymbol;
  for (size_t c = 0; c < 256; ++c) FIsLast[c] = !FByLastByte[c].empty();
  if (!closeSymbol.empty()) FIsLast[static_cast<unsigned char>(closeSymbol.back())] = true;
  FWaiting = false;
  size_t ring = 16;
  while (ring < std::max(FMaxLength, closeSymbol.size()) + 2) ring *= 2;
  FRing.assign(ring, ' ');
  FRingLower.assign(ring, ' ');
  FPos = 0;
  FLineStart = -1;
  FLastText = -1;
  FPrefix.clear();
  FFirstSingle.assign(FSingles.size(), -1);
  FSingleFromPoint.assign(FSingles.size(), -1);
  FFirstClose = FFirstPoint = -1;
  FAwaitFirstPoint = false;
  FThreads.clear();
  FEvents.clear();
  FDeferred.clear();
  FSinceMerge = 0;
}

void TLineStream::OutsidePoint(TThread t, int64_t p, bool withChecks, std::vector<TThread>& out) {
  const bool top = t.TopClass == -2;
  if (top) t.TopClass = -1;
  t.InComment = false;
  if (withChecks && FHasFixedCol) {
    // A symbol bound to a column may end the line's scan here.
    for (size_t k = 0; k < FSingles.size(); ++k) {
      if (FSingles[k].FixedCol == 0 || FSingles[k].Lower.empty()) continue;
      TThread stop = t;
      stop.Mode = mDone;
      stop.Checks.push_back({static_cast<int32_t>(k), p, true});
      out.push_back(std::move(stop));
      t.Checks.push_back({static_cast<int32_t>(k), p, false});
    }
  }
  // The first block delimiter in list order that occurs anywhere from here
  // opens the comment: one thread per choice, each forbidding those before
  // it; one more for none at all.
  for (size_t j = 0; j <= FMultis.size(); ++j) {
    TThread next = t;
    if (j < FMultis.size()) {
      if (FMultis[j].Start.empty()) continue;
      next.Mode = mSeek;
      next.Target = static_cast<int32_t>(j);
      next.From = p;
      if (top) next.TopClass = -2;
    } else {
      next.Mode = mDone;
    }
    for (size_t i = 0; i < j && i < FMultis.size(); ++i)
      if (next.Forbid[i] == NotForbidden) next.Forbid[i] = p;
    out.push_back(std::move(next));
  }
}

void TLineStream::Feed(const char* data, size_t size) {
  const size_t mask = FRing.size() - 1;
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    // Most bytes end no symbol and start no place: they are only kept.
    if (FLineStart >= 0 && !FIsLast[c] && FDeferred.empty() && !(c > 32 && (FWaiting || FAwaitFirstPoint))) {
      const int64_t x = FPos++;
      FRing[static_cast<size_t>(x) & mask] = static_cast<char>(c);
      FRingLower[static_cast<size_t>(x) & mask] = Lower(static_cast<char>(c));
      if (c > 32) FLastText = x;
      if (FPrefix.size() < FRing.size()) FPrefix += static_cast<char>(c);
      continue;
    }
    Byte(c);
  }
}

void TLineStream::Byte(unsigned char c) {
  const int64_t x = FPos++;
  const size_t mask = FRing.size() - 1;
  FRing[static_cast<size_t>(x) & mask] = static_cast<char>(c);
  FRingLower[static_cast<size_t>(x) & mask] = Lower(static_cast<char>(c));
  const bool text = c > 32;
  if (text) FLastText = x;
  if (FLineStart < 0) {
    if (!text) return;  // leading white space is not part of the line
    FLineStart = x;
    if (!FStartInComment) {
      TThread base;
      base.Close = static_cast<int32_t>(FMultis.size());
      base.Forbid.assign(FMultis.size(), NotForbidden);
      base.TopClass = -2;
      OutsidePoint(std::move(base), x, false, FThreads);
    }
  }
  if (FPrefix.size() < FRing.size()) FPrefix += static_cast<char>(c);

  // One-character single-line symbols count only when the line goes on.
  FEvents.swap(FDeferred);
  FDeferred.clear();
  for (int32_t id : FByLastByte[c]) {
    const std::string_view sym = FSymbols[static_cast<size_t>(id)];
    const int64_t s = x - static_cast<int64_t>(sym.size()) + 1;
    if (s < FLineStart) continue;
    const std::string& ring = static_cast<size_t>(id) < FSingles.size() ? FRingLower : FRing;
    bool match = true;
    for (size_t i = 0; i + 1 < sym.size() && match; ++i)
      match = ring[static_cast<size_t>(s + static_cast<int64_t>(i)) & mask] == sym[i];
    if (!match) continue;
    if (static_cast<size_t>(id) < FSingles.size() && sym.size() == 1) {
      FDeferred.push_back({id, s});
    } else {
      FEvents.push_back({id, s});
    }
  }
  // The stop given to Begin may be no stop of the list.
  const std::string_view initial = FSymbols.back();
  if (!initial.empty() && static_cast<unsigned char>(initial.back()) == c) {
    const int64_t s = x - static_cast<int64_t>(initial.size()) + 1;
    bool match = s >= FLineStart;
    for (size_t i = 0; i + 1 < initial.size() && match; ++i)
      match = FRing[static_cast<size_t>(s + static_cast<int64_t>(i)) & mask] == initial[i];
    if (match) FEvents.push_back({static_cast<int32_t>(FSymbols.size() - 1), s});
  }

  // A place after a comment's end or start begins at the next text.
  if (text) {
    if (FAwaitFirstPoint) {
      FAwaitFirstPoint = false;
      FFirstPoint = x;
      TThread base;
      base.Close = static_cast<int32_t>(FMultis.size());
      base.Forbid.assign(FMultis.size(), NotForbidden);
      OutsidePoint(std::move(base), x, false, FThreads);
    }
    // FWaiting was found at the end of the last byte that changed threads.
    if (FWaiting) {
      FNext.clear();
      for (TThread& t : FThreads) {
        if (t.Mode == mWaitOut) {
          OutsidePoint(std::move(t), x, true, FNext);
        } else {
          if (t.Mode == mWaitIn) {
            t.Mode = mClose;
            t.From = x;
          }
          FNext.push_back(std::move(t));
        }
      }
      FThreads.swap(FNext);
    }
  }

  for (const TEvent& e : FEvents) Apply(e);

  // A symbol bound to a column that has not appeared where it would count
  // does not match.
  if (FHasFixedCol) {
    for (TThread& t : FThreads) {
      for (size_t i = 0; i < t.Checks.size();) {
        const TCheck& k = t.Checks[i];
        const TSingle& s = FSingles[static_cast<size_t>(k.Single)];
        const int64_t at = k.Point + s.FixedCol - 1;
        const int64_t due = s.Lower.size() == 1 ? at + 1 : at + static_cast<int64_t>(s.Lower.size()) - 1;
        if (x < due) {
          ++i;
          continue;
        }
        if (k.Positive) {
          t.Mode = mDone;
          t.Checks.clear();
          t.Forbid.clear();
          t.TopClass = -3;  // dead
          break;
        }
        t.Checks.erase(t.Checks.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    std::erase_if(FThreads, [](const TThread& t) { return t.TopClass == -3; });
  }
  if (++FSinceMerge >= 64 || FThreads.size() > 16) Merge();
  FWaiting = false;
  for (const TThread& t : FThreads) FWaiting |= t.Mode == mWaitOut || t.Mode == mWaitIn;
}

void TLineStream::Apply(const TEvent& e) {
  const size_t id = static_cast<size_t>(e.Symbol);
  const size_t singles = FSingles.size(), multis = FMultis.size();
  // What the line's start and first place need.
  if (id < singles) {
    if (FFirstSingle[id] < 0) FFirstSingle[id] = e.Start;
    if (FFirstPoint >= 0 && e.Start >= FFirstPoint && FSingleFromPoint[id] < 0) FSingleFromPoint[id] = e.Start;
  }
  if (FStartInComment && FFirstClose < 0 && id == FSymbols.size() - 1) {
    FFirstClose = e.Start;
    FAwaitFirstPoint = true;
  }
  // Threads whose choice the text shows wrong go.
  std::erase_if(FThreads, [&](TThread& t) {
    if (id >= singles && id < singles + multis) {
      const int64_t from = t.Forbid.empty() ? NotForbidden : t.Forbid[id - singles];
      if (from != NotForbidden && e.Start >= from) return true;
    }
    if (id < singles) {
      for (size_t i = 0; i < t.Checks.size();) {
        const TCheck& k = t.Checks[i];
        if (static_cast<size_t>(k.Single) != id || e.Start < k.Point) {
          ++i;
          continue;
        }
        const bool matched = e.Start == k.Point + FSingles[id].FixedCol - 1;
        if (matched != k.Positive) return true;
        t.Checks.erase(t.Checks.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    return false;
  });
  for (TThread& t : FThreads) {
    if (t.Mode == mSeek && id == singles + static_cast<size_t>(t.Target) && e.Start >= t.From) {
      t.Mode = mWaitIn;
      t.InComment = true;
      t.Close = t.Target;
      if (t.TopClass == -2) t.TopClass = e.Start == FLineStart ? lcComment : lcMixed;
    } else if (t.Mode == mClose && e.Symbol == CloseId(t.Close) && e.Start >= t.From) {
      t.Mode = mWaitOut;
      t.InComment = false;
    }
  }
}

void TLineStream::Merge() {
  FSinceMerge = 0;
  // Positions far enough back no longer tell threads apart: every symbol
  // found from now on starts after them.
  const int64_t past = FPos + 1 - static_cast<int64_t>(FRing.size());
  for (TThread& t : FThreads) {
    for (int64_t& f : t.Forbid)
      if (f >= 0 && f <= past) f = Always;
    if (t.From >= 0 && t.From <= past) t.From = Always;
  }
  FNext.clear();
  for (TThread& t : FThreads)
    if (std::find(FNext.begin(), FNext.end(), t) == FNext.end()) FNext.push_back(std::move(t));
  FThreads.swap(FNext);
}

TLineClass TLineStream::Finish(bool& inComment, std::string_view& closeSymbol) {
  FDeferred.clear();  // on the last character: no comment
  if (FLineStart < 0) return lcBlank;
  // Where a single-line symbol matches at place `p`, given the first
  // occurrence of each from there.
  auto singleMatches = [&](const std::vector<int64_t>& first, int64_t p, int64_t& pos) {
    for (size_t k = 0; k < FSingles.size(); ++k) {
      if (first[k] < 0) continue;
      const int64_t at = first[k] - p + 1;
      if (FSingles[k].FixedCol == 0 || FSingles[k].FixedCol == at) {
        pos = at;
        return true;
      }
    }
    return false;
  };
  // The thread that was right: its choices all held to the line's end.
  const TThread* right = nullptr;
  for (TThread& t : FThreads) {
    bool alive = t.Mode != mSeek;
    for (const TCheck& k : t.Checks) alive = alive && !k.Positive;
    if (alive) {
      right = &t;
      break;
    }
  }
  if (!FStartInComment) {
    int64_t pos = 0;
    if (singleMatches(FFirstSingle, FLineStart, pos)) return pos == 1 ? lcComment : lcMixed;
    if (right == nullptr || right->TopClass < 0) return lcCode;
    inComment = right->InComment;
    closeSymbol = CloseText(right->Close);
    return static_cast<TLineClass>(right->TopClass);
  }
  if (FFirstClose < 0) return lcComment;
  inComment = false;
  closeSymbol = FInitialClose;
  int64_t pos = 0;
  if (FFirstPoint >= 0 && !singleMatches(FSingleFromPoint, FFirstPoint, pos) && right != nullptr) {
    inComment = right->InComment;
    closeSymbol = CloseText(right->Close);
  }
  // Whether the stop symbol now awaited stands at the start of the line.
  const int64_t trimmed = FLastText - FLineStart + 1;
  const bool atStart = !closeSymbol.empty() && static_cast<int64_t>(closeSymbol.size()) <= trimmed &&
                       closeSymbol.size() <= FPrefix.size() && FPrefix.compare(0, closeSymbol.size(), closeSymbol) == 0;
  return atStart ? lcComment : lcMixed;
}

}  // namespace qrmt
