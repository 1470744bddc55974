#include "export/archive_reservation.h"

#include <cstdint>

#include "support/heap.h"
#include "support/paths.h"
#include "support/text.h"

namespace tgz {
namespace {

// The file `path` names, as one spelling in upper case: the path as Win32 takes it ('/'
// separates, "." and ".." resolved), its folder resolved to the final path where the
// system can name it; null when memory runs out.
wchar_t* FileKey(const wchar_t* path) {
  wchar_t* full = nullptr;
  if (!AbsolutePath(path, &full) || !full) return nullptr;
  HeapPtr<wchar_t> absolute(full);
  HeapPtr<wchar_t> forWin32(Win32PathForm(absolute.get()));
  wchar_t* resolved = nullptr;
  if (!forWin32 || !ResolvedPath(forWin32.get(), &resolved)) return nullptr;
  HeapPtr<wchar_t> named(resolved);
  const ClassicForm form = ClassicPathForm(named ? named.get() : absolute.get());
  wchar_t* key = WideJoin(form.prefix, form.rest);
  if (key) CharUpperBuffW(key, static_cast<DWORD>(WideLength(key)));
  return key;
}

// 64-bit FNV-1a over the 16-bit units of `text`, from `basis`.
uint64_t Fnv1a(const wchar_t* text, uint64_t basis) {
  uint64_t h = basis;
  for (; *text; ++text) {
    h = (h ^ static_cast<uint16_t>(*text)) * 0x100000001b3ULL;
  }
  return h;
}

// "<namespace>tgzexport-archive-" and 32 hexadecimal digits of two hashes of `key`.
void EventName(const wchar_t* space, const wchar_t* key, wchar_t (&name)[80]) {
  const uint64_t halves[2] = {Fnv1a(key, 0xcbf29ce484222325ULL), Fnv1a(key, 0x84222325cbf29ce4ULL)};
  wchar_t* at = name;
  for (const wchar_t* s = space; *s;) *at++ = *s++;
  for (const wchar_t* s = L"tgzexport-archive-"; *s;) *at++ = *s++;
  for (uint64_t h : halves)
    for (int shift = 60; shift >= 0; shift -= 4) *at++ = L"0123456789abcdef"[(h >> shift) & 15];
  *at = 0;
}

}  // namespace

ArchiveReservation::Result ArchiveReservation::Take(const wchar_t* path) {
  Release();
  HeapPtr<wchar_t> key(FileKey(path));
  if (!key) return Result::OutOfMemory;
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    wchar_t name[80];
    EventName(space, key.get(), name);
    bool existed = false;
    KernelObject token = CreateNamedEvent(name, &existed);
    if (token.valid()) {
      if (existed) return Result::TakenElsewhere;
      token_ = static_cast<KernelObject&&>(token);
      return Result::Held;
    }
    // Refused: a name that another user made first, or a namespace closed to the process.
    if (GetLastError() != ERROR_ACCESS_DENIED) return Result::TakenElsewhere;
  }
  return Result::TakenElsewhere;
}

}  // namespace tgz
