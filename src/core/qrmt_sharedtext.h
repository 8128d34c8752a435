// An immutable text whose copies share one block. The count queue keeps
// four texts per file, and its rows, their copies in a count run and the
// rows of one folder would otherwise each hold their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace qrmt {

class TSharedText {
 public:
  TSharedText() noexcept = default;
  TSharedText(std::string_view text);  // NOLINT: a text stands for it
  TSharedText(const std::string& text) : TSharedText(std::string_view(text)) {}
  TSharedText(const char* text) : TSharedText(std::string_view(text)) {}
  TSharedText(const TSharedText& other) noexcept : FBlock(other.FBlock) { Retain(); }
  TSharedText(TSharedText&& other) noexcept : FBlock(other.FBlock) { other.FBlock = nullptr; }
  TSharedText& operator=(const TSharedText& other) noexcept;
  TSharedText& operator=(TSharedText&& other) noexcept;
  ~TSharedText() { Release(); }

  std::string_view View() const noexcept {
    return FBlock ? std::string_view(FBlock->Chars, FBlock->Size) : std::string_view();
  }
  operator std::string_view() const noexcept { return View(); }  // NOLINT
  std::string Str() const { return std::string(View()); }
  const char* data() const noexcept { return FBlock ? FBlock->Chars : ""; }
  size_t size() const noexcept { return FBlock ? FBlock->Size : 0; }
  bool empty() const noexcept { return size() == 0; }
  // Whether both hold the very same block (not merely equal texts).
  bool SharesWith(const TSharedText& other) const noexcept { return FBlock == other.FBlock; }

  friend bool operator==(const TSharedText& a, const TSharedText& b) noexcept {
    return a.FBlock == b.FBlock || a.View() == b.View();
  }
  friend bool operator==(const TSharedText& a, std::string_view b) noexcept { return a.View() == b; }
  friend bool operator==(const TSharedText& a, const char* b) noexcept { return a.View() == b; }
  friend bool operator==(const TSharedText& a, const std::string& b) noexcept { return a.View() == b; }
  friend std::string operator+(const TSharedText& a, std::string_view b);
  friend std::string operator+(std::string_view a, const TSharedText& b);
  friend std::string operator+(const TSharedText& a, const TSharedText& b) { return a + b.View(); }

 private:
  struct TBlock {
    std::atomic<uint32_t> Refs;
    uint32_t Size;
    char Chars[1];  // Size characters and a terminating NUL
  };
  void Retain() const noexcept {
    if (FBlock) FBlock->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() noexcept;

  TBlock* FBlock = nullptr;
};

std::ostream& operator<<(std::ostream& out, const TSharedText& text);

}  // namespace qrmt
