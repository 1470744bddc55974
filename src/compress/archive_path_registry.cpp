#include "compress/archive_path_registry.h"

#include <windows.h>

#include "support/heap.h"
#include "support/module_lock.h"
#include "support/paths.h"
#include "support/text.h"

namespace tgz {
namespace {

// The list of held paths and its lock, created when the module is loaded.
struct Registry {
  ModuleLock lock;
  ArchivePathClaim* first = nullptr;
};
Registry g_registry;

// Paths name the same file when they differ only in case.
bool IsHeld(const wchar_t* path) {
  for (const ArchivePathClaim* c = g_registry.first; c; c = c->next)
    if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, c->path, -1, path, -1) == CSTR_EQUAL) return true;
  return false;
}

// folder + leaf + "~" + n + ".tgz", or folder + leaf + ".tgz" for n == 1.
wchar_t* Candidate(const wchar_t* folder, const wchar_t* leaf, unsigned n) {
  wchar_t digits[12];
  int count = 0;
  if (n > 1) {
    do {
      digits[count++] = static_cast<wchar_t>(L'0' + n % 10);
      n /= 10;
    } while (n);
  }
  wchar_t suffix[20];
  wchar_t* at = suffix;
  if (count) *at++ = L'~';
  while (count) *at++ = digits[--count];
  for (const wchar_t* s = L".tgz"; *s;) *at++ = *s++;
  *at = 0;
  return WideJoin(folder, leaf, suffix);
}

}  // namespace

wchar_t* ClaimArchivePath(const wchar_t* folder, const wchar_t* leaf, ArchivePathClaim* claim) {
  Holding locked(g_registry.lock);
  for (unsigned n = 1;; ++n) {
    wchar_t* path = Candidate(folder, leaf, n);
    if (!path) return nullptr;
    if (IsHeld(path)) {
      HeapRelease(path);
      continue;
    }
    claim->path = path;
    claim->previous = nullptr;
    claim->next = g_registry.first;
    if (g_registry.first) g_registry.first->previous = claim;
    g_registry.first = claim;
    return path;
  }
}

void ReleaseArchivePath(ArchivePathClaim* claim) {
  Holding locked(g_registry.lock);
  if (!claim->path) return;
  if (claim->previous) claim->previous->next = claim->next;
  else g_registry.first = claim->next;
  if (claim->next) claim->next->previous = claim->previous;
  *claim = ArchivePathClaim{};
}

}  // namespace tgz
