#pragma once
// Path helpers. Paths have no length limit inside the module: a path that passes the
// classic 259 characters is handed to Win32 in its extended form (\\?\C:\..., \\?\UNC\...).
#include <cstddef>

namespace tgz {

constexpr std::size_t kClassicPathLimit = 259;

// Absolute form of `path` (GetFullPathNameW) in a new string through `out`, or null
// there when the path has none. False only when memory runs out.
bool AbsolutePath(const wchar_t* path, wchar_t** out);

// New copy of the absolute path `absolute`, in extended form when it is longer than
// kClassicPathLimit (and not already extended); null when memory runs out.
wchar_t* Win32PathForm(const wchar_t* absolute);

// New copy of the absolute path `absolute` in extended form whatever its length (an
// already extended one unchanged): Win32 then takes every name in it exactly as written,
// trailing dots and blanks included. Null when memory runs out.
wchar_t* ExtendedPathForm(const wchar_t* absolute);

// The form of `path` that a user knows, without an extended-length prefix, as a prefix to
// write before the rest of `path`: "\\?\C:\x" gives "" and "C:\x", "\\?\UNC\s\x"
// gives "\" and "\s\x", and any other path "" and itself.
struct ClassicForm {
  const wchar_t* prefix;
  const wchar_t* rest;
};
ClassicForm ClassicPathForm(const wchar_t* path);

// `path` (in Win32 form) with its folder resolved to the folder's final path, as the
// system names it (links, junctions and short names followed), and its last component as
// given, in a new string through `out`; null there when the folder can't be opened or
// named. False only when memory runs out.
bool ResolvedPath(const wchar_t* path, wchar_t** out);

// New string a + b + c (any may be null, meaning empty); null when memory runs out.
wchar_t* WideJoin(const wchar_t* a, const wchar_t* b, const wchar_t* c = nullptr);

}  // namespace tgz
