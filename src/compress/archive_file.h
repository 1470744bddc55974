#pragma once
// The archive file in the shared temporary folder, opened, finished and deleted without
// ever going through a link that someone else planted at its path.
//
// Writing: a plain file with a single link at the path is emptied and written in place.
// Anything else (a symbolic link, junction or other reparse point, a file with more than
// one link, a name that resolves elsewhere) is never opened for writing: the archive is
// written under a fresh name in the same folder, created exclusively, and then moved onto
// the path, which replaces the link itself and leaves whatever it pointed to untouched.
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

enum class ArchiveFileStatus { Ok, Failed, OutOfMemory };

// What a file reached from a path itself has as its final path (the path's folder,
// resolved, and its last component), with room to read a handle's final path: made
// before writing, so that the checks after writing allocate nothing.
struct PathCheck {
  PathCheck() = default;
  PathCheck(const PathCheck&) = delete;
  PathCheck& operator=(const PathCheck&) = delete;
  ~PathCheck();
  // Null `expected` when the folder can't be opened or named (nothing then passes).
  ArchiveFileStatus Prepare(const wchar_t* path);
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
  ~ArchiveOutput();  // a staged file that never reached the path is deleted

  // Opens `target` (a path in Win32 form) for writing, positioned at its start.
  ArchiveFileStatus Open(const wchar_t* target);
  HANDLE handle() const { return file_.get(); }
  // Closes the output and, when it was staged, moves it onto `target`. `written` gets the
  // identity of the file now at `target` when it is the one written here (else invalid).
  ArchiveFileStatus Finish(const wchar_t* target, WrittenFile* written);

 private:
  ArchiveFileStatus OpenStaged(const wchar_t* target);
  void DiscardStaged();
  PathCheck check_;
  FileHandle file_;
  wchar_t* staged_ = nullptr;  // the fresh name, when the archive is written beside the path
};

// Deletes the file at `target` if it is the file `written` identifies, reached from the
// path without a link. Anything else at the path stays.
void DeleteWrittenFile(const wchar_t* target, const WrittenFile& written);

}  // namespace tgz
