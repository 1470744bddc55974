#pragma once
// The archive file in the shared temporary folder. An export writes, empties and deletes
// only a file it created itself: whatever is found at a name belongs to someone else (an
// open export of another user, namespace or release that no event shows, a host's file,
// an orphan of an export that died), so it is left as it was.
//
// Writing: the archive is created exclusively (CREATE_NEW, which fails on any name at the
// path, a dangling link included, and follows none). The one file found at the path that
// is written again is the export's own from an earlier job, told by the identity that job
// recorded. Deleting: the same test, on a handle opened at the path itself, which deletes.
// The test (IsOwnArchive) compares what the file says of itself through calls answered
// inside the process (FileBasicInfo and FileStandardInfo): a plain file with one link,
// whose final path is the archive path, whose creation, change and last-write times and
// size are those the job recorded. A file rewritten in place after the job has another
// change time (SetFileTime can't set it back), a new file at the path another creation
// time.
#include <windows.h>

#include <cstdint>

#include "support/win_handle.h"

namespace tgz {

// What the job recorded of the file it wrote, once its writer was closed.
struct FileIdentity {
  LARGE_INTEGER creation;
  LARGE_INTEGER lastWrite;
  LARGE_INTEGER change;
  LARGE_INTEGER size;
  uint32_t valid;
};

enum class ArchiveFileStatus { Ok, Exists, NotOurs, Failed, OutOfMemory };

// Whether anything is at `target` (a path in Win32 form): a file, a folder, a link, or a
// name the system won't let this process look at. A name that can't name a file at all is
// free (the job then reports it).
bool SomethingAt(const wchar_t* target);

// Whether the open `file` is the one `own` describes, at the final path `finalPath` (null
// when the system can't name the folder: no file is then known to be the export's own).
bool IsOwnArchive(HANDLE file, const wchar_t* finalPath, const FileIdentity& own);

// The output of one job, from opening to the file at the archive path.
class ArchiveOutput {
 public:
  ArchiveOutput() = default;
  ArchiveOutput(const ArchiveOutput&) = delete;
  ArchiveOutput& operator=(const ArchiveOutput&) = delete;

  // Creates `target` (a path in Win32 form) for writing: Exists when any name is there.
  ArchiveFileStatus Create(const wchar_t* target);
  // Opens the export's own file from an earlier job at `target` again, emptied: NotOurs
  // when the file there is not the one `own` describes (it is left as it is).
  ArchiveFileStatus ReopenOwn(const wchar_t* target, const wchar_t* finalPath, const FileIdentity& own);
  HANDLE handle() const { return file_.get(); }
  // Closes the writer and records the written file's identity (invalid when it can't be read).
  void Finish(FileIdentity* written);

 private:
  // A second handle on the same file that reads attributes only: it reads the identity
  // once the writer is closed (closing may still change the times) without a second look
  // up by name, and it doesn't take part in sharing, so it changes nothing for others.
  ArchiveFileStatus Watch();
  FileHandle file_;
  FileHandle watch_;
};

// Deletes the file at `target` if it is the export's own (IsOwnArchive). Anything else at
// the path stays; a file that is the export's own but can't be deleted (a host holds it
// open without FILE_SHARE_DELETE) stays with a failure detail.
void DeleteOwnArchive(const wchar_t* target, const wchar_t* finalPath, const FileIdentity& own);

}  // namespace tgz
