/*
 * Turns what Win32 reports of an entry into the mode, size and time for its header, and takes the
 * stamp of an open file. Listing data and a look-up by path go through one shared routine, so both
 * follow the same mode rules. No state is kept between calls, and a failed query returns false
 * with the caller's record untouched.
 */
#include "archive/entry_status.h"

#include <windows.h>
#include <sys/stat.h>

#include <initializer_list>

#include "support/text.h"

namespace tgz::archive {
namespace {

constexpr uint32_t kAllRead = 0444, kAllWrite = 0222, kAllExecute = 0111;
constexpr int64_t kFileTimeTicksAt1970 = 116444736000000000LL;  // 100 ns ticks since 1601
constexpr int64_t kTicksPerSecond = 10000000;

bool EndsWithExecutableExtension(const wchar_t* path) {
  const std::size_t n = WideLength(path);
  // The length test comes first, since n - 4 would wrap for a shorter name. In "a.exe" n is 5 and
  // the dot is found at index 1.
  if (n < 4 || path[n - 4] != L'.') return false;
  wchar_t ext[3];
  for (int i = 0; i < 3; ++i) {
    const wchar_t c = path[n - 3 + i];
    ext[i] = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  }
  for (const wchar_t* known : {L"exe", L"com", L"bat", L"cmd"})
    if (ext[0] == known[0] && ext[1] == known[1] && ext[2] == known[2]) return true;
  return false;
}

EntryStatus FromAttributes(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME lastWrite,
                           const wchar_t* name) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A writable "tool.EXE" ends up as 0100777, a read-only one as 0100555, and a writable folder as
  // 040777.
  uint32_t mode = kAllRead | (folder ? _S_IFDIR | kAllExecute : _S_IFREG);
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) mode |= kAllWrite;
  if (!folder && EndsWithExecutableExtension(name)) mode |= kAllExecute;
  return EntryStatus{mode, folder ? 0 : (uint64_t{sizeHigh} << 32) | sizeLow, UnixSeconds(lastWrite), folder};
}

}  // namespace

int64_t UnixSeconds(FILETIME lastWrite) {
  const int64_t ticks = static_cast<int64_t>((uint64_t{lastWrite.dwHighDateTime} << 32) | lastWrite.dwLowDateTime);
  // Down to the whole second, before 1970 too, as GNU tar does: 23:59:59.5 on 1969-12-31
  // is -1, where a division alone would round it up to 0.
  const int64_t since1970 = ticks - kFileTimeTicksAt1970;
  // Division truncates toward zero, so only a negative remainder needs the step down: -15000000
  // ticks give -1 with remainder -5000000, hence -2, while exactly -10000000 stays -1.
  const int64_t seconds = since1970 / kTicksPerSecond;
  return since1970 % kTicksPerSecond < 0 ? seconds - 1 : seconds;
}

EntryStatus StatFromListing(const WIN32_FIND_DATAW& found) {
  return FromAttributes(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftLastWriteTime,
                        found.cFileName);
}

bool StatFromAttributes(const wchar_t* win32Path, EntryStatus* out) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(win32Path, GetFileExInfoStandard, &a)) return false;
  *out = FromAttributes(a.dwFileAttributes, a.nFileSizeHigh, a.nFileSizeLow, a.ftLastWriteTime, win32Path);
  return true;
}

bool StampOf(HANDLE file, FileStamp* out) {
  LARGE_INTEGER size;
  FILE_BASIC_INFO basic;
  // The second call is skipped when the first fails, so the last error belongs to the call that
  // failed.
  if (!GetFileSizeEx(file, &size) || !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
    return false;
  out->size = static_cast<uint64_t>(size.QuadPart);
  const uint64_t written = static_cast<uint64_t>(basic.LastWriteTime.QuadPart);
  out->lastWrite = FILETIME{static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
  out->changeTime = basic.ChangeTime.QuadPart;
  return true;
}

}  // namespace tgz::archive
