/*
 * Manages the shared, reference-counted text blocks behind TSharedText and joins or prints their
 * text. Each non-empty text gets one malloc'ed block that holds the count, the size and the
 * characters followed by a NUL. Copies share that block by raising the count, and Release frees it
 * when the count drops from one.
 */
#include "qrmt_sharedtext.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace qrmt {

TSharedText::TSharedText(std::string_view text) {
  // An empty text keeps no block; View, data and size answer for a null one.
  if (text.empty()) return;
  // The size is stored in 32 bits, so a longer text cannot be held.
  if (text.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long");
  void* memory = std::malloc(offsetof(TBlock, Chars) + text.size() + 1);
  if (!memory) throw std::bad_alloc();
  FBlock = static_cast<TBlock*>(memory);
  new (&FBlock->Refs) std::atomic<uint32_t>(1);
  FBlock->Size = static_cast<uint32_t>(text.size());
  std::memcpy(FBlock->Chars, text.data(), text.size());
  FBlock->Chars[text.size()] = '\0';
}

TSharedText& TSharedText::operator=(const TSharedText& other) noexcept {
  TBlock* block = other.FBlock;  // other may be this
  // Retaining before releasing keeps the block alive when other is this.
  other.Retain();
  Release();
  FBlock = block;
  return *this;
}

TSharedText& TSharedText::operator=(TSharedText&& other) noexcept {
  if (this != &other) {
    Release();
    FBlock = other.FBlock;
    other.FBlock = nullptr;
  }
  return *this;
}

void TSharedText::Release() noexcept {
  // Only the holder that takes the count from one to zero destroys and frees the block.
  if (FBlock && FBlock->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    FBlock->Refs.~atomic();
    std::free(FBlock);
  }
  FBlock = nullptr;
}

std::string operator+(const TSharedText& a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a.View());
  joined.append(b);
  return joined;
}

std::string operator+(std::string_view a, const TSharedText& b) {
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a);
  joined.append(b.View());
  return joined;
}

std::ostream& operator<<(std::ostream& out, const TSharedText& text) {
  return out << text.View();
}

}  // namespace qrmt
