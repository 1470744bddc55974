#pragma once
// Conversions of a host's FormatOptions record between its ANSI and its Unicode variant,
// in the record's own form (encoded block or decoded record with a separate string).
#include <windows.h>

#include <cstdint>

#include "tgzexport.h"

namespace tgz {

// Both store null through resultOut first, then:
// - a null source answers 0 and makes nothing;
// - a source that fails ValidateFormatOptions, or whose effective size is 2 (no fields
//   beyond `size`), answers 5;
// - memory running out, a conversion that fails, or an encoded result over 65535 bytes
//   answers 2;
// - otherwise the new record is stored through resultOut (the host frees it with
//   UXFFreeFormatOptions[W]) and the answer is 0.
// A null resultOut answers 5. The source is only read.
//
// Room for the string: ANSI to Unicode, 2 bytes for each 8-bit unit; Unicode to ANSI, 2
// bytes for each 16-bit unit, or more when the code page needs more (UTF-8), so the 8-bit
// string is never cut.
int32_t ConvertAnsiToUnicode(const FormatOptions* source, UINT codePage, FormatOptions** resultOut);
int32_t ConvertUnicodeToAnsi(const FormatOptions* source, UINT codePage, FormatOptions** resultOut);

}  // namespace tgz
