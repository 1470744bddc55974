#include "export/compress_export_format.h"

#include "archive/archive_writer.h"
#include "archive/leaf_name.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/line.h"
#include "options/options_records.h"
#include "records/validate_options.h"
#include "support/heap.h"
#include "support/module_context.h"
#include "support/paths.h"
#include "support/sized_result.h"
#include "support/text.h"
#include "support/win_handle.h"

#include <new>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace tgz {
// The table of virtual operations comes first, then the members in the interface's order.
static_assert(offsetof(CompressExportFormat, hostValue) == 4);
static_assert(offsetof(CompressExportFormat, initRecord) == 8);
static_assert(offsetof(CompressExportFormat, jobRecord) == 12);
static_assert(offsetof(CompressExportFormat, compress) == 16);
static_assert(offsetof(CompressExportFormat, folderPath) == 20);
static_assert(offsetof(CompressExportFormat, parentFolder) == 24);
static_assert(offsetof(CompressExportFormat, leafName) == 28);
static_assert(offsetof(CompressExportFormat, archivePath) == 32);
static_assert(offsetof(CompressExportFormat, errorText) == 36);
static_assert(offsetof(CompressExportFormat, written) == 36 + 2 * kErrorTextChars);
}  // namespace tgz
#pragma GCC diagnostic pop

namespace tgz {
namespace {

constexpr UINT kTextInvalidFolder = 1000;
constexpr UINT kTextParseFailed = 1001;
constexpr UINT kTextArchiverFailed = 1002;
constexpr wchar_t kBuiltInInvalidFolder[] = L"Invalid folder path!";
constexpr wchar_t kBuiltInParseFailed[] = L"Failed parsing the directory path to set the variables!";
constexpr wchar_t kBuiltInArchiverFailed[] = L"Error from tar32.dll!";

// The system's temporary folder (ending with a backslash) in a new string, or null when
// it can't be had. In Windows 9x mode it comes from the 8-bit call, widened with CP_ACP.
wchar_t* TemporaryFolder() {
  if (Context().windows9x) {
    HeapPtr<char> narrow;
    const SizedResult got = FetchSized<char>([](char* buffer, DWORD capacity) { return GetTempPathA(capacity, buffer); }, &narrow);
    if (got == SizedResult::Ok) return WideFromNarrowDuplicate(CP_ACP, narrow.get());
    if (got == SizedResult::Failed) diagnostics::FailWin32(L"cannot get the temporary folder", nullptr, GetLastError());
    return nullptr;
  }
  HeapPtr<wchar_t> wide;
  const SizedResult got = FetchSized<wchar_t>([](wchar_t* buffer, DWORD capacity) { return GetTempPathW(capacity, buffer); }, &wide);
  if (got == SizedResult::Failed) diagnostics::FailWin32(L"cannot get the temporary folder", nullptr, GetLastError());
  return wide.release();
}

// How many archive names an export tries for one leaf (leaf.tgz, leaf~2.tgz, ...) before
// it gives up: far more than exports a machine keeps open at once.
constexpr unsigned kArchiveNameAttempts = 10000;

// folder + leaf + "~" + n + ".tgz", or folder + leaf + ".tgz" for n == 1.
wchar_t* ArchiveCandidate(const wchar_t* folder, const wchar_t* leaf, unsigned n) {
  wchar_t suffix[20];
  wchar_t* at = suffix;
  if (n > 1) {
    wchar_t digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<wchar_t>(L'0' + n % 10);
      n /= 10;
    } while (n);
    *at++ = L'~';
    while (count) *at++ = digits[--count];
  }
  for (const wchar_t* s = L".tgz"; *s;) *at++ = *s++;
  *at = 0;
  return WideJoin(folder, leaf, suffix);
}

// Why a folder path gives no parent folder, for the failure detail: the answers stay as
// they are, the detail names the cause.
const wchar_t* WhyNoParentFolder(const wchar_t* folderPath) {
  if (!folderPath || !*folderPath) return L"the folder path is empty";
  if (LooksLikeEightBitPath(folderPath)) return kEightBitPathDetail;
  return L"the folder path holds no backslash";
}

// "C:\..." or "\\server\...": a path that doesn't depend on the current directory.
bool IsAbsolute(const wchar_t* path) {
  return (path[0] == L'\\' && path[1] == L'\\') ||
         (((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z') && path[1] == L':' && path[2] == L'\\');
}

bool IsExistingFolder(const wchar_t* win32Path) {
  const DWORD attributes = GetFileAttributesW(win32Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CompressExportFormat::CompressExportFormat(uint32_t host, const void* init)
    : hostValue(host), initRecord(init), jobRecord(nullptr), compress(0), folderPath(nullptr),
      parentFolder(nullptr), leafName(nullptr), archivePath(nullptr), errorText{}, written{} {}

int32_t CompressExportFormat::Open(uint32_t hostValue, const void* initRecord, const FormatOptions* options,
                                   CompressExportFormat** instanceOut, const OutputFileListW** outputFilesOut) {
  *instanceOut = nullptr;
  void* block = HeapAllocate(sizeof(CompressExportFormat));
  if (!block) return UXF_E_MEMORY;
  auto* self = new (block) CompressExportFormat(hostValue, initRecord);
  *instanceOut = self;
  *outputFilesOut = &self->files.list;

  OptionsCopy copy;
  const int32_t valid = ValidateFormatOptions(options, CharWidth::Unicode, &copy);
  if (valid != UXF_OK) return valid;
  if (copy.carriesNoFields() || copy.view()->folderPath.offset == 0) return diagnostics::FailSettings(L"no folder path"), UXF_E_INVALID;

  if (self->InitFromOptions(static_cast<const wchar_t*>(copy.path()), copy.compress()) != UXF_OK) {
    self->Destroy(1);
    *instanceOut = nullptr;
    *outputFilesOut = nullptr;  // the list went with the instance
    return UXF_E_MEMORY;
  }
  const int32_t split = self->SplitFolderPath();
  if (split != UXF_OK) return split;
  return self->DeriveArchivePath();
}

int32_t CompressExportFormat::SplitFolderPath() {
  // Walk to the terminator, then back to the character after the last backslash. Only
  // the backslash separates: a slash is an ordinary character.
  const wchar_t* first = folderPath;
  const wchar_t* at = first;
  while (*at) at = CharNextW(at);
  while (at != first && *CharPrevW(first, at) != L'\\') at = CharPrevW(first, at);

  HeapRelease(leafName);
  leafName = WideDuplicate(at);
  if (!leafName) {
    SetErrorText(kTextParseFailed, kBuiltInParseFailed);
    return UXF_E_MEMORY;
  }
  HeapRelease(parentFolder);
  parentFolder = WideDuplicate(first, static_cast<std::size_t>(at - first));
  return parentFolder ? UXF_OK : UXF_E_MEMORY;
}

int32_t CompressExportFormat::DeriveArchivePath() {
  HeapPtr<wchar_t> temporary(TemporaryFolder());
  if (!temporary) return UXF_E_MEMORY;
  // Today's name unless another open export holds it or something there is not to be
  // written (a link, a folder, a read-only or system file): then leaf~2.tgz, ~3, ...
  files.entry.filePath = nullptr;
  reservation.Release();
  HeapRelease(archivePath);
  archivePath = nullptr;
  if (!IsArchivableLeaf(leafName)) {
    // The job refuses such a leaf before it touches anything, so the name is only shown:
    // it may name another folder or a device, which is neither held nor looked at.
    archivePath = ArchiveCandidate(temporary.get(), leafName, 1);
    files.entry.filePath = archivePath;
    return archivePath ? UXF_OK : UXF_E_MEMORY;
  }
  for (unsigned n = 1; n <= kArchiveNameAttempts; ++n) {
    HeapPtr<wchar_t> path(ArchiveCandidate(temporary.get(), leafName, n));
    if (!path) return UXF_E_MEMORY;
    const ArchiveReservation::Result held = reservation.Take(path.get());
    if (held == ArchiveReservation::Result::OutOfMemory) return UXF_E_MEMORY;
    if (held != ArchiveReservation::Result::Held) continue;
    HeapPtr<wchar_t> target(Win32PathForm(path.get()));
    if (!target) return reservation.Release(), UXF_E_MEMORY;
    const wchar_t* why = nullptr;
    const ArchiveFileStatus there = InspectArchivePath(target.get(), &why);
    if (there == ArchiveFileStatus::OutOfMemory) return reservation.Release(), UXF_E_MEMORY;
    if (there != ArchiveFileStatus::Ok) continue;  // left as it is; the next name is taken
    archivePath = path.release();
    files.entry.filePath = archivePath;
    return UXF_OK;
  }
  reservation.Release();
  diagnostics::Fail(L"every archive name for this leaf in the temporary folder is taken");
  return UXF_E_MEMORY;
}

// The two forms differ only in where the folder path is; InitFromOptions does the rest.
int32_t CompressExportFormat::InitFromDecodedOptions(const FormatOptions* copy) {
  return InitFromOptions(static_cast<const wchar_t*>(FolderPathIn(copy, false)), copy->compress);
}

int32_t CompressExportFormat::InitFromEncodedOptions(const FormatOptions* copy) {
  return InitFromOptions(static_cast<const wchar_t*>(FolderPathIn(copy, true)), copy->compress);
}

int32_t CompressExportFormat::InitFromOptions(const wchar_t* path, uint32_t compressFlag) {
  if (path) {
    wchar_t* mine = WideDuplicate(path);
    if (!mine) return UXF_E_MEMORY;
    HeapRelease(folderPath);
    folderPath = mine;
  }
  compress = compressFlag;
  return UXF_OK;
}

void CompressExportFormat::SetErrorText(UINT id, const wchar_t* builtInText) {
  if (LoadStringW(Context().module, id, errorText, kErrorTextChars - 1) > 0) return;
  std::size_t i = 0;
  for (; builtInText[i] && i < kErrorTextChars - 2; ++i) errorText[i] = builtInText[i];
  errorText[i] = 0;
}

int32_t CompressExportFormat::StartJob(const JobRecord* job) {
  jobRecord = job;
  if (!compress) return UXF_OK;

  // The parent folder is the base of the member names; the current directory stays as it is.
  wchar_t* absolute = nullptr;
  if (parentFolder && *parentFolder && !AbsolutePath(parentFolder, &absolute)) return UXF_E_MEMORY;
  HeapPtr<wchar_t> base(absolute);
  HeapPtr<wchar_t> baseForWin32(base ? Win32PathForm(base.get()) : nullptr);
  if (base && !baseForWin32) return UXF_E_MEMORY;
  if (!base) {
    diagnostics::Line what;
    what.Text(L"no such folder \"\": ").Text(WhyNoParentFolder(folderPath));
    diagnostics::Fail(what.c_str());
    SetErrorText(kTextInvalidFolder, kBuiltInInvalidFolder);
    return UXF_E_JOB;
  }
  if (!IsExistingFolder(baseForWin32.get())) {
    const DWORD error = GetLastError();
    diagnostics::FailWin32(IsAbsolute(parentFolder) ? L"no such folder" : L"no such folder (the folder path is relative)",
                           baseForWin32.get(), error);
    SetErrorText(kTextInvalidFolder, kBuiltInInvalidFolder);
    return UXF_E_JOB;
  }

  if (!archivePath) {  // opening ran out of memory before the archive path was made
    diagnostics::Fail(L"the export has no archive path: its opening ran out of memory");
    SetErrorText(kTextArchiverFailed, kBuiltInArchiverFailed);
    return UXF_E_JOB;
  }
  if (!IsArchivableLeaf(leafName)) {  // its members, or the archive, would land elsewhere
    diagnostics::Fail(L"the leaf name would make member names absolute or climb out of their folder, "
                      L"or name the archive in another folder or a device");
    SetErrorText(kTextArchiverFailed, kBuiltInArchiverFailed);
    return UXF_E_JOB;
  }
  // Nothing is opened for writing before the leaf is known to be there.
  if (const archive::WriteStatus found = FindLeaf(base.get(), leafName); found != archive::WriteStatus::Ok) {
    if (found == archive::WriteStatus::OutOfMemory) return UXF_E_MEMORY;
    SetErrorText(kTextArchiverFailed, kBuiltInArchiverFailed);
    return UXF_E_JOB;
  }
  HeapPtr<wchar_t> target(Win32PathForm(archivePath));
  if (!target) return UXF_E_MEMORY;
  archive::WriteStatus status;
  {
    // Never through a link planted at the path: see export/archive_file.h.
    ArchiveOutput out;
    const wchar_t* why = nullptr;
    const ArchiveFileStatus opened = out.Open(target.get(), &why);
    if (opened == ArchiveFileStatus::OutOfMemory) return UXF_E_MEMORY;
    if (opened != ArchiveFileStatus::Ok) {
      if (why) {
        diagnostics::Line what;
        what.Text(L"the archive path ").Text(why).Text(L", so it is left as it is");
        diagnostics::Fail(what.c_str());
      } else {
        diagnostics::FailWin32(L"cannot create the archive", target.get(), GetLastError());
      }
      SetErrorText(kTextArchiverFailed, kBuiltInArchiverFailed);
      return UXF_E_JOB;
    }
    status = archive::WriteTarGz(base.get(), leafName, out.handle());
    // What was written stays until Destroy, which deletes this very file and no other.
    out.Close(target.get(), &written);
  }
  if (status == archive::WriteStatus::Ok) return UXF_OK;
  if (status == archive::WriteStatus::OutOfMemory) return UXF_E_MEMORY;
  SetErrorText(kTextArchiverFailed, kBuiltInArchiverFailed);
  return UXF_E_JOB;
}

int32_t CompressExportFormat::EndJob() {
  jobRecord = nullptr;
  initRecord = nullptr;
  return UXF_OK;
}

int32_t CompressExportFormat::ProcessRecord(uint32_t, uint32_t) { return UXF_OK; }

uint16_t CompressExportFormat::GetPageN() { return 1; }

const wchar_t* CompressExportFormat::GetErrorText() { return errorText; }

int32_t CompressExportFormat::EncodeFormatOptions(FormatOptions** recordOut, uint16_t* sizeOut) {
  return MakeEncodedOptions(folderPath, compress, recordOut, sizeOut);
}

int32_t CompressExportFormat::DecodeFormatOptions(FormatOptions** recordOut) {
  return MakeDecodedOptions(folderPath, compress, recordOut);
}

void CompressExportFormat::DeleteWrittenArchive() {
  HeapPtr<wchar_t> target(Win32PathForm(archivePath));
  if (target) DeleteWrittenFile(target.get(), written);  // a failed deletion is ignored
  written = WrittenFile{};
}

void CompressExportFormat::FreeStrings() {
  HeapRelease(folderPath);
  HeapRelease(leafName);
  HeapRelease(parentFolder);
  folderPath = leafName = parentFolder = nullptr;
}

CompressExportFormat* CompressExportFormat::Destroy(uint32_t flag) {
  FreeStrings();
  if (archivePath) {
    DeleteWrittenArchive();
    files.entry.filePath = nullptr;
    reservation.Release();  // only once the archive is gone
    HeapRelease(archivePath);
    archivePath = nullptr;
  }
  if (flag & 1) {
    this->~CompressExportFormat();
    HeapRelease(this);
  }
  return this;
}

}  // namespace tgz
