#include "adapter/ansi_export_adapter.h"

#include "diagnostics/diagnostics.h"
#include "diagnostics/line.h"
#include "records/records.h"
#include "support/heap.h"
#include "support/module_context.h"
#include "support/text.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace tgz {
// The table of virtual operations first, then fields 1 to 21, 32 bits each.
static_assert(offsetof(AnsiExportAdapter, module) == 4);
static_assert(offsetof(AnsiExportAdapter, interfaceValue) == 8);
static_assert(offsetof(AnsiExportAdapter, interfaceValueCopy) == 12);
static_assert(offsetof(AnsiExportAdapter, unicode) == 16);
static_assert(offsetof(AnsiExportAdapter, hostJob) == 96);
static_assert(offsetof(AnsiExportAdapter, unicodeJob) == 104);
static_assert(offsetof(AnsiExportAdapter, initRecord) == 112);
static_assert(offsetof(AnsiExportAdapter, groupTextsCache) == 116);
static_assert(offsetof(AnsiExportAdapter, objectTextsCache) == 120);
static_assert(offsetof(AnsiExportAdapter, formattingCache) == 124);
static_assert(offsetof(AnsiExportAdapter, serviceTextsCache) == 128);
static_assert(offsetof(AnsiExportAdapter, gridCache) == 132);
static_assert(offsetof(AnsiExportAdapter, service130Text) == 136);
static_assert(offsetof(AnsiExportAdapter, textObjectCache) == 140);
static_assert(offsetof(AnsiExportAdapter, instance) == 144);
static_assert(offsetof(AnsiExportAdapter, redirected) == 152);
static_assert(offsetof(AnsiExportAdapter, archivePath) == 156);
static_assert(offsetof(AnsiExportAdapter, errorText) == 160);
static_assert(sizeof(AnsiExportAdapter) == 164);
}  // namespace tgz
#pragma GCC diagnostic pop

namespace tgz {

namespace {
// The adapter's own view of the system version, filled once, on first use, under the lock.
OSVERSIONINFOA g_adapter_os_version{};
}  // namespace

void ChooseAdapterCodePage() {
  Holding locked(Context().adapterLock);
  if (g_adapter_os_version.dwOSVersionInfoSize == 0) {
    g_adapter_os_version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&g_adapter_os_version);
  }
  const bool ntFiveOrLater =
      g_adapter_os_version.dwPlatformId == VER_PLATFORM_WIN32_NT && g_adapter_os_version.dwMajorVersion >= 5;
  SetAdapterCodePage(ntFiveOrLater ? CP_THREAD_ACP : CP_ACP);
}

char* AnsiExportAdapter::EightBitCopy(const wchar_t* text) {
  const std::size_t room = 3 * WideLength(text) + 1;
  auto* out = static_cast<char*>(HeapAllocate(room));
  if (out && ToNarrow(AdapterCodePage(), text, -1, out, static_cast<int>(room)) == 0) {
    HeapRelease(out);
    out = nullptr;
  }
  return out;
}

void* AnsiExportAdapter::operator new(std::size_t bytes) noexcept { return HeapAllocate(bytes); }
void AnsiExportAdapter::operator delete(void* block) noexcept { HeapRelease(block); }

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
  HeapRelease(service130Text);
  DestroyTextObjectRecord(textObjectCache);
  // The host must never read a freed path through the shared ANSI entry.
  if (archivePath) WithdrawAnsiFilePath(archivePath);
  HeapRelease(archivePath);
  HeapRelease(errorText);
}

}  // namespace tgz
