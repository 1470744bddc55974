#pragma once
// The test build of the DLL (tgzexport_hooks.dll) as tests reach it: live-block counts of
// the module heap, the handles the module holds open, the failure of the n-th allocation
// and the budget of a translation, through its extra exports.
#include "module_under_test.h"
#include "stdcall_probe.h"

namespace tgztest {

struct HeapCounts {
  long live, allocations, releases, unknown_releases;
};

struct HandleCounts {
  long open, opened, closed;   // open: opened and not yet closed since the DLL was loaded
};

class HeapHooks {
 public:
  explicit HeapHooks(const ModuleUnderTest& dll) : dll_(dll) {}
  void Track() { StdCall(dll_.Proc("TgzHeapTrackingStart")); }   // counts from zero again
  void StopTracking() { StdCall(dll_.Proc("TgzHeapTrackingStop")); }
  HeapCounts Count() {
    HeapCounts c{};
    StdCall(dll_.Proc("TgzHeapCounters"), &c);
    return c;
  }
  // mode 1: only the n-th allocation fails; 2: the n-th and every later one; 0: none.
  void FailAt(int mode, int n) { StdCall(dll_.Proc("TgzHeapFailAt"), mode, n); }
  int Injected() { return static_cast<int>(StdCall(dll_.Proc("TgzHeapFailuresInjected"))); }
  // The same for the module's 8-bit/16-bit text conversions, sizing calls included.
  void TextFailAt(int mode, int n) { StdCall(dll_.Proc("TgzTextFailAt"), mode, n); }
  int TextInjected() { return static_cast<int>(StdCall(dll_.Proc("TgzTextFailuresInjected"))); }
  // The records one translation may make from now on; 0 restores the module's budget.
  void TranslationBudget(int records) { StdCall(dll_.Proc("TgzTranslationBudget"), records); }
  // Handles of files, folders and searches the module holds open now.
  long OpenHandles() {
    HandleCounts c{};
    StdCall(dll_.Proc("TgzHandleCounts"), &c);
    return c.open;
  }

 private:
  const ModuleUnderTest& dll_;
};

}  // namespace tgztest
