#include "export/compress_export_format.h"

#include "archive/archive_writer.h"
#include "archive/leaf_name.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/line.h"
#include "export/name_claims.h"
#include "options/options_records.h"
#include "records/validate_options.h"
#include "support/heap.h"
#include "support/digits.h"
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
// The module's own members follow the interface's (aligned as their types need).
static_assert(offsetof(CompressExportFormat, written) >= 36 + 2 * kErrorTextChars);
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

// The archive's file name for the n-th candidate: leaf + ".tgz", or leaf + "~" + n + ".tgz"
// from the second on.
wchar_t* ArchiveFileName(const wchar_t* leaf, unsigned n) {
  constexpr wchar_t kExtension[] = L".tgz";
  wchar_t suffix[1 + DecimalDigitsFor(sizeof n) + sizeof kExtension / sizeof(wchar_t)];
  wchar_t* at = suffix;
  if (n > 1) {
    *at++ = L'~';
    at = WriteDecimal(at, n);
  }
  at = WriteText(at, kExtension);
  *at = 0;
  return WideJoin(leaf, suffix);
}

// The answer for a status of the layers below: Ok 0, OutOfMemory 2, every failure -1.
template <class Status>
int32_t AnswerFor(Status s) {
  return s == Status::Ok ? UXF_OK : s == Status::OutOfMemory ? UXF_E_MEMORY : UXF_E_JOB;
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
      parentFolder(nullptr), leafName(nullptr), archivePath(nullptr), errorText{}, written{},
      archiveFinalPath(nullptr) {}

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
  if (copy.carriesNoFields() || copy.view()->folderPath.offset == 0) {
    diagnostics::FailSettings(L"no folder path");
    return UXF_E_INVALID;
  }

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
  ForgetArchivePath();
  if (!IsArchivableLeaf(leafName)) {
    // The job refuses such a leaf before it touches anything, so the name is only shown:
    // it may name another folder or a device, which is neither held nor looked at.
    archivePath = WideJoin(temporary.get(), leafName, L".tgz");
    files.entry.filePath = archivePath;
    return archivePath ? UXF_OK : UXF_E_MEMORY;
  }
  // Today's name unless another open export holds it or anything at all is there (a file
  // is someone's until it is gone): then leaf~2.tgz, ~3, ...
  ArchiveFolder folder;
  if (!folder.Resolve(temporary.get())) return UXF_E_MEMORY;
  for (unsigned n = 1;; ++n) {
    bool outOfMemory = false;
    n = reservation.ClaimNext(folder, leafName, n, NameClaims::kLastNumber, &outOfMemory);
    if (outOfMemory) return UXF_E_MEMORY;
    if (!n) break;
    HeapPtr<wchar_t> name(ArchiveFileName(leafName, n));
    HeapPtr<wchar_t> path(name ? WideJoin(temporary.get(), name.get()) : nullptr);
    HeapPtr<wchar_t> target(path ? Win32PathForm(path.get()) : nullptr);
    if (!target) {
      reservation.Release();
      return UXF_E_MEMORY;
    }
    if (SomethingAt(target.get())) continue;  // left as it is
    const ArchiveReservation::Result held = reservation.HoldAcrossProcesses(folder, name.get());
    if (held == ArchiveReservation::Result::TakenElsewhere) continue;
    if (held == ArchiveReservation::Result::NoNamespace) {
      const DWORD refusal = reservation.refusal();
      reservation.Release();
      diagnostics::FailWin32(L"no kernel-object namespace lets this process hold an archive name "
                             L"(\"Global\\\" and \"Local\\\" both refuse it)",
                             nullptr, refusal);
      return UXF_E_MEMORY;
    }
    if (folder.finalPath) {
      archiveFinalPath = WideJoin(folder.finalPath, name.get());
      if (!archiveFinalPath) {
        reservation.Release();
        return UXF_E_MEMORY;
      }
    }
    archivePath = path.release();
    files.entry.filePath = archivePath;
    return UXF_OK;
  }
  diagnostics::Fail(L"every archive name for this leaf in the temporary folder is taken");
  return UXF_E_MEMORY;
}

void CompressExportFormat::ForgetArchivePath() {
  files.entry.filePath = nullptr;
  reservation.Release();  // only once the archive is gone
  HeapRelease(archivePath);
  HeapRelease(archiveFinalPath);
  archivePath = archiveFinalPath = nullptr;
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
                      L"or name the archive in another folder, a stream of another file or a device");
    SetErrorText(kTextArchiverFailed, kBuiltInArchiverFailed);
    return UXF_E_JOB;
  }
  // Nothing is opened for writing before the leaf is known to be there.
  if (const archive::WriteStatus found = FindLeaf(base.get(), leafName); found != archive::WriteStatus::Ok)
    return JobAnswer(AnswerFor(found));
  HeapPtr<wchar_t> target(Win32PathForm(archivePath));
  if (!target) return UXF_E_MEMORY;
  ArchiveOutput out;
  if (const int32_t opened = OpenArchive(target.get(), &out); opened != UXF_OK) return JobAnswer(opened);
  const archive::WriteStatus status = archive::WriteTarGz(base.get(), leafName, out.handle());
  // What was written stays until Destroy, which deletes this very file and no other.
  out.Finish(&written);
  return JobAnswer(AnswerFor(status));
}

int32_t CompressExportFormat::OpenArchive(const wchar_t* target, ArchiveOutput* out) {
  ArchiveFileStatus opened = out->Create(target);
  if (opened == ArchiveFileStatus::Exists && written.valid) opened = out->ReopenOwn(target, archiveFinalPath, written);
  if (opened == ArchiveFileStatus::Exists || opened == ArchiveFileStatus::NotOurs) {
    // Nothing was there at opening: whoever put it there owns it.
    const ClassicForm shown = ClassicPathForm(target);
    diagnostics::Line what;
    what.Text(L"the archive path \"").Text(shown.prefix).Text(shown.rest);
    what.Text(L"\" holds what this export didn't create (it appeared there after opening), so it is left as it is");
    diagnostics::Fail(what.c_str());
  } else if (opened == ArchiveFileStatus::Failed) {
    diagnostics::FailWin32(L"cannot create the archive", target, GetLastError());
  }
  return AnswerFor(opened);
}

int32_t CompressExportFormat::JobAnswer(int32_t code) {
  if (code == UXF_E_JOB) SetErrorText(kTextArchiverFailed, kBuiltInArchiverFailed);
  return code;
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
  if (target) DeleteOwnArchive(target.get(), archiveFinalPath, written);
  written = FileIdentity{};
}

void CompressExportFormat::FreeStrings() {
  HeapRelease(folderPath);
  HeapRelease(leafName);
  HeapRelease(parentFolder);
  folderPath = leafName = parentFolder = nullptr;
}

CompressExportFormat* CompressExportFormat::Destroy(uint32_t flag) {
  FreeStrings();
  if (archivePath) DeleteWrittenArchive();
  ForgetArchivePath();
  if (flag & 1) {
    this->~CompressExportFormat();
    HeapRelease(this);
  }
  return this;
}

}  // namespace tgz
