#include "export/archive_file.h"

#include "diagnostics/diagnostics.h"
#include "support/heap.h"
#include "support/text.h"

namespace tgz {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// While the job writes, others may read the archive but not write or remove it.
constexpr DWORD kWriterShare = FILE_SHARE_READ;
// DELETE: a file this job created and can't watch is removed again through its writer.
constexpr DWORD kWriterAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE;
// Opened at the path itself: a link there, not its target, where the system has links.
constexpr DWORD kAtPath = FILE_FLAG_OPEN_REPARSE_POINT;

bool Same(const LARGE_INTEGER& a, const LARGE_INTEGER& b) { return a.QuadPart == b.QuadPart; }

// What the open `file` says of itself, through calls answered inside the process.
bool Describe(HANDLE file, FILE_BASIC_INFO* basic, FILE_STANDARD_INFO* standard) {
  return GetFileInformationByHandleEx(file, FileBasicInfo, basic, sizeof *basic) &&
         GetFileInformationByHandleEx(file, FileStandardInfo, standard, sizeof *standard);
}

// Whether the open `file`'s final path is `finalPath`, compared without regard to case.
bool NamedAt(HANDLE file, const wchar_t* finalPath) {
  if (!finalPath) return false;
  // One character more than the expected path holds: a longer final path differs anyway.
  const DWORD room = static_cast<DWORD>(WideLength(finalPath) + 2);
  HeapPtr<wchar_t> got(static_cast<wchar_t*>(HeapAllocate(room * sizeof(wchar_t))));
  if (!got) return false;  // can't tell: the file is not known to be the export's own
  const DWORD n = GetFinalPathNameByHandleW(file, got.get(), room, FILE_NAME_NORMALIZED);
  return n != 0 && n < room &&
         CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, finalPath, -1, got.get(), -1) == CSTR_EQUAL;
}

bool DeleteThroughHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

bool SomethingAt(const wchar_t* target) {
  if (GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool IsOwnArchive(HANDLE file, const wchar_t* finalPath, const FileIdentity& own) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!own.valid || !Describe(file, &basic, &standard)) return false;
  if (basic.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
    return false;
  if (standard.Directory || standard.DeletePending || standard.NumberOfLinks != 1) return false;
  if (!Same(basic.CreationTime, own.creation) || !Same(basic.ChangeTime, own.change) ||
      !Same(basic.LastWriteTime, own.lastWrite) || !Same(standard.EndOfFile, own.size))
    return false;
  return NamedAt(file, finalPath);
}

ArchiveFileStatus ArchiveOutput::Create(const wchar_t* target) {
  file_ = OpenFileHandle(target, kWriterAccess, kWriterShare, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | kAtPath | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file_.valid()) {
    const DWORD error = GetLastError();
    // A name there that this process may not even look at fails the creation otherwise.
    const bool there = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || SomethingAt(target);
    SetLastError(error);
    return there ? ArchiveFileStatus::Exists : ArchiveFileStatus::Failed;
  }
  return Watch();
}

ArchiveFileStatus ArchiveOutput::ReopenOwn(const wchar_t* target, const wchar_t* finalPath, const FileIdentity& own) {
  file_ = OpenFileHandle(target, kWriterAccess, kWriterShare, OPEN_EXISTING, kAtPath | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file_.valid() || !IsOwnArchive(file_.get(), finalPath, own)) {
    file_.reset();
    return ArchiveFileStatus::NotOurs;
  }
  if (SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) != 0 || !SetEndOfFile(file_.get())) {
    const DWORD error = GetLastError();
    file_.reset();
    SetLastError(error);
    return ArchiveFileStatus::Failed;
  }
  return Watch();
}

ArchiveFileStatus ArchiveOutput::Watch() {
  watch_ = FileHandle(CountOpened(ReOpenFile(file_.get(), FILE_READ_ATTRIBUTES, kShareAll, 0)));
  if (watch_.valid()) return ArchiveFileStatus::Ok;
  // Without it the identity can't be read: the file would stay for ever. Undone at once.
  const DWORD error = GetLastError();
  DeleteThroughHandle(file_.get());
  file_.reset();
  SetLastError(error);
  return ArchiveFileStatus::Failed;
}

void ArchiveOutput::Finish(FileIdentity* written) {
  *written = FileIdentity{};
  file_.reset();
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (watch_.valid() && Describe(watch_.get(), &basic, &standard))
    *written = FileIdentity{basic.CreationTime, basic.LastWriteTime, basic.ChangeTime, standard.EndOfFile, 1};
  watch_.reset();
}

void DeleteOwnArchive(const wchar_t* target, const wchar_t* finalPath, const FileIdentity& own) {
  if (!own.valid) return;
  const FileHandle file =
      OpenFileHandle(target, DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, kAtPath | FILE_FLAG_BACKUP_SEMANTICS);
  if (!file.valid()) {
    // Gone (the host took it) is what closing expects; anything else keeps the archive.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      diagnostics::FailWin32(L"cannot delete the archive, so it stays", target, error);
    return;
  }
  if (!IsOwnArchive(file.get(), finalPath, own)) return;  // another file now: not this export's to delete
  if (!DeleteThroughHandle(file.get()))
    diagnostics::FailWin32(L"cannot delete the archive, so it stays", target, GetLastError());
}

}  // namespace tgz
