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

// New 8-bit copy of a zero-terminated 16-bit text, sized by the conversion itself;
// null when memory runs out or the conversion fails.
char* NarrowDuplicate(UINT codePage, const wchar_t* text);
// The same, and whether the copy lost a character: `lost` is set when converting it back
// doesn't give `text` again (a character the code page lacks, or a best-fit stand-in).
char* NarrowDuplicate(UINT codePage, const wchar_t* text, bool* lost);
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
