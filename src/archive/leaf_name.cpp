/*
 * Checks a leaf in two separate steps: IsArchivableLeaf judges the text alone, and FindLeaf asks
 * the file system whether the entry exists. A null or empty leaf passes the first and is refused
 * by the second, with a failure detail.
 */
#include "archive/leaf_name.h"

#include <windows.h>

#include <cstddef>

#include "archive/entry_path.h"
#include "diagnostics/diagnostics.h"

namespace tgz {
namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Whether the `n` characters at `name` are `word`, ignoring ASCII case.
bool Is(const wchar_t* name, std::size_t n, const char* word) {
  std::size_t i = 0;
  // Only the name is folded to capitals, so the word must be given in capitals.
  for (; i < n && word[i]; ++i)
    if (Upper(name[i]) != static_cast<wchar_t>(word[i])) return false;
  // Both must end together: "CO" and "CONS" are not "CON".
  return i == n && !word[i];
}

// The device names: the part before the first dot, without trailing blanks, decides.
bool IsReservedDeviceName(const wchar_t* leaf) {
  // For "con .txt" the count stops at the dot with 4, and dropping the blank leaves 3, which
  // matches "CON".
  std::size_t n = 0;
  while (leaf[n] && leaf[n] != L'.') ++n;
  while (n > 0 && leaf[n - 1] == L' ') --n;
  for (const char* word : {"CON", "PRN", "AUX", "NUL"})
    if (Is(leaf, n, word)) return true;
  // The length of 4 comes first, so "COM" and "COM10" pass as ordinary names, and so does "COM0".
  if (n == 4 && (Is(leaf, 3, "COM") || Is(leaf, 3, "LPT")) && leaf[3] >= L'1' && leaf[3] <= L'9') return true;
  return false;
}

}  // namespace

bool IsArchivableLeaf(const wchar_t* leaf) {
  if (!leaf) return true;  // an empty leaf fails later, as nothing to archive
  for (const wchar_t* c = leaf; *c; ++c)
    if (IsSeparator(*c)) return false;
  if (leaf[0] && IsDriveLetter(leaf[0]) && leaf[1] == L':') return false;
  // Each comparison runs only if the one before it held, so nothing past the terminator is read.
  if (leaf[0] == L'.' && leaf[1] == L'.' && leaf[2] == 0) return false;
  return !IsReservedDeviceName(leaf);
}

archive::WriteStatus FindLeaf(const wchar_t* baseFolder, const wchar_t* leaf) {
  if (!leaf || !*leaf) {
    diagnostics::Fail(L"nothing to archive: the path ends with a backslash");
    return archive::WriteStatus::NothingToArchive;
  }
  archive::EntryPath path;
  if (archive::WriteStatus s = path.Assign(baseFolder, leaf); s != archive::WriteStatus::Ok) return s;
  if (GetFileAttributesW(path.ForWin32()) != INVALID_FILE_ATTRIBUTES) return archive::WriteStatus::Ok;
  diagnostics::FailWin32(L"cannot read the status of", path.ForWin32(), GetLastError());
  return archive::WriteStatus::NothingToArchive;
}

}  // namespace tgz
