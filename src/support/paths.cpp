/*
 * Turns a path into the form a caller needs: absolute, extended for Win32, without its extended
 * prefix, or with its folder resolved through an open handle. The results are new strings on the
 * module heap for the caller to release, except that ClassicPathForm points into its argument.
 * AbsolutePath and ResolvedPath report through two channels, so callers must check both: true with
 * a null string means the path has no such form.
 */
#include "support/paths.h"

#include <windows.h>

#include "support/heap.h"
#include "support/sized_result.h"
#include "support/text.h"
#include "support/win_handle.h"

namespace tgz {

bool AbsolutePath(const wchar_t* path, wchar_t** out) {
  HeapPtr<wchar_t> full;
  const SizedResult got = FetchSized<wchar_t>(
      [&](wchar_t* buffer, DWORD capacity) { return GetFullPathNameW(path, capacity, buffer, nullptr); }, &full);
  *out = full.release();
  return got != SizedResult::OutOfMemory;
}

bool ResolvedPath(const wchar_t* path, wchar_t** out) {
  *out = nullptr;
  const wchar_t* leaf = path;
  for (const wchar_t* at = path; *at; ++at)
    if (*at == L'\\') leaf = at + 1;
  HeapPtr<wchar_t> folder(WideDuplicate(path, static_cast<std::size_t>(leaf - path)));
  if (!folder) return false;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Sharing everything lets
  // others write, rename or delete while this handle is open.
  const FileHandle dir = OpenFileHandle(folder.get(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS);
  if (!dir.valid()) return true;
  HeapPtr<wchar_t> resolved;
  const SizedResult got = FetchSized<wchar_t>(
      [&](wchar_t* buffer, DWORD capacity) {
        return GetFinalPathNameByHandleW(dir.get(), buffer, capacity, FILE_NAME_NORMALIZED);
      },
      &resolved);
  if (got == SizedResult::OutOfMemory) return false;
  if (got == SizedResult::Failed) return true;  // the system can't name the folder
  // A root is named with its closing backslash (\\?\C:\), other folders without one (\\?\C:\a);
  // exactly one must stand before the leaf.
  const std::size_t n = WideLength(resolved.get());
  *out = WideJoin(resolved.get(), n > 0 && resolved[n - 1] == L'\\' ? L"" : L"\\", leaf);
  return *out != nullptr;
}

wchar_t* WideJoin(const wchar_t* a, const wchar_t* b, const wchar_t* c) {
  const std::size_t la = a ? WideLength(a) : 0, lb = b ? WideLength(b) : 0, lc = c ? WideLength(c) : 0;
  auto* out = static_cast<wchar_t*>(HeapAllocate((la + lb + lc + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  wchar_t* at = out;
  for (std::size_t i = 0; i < la; ++i) *at++ = a[i];
  for (std::size_t i = 0; i < lb; ++i) *at++ = b[i];
  for (std::size_t i = 0; i < lc; ++i) *at++ = c[i];
  *at = 0;
  return out;
}

namespace {

// Whether `path` begins with `prefix`.
bool Begins(const wchar_t* path, const wchar_t* prefix) {
  for (; *prefix; ++path, ++prefix)
    if (*path != *prefix) return false;
  return true;
}

// The prefixes of the extended forms: "\\?\" and the device form "\\.\", and the UNC
// form behind the first.
constexpr wchar_t kExtended[] = L"\\\\?\\";
constexpr wchar_t kDevice[] = L"\\\\.\\";
constexpr wchar_t kUnc[] = L"UNC\\";

}  // namespace

wchar_t* ExtendedPathForm(const wchar_t* absolute) {
  // Tested before the UNC case, because both prefixes also begin with two backslashes.
  if (Begins(absolute, kExtended) || Begins(absolute, kDevice)) return WideDuplicate(absolute);
  if (Begins(absolute, L"\\\\"))  // \\server\share\... -> \\?\UNC\server\share\...
    return WideJoin(kExtended, kUnc, absolute + 2);
  return WideJoin(kExtended, absolute);
}

ClassicForm ClassicPathForm(const wchar_t* path) {
  if (!Begins(path, kExtended)) return {L"", path};
  path += 4;
  // Skipping 3 characters, not 4, keeps the backslash after UNC; with the one in the prefix it
  // makes the two that open \\s\x.
  if (Begins(path, kUnc)) return {L"\\", path + 3};
  return {L"", path};
}

wchar_t* Win32PathForm(const wchar_t* absolute) {
  // The length leaves out the terminator: 259 characters stay as they are, 260 get the extended
  // form.
  const std::size_t n = WideLength(absolute);
  return n <= kClassicPathLimit ? WideDuplicate(absolute, n) : ExtendedPathForm(absolute);
}

}  // namespace tgz
