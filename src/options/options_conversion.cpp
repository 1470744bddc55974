#include "diagnostics/diagnostics.h"
#include "options/options_conversion.h"

#include <climits>
#include <cstring>

#include "options/options_records.h"
#include "records/validate_options.h"
#include "support/text.h"

namespace tgz {
namespace {

// A string longer than this many units can't be handed to the Win32 conversions (their
// counts are int) with room for the widest result: 4 bytes per unit covers UTF-8.
constexpr std::size_t kMaxUnits = INT_MAX / 4;

struct AnsiToUnicode {
  using From = char;
  using To = wchar_t;
  static constexpr CharWidth kSourceWidth = CharWidth::Ansi;
  static std::size_t Length(const char* s) { return std::strlen(s); }
  // One 8-bit unit never gives more than one 16-bit unit.
  static std::size_t RoomBytes(UINT, const char*, std::size_t units) { return 2 * units; }
  static int Convert(UINT codePage, const char* text, std::size_t units, wchar_t* out, std::size_t roomBytes) {
    return ToWide(codePage, text, static_cast<int>(units), out, static_cast<int>(roomBytes / 2));
  }
};

struct UnicodeToAnsi {
  using From = wchar_t;
  using To = char;
  static constexpr CharWidth kSourceWidth = CharWidth::Unicode;
  static std::size_t Length(const wchar_t* s) { return WideLength(s); }
  // 2 bytes per 16-bit unit hold any single- or double-byte code page; where the code
  // page needs more (UTF-8 takes up to 3), the room is what the conversion asks for.
  // 0 when even the size query fails.
  static std::size_t RoomBytes(UINT codePage, const wchar_t* text, std::size_t units) {
    return NarrowSize(codePage, text, static_cast<int>(units), 2 * units);
  }
  static int Convert(UINT codePage, const wchar_t* text, std::size_t units, char* out, std::size_t roomBytes) {
    return ToNarrow(codePage, text, static_cast<int>(units), out, static_cast<int>(roomBytes));
  }
};

template <class Direction>
int32_t Convert(const FormatOptions* source, UINT codePage, FormatOptions** resultOut) {
  using From = typename Direction::From;
  using To = typename Direction::To;
  if (!resultOut) return UXF_E_INVALID;
  *resultOut = nullptr;
  if (!source) return UXF_OK;

  OptionsCopy copy;
  const int valid = ValidateFormatOptions(source, Direction::kSourceWidth, &copy);
  if (valid != UXF_OK) return valid;
  if (copy.carriesNoFields()) {  // no path, no compress: no options
    diagnostics::FailSettings(L"size 2 to 11 carries neither a path nor compress");
    return UXF_E_INVALID;
  }

  // The string with its terminator; encoded sources hold it inside the private copy.
  const auto* text = static_cast<const From*>(copy.path());
  const std::size_t units = text ? Direction::Length(text) + 1 : 0;
  if (units > kMaxUnits) return UXF_E_MEMORY;
  std::size_t room = 0;
  if (units && !(room = Direction::RoomBytes(codePage, text, units))) return UXF_E_MEMORY;

  FormatOptions* made = nullptr;
  void* space = nullptr;
  const int32_t allocated = copy.encoded() ? AllocateEncodedOptions(room, copy.compress(), &made, &space)
                                           : AllocateDecodedOptions(room, copy.compress(), &made, &space);
  if (allocated != UXF_OK) return allocated;
  if (units) {
    auto* out = static_cast<To*>(space);
    // The terminator is part of the input, so a conversion that succeeds reports at least
    // one unit; 0 means the text could not be converted, and the path is not lost silently.
    if (Direction::Convert(codePage, text, units, out, room) <= 0) {
      FreeOptions(made);
      return UXF_E_MEMORY;
    }
    // The room's last unit stays zero: the string ends inside the record whatever the
    // conversion wrote (a DBCS lead byte may swallow the terminator).
    out[room / sizeof(To) - 1] = 0;
  }
  *resultOut = made;
  return UXF_OK;
}

}  // namespace

int32_t ConvertAnsiToUnicode(const FormatOptions* source, UINT codePage, FormatOptions** resultOut) {
  return Convert<AnsiToUnicode>(source, codePage, resultOut);
}

int32_t ConvertUnicodeToAnsi(const FormatOptions* source, UINT codePage, FormatOptions** resultOut) {
  return Convert<UnicodeToAnsi>(source, codePage, resultOut);
}

}  // namespace tgz
