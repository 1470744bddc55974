#include "archive/leaf_name.h"

#include <windows.h>

#include <cstddef>

#include "archive/entry_path.h"
#include "diagnostics/diagnostics.h"

namespace tgz {
namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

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

// The port numbers of COMn and LPTn: 1 to 9, and the superscript one, two and three
// (U+00B9, U+00B2, U+00B3), which Windows takes for 1, 2 and 3 in these names.
bool IsPortDigit(wchar_t c) { return (c >= L'1' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3'; }

// The device names: the part before the first dot, without trailing blanks, decides.
bool IsReservedDeviceName(const wchar_t* leaf) {
  std::size_t n = 0;
  while (leaf[n] && leaf[n] != L'.') ++n;
  while (n > 0 && leaf[n - 1] == L' ') --n;
  for (const char* word : {"CON", "PRN", "AUX", "NUL"})
    if (Is(leaf, n, word)) return true;
  if (n == 4 && (Is(leaf, 3, "COM") || Is(leaf, 3, "LPT")) && IsPortDigit(leaf[3])) return true;
  return false;
}

}  // namespace

bool IsArchivableLeaf(const wchar_t* leaf) {
  if (!leaf) return true;  // an empty leaf fails later, as nothing to archive
  for (const wchar_t* c = leaf; *c; ++c)
    if (IsSeparator(*c) || *c == L':') return false;  // ':' makes "C:x" a drive, "a:b" a stream of "a"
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
