#include "adapter/ansi_export_adapter.h"

#include "diagnostics/diagnostics.h"
#include "diagnostics/line.h"
#include "records/records.h"
#include "records/validate_options.h"
#include "support/heap.h"
#include "support/module_context.h"
#include "support/paths.h"
#include "support/sized_result.h"
#include "support/text.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace tgz {
// The table of virtual operations first, then fields 1 to 21, 32 bits each.
static_assert(offsetof(AnsiExportAdapter, module) == 4);
static_assert(offsetof(AnsiExportAdapter, interfaceValue) == 8);
static_assert(offsetof(AnsiExportAdapter, interfaceValueCopy) == 12);
static_assert(offsetof(AnsiExportAdapter, unicode) == 16);
// The twenty 4-byte slots of the bound entry points fill bytes 16 to 95, so this field starts at
// 16 + 80 = 96. The two-pointer arrays then take 8 bytes each, which gives 96, 104 and 112. The
// numbers hold only with 4-byte pointers.
static_assert(offsetof(AnsiExportAdapter, hostJob) == 96);
static_assert(offsetof(AnsiExportAdapter, unicodeJob) == 104);
static_assert(offsetof(AnsiExportAdapter, initRecord) == 112);
static_assert(offsetof(AnsiExportAdapter, groupTextsCache) == 116);
static_assert(offsetof(AnsiExportAdapter, objectTextsCache) == 120);
static_assert(offsetof(AnsiExportAdapter, formattingCache) == 124);
static_assert(offsetof(AnsiExportAdapter, serviceTextsCache) == 128);
static_assert(offsetof(AnsiExportAdapter, gridCache) == 132);
static_assert(offsetof(AnsiExportAdapter, redirectedText) == 136);
static_assert(offsetof(AnsiExportAdapter, textObjectCache) == 140);
static_assert(offsetof(AnsiExportAdapter, instance) == 144);
static_assert(offsetof(AnsiExportAdapter, redirected) == 152);
static_assert(offsetof(AnsiExportAdapter, archivePath) == 156);
static_assert(offsetof(AnsiExportAdapter, errorText) == 160);
static_assert(offsetof(AnsiExportAdapter, files) == 164);
}  // namespace tgz
#pragma GCC diagnostic pop

namespace tgz {

namespace {
// The adapter's own view of the system version, filled once, on first use, under the lock.
OSVERSIONINFOA g_adapter_os_version{};
}  // namespace

void ChooseAdapterCodePage() {
  Holding locked(Context().adapterLock);
  // The size field doubles as the mark that the record is filled: static storage starts it at
  // zero, and GetVersionExA needs it set before the call anyway.
  if (g_adapter_os_version.dwOSVersionInfoSize == 0) {
    g_adapter_os_version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&g_adapter_os_version);
  }
  // Version 6 on the NT platform gives CP_THREAD_ACP, version 4 gives CP_ACP.
  const bool ntFiveOrLater =
      g_adapter_os_version.dwPlatformId == VER_PLATFORM_WIN32_NT && g_adapter_os_version.dwMajorVersion >= 5;
  SetAdapterCodePage(ntFiveOrLater ? CP_THREAD_ACP : CP_ACP);
}

char* AnsiExportAdapter::EightBitCopy(const wchar_t* text) {
  // A text of 10 units gets 3 * 10 + 1 = 31 bytes, the last one for the terminator.
  return NarrowCopy(AdapterCodePage(), text, -1, 3 * WideLength(text) + 1, nullptr);
}

int32_t AnsiExportAdapter::EightBitArchivePath(const wchar_t* path, char** out) {
  *out = nullptr;
  bool lost = false;
  HeapPtr<char> narrow(NarrowDuplicate(AdapterCodePage(), path, &lost));
  if (!narrow) return UXF_E_MEMORY;
  if (!lost) {
    *out = narrow.release();
    return UXF_OK;
  }

  // The folder's short form, where the volume has one, keeps only characters a code page
  // has; the archive's own name must then survive as it is.
  const wchar_t* name = path;
  for (const wchar_t* at = path; *at; ++at)
    if (*at == L'\\') name = at + 1;
  HeapPtr<wchar_t> folder(WideDuplicate(path, static_cast<std::size_t>(name - path)));
  if (!folder) return UXF_E_MEMORY;
  HeapPtr<wchar_t> shortFolder;
  const SizedResult got = FetchSized<wchar_t>(
      [&](wchar_t* buffer, DWORD capacity) { return GetShortPathNameW(folder.get(), buffer, capacity); }, &shortFolder);
  if (got == SizedResult::OutOfMemory) return UXF_E_MEMORY;
  if (shortFolder) {
    HeapPtr<wchar_t> shortPath(WideJoin(shortFolder.get(), name));
    if (!shortPath) return UXF_E_MEMORY;
    narrow.reset(NarrowDuplicate(AdapterCodePage(), shortPath.get(), &lost));
    if (!narrow) return UXF_E_MEMORY;
    if (!lost) {
      *out = narrow.release();
      return UXF_OK;
    }
  }
  diagnostics::Line what;
  what.Text(L"the archive path ").QuotedWide(path).Text(L" has no 8-bit form in the host's code page that names it");
  // The usual cause: an 8-bit settings record, whose path read as 16-bit text is no path.
  if (LooksLikeEightBitPath(name)) what.Text(L": ").Text(kEightBitPathDetail);
  diagnostics::Fail(what.c_str());
  return UXF_E_MEMORY;
}

// Because this is noexcept, a new-expression tests the result and skips the constructor on null,
// which lets callers check for a null adapter.
void* AnsiExportAdapter::operator new(std::size_t bytes) noexcept { return HeapAllocate(bytes); }
void AnsiExportAdapter::operator delete(void* block) noexcept { HeapRelease(block); }

// On UXF_OK the caller owes one terminate call. On any other answer no initialisation succeeded,
// so the caller just deletes the adapter.
int32_t AnsiExportAdapter::Bind(HMODULE handle, uint32_t interface) {
  ChooseAdapterCodePage();
  if (!handle) {
    diagnostics::Fail(L"cannot bind the Unicode entry points: no module handle");
    return UXF_E_BINDING;
  }
  module = handle;
  interfaceValue = interfaceValueCopy = interface;

  using B = BoundEntryPoints;
  struct Lookup {
    B::Slot slot;
    const char* name;
    bool required;
  };
  // Each row names its slot, so the order of rows matters only for which missing name is reported
  // first. An entry point marked false may stay null, and callers must ask bound() before calling
  // it.
  static const Lookup kLookups[] = {
      {B::kInitialize, "UXFInitializeW", true},         {B::kTerminate, "UXFTerminateW", true},
      {B::kGetVersion, "UXFGetVersionW", true},         {B::kGetExportFormats, "UXFGetExportFormatsW", true},
      {B::kInitExportFormat, "UXFInitExportFormatW", true}, {B::kTermExportFormat, "UXFTermExportFormatW", true},
      {B::kEncodeOptions, "UXFEncodeFormatOptionsW", true}, {B::kDecodeOptions, "UXFDecodeFormatOptionsW", true},
      {B::kFreeOptions, "UXFFreeFormatOptionsW", true}, {B::kStartJob, "UXFStartJobW", true},
      {B::kEndJob, "UXFEndJobW", true},                 {B::kProcessRecord, "UXFProcessRecordW", false},
      {B::kProcessRecordEx, "UXFProcessRecordExW", false}, {B::kPageNeeded, "UXFPageNeededW", false},
      {B::kGetPageN, "UXFGetPageNW", false},            {B::kGetNPageRanges, "UXFGetNPageRangesW", false},
      {B::kGetNthPageRange, "UXFGetNthPageRangeW", false}, {B::kProcessPage, "UXFProcessPageW", false},
      {B::kProcessMemPage, "UXFProcessMemPageW", false}, {B::kGetErrorText, "UXFGetErrorTextW", true},
  };
  // This compares the number of rows only: a slot listed twice would still pass and leave another
  // one null.
  static_assert(sizeof kLookups / sizeof kLookups[0] == B::kSlotCount, "one look-up for every slot");
  for (const Lookup& l : kLookups) unicode.slots[l.slot] = GetProcAddress(module, l.name);
  for (const Lookup& l : kLookups) {
    if (l.required && !unicode.bound(l.slot)) {
      diagnostics::Line what;
      what.Text("cannot bind the Unicode entry point ").Text(l.name).Text(": not found in the module");
      diagnostics::Fail(what.c_str());
      return UXF_E_BINDING;
    }
  }
  return unicode.initialize(interfaceValue);
}

// Neither the host's job records nor the Unicode instances are released here, as the adapter
// doesn't own them. The file list handed to the host lies inside the adapter and points to
// archivePath, so it ends here too.
AnsiExportAdapter::~AnsiExportAdapter() {
  // In the order: the primary Unicode job, the InitRecord, the caches of services 90, 86,
  // 82/114 and 54/62, the redirected job, the caches of 66/134, 130 and 126, the texts.
  HeapRelease(unicodeJob[kPrimarySet]);
  DestroyInitRecord(initRecord);
  DestroyGroupTextsRecord(groupTextsCache);
  DestroyObjectTextsRecord(objectTextsCache);
  DestroyFormattingRecord(formattingCache);
  DestroyServiceTextsRecord(serviceTextsCache);
  HeapRelease(unicodeJob[kRedirectedSet]);
  DestroyGridRecord(gridCache);
  HeapRelease(redirectedText);
  DestroyTextObjectRecord(textObjectCache);
  HeapRelease(archivePath);
  HeapRelease(errorText);
}

}  // namespace tgz
