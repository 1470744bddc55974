#pragma once
// What a member's header says of an entry: the mode word, size and modification time
// that the C runtime's _wstat64 reports, derived by the runtime's own rules from what
// Win32 says of the entry. The runtime's stat can't serve itself: it takes '?' for a
// wildcard and so refuses every \\?\ path, and it is a second look-up by name of an entry
// the folder listing already described. The mode comes from the listing; a file's size and
// time come from the open file (FileStamp), since a listing can be wrong about them: NTFS
// lists a file link with size 0, and a hard link's directory entry can keep a size from
// before the file changed through another link.
#include <windows.h>

#include <cstdint>

namespace tgz::archive {

struct EntryStatus {
  uint32_t mode;   // file-type and permission bits
  uint64_t size;   // 0 for a folder
  int64_t mtime;   // seconds since 1970-01-01 UTC
  bool folder;
};

// The runtime's rules: a folder is 040555, a file 0100444; write bits unless read-only;
// execute bits for .exe, .com, .bat and .cmd.

// From the folder listing's data of the entry (its name is the listed name).
EntryStatus StatFromListing(const WIN32_FIND_DATAW& found);

// From GetFileAttributesExW of `win32Path`. False when the entry can't be found.
bool StatFromAttributes(const wchar_t* win32Path, EntryStatus* out);

// What an open file says of its size, last write and last change, read when it is opened
// and again when its bytes have been read: a file whose stamp differs changed in between.
// The change time is the one a caller can't set (SetFileTime sets the others, and setting
// them moves it; under Wine it is the inode's change time): a file rewritten in place with
// its size kept and its write time put back shows there alone.
struct FileStamp {
  uint64_t size;
  FILETIME lastWrite;
  int64_t changeTime;  // 100 ns ticks since 1601, as the system keeps it
  bool operator==(const FileStamp& o) const {
    return size == o.size && lastWrite.dwLowDateTime == o.lastWrite.dwLowDateTime &&
           lastWrite.dwHighDateTime == o.lastWrite.dwHighDateTime && changeTime == o.changeTime;
  }
};

// GetFileSizeEx and GetFileInformationByHandleEx(FileBasicInfo) of `file`, two calls that
// stay in the process under Wine (GetFileInformationByHandle, or FileIdInfo, also asks for
// the volume there and costs hundreds of microseconds). False, with the last error set,
// when either fails.
bool StampOf(HANDLE file, FileStamp* out);

// A last write time in seconds since 1970-01-01 UTC, rounded down (toward the past, also
// before 1970).
int64_t UnixSeconds(FILETIME lastWrite);

}  // namespace tgz::archive
