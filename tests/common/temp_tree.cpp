/*
 * Creates scratch folders below the system's temporary folder, reads and writes whole files in
 * them, and deletes whole trees. Folder names carry the process id, so programs running side by
 * side stay apart. Once UseOwnTempFolder has redirected TMP and TEMP, folders made later by
 * TempFolder land inside the program's own one.
 */
#include "temp_tree.h"

#include <vector>

namespace tgztest {

TempFolder::TempFolder() {
  static volatile LONG counter = 0;
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // A folder left by an earlier process with the same id makes creation fail, and the next counter
  // value is tried.
  for (;;) {
    path_ = std::wstring(temp) + L"tgztest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&counter)) + L"\\";
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

TempFolder::~TempFolder() { RemoveTree(path_); }

std::wstring SystemTempFolder() {
  wchar_t t[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, t);
  return std::wstring(t, n);
}

std::wstring UseOwnTempFolder() {
  wchar_t program[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, program, sizeof(program) / sizeof(program[0]));
  std::wstring name(program, n);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  // For example, C:\t\heap_test.exe has become heap_test.exe and now becomes heap_test.
  name = name.substr(0, name.find_last_of(L'.'));
  const std::wstring own = SystemTempFolder() + L"tgztest-" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  // MakeFolder fails on an existing folder, so a leftover of the same name has to go first.
  RemoveTree(own);
  if (!MakeFolder(own)) return std::wstring();
  SetEnvironmentVariableW(L"TMP", own.c_str());
  SetEnvironmentVariableW(L"TEMP", own.c_str());
  return own;
}

bool MakeFolder(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  // Empty content skips WriteFile; done stays 0 and equals the size, so an empty file counts as
  // written.
  const BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(h);
  return ok && done == bytes.size();
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  // Full sharing lets the file be read while another handle has it open for writing or deletion.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes->append(buffer, got);
  CloseHandle(h);
  return true;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& path) {
  // In extended form, so that names Win32 would otherwise change (a trailing dot, a
  // device name such as CON) are removed as they are.
  std::wstring folder = path.compare(0, 4, L"\\\\?\\") == 0 || path.size() < 3 || path[1] != L':' ? path : L"\\\\?\\" + path;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = folder + name;
      // A junction or directory link is removed itself and not entered; descending would delete
      // files outside the tree.
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(child);
      } else {
        // DeleteFileW refuses read-only files, so the attribute is cleared first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(child.c_str());
        else DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &fd));
    // The search handle must be closed before the folder is removed, since it keeps the folder in
    // use.
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

std::string Narrow(const std::wstring& s, UINT codePage) {
  // The conversion call rejects a length of 0, so empty text is answered here.
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring Widen(const std::string& s, UINT codePage) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  // With an explicit length no terminator is counted or written, so n is exactly the text's size.
  MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), &out[0], n);
  return out;
}

}  // namespace tgztest
