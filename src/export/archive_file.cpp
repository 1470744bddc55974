#include "export/archive_file.h"

#include "diagnostics/diagnostics.h"

#include "support/heap.h"
#include "support/paths.h"
#include "support/text.h"

namespace tgz {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// While the job writes, others may read the archive but not write or remove it.
constexpr DWORD kWriterShare = FILE_SHARE_READ;
constexpr DWORD kWriterAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE;

bool SameText(const wchar_t* a, const wchar_t* b) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// Opens what is at `path` itself (a link, not its target, where the system allows).
FileHandle OpenAtPath(const wchar_t* path, DWORD access, DWORD share) {
  return OpenFileHandle(path, access, share, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
}

// Why the open `file` may not be written in place (null when it may).
const wchar_t* WhyNotReusableFile(HANDLE file, const PathCheck& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return L"can't be examined";
  return WhyNotReusable(info, path.Matches(file));
}

// Whether the open `file` is a plain file with a single link, named by the path itself.
bool IsPlainSingleFile(HANDLE file, const PathCheck& path, BY_HANDLE_FILE_INFORMATION* info) {
  if (!GetFileInformationByHandle(file, info)) return false;
  if (info->dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
  return info->nNumberOfLinks == 1 && path.Matches(file);
}

bool DeleteThroughHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

const wchar_t* WhyNotReusable(const BY_HANDLE_FILE_INFORMATION& info, bool atPath) {
  const DWORD a = info.dwFileAttributes;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return L"is a link or another reparse point";
  if (a & FILE_ATTRIBUTE_DIRECTORY) return L"is a folder";
  if (a & FILE_ATTRIBUTE_DEVICE) return L"is a device";
  if (a & FILE_ATTRIBUTE_READONLY) return L"is a read-only file";
  if (a & FILE_ATTRIBUTE_SYSTEM) return L"is a system file";
  if (info.nNumberOfLinks != 1) return L"is a file with more than one link";
  if (!atPath) return L"is reached through a link or can't be named by the system";
  return nullptr;
}

PathCheck::~PathCheck() {
  HeapRelease(expected);
  HeapRelease(scratch);
}

ArchiveFileStatus PathCheck::Prepare(const wchar_t* path) {
  wchar_t* resolved = nullptr;
  if (!ResolvedPath(path, &resolved)) return ArchiveFileStatus::OutOfMemory;
  HeapPtr<wchar_t> joined(resolved);
  if (!joined) return ArchiveFileStatus::Ok;  // no folder to name: nothing matches
  const DWORD room = static_cast<DWORD>(WideLength(joined.get()) + 2);
  HeapPtr<wchar_t> buffer(static_cast<wchar_t*>(HeapAllocate(room * sizeof(wchar_t))));
  if (!buffer) return ArchiveFileStatus::OutOfMemory;
  HeapRelease(expected);
  HeapRelease(scratch);
  expected = joined.release();
  scratch = buffer.release();
  capacity = room;
  return ArchiveFileStatus::Ok;
}

// `scratch` holds one character more than `expected` has: a longer final path differs anyway.
bool PathCheck::Matches(HANDLE file) const {
  if (!expected) return false;
  const DWORD got = GetFinalPathNameByHandleW(file, scratch, capacity, FILE_NAME_NORMALIZED);
  return got != 0 && got < capacity && SameText(expected, scratch);
}

ArchiveFileStatus InspectArchivePath(const wchar_t* target, const wchar_t** why) {
  *why = nullptr;
  const FileHandle there = OpenAtPath(target, FILE_READ_ATTRIBUTES, kShareAll);
  if (!there.valid()) {
    // Something there that can't be looked at is left alone; a name that holds nothing (or
    // can't name a file at all, which the job then reports) is free.
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
      return ArchiveFileStatus::Ok;
    *why = L"can't be opened";
    return ArchiveFileStatus::Refused;
  }
  PathCheck check;
  if (check.Prepare(target) == ArchiveFileStatus::OutOfMemory) return ArchiveFileStatus::OutOfMemory;
  *why = WhyNotReusableFile(there.get(), check);
  return *why ? ArchiveFileStatus::Refused : ArchiveFileStatus::Ok;
}

ArchiveFileStatus ArchiveOutput::Open(const wchar_t* target, const wchar_t** why) {
  *why = nullptr;
  if (check_.Prepare(target) == ArchiveFileStatus::OutOfMemory) return ArchiveFileStatus::OutOfMemory;
  // A new file: nothing at the path was opened, so only its folder can lead elsewhere.
  file_ = OpenFileHandle(target, kWriterAccess, kWriterShare, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
  if (file_.valid()) {
    // The same rule as for a file found there; a system that can't name a long path leaves
    // only the final path of a file it just created unknown.
    BY_HANDLE_FILE_INFORMATION info;
    *why = !GetFileInformationByHandle(file_.get(), &info)
               ? L"can't be examined"
               : WhyNotReusable(info, !check_.expected || check_.Matches(file_.get()));
    if (!*why) return ArchiveFileStatus::Ok;
    DeleteThroughHandle(file_.get());  // the file this job created, wherever it is
    file_.reset();
    return ArchiveFileStatus::Refused;
  }
  const DWORD created = GetLastError();
  if (created == ERROR_FILE_EXISTS || created == ERROR_ALREADY_EXISTS) {
    // Something is there: what it is is checked on the very handle that would write it.
    file_ = OpenFileHandle(target, kWriterAccess, kWriterShare, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
  }
  if (!file_.valid()) {
    // Not opened for writing (a folder, a file of another user, ...): say what is there.
    const DWORD error = created == ERROR_FILE_EXISTS || created == ERROR_ALREADY_EXISTS ? GetLastError() : created;
    if (InspectArchivePath(target, why) == ArchiveFileStatus::Refused && *why) return ArchiveFileStatus::Refused;
    *why = nullptr;
    return SetLastError(error), ArchiveFileStatus::Failed;
  }
  *why = WhyNotReusableFile(file_.get(), check_);
  if (*why) {
    file_.reset();
    return ArchiveFileStatus::Refused;
  }
  if (SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) != 0 || !SetEndOfFile(file_.get())) {
    const DWORD error = GetLastError();
    file_.reset();
    return SetLastError(error), ArchiveFileStatus::Failed;
  }
  return ArchiveFileStatus::Ok;
}

void ArchiveOutput::Close(const wchar_t* target, WrittenFile* written) {
  *written = WrittenFile{};
  BY_HANDLE_FILE_INFORMATION mine;
  if (!GetFileInformationByHandle(file_.get(), &mine)) mine = BY_HANDLE_FILE_INFORMATION{};
  file_.reset();

  // The identity is read after closing (closing may still change the time), on a handle
  // opened at the path itself, and taken only when it is the very file written here.
  const FileHandle file = OpenAtPath(target, FILE_READ_ATTRIBUTES, kShareAll);
  BY_HANDLE_FILE_INFORMATION info;
  if (file.valid() && IsPlainSingleFile(file.get(), check_, &info) &&
      info.dwVolumeSerialNumber == mine.dwVolumeSerialNumber && info.nFileIndexHigh == mine.nFileIndexHigh &&
      info.nFileIndexLow == mine.nFileIndexLow) {
    *written = WrittenFile{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.ftLastWriteTime,
                           info.nFileSizeHigh, info.nFileSizeLow, 1};
  }
}

void DeleteWrittenFile(const wchar_t* target, const WrittenFile& written) {
  if (!written.valid) return;
  PathCheck check;
  if (check.Prepare(target) != ArchiveFileStatus::Ok) return;  // out of memory: the file stays
  const FileHandle file = OpenAtPath(target, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !IsPlainSingleFile(file.get(), check, &info)) return;  // a link, or can't tell
  const FILETIME& t = info.ftLastWriteTime;
  if (info.dwVolumeSerialNumber != written.volume || info.nFileIndexHigh != written.indexHigh ||
      info.nFileIndexLow != written.indexLow || CompareFileTime(&t, &written.lastWrite) != 0 ||
      info.nFileSizeHigh != written.sizeHigh || info.nFileSizeLow != written.sizeLow)
    return;  // not the file this export wrote
  if (!DeleteThroughHandle(file.get())) diagnostics::FailWin32(L"cannot delete the archive", target, GetLastError());
}

}  // namespace tgz
