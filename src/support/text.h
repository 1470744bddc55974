#pragma once
// String helpers of the module: lengths, copies on the module heap, and the two code-page
// conversions. Every 8-bit/16-bit conversion of the module goes through ToWide/ToNarrow,
// the ones that only size their output (null output, size 0) too, so the test build can
// make the n-th one fail (TextFaults).
#include <windows.h>

#include <cstddef>

#include "support/fault_injection.h"

namespace tgz {

std::size_t WideLength(const wchar_t* s);

// New copy of the first `count` characters of `s` plus a terminator; null when memory runs out.
wchar_t* WideDuplicate(const wchar_t* s, std::size_t count);
inline wchar_t* WideDuplicate(const wchar_t* s) { return WideDuplicate(s, WideLength(s)); }

// MultiByteToWideChar(codePage, 0, ...); 0 on failure, like the Win32 call.
int ToWide(UINT codePage, const char* src, int srcBytes, wchar_t* dst, int dstChars);
// WideCharToMultiByte(codePage, 0, ..., null, null); 0 on failure.
int ToNarrow(UINT codePage, const wchar_t* src, int srcChars, char* dst, int dstBytes);
// WideCharToMultiByte(codePage, flags, ..., null, usedDefault): the system's default
// character, and `usedDefault` (may be null) set when it stood in for a character. Code
// pages such as CP_UTF8 take neither: `flags` 0 and a null `usedDefault` there.
int ToNarrow(UINT codePage, DWORD flags, const wchar_t* src, int srcChars, char* dst, int dstBytes, BOOL* usedDefault);

// The bytes an 8-bit form of `units` 16-bit units of `text` (-1: up to and with its
// terminator) takes in `codePage`: what the conversion itself asks for, and at least
// `atLeast`; 0 when the conversion fails.
std::size_t NarrowSize(UINT codePage, const wchar_t* text, int units, std::size_t atLeast);
// The one wide-to-narrow copy of the module: a new 8-bit copy of `units` units of `text`
// (-1: zero-terminated, the terminator copied too), in a block of NarrowSize bytes. With
// `lost` (may be null), whether the copy lost a character: it is set when converting the
// copy back doesn't give `text` again (a character the code page lacks, or a best-fit
// stand-in). Null when memory runs out or the conversion fails.
char* NarrowCopy(UINT codePage, const wchar_t* text, int units, std::size_t atLeast, bool* lost);
inline char* NarrowDuplicate(UINT codePage, const wchar_t* text, bool* lost = nullptr) {
  return NarrowCopy(codePage, text, -1, 0, lost);
}
// New 16-bit copy of a zero-terminated 8-bit text; null on failure.
wchar_t* WideFromNarrowDuplicate(UINT codePage, const char* text);

#if TGZ_TEST_HOOKS
FaultPoint& TextFaults();
// When it fires, a conversion into a buffer fills the whole room with 'X' units, writes no
// terminator and answers the room's size: code that promises a terminated string must
// write the terminator itself. Sizing calls (no buffer) pass by uncounted.
FaultPoint& UnterminatedConversions();
#endif

}  // namespace tgz
