#include "archive/member_name.h"

#include <cstring>

#include "support/module_context.h"
#include "support/text.h"

namespace tgz::archive {
namespace {

// Room for any conversion of `chars` UTF-16 units: at most 3 bytes each in UTF-8, 2 in
// an ANSI code page.
std::size_t NarrowRoom(std::size_t chars) { return 3 * chars + 1; }

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool IsPlainAscii(const wchar_t* wide, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (wide[i] >= 0x80) return false;
  return true;
}

// The widths of the ANSI code page's characters by their first byte: the lead-byte ranges
// of a double-byte code page, or UTF-8's lead bytes when that is the ANSI code page.
CharacterWidths AnsiWidths(const CPINFO* info) {
  CharacterWidths w;
  for (int b = 0; b < 256; ++b) w.bytes[b] = 1;
  if (GetACP() == CP_UTF8) {
    for (int b = 0xC0; b < 256; ++b) w.bytes[b] = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return w;
  }
  if (!info) return w;
  for (int r = 0; r + 1 < MAX_LEADBYTES && info->LeadByte[r]; r += 2)
    for (int b = info->LeadByte[r]; b <= info->LeadByte[r + 1]; ++b) w.bytes[b] = 2;
  return w;
}

bool HoldsSurrogatePair(const wchar_t* wide, std::size_t length) {
  for (std::size_t i = 0; i + 1 < length; ++i)
    if (IsHighSurrogate(wide[i]) && IsLowSurrogate(wide[i + 1])) return true;
  return false;
}

// Converts back to UTF-16 and compares. Answers 1 (same), 0 (differs) or -1 (the
// conversion failed).
int SameAfterRoundTrip(const char* narrow, std::size_t bytes, const wchar_t* wide, std::size_t chars,
                       wchar_t* scratch, std::size_t scratchChars) {
  const int back = ToWide(CP_ACP, narrow, static_cast<int>(bytes), scratch, static_cast<int>(scratchChars));
  if (back == 0) return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? 0 : -1;
  return static_cast<std::size_t>(back) == chars && std::memcmp(scratch, wide, chars * sizeof(wchar_t)) == 0;
}

}  // namespace

// The system tells whether its default character stood in (WC_NO_BEST_FIT_CHARS with the
// used-default flag) except in Windows 9x, which knows neither, and for a UTF-8 ANSI code
// page, which takes neither: there the name goes back to UTF-16 to be compared.
MemberName::MemberName() : flagged_(!Context().windows9x && GetACP() != CP_UTF8) {
  CPINFO info{};
  defaultChar_[0] = '?';
  defaultChar_[1] = 0;
  const bool known = GetCPInfo(CP_ACP, &info) != FALSE;
  if (known) {
    defaultChar_[0] = static_cast<char>(info.DefaultChar[0]);
    defaultChar_[1] = static_cast<char>(info.DefaultChar[1]);
  }
  defaultLength_ = defaultChar_[1] ? 2 : 1;
  widths_ = AnsiWidths(known ? &info : nullptr);
}

// A plain ASCII name is its own ANSI form in every code page; any other is converted, and
// given in UTF-8 too.
WriteStatus MemberName::Set(const wchar_t* wide, std::size_t length) {
  if (!ansi_.Reserve(NarrowRoom(length) + 1)) return WriteStatus::OutOfMemory;  // a conversion's room, a zero
  plainAscii_ = IsPlainAscii(wide, length);
  if (plainAscii_) {
    for (std::size_t i = 0; i < length; ++i) ansi_[i] = static_cast<char>(wide[i]);
    ansiLength_ = length;
    ansi_[length] = 0;
    return WriteStatus::Ok;
  }
  if (WriteStatus s = flagged_ ? AnsiInOneCall(wide, length) : AnsiByRoundTrip(wide, length); s != WriteStatus::Ok)
    return s;
  ansi_[ansiLength_] = 0;

  if (!utf8_.Reserve(NarrowRoom(length))) return WriteStatus::OutOfMemory;
  const int utf8 = ToNarrow(CP_UTF8, wide, static_cast<int>(length), utf8_.data(), static_cast<int>(NarrowRoom(length)));
  if (utf8 <= 0) return WriteStatus::NameConversionFailed;
  utf8Length_ = static_cast<std::size_t>(utf8);
  return WriteStatus::Ok;
}

// Without best fit every character that has no 8-bit form of its own becomes the default
// character, and the flag says whether any did. Only a pair of surrogates, which the call
// replaces unit by unit, takes the character-by-character way, to get one default
// character for the pair.
WriteStatus MemberName::AnsiInOneCall(const wchar_t* wide, std::size_t length) {
  BOOL usedDefault = FALSE;
  const int bytes = ToNarrow(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(length), ansi_.data(),
                             static_cast<int>(NarrowRoom(length)), &usedDefault);
  if (bytes <= 0) return WriteStatus::NameConversionFailed;
  ansiLength_ = static_cast<std::size_t>(bytes);
  if (usedDefault && HoldsSurrogatePair(wide, length)) return CharacterByCharacter(wide, length);
  return WriteStatus::Ok;
}

// The whole name converted and back: when it comes back unchanged it is the ANSI form,
// else the ANSI form is made character by character.
WriteStatus MemberName::AnsiByRoundTrip(const wchar_t* wide, std::size_t length) {
  if (!back_.Reserve(length + 1)) return WriteStatus::OutOfMemory;
  const int bytes = ToNarrow(CP_ACP, wide, static_cast<int>(length), ansi_.data(), static_cast<int>(NarrowRoom(length)));
  if (bytes <= 0) return WriteStatus::NameConversionFailed;
  ansiLength_ = static_cast<std::size_t>(bytes);

  const int same = SameAfterRoundTrip(ansi_.data(), ansiLength_, wide, length, back_.data(), length + 1);
  if (same < 0) return WriteStatus::NameConversionFailed;
  return same == 0 ? CharacterByCharacter(wide, length) : WriteStatus::Ok;
}

// The ANSI form again, one character at a time: a character that converts and comes back
// unchanged keeps its bytes, any other becomes the default character.
WriteStatus MemberName::CharacterByCharacter(const wchar_t* wide, std::size_t length) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < length;) {
    const std::size_t units = IsHighSurrogate(wide[i]) && i + 1 < length && IsLowSurrogate(wide[i + 1]) ? 2 : 1;
    char bytes[8];
    wchar_t back[4];
    const int n = ToNarrow(CP_ACP, wide + i, static_cast<int>(units), bytes, sizeof bytes);
    if (n <= 0) return WriteStatus::NameConversionFailed;
    const int same = SameAfterRoundTrip(bytes, static_cast<std::size_t>(n), wide + i, units, back, 4);
    if (same < 0) return WriteStatus::NameConversionFailed;
    const char* take = same ? bytes : defaultChar_;
    const std::size_t count = same ? static_cast<std::size_t>(n) : defaultLength_;
    std::memcpy(ansi_.data() + at, take, count);  // never more than the room of the whole name
    at += count;
    i += units;
  }
  ansiLength_ = at;
  return WriteStatus::Ok;
}

}  // namespace tgz::archive
