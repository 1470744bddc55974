/*
 * Forwards plain C calls to the heap, text, handle, usage-count and translation code, which hold
 * the state; nothing is kept here. Counter records are copied into the caller's storage, so those
 * pointers must not be null.
 */
#include "module/test_hooks.h"

#include "module/unicode_entry_points.h"
#include "support/text.h"
#include "translation/translation.h"

extern "C" {
void __stdcall TgzHeapTrackingStart() { tgz::HeapTrackingStart(); }
void __stdcall TgzHeapTrackingStop() { tgz::HeapTrackingStop(); }
void __stdcall TgzHeapCounters(tgz::HeapCounters* out) { *out = tgz::HeapTrackingCounters(); }
void __stdcall TgzHeapFailAt(int32_t mode, int32_t n) { tgz::HeapFaults().Arm(static_cast<tgz::FailMode>(mode), n); }
int32_t __stdcall TgzHeapFailuresInjected() { return tgz::HeapFaults().injected(); }
void __stdcall TgzTextFailAt(int32_t mode, int32_t n) { tgz::TextFaults().Arm(static_cast<tgz::FailMode>(mode), n); }
int32_t __stdcall TgzTextFailuresInjected() { return tgz::TextFaults().injected(); }
void __stdcall TgzHandleCounts(tgz::HandleCounters* out) { *out = tgz::HandleCounts(); }
int32_t __stdcall TgzUsageCount() { return tgz::UsageCount(); }
void __stdcall TgzTranslationBudget(int32_t records) {
  // A negative count would turn into a huge unsigned budget, so anything below 1 is passed on as
  // 0.
  tgz::translation::SetRecordBudgetForTests(records > 0 ? static_cast<uint32_t>(records) : 0);
}
}
