/*
 * Holds the code page shared by all adapters and generates their translate and destroy operations,
 * which forward to the translation layer; translating also passes that code page and the adapter's
 * interface value.
 */
#include "adapter/ansi_export_adapter.h"

namespace tgz {
namespace {
// Written by binding (under the adapter lock), read without a lock by every conversion.
volatile LONG g_adapterCodePage = CP_THREAD_ACP;
}  // namespace

UINT AdapterCodePage() { return static_cast<UINT>(g_adapterCodePage); }
void SetAdapterCodePage(UINT codePage) { InterlockedExchange(&g_adapterCodePage, static_cast<LONG>(codePage)); }

#define TGZ_ADAPTER_TRANSLATION(name)                                                  \
  void* AnsiExportAdapter::Translate##name(const void* host) const {                   \
    return translation::Translate(translation::RecordType::name, host, Settings());    \
  }                                                                                    \
  void AnsiExportAdapter::Destroy##name(void* unicode) {                               \
    translation::Destroy(translation::RecordType::name, unicode);                      \
  }
// The class declares its operations from the same list, so a new record type gets declaration and
// definition together.
TGZ_RECORD_TYPES(TGZ_ADAPTER_TRANSLATION)
#undef TGZ_ADAPTER_TRANSLATION

}  // namespace tgz
