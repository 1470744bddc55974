#pragma once
// What a member's header says of an entry: the mode word, size and modification time
// that the C runtime's _wstat64 reports.
#include <cstdint>

namespace tgz::archive {

struct EntryStatus {
  uint32_t mode;   // file-type and permission bits
  uint64_t size;   // 0 for a folder
  int64_t mtime;   // seconds since 1970-01-01 UTC
  bool folder;
};

// _wstat64 of `win32Path`. The runtime's stat takes '?' for a wildcard and so refuses
// every \\?\ path on Windows; for such a path (`extended`) that it refuses, the same
// fields come from the entry's attributes by the runtime's own rules. False when the
// entry can't be found.
bool StatEntry(const wchar_t* win32Path, bool extended, EntryStatus* out);

// The runtime's rules applied to GetFileAttributesExW: a folder is 040555, a file
// 0100444; write bits unless read-only; execute bits for .exe, .com, .bat and .cmd.
bool StatFromAttributes(const wchar_t* win32Path, EntryStatus* out);

}  // namespace tgz::archive
