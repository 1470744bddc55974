/*
 * Builds, reads and removes folder trees through the wide Win32 calls, and chooses file names by
 * trying candidates on the machine's ANSI code page. MakeTree, RemoveTree and ReadEveryFile pass
 * their paths through Extended, so they reach the deep entries; Exists takes a path as it is
 * given. The two name functions search one candidate list with InAnsiCodePage, one for the first
 * hit and the other for the first miss.
 */
#include "selftest_files.h"

namespace tgzhost {
namespace selftest {

// A path that has the prefix already is returned unchanged, which lets RemoveTree call itself with
// extended paths. Windows doesn't normalize such paths, so they must be absolute and use
// backslashes.
std::wstring Extended(const std::wstring& path) {
  return path.compare(0, 4, L"\\\\?\\") == 0 ? path : L"\\\\?\\" + path;
}

bool MakeTree(const std::wstring& parent, const std::vector<TreeEntry>& tree, std::string* error) {
  for (const TreeEntry& e : tree) {
    const std::wstring path = Extended(parent + L"\\" + e.relative);
    bool ok;
    if (e.folder) {
      ok = CreateDirectoryW(path.c_str(), nullptr) != 0;
    } else {
      // CREATE_NEW refuses an existing file, so a tree is never written over something else.
      HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      ok = h != INVALID_HANDLE_VALUE;
      DWORD wrote = 0;
      if (ok && !e.bytes.empty())
        ok = WriteFile(h, e.bytes.data(), static_cast<DWORD>(e.bytes.size()), &wrote, nullptr) && wrote == e.bytes.size();
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!ok) {
      *error = "cannot make " + Utf8(e.relative) + ": " + SystemError(GetLastError());
      return false;
    }
  }
  return true;
}

bool RemoveTree(const std::wstring& path) {
  const std::wstring root = Extended(path);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((root + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = root + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // DeleteFileW refuses a read-only file, so the attribute goes first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &found));
    // An open search handle would keep the folder from being removed below.
    FindClose(find);
  }
  RemoveDirectoryW(root.c_str());
  // Failures on the way down are not tracked: anything that stays keeps its parent folders from
  // being removed, up to this root.
  return !Exists(root);
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool InAnsiCodePage(const std::wstring& name) {
  const int n = WideCharToMultiByte(CP_ACP, 0, name.c_str(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, name.c_str(), static_cast<int>(name.size()), &narrow[0], n, nullptr, nullptr);
  return FromAnsi(narrow) == name;
}

namespace {
// Candidates from several scripts, so that most code pages have one of each kind.
const wchar_t* const kCandidates[] = {
    L"r\u00e9sum\u00e9",      // Latin-1 letters (1252 and others)
    L"\u65e5\u672c\u8a9e",    // Japanese (932), also Chinese code pages
    L"\u041e\u0442\u0447\u0435\u0442",  // Cyrillic (1251, and 932)
    L"\u0391\u03b8\u03ae\u03bd\u03b1",  // Greek (1253)
    L"\u0e23\u0e32\u0e22\u0e07\u0e32\u0e19",  // Thai (874)
    L"\u05d3\u05d5\u05d7",    // Hebrew (1255)
    L"\u0a2a\u0a70\u0a1c\u0a3e\u0a2c",  // Gurmukhi: no ANSI code page has it
};
}  // namespace

std::wstring NameInAnsiCodePage() {
  for (const wchar_t* c : kCandidates)
    if (InAnsiCodePage(c)) return c;
  return L"plain";
}

std::wstring NameOutsideAnsiCodePage() {
  for (const wchar_t* c : kCandidates)
    if (!InAnsiCodePage(c)) return c;
  return {};
}

WalkCount ReadEveryFile(const std::wstring& folder) {
  WalkCount count;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((Extended(folder) + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return count;
  // Static, so the recursion doesn't put 64 KB on the stack at each level. The calls can share it
  // because the bytes are only counted; two threads could not.
  static char buffer[1 << 16];
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      const WalkCount inner = ReadEveryFile(child);
      count.files += inner.files;
      count.bytes += inner.bytes;
      continue;
    }
    HANDLE h = CreateFileW(Extended(child).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // A file that can't be opened is left out of the count, which is how TimeManySmallFiles
    // notices it.
    if (h == INVALID_HANDLE_VALUE) continue;
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) count.bytes += got;
    CloseHandle(h);
    count.files++;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return count;
}

}  // namespace selftest
}  // namespace tgzhost
