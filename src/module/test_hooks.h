#pragma once
// Exports of the test build of the DLL (tgzexport_hooks.dll) only: they let tests through
// the DLL count live heap blocks and open handles, fail the n-th allocation or text
// conversion, and lower the budget of a translation. The shipped tgzexport.dll has none of them.
#include <cstdint>

#include "support/handle_counts.h"
#include "support/heap_hooks.h"

extern "C" {
void __stdcall TgzHeapTrackingStart();
void __stdcall TgzHeapTrackingStop();
void __stdcall TgzHeapCounters(tgz::HeapCounters* out);
void __stdcall TgzHeapFailAt(int32_t mode, int32_t n);   // mode: 0 none, 1 only the n-th, 2 n-th on
int32_t __stdcall TgzHeapFailuresInjected();
void __stdcall TgzTextFailAt(int32_t mode, int32_t n);
int32_t __stdcall TgzTextFailuresInjected();
void __stdcall TgzHandleCounts(tgz::HandleCounters* out);   // handles of files, folders, searches
int32_t __stdcall TgzUsageCount();   // the shared usage count of UXFInitialize[W]/UXFTerminate[W]
void __stdcall TgzTranslationBudget(int32_t records);   // records of one translation; 0: the real budget
}
