#include "adapter/ansi_entry_points.h"

#include "adapter/ansi_export_adapter.h"
#include "adapter/service_thunks.h"
#include "diagnostics/diagnostics.h"
#include "records/records.h"
#include "support/heap.h"
#include "support/live_set.h"
#include "support/module_context.h"

using tgz::AnsiExportAdapter;

namespace {

// The adapters that opening handed out and closing hasn't taken back: closing takes only a
// handle found here.
tgz::LiveSet g_liveAdapters;

// The handle must be the very pointer that opening stored, and not yet closed: nothing here can
// check more than null.
AnsiExportAdapter* AsAdapter(void* handle) { return static_cast<AnsiExportAdapter*>(handle); }

// Undoes an opened Unicode export that the adapter will not hand out, then the adapter.
void Abandon(AnsiExportAdapter* adapter, void* unicodeInstance) {
  // Both calls go through slots stored in the adapter, so the delete must come last.
  if (unicodeInstance) adapter->unicode.termExportFormat(unicodeInstance, 0);
  adapter->unicode.terminate();  // balances the initialisation of binding
  delete adapter;
}

}  // namespace

extern "C" {

const ExportFormatListA* UXF_CALL UXFGetExportFormats() { return &tgz::AnsiExportFormatList(); }

int32_t UXF_CALL UXFInitExportFormat(uint32_t hostValue, const void* initRecord, uint32_t third,
                                     const FormatOptions* options, void** handleOut,
                                     const OutputFileListA** outputFilesOut) {
  // A failed opening writes neither out-parameter: the host must not use them.
  if (!handleOut || !outputFilesOut) {
    tgz::diagnostics::Fail(handleOut ? L"no place for the file list" : L"no place for the export handle");
    return UXF_E_INVALID;
  }
  auto* adapter = new AnsiExportAdapter();
  if (!adapter) return UXF_E_MEMORY;
  tgz::diagnostics::NameInstance(adapter);  // the handle the host gets, should opening succeed
  const int32_t bound = adapter->Bind(tgz::Context().module, AnsiExportAdapter::kInterfaceValue);
  if (bound != UXF_OK) {
    delete adapter;
    return bound;
  }
  // A record that can't be translated reaches the Unicode side as null.
  adapter->initRecord = adapter->TranslateInitRecord(initRecord);

  void* instance = nullptr;
  const OutputFileListW* unicodeFiles = nullptr;
  int32_t opened = adapter->unicode.initExportFormat(hostValue, adapter->initRecord, third, options, &instance,
                                                     &unicodeFiles);
  // The Unicode export's own list: no other export changes it.
  const wchar_t* path =
      opened == UXF_OK && unicodeFiles && unicodeFiles->count ? unicodeFiles->entries[0]->filePath : nullptr;
  if (path && *path) {
    opened = AnsiExportAdapter::EightBitArchivePath(path, &adapter->archivePath);
    adapter->files.entry.filePath = adapter->archivePath;
  }
  if (opened != UXF_OK) {
    // The Unicode side may have published an instance even so: close it, so that nothing
    // the host can't reach stays open.
    Abandon(adapter, instance);
    return opened;
  }
  adapter->instance[tgz::kPrimarySet] = instance;
  g_liveAdapters.Add(adapter, &adapter->live);
  *handleOut = adapter;
  *outputFilesOut = &adapter->files.list;
  return UXF_OK;
}

// A handle that is not a live adapter (closed already, or never handed out) is looked up,
// never read through.
int32_t UXF_CALL UXFTermExportFormat(void* handle, uint32_t value) {
  if (!handle) return UXF_OK;
  if (!g_liveAdapters.Take(handle)) {
    tgz::diagnostics::Fail(L"not a live export handle of this module: closed already, or never handed out");
    return UXF_E_INVALID;
  }
  AnsiExportAdapter* adapter = AsAdapter(handle);
  int32_t result = adapter->unicode.termExportFormat(adapter->currentInstance(), value);
  if (result == UXF_OK) result = adapter->unicode.terminate();
  delete adapter;
  return result;
}

int32_t UXF_CALL UXFEncodeFormatOptions(void* handle, FormatOptions** recordOut, uint16_t* sizeOut) {
  if (!handle) return UXF_E_INVALID;
  AnsiExportAdapter* a = AsAdapter(handle);
  return a->unicode.encodeOptions(a->currentInstance(), recordOut, sizeOut);
}

int32_t UXF_CALL UXFDecodeFormatOptions(void* handle, FormatOptions** recordOut) {
  if (!handle) return UXF_E_INVALID;
  AnsiExportAdapter* a = AsAdapter(handle);
  return a->unicode.decodeOptions(a->currentInstance(), recordOut);
}

int32_t UXF_CALL UXFStartJob(void* handle, const JobRecord* job) {
  if (!handle || !job) {
    tgz::diagnostics::Fail(handle ? L"no job record" : L"no export handle");
    return UXF_E_INVALID;
  }
  AnsiExportAdapter* a = AsAdapter(handle);
  // Built before anything is replaced, so running out of memory leaves the set's earlier job
  // untouched.
  JobRecord* unicodeJob = tgz::BuildUnicodeJobRecord(a, job);
  if (!unicodeJob) return UXF_E_MEMORY;
  const tgz::JobSet set = a->currentSet();
  // Stored before the job starts, because the service thunks find the host's functions and context
  // through it. Only the pointer is kept: the host's record must outlive the services' use of it.
  a->hostJob[set] = job;
  tgz::HeapRelease(a->unicodeJob[set]);
  a->unicodeJob[set] = unicodeJob;
  return a->unicode.startJob(a->currentInstance(), unicodeJob);
}

int32_t UXF_CALL UXFEndJob(void* handle) {
  if (!handle) return UXF_E_INVALID;
  AnsiExportAdapter* a = AsAdapter(handle);
  // The flag is cleared after this call, not before, so that a redirected job is the one that
  // ends; later calls reach the primary instance again.
  a->unicode.endJob(a->currentInstance());  // its answer is not the host's concern
  a->redirected = 0;
  return UXF_OK;
}

int32_t UXF_CALL UXFProcessRecord(void* handle, uint32_t x, uint32_t y) {
  if (!handle) return UXF_E_INVALID;
  AnsiExportAdapter* a = AsAdapter(handle);
  // This entry point is optional, so its slot may be null.
  return a->unicode.bound(tgz::BoundEntryPoints::kProcessRecord) ? a->unicode.processRecord(a->currentInstance(), x, y)
                                                                  : UXF_E_INVALID;
}

uint16_t UXF_CALL UXFGetPageN(void* handle) {
  if (!handle) return 0;
  AnsiExportAdapter* a = AsAdapter(handle);
  return a->unicode.bound(tgz::BoundEntryPoints::kGetPageN) ? a->unicode.getPageN(a->currentInstance()) : 0;
}

// The text belongs to the adapter and lasts until the next call with this handle or its closing.
// Null means no handle, no text or a failed conversion.
const char* UXF_CALL UXFGetErrorText(void* handle) {
  if (!handle) return nullptr;
  AnsiExportAdapter* a = AsAdapter(handle);
  tgz::HeapRelease(a->errorText);
  // Cleared so that a failed copy can't leave a freed pointer for the destructor to release again.
  a->errorText = nullptr;
  const wchar_t* text = a->unicode.getErrorText(a->currentInstance());
  if (text) a->errorText = AnsiExportAdapter::EightBitCopy(text);
  return a->errorText;
}

}  // extern "C"
