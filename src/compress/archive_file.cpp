#include "compress/archive_file.h"

#include "diagnostics/diagnostics.h"

#include "support/heap.h"
#include "support/paths.h"
#include "support/text.h"

namespace tgz {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kStagingAttempts = 64;

bool SameText(const wchar_t* a, const wchar_t* b) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// Whether the final path of the open `file` is `expected`; `scratch` holds `capacity`
// characters, one more than `expected` has. A longer final path differs anyway.
bool FinalPathIs(HANDLE file, const wchar_t* expected, wchar_t* scratch, DWORD capacity) {
  const DWORD got = GetFinalPathNameByHandleW(file, scratch, capacity, FILE_NAME_NORMALIZED);
  return got != 0 && got < capacity && SameText(expected, scratch);
}

// Whether the open `file` is a plain file with a single link and the file named by the
// path itself, not one that a link leads to: its final path must be `expected`, the
// path's folder resolved and followed by the path's last component. (Where a system
// can't open a link itself, the handle's final path names the link's target.)
bool IsPlainSingleFile(HANDLE file, const PathCheck& path, BY_HANDLE_FILE_INFORMATION* info) {
  if (!GetFileInformationByHandle(file, info)) return false;
  if (info->dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (info->nNumberOfLinks != 1) return false;
  return path.expected && FinalPathIs(file, path.expected, path.scratch, path.capacity);
}

// Opens what is at `path` itself (a link, not its target, where the system allows).
FileHandle OpenAtPath(const wchar_t* path, DWORD access, DWORD share) {
  return OpenFileHandle(path, access, share, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
}

bool DeleteThroughHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Appends the hexadecimal digits of `value` to `out`.
wchar_t* AppendHex(wchar_t* out, DWORD value) {
  wchar_t digits[8];
  int n = 0;
  do {
    digits[n++] = L"0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value);
  while (n) *out++ = digits[--n];
  return out;
}

// Names of staged archives: unique in this process, and across processes by the id.
volatile LONG g_staging_counter = 0;

}  // namespace

PathCheck::~PathCheck() {
  HeapRelease(expected);
  HeapRelease(scratch);
}

ArchiveFileStatus PathCheck::Prepare(const wchar_t* path) {
  const wchar_t* leaf = path;
  for (const wchar_t* at = path; *at; ++at)
    if (*at == L'\\') leaf = at + 1;
  HeapPtr<wchar_t> folder(WideDuplicate(path, static_cast<std::size_t>(leaf - path)));
  if (!folder) return ArchiveFileStatus::OutOfMemory;
  const FileHandle dir = OpenFileHandle(folder.get(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!dir.valid()) return ArchiveFileStatus::Ok;  // no folder: nothing can pass
  HeapPtr<wchar_t> resolved;
  for (DWORD need = GetFinalPathNameByHandleW(dir.get(), nullptr, 0, FILE_NAME_NORMALIZED); need != 0;) {
    resolved.reset(static_cast<wchar_t*>(HeapAllocate(need * sizeof(wchar_t))));
    if (!resolved) return ArchiveFileStatus::OutOfMemory;
    const DWORD got = GetFinalPathNameByHandleW(dir.get(), resolved.get(), need, FILE_NAME_NORMALIZED);
    if (got != 0 && got < need) break;
    resolved.reset();
    need = got;
  }
  if (!resolved) return ArchiveFileStatus::Ok;  // the system can't name the folder
  const std::size_t n = WideLength(resolved.get());
  HeapPtr<wchar_t> joined(WideJoin(resolved.get(), n > 0 && resolved[n - 1] == L'\\' ? L"" : L"\\", leaf));
  if (!joined) return ArchiveFileStatus::OutOfMemory;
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

ArchiveOutput::~ArchiveOutput() { DiscardStaged(); }

void ArchiveOutput::DiscardStaged() {
  if (staged_ && file_.valid()) DeleteThroughHandle(file_.get());  // our own file, whatever its name now
  file_.reset();
  HeapRelease(staged_);
  staged_ = nullptr;
}

ArchiveFileStatus ArchiveOutput::Open(const wchar_t* target) {
  const ArchiveFileStatus prepared = check_.Prepare(target);
  if (prepared != ArchiveFileStatus::Ok) return prepared;
  // What is at the path is checked on the very handle that would write it.
  file_ = OpenFileHandle(target, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
  if (file_.valid()) {
    BY_HANDLE_FILE_INFORMATION info;
    if (IsPlainSingleFile(file_.get(), check_, &info) && SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) == 0 &&
        SetEndOfFile(file_.get()))
      return ArchiveFileStatus::Ok;
    file_.reset();  // not written through: replaced instead
  } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
    // Nothing there: create it exclusively, so that nothing planted meanwhile is opened.
    file_ = OpenFileHandle(target, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (file_.valid()) return ArchiveFileStatus::Ok;
  }
  return OpenStaged(target);
}

ArchiveFileStatus ArchiveOutput::OpenStaged(const wchar_t* target) {
  // target + "~" + process id + "-" + counter + ".tmp", in the same folder.
  const std::size_t n = WideLength(target);
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    HeapPtr<wchar_t> name(static_cast<wchar_t*>(HeapAllocate((n + 1 + 8 + 1 + 8 + 4 + 1) * sizeof(wchar_t))));
    if (!name) return ArchiveFileStatus::OutOfMemory;
    wchar_t* at = name.get();
    for (std::size_t i = 0; i < n; ++i) *at++ = target[i];
    *at++ = L'~';
    at = AppendHex(at, GetCurrentProcessId());
    *at++ = L'-';
    at = AppendHex(at, static_cast<DWORD>(InterlockedIncrement(&g_staging_counter)));
    for (const wchar_t* s = L".tmp"; *s;) *at++ = *s++;
    *at = 0;
    file_ = OpenFileHandle(name.get(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (file_.valid()) {
      staged_ = name.release();
      return ArchiveFileStatus::Ok;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return ArchiveFileStatus::Failed;
}

ArchiveFileStatus ArchiveOutput::Finish(const wchar_t* target, WrittenFile* written) {
  *written = WrittenFile{};
  BY_HANDLE_FILE_INFORMATION mine;
  if (!GetFileInformationByHandle(file_.get(), &mine)) mine = BY_HANDLE_FILE_INFORMATION{};
  if (staged_) {
    // The move replaces whatever name entry is at the path, a link included, not its target.
    if (!MoveFileExW(staged_, target, MOVEFILE_REPLACE_EXISTING)) {
      DiscardStaged();
      return ArchiveFileStatus::Failed;
    }
    HeapRelease(staged_);
    staged_ = nullptr;
  }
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
  return ArchiveFileStatus::Ok;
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
