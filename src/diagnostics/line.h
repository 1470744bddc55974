#pragma once
// A line of text built in a fixed buffer on the stack: the diagnostics never allocate, so
// they neither disturb the module heap's counts nor fail when memory has run out. What
// does not fit is cut and marked with "...".
#include <cstddef>
#include <cstdint>

namespace tgz::diagnostics {

class Line {
 public:
  static constexpr std::size_t kCapacity = 4096;  // UTF-16 units, terminator included

  Line& Text(const wchar_t* text);
  Line& Text(const wchar_t* text, std::size_t units);  // stops early at a terminator
  Line& Text(const char* ascii);                         // 7-bit text (names, keywords)
  Line& Narrow(const char* text, std::size_t bytes, unsigned codePage);  // stops at a terminator
  Line& Char(wchar_t c);
  Line& Decimal(int64_t value);
  Line& Hex(uint32_t value, int digits = 8);  // "0x" and `digits` upper-case digits
  Line& Pointer(const void* p) { return Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))); }
  // A string the module owns or has accepted (never probed): quoted, at most kQuotedUnits
  // units read and shown.
  Line& QuotedWide(const wchar_t* text);
  Line& QuotedNarrow(const char* text, unsigned codePage);

  const wchar_t* c_str() const { return text_; }
  std::size_t length() const { return length_; }

  static constexpr std::size_t kQuotedUnits = 1024;

 private:
  wchar_t text_[kCapacity] = {};
  std::size_t length_ = 0;
  bool cut_ = false;
};

}  // namespace tgz::diagnostics
