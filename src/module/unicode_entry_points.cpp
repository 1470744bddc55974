#include "module/unicode_entry_points.h"

#include <windows.h>

#include "export/compress_export_format.h"
#include "diagnostics/diagnostics.h"
#include "records/records.h"
#include "support/live_set.h"

using tgz::CompressExportFormat;

namespace {

// The instances that opening handed out (also those of failed openings that hand one out)
// and closing hasn't taken back: closing takes only a pointer found here.
tgz::LiveSet g_liveExports;

// Calls of UXFInitialize[W] not yet matched by UXFTerminate[W]; both sets count here.
volatile LONG g_usage_count = 0;

constexpr char kContentType[] = "application/x-tgz";
constexpr uint32_t kContentTypeLength = sizeof(kContentType) - 1;  // 17

template <class Char>
int32_t CopyContentType(Char* buffer, uint32_t capacity) {
  if (!buffer || capacity == 0) return UXF_E_INVALID;
  // Capacity counts characters, not bytes, and must include the terminator: 17 is refused and 18
  // is enough. The loop's `<=` copies the terminator as the 18th character.
  if (capacity <= kContentTypeLength) return UXF_E_MEMORY;
  for (uint32_t i = 0; i <= kContentTypeLength; ++i) buffer[i] = static_cast<Char>(kContentType[i]);
  return UXF_OK;
}

// The cast adjusts nothing, so the pointer must be exactly the one that UXFInitExportFormatW
// stored.
CompressExportFormat* AsInstance(void* instance) { return static_cast<CompressExportFormat*>(instance); }

}  // namespace

long tgz::UsageCount() { return g_usage_count; }

extern "C" {

int32_t UXF_CALL UXFInitializeW(uint32_t) {
  InterlockedIncrement(&g_usage_count);
  return UXF_OK;
}

int32_t UXF_CALL UXFTerminateW() {
  // Below zero the count has no effect: it stops at zero.
  LONG seen = g_usage_count;
  // The exchange returns the value it found, and the swap took place only if that equals `seen`.
  // If two threads both see 1, one stores 0; the other gets 0 back and leaves the loop instead of
  // storing -1.
  while (seen > 0) {
    const LONG before = InterlockedCompareExchange(&g_usage_count, seen - 1, seen);
    if (before == seen) break;
    seen = before;
  }
  return UXF_OK;
}

uint16_t UXF_CALL UXFGetVersionW() { return UXF_INTERFACE_VERSION; }

const ExportFormatListW* UXF_CALL UXFGetExportFormatsW() { return &tgz::UnicodeExportFormatList(); }

int32_t UXF_CALL UXFGetContentTypeW(wchar_t* buffer, uint32_t capacity) { return CopyContentType(buffer, capacity); }
int32_t UXF_CALL UXFGetContentType(char* buffer, uint32_t capacity) { return CopyContentType(buffer, capacity); }

// InitPerThread[W], UninitPerThread[W] and IsThreadSafe[W]: no effect, answer 1.
int32_t UXF_CALL PerThreadNoOp() { return 1; }

int32_t UXF_CALL UXFInitExportFormatW(uint32_t hostValue, const void* initRecord, uint32_t,
                                      const FormatOptions* options, void** instanceOut,
                                      const OutputFileListW** outputFilesOut) {
  if (!instanceOut || !outputFilesOut) {  // nothing is created: the host could never close it
    tgz::diagnostics::Fail(instanceOut ? L"no place for the file list" : L"no place for the instance");
    if (instanceOut) *instanceOut = nullptr;
    return UXF_E_INVALID;
  }
  // Opening sets the instance in a variable of the module's own, which its failure details
  // read, and the caller's slot receives it at the end.
  CompressExportFormat* instance = nullptr;
  tgz::diagnostics::NameInstanceIn(reinterpret_cast<void* const*>(&instance));
  const int32_t result = CompressExportFormat::Open(hostValue, initRecord, options, &instance, outputFilesOut);
  tgz::diagnostics::NameInstance(instance);  // the variable goes with this frame
  if (instance) g_liveExports.Add(instance, &instance->live);
  *instanceOut = instance;
  return result;
}

// A pointer that is not a live instance (closed already, or never handed out) is looked up,
// never read through: reading a freed instance would call through freed memory.
int32_t UXF_CALL UXFTermExportFormatW(void* instance, uint32_t) {
  if (!instance) return UXF_OK;
  if (!g_liveExports.Take(instance)) {
    tgz::diagnostics::Fail(L"not a live export of this module: closed already, or never handed out");
    return UXF_E_INVALID;
  }
  AsInstance(instance)->Destroy(1);
  return UXF_OK;
}

int32_t UXF_CALL UXFEncodeFormatOptionsW(void* instance, FormatOptions** recordOut, uint16_t* sizeOut) {
  return instance ? AsInstance(instance)->EncodeFormatOptions(recordOut, sizeOut) : UXF_E_INVALID;
}

int32_t UXF_CALL UXFDecodeFormatOptionsW(void* instance, FormatOptions** recordOut) {
  return instance ? AsInstance(instance)->DecodeFormatOptions(recordOut) : UXF_E_INVALID;
}

int32_t UXF_CALL UXFStartJobW(void* instance, const JobRecord* job) {
  if (!instance) {
    tgz::diagnostics::Fail(L"no instance");
    return UXF_E_INVALID;
  }
  return AsInstance(instance)->StartJob(job);
}

int32_t UXF_CALL UXFEndJobW(void* instance) {
  return instance ? AsInstance(instance)->EndJob() : UXF_E_INVALID;
}

int32_t UXF_CALL UXFProcessRecordW(void* instance, uint32_t a, uint32_t b) {
  return instance ? AsInstance(instance)->ProcessRecord(a, b) : UXF_E_INVALID;
}

uint16_t UXF_CALL UXFGetPageNW(void* instance) { return instance ? AsInstance(instance)->GetPageN() : 0; }

const wchar_t* UXF_CALL UXFGetErrorTextW(void* instance) {
  return instance ? AsInstance(instance)->GetErrorText() : nullptr;
}

}  // extern "C"
