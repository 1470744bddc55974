#include "support/text.h"

#include "support/heap.h"

namespace tgz {
namespace {
FaultPoint g_text_faults;
FaultPoint g_unterminated;

// The conversion that UnterminatedConversions stands for: the whole room, no terminator.
template <class Unit>
bool FillsTheRoom(Unit* dst, int units) {
  if (!dst || units <= 0 || !g_unterminated.ShouldFail()) return false;
  for (int i = 0; i < units; ++i) dst[i] = static_cast<Unit>('X');
  return true;
}
}  // namespace

#if TGZ_TEST_HOOKS
FaultPoint& TextFaults() { return g_text_faults; }
FaultPoint& UnterminatedConversions() { return g_unterminated; }
#endif

std::size_t WideLength(const wchar_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

wchar_t* WideDuplicate(const wchar_t* s, std::size_t count) {
  auto* copy = static_cast<wchar_t*>(HeapAllocate((count + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  for (std::size_t i = 0; i < count; ++i) copy[i] = s[i];
  copy[count] = 0;
  return copy;
}

int ToWide(UINT codePage, const char* src, int srcBytes, wchar_t* dst, int dstChars) {
  if (g_text_faults.ShouldFail()) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (FillsTheRoom(dst, dstChars)) return dstChars;
  return MultiByteToWideChar(codePage, 0, src, srcBytes, dst, dstChars);
}

int ToNarrow(UINT codePage, const wchar_t* src, int srcChars, char* dst, int dstBytes) {
  return ToNarrow(codePage, 0, src, srcChars, dst, dstBytes, nullptr);
}

int ToNarrow(UINT codePage, DWORD flags, const wchar_t* src, int srcChars, char* dst, int dstBytes, BOOL* usedDefault) {
  if (g_text_faults.ShouldFail()) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (FillsTheRoom(dst, dstBytes)) return dstBytes;
  return WideCharToMultiByte(codePage, flags, src, srcChars, dst, dstBytes, nullptr, usedDefault);
}

char* NarrowDuplicate(UINT codePage, const wchar_t* text) {
  const int need = ToNarrow(codePage, text, -1, nullptr, 0);
  if (need <= 0) return nullptr;
  auto* out = static_cast<char*>(HeapAllocate(static_cast<std::size_t>(need)));
  if (!out) return nullptr;
  if (ToNarrow(codePage, text, -1, out, need) == 0) {
    HeapRelease(out);
    return nullptr;
  }
  return out;
}

char* NarrowDuplicate(UINT codePage, const wchar_t* text, bool* lost) {
  *lost = false;
  HeapPtr<char> narrow(NarrowDuplicate(codePage, text));
  if (!narrow) return nullptr;
  HeapPtr<wchar_t> back(WideFromNarrowDuplicate(codePage, narrow.get()));
  if (!back) return nullptr;
  const wchar_t* a = text;
  const wchar_t* b = back.get();
  while (*a && *a == *b) ++a, ++b;
  *lost = *a != *b;
  return narrow.release();
}

wchar_t* WideFromNarrowDuplicate(UINT codePage, const char* text) {
  const int need = ToWide(codePage, text, -1, nullptr, 0);
  if (need <= 0) return nullptr;
  auto* out = static_cast<wchar_t*>(HeapAllocate(static_cast<std::size_t>(need) * sizeof(wchar_t)));
  if (!out) return nullptr;
  if (ToWide(codePage, text, -1, out, need) == 0) {
    HeapRelease(out);
    return nullptr;
  }
  return out;
}

}  // namespace tgz
