/*
 * Builds a bounded, terminated wide string piece by piece. The text, number and quoting methods
 * all end in Char, the one place that writes the buffer and moves the length. Once Char has cut
 * the line, later appends are dropped without an error, so callers can chain calls unchecked.
 */
#include "diagnostics/line.h"

#include <windows.h>

namespace tgz::diagnostics {

Line& Line::Char(wchar_t c) {
  if (cut_) return *this;
  // At length 4091 a character still fits; at 4092 the dots take 4092 to 4094 and the terminator
  // 4095, the last unit.
  if (length_ + 4 >= kCapacity) {  // room for "..." and the terminator
    text_[length_++] = L'.';
    text_[length_++] = L'.';
    text_[length_++] = L'.';
    text_[length_] = 0;
    cut_ = true;
    return *this;
  }
  text_[length_++] = c;
  text_[length_] = 0;
  return *this;
}

Line& Line::Text(const wchar_t* text) {
  if (text)
    for (; *text && !cut_; ++text) Char(*text);
  return *this;
}

Line& Line::Text(const wchar_t* text, std::size_t units) {
  if (text)
    for (std::size_t i = 0; i < units && text[i] && !cut_; ++i) Char(text[i]);
  return *this;
}

Line& Line::Text(const char* ascii) {
  if (ascii)
    for (; *ascii && !cut_; ++ascii) Char(static_cast<wchar_t>(static_cast<unsigned char>(*ascii)));
  return *this;
}

Line& Line::Narrow(const char* text, std::size_t bytes, unsigned codePage) {
  if (!text) return *this;
  std::size_t n = 0;
  while (n < bytes && text[n]) ++n;
  // Converted in pieces through a small buffer, with the Win32 call itself: the module's
  // own conversions have test hooks that the diagnostics must not count.
  constexpr std::size_t kPiece = 256;
  wchar_t wide[kPiece];
  for (std::size_t at = 0; at < n && !cut_;) {
    // Stepping back stops at one byte, so each pass advances and the loop ends.
    std::size_t take = n - at < kPiece ? n - at : kPiece;
    // Don't split a double-byte character: step back over lead bytes at the end.
    while (take > 1 && at + take < n && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[at + take - 1]))) --take;
    // A piece that can't be converted shows as a single "?" and the next piece is still tried.
    const int got = MultiByteToWideChar(codePage, 0, text + at, static_cast<int>(take), wide, kPiece);
    for (int i = 0; i < got; ++i) Char(wide[i]);
    if (got <= 0) Char(L'?');
    at += take;
  }
  return *this;
}

Line& Line::Decimal(int64_t value) {
  wchar_t digits[24];
  int n = 0;
  // Adding 1 before negating avoids overflow: the lowest value, -2^63, becomes 2^63 - 1, then 2^63
  // once unsigned.
  uint64_t v = value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0) Char(L'-');
  while (n) Char(digits[--n]);
  return *this;
}

Line& Line::Hex(uint32_t value, int digits) {
  Text("0x");
  // Higher digits are dropped: 0x1AB with two digits gives 0xAB. More than 8 digits would shift
  // past the value's 32 bits.
  for (int i = digits - 1; i >= 0; --i) Char(L"0123456789ABCDEF"[(value >> (4 * i)) & 0xF]);
  return *this;
}

Line& Line::QuotedWide(const wchar_t* text) {
  if (!text) return Text("null");
  Char(L'"');
  std::size_t i = 0;
  for (; i < kQuotedUnits && text[i]; ++i) Char(text[i]);
  // A string of exactly 1024 units gets the dots too, since telling would mean reading one unit
  // more.
  if (i == kQuotedUnits) Text("...");
  return Char(L'"');
}

Line& Line::QuotedNarrow(const char* text, unsigned codePage) {
  if (!text) return Text("null");
  std::size_t n = 0;
  while (n < kQuotedUnits && text[n]) ++n;
  Char(L'"');
  Narrow(text, n, codePage);
  if (n == kQuotedUnits) Text("...");
  return Char(L'"');
}

}  // namespace tgz::diagnostics
