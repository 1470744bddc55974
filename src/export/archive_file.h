#pragma once
// The archive file in the shared temporary folder, written and deleted only where it is a
// plain file of its own at the archive path, never through a link planted there.
//
// Writing: the archive is created exclusively (CREATE_NEW, which fails on any name at the
// path, a dangling link included, and follows none), or, when a file is there already (an
// archive an earlier export left behind, or this export's own from an earlier job), that
// file is emptied and written in place if it may be reused: a plain file with a single
// link, not read-only and not a system file, whose final path is the path itself. Every
// other thing at the path (a symbolic link, junction or other reparse point, a hard link,
// a folder, a read-only or system file) is never written, emptied or replaced.
// Deleting: only the file this export wrote, checked and deleted through one handle that
// was opened on the path itself.
#include <windows.h>

#include <cstdint>

#include "support/win_handle.h"

namespace tgz {

// Identity of a file that an export wrote, so that Destroy deletes that file only.
struct WrittenFile {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  FILETIME lastWrite;
  DWORD sizeHigh;
  DWORD sizeLow;
  uint32_t valid;
};

enum class ArchiveFileStatus { Ok, Refused, Failed, OutOfMemory };

// Why the file described by `info` (from its own handle) may not be written in place, or
// null when it may: `atPath` tells whether its final path is the archive path itself.
const wchar_t* WhyNotReusable(const BY_HANDLE_FILE_INFORMATION& info, bool atPath);

// What is at the archive path `target` (a path in Win32 form) now: Ok when nothing is, or
// a file that may be reused; Refused (with the reason through `why`) for anything else.
ArchiveFileStatus InspectArchivePath(const wchar_t* target, const wchar_t** why);

// What a file reached from a path itself has as its final path (the path's folder,
// resolved, and its last component), with room to read a handle's final path: made
// before writing, so that the checks after writing allocate nothing.
struct PathCheck {
  PathCheck() = default;
  PathCheck(const PathCheck&) = delete;
  PathCheck& operator=(const PathCheck&) = delete;
  ~PathCheck();
  // Null `expected` when the folder can't be opened or named (no final path then matches).
  ArchiveFileStatus Prepare(const wchar_t* path);
  // Whether the open `file` has the expected final path.
  bool Matches(HANDLE file) const;
  wchar_t* expected = nullptr;
  wchar_t* scratch = nullptr;
  DWORD capacity = 0;
};

// The output of one job, from opening to the file at the archive path.
class ArchiveOutput {
 public:
  ArchiveOutput() = default;
  ArchiveOutput(const ArchiveOutput&) = delete;
  ArchiveOutput& operator=(const ArchiveOutput&) = delete;

  // Opens `target` (a path in Win32 form) for writing, positioned at its start and empty:
  // Refused (the reason through `why`) when something that is not to be written is there.
  ArchiveFileStatus Open(const wchar_t* target, const wchar_t** why);
  HANDLE handle() const { return file_.get(); }
  // Closes the output. `written` gets the identity of the file now at `target` when it
  // is the one written here (else invalid).
  void Close(const wchar_t* target, WrittenFile* written);

 private:
  PathCheck check_;
  FileHandle file_;
};

// Deletes the file at `target` if it is the file `written` identifies, reached from the
// path without a link. Anything else at the path stays.
void DeleteWrittenFile(const wchar_t* target, const WrittenFile& written);

}  // namespace tgz
