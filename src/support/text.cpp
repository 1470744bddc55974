/*
 * Copies and converts strings into new blocks on the module heap, which the caller releases. The
 * converting copies first ask for the size, then convert into a block that large, both times
 * through ToWide or ToNarrow. While TextFaults is armed each of those calls counts, so a complete
 * NarrowCopy takes two, or three when it checks for loss.
 */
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
  // A count of 0 still gives an empty string, so null can only mean that memory ran out.
  auto* copy = static_cast<wchar_t*>(HeapAllocate((count + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  for (std::size_t i = 0; i < count; ++i) copy[i] = s[i];
  copy[count] = 0;
  return copy;
}

int ToWide(UINT codePage, const char* src, int srcBytes, wchar_t* dst, int dstChars) {
  // Sets an error code as a failed Win32 conversion does, so callers that read GetLastError take
  // their usual path.
  if (g_text_faults.ShouldFail()) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (FillsTheRoom(dst, dstChars)) return dstChars;
  return MultiByteToWideChar(codePage, 0, src, srcBytes, dst, dstChars);
}

int ToNarrow(UINT codePage, const wchar_t* src, int srcChars, char* dst, int dstBytes) {
  // Leaves the failure check to the longer overload; a check here too would count one conversion
  // twice.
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

std::size_t NarrowSize(UINT codePage, const wchar_t* text, int units, std::size_t atLeast) {
  const int need = ToNarrow(codePage, text, units, nullptr, 0);
  // A failure gives 0 even when atLeast is larger. Zero units end here as well, since the Win32
  // call rejects a length of 0.
  if (need <= 0) return 0;
  return static_cast<std::size_t>(need) > atLeast ? static_cast<std::size_t>(need) : atLeast;
}

char* NarrowCopy(UINT codePage, const wchar_t* text, int units, std::size_t atLeast, bool* lost) {
  if (lost) *lost = false;
  const std::size_t room = NarrowSize(codePage, text, units, atLeast);
  if (room == 0) return nullptr;
  HeapPtr<char> narrow(static_cast<char*>(HeapAllocate(room)));
  if (!narrow) return nullptr;
  const int bytes = ToNarrow(codePage, text, units, narrow.get(), static_cast<int>(room));
  if (bytes == 0) return nullptr;
  // For L"ab" with units -1, bytes is 3 in a single-byte code page and index 2 gets the zero.
  // Counted text that doesn't end in a zero gets no terminator here.
  if (units < 0 || (units > 0 && text[units - 1] == 0)) narrow[static_cast<std::size_t>(bytes) - 1] = 0;  // ends inside
  if (lost) {
    HeapPtr<wchar_t> back(static_cast<wchar_t*>(HeapAllocate((static_cast<std::size_t>(bytes) + 1) * sizeof(wchar_t))));
    if (!back) return nullptr;
    const int chars = ToWide(codePage, narrow.get(), bytes, back.get(), bytes + 1);
    if (chars == 0) return nullptr;
    // The terminator was converted back too, so it is counted: L"ab" makes 3.
    const std::size_t given = units < 0 ? WideLength(text) + 1 : static_cast<std::size_t>(units);
    *lost = static_cast<std::size_t>(chars) != given;
    // Runs only when the lengths agree, which keeps i within the converted units; it finds
    // characters replaced one for one, such as by a question mark.
    for (std::size_t i = 0; !*lost && i < given; ++i) *lost = back[i] != text[i];
  }
  return narrow.release();
}

}  // namespace tgz
