#pragma once
// Win32 calls that fill a caller's buffer and answer the length they need when it is too
// small (GetTempPathW, GetFullPathNameW, GetFinalPathNameByHandleW, GetShortPathNameW,
// ...): asked for the size, given a buffer of that size on the module heap, and asked
// again while the answer grew meanwhile. One loop for all of them.
#include <windows.h>

#include "support/heap.h"

namespace tgz {

enum class SizedResult { Ok, Failed, OutOfMemory };

// `fill(buffer, capacity)` makes the call: it answers the characters written without the
// terminator when they fit, else the capacity it needs with the terminator, or 0 when the
// call failed (GetLastError() tells why). On Ok, `out` holds the terminated text.
template <class Char, class Fill>
SizedResult FetchSized(Fill fill, HeapPtr<Char>* out) {
  for (DWORD need = fill(nullptr, 0); need != 0;) {
    HeapPtr<Char> buffer(static_cast<Char*>(HeapAllocate(need * sizeof(Char))));
    if (!buffer) return SizedResult::OutOfMemory;
    const DWORD got = fill(buffer.get(), need);
    if (got != 0 && got < need) {
      *out = static_cast<HeapPtr<Char>&&>(buffer);
      return SizedResult::Ok;
    }
    need = got;  // the answer grew meanwhile: ask again with its new size
  }
  return SizedResult::Failed;
}

}  // namespace tgz
