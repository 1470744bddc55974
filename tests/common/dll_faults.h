#pragma once
// The failure loop's hooks (failure_loop.h) in the test build of the DLL, through its
// exports: the allocations or the text conversions fail, the module heap counts blocks.
#include "failure_loop.h"
#include "heap_hooks_api.h"

namespace tgztest {

enum class DllFault { Allocation, Conversion };

class DllFaults : public FaultHooks {
 public:
  DllFaults(HeapHooks& hooks, DllFault fault) : hooks_(hooks), fault_(fault) {}
  const char* name() const override { return fault_ == DllFault::Allocation ? "allocation" : "conversion"; }
  void Track() override { hooks_.Track(); }
  void StopTracking() override { hooks_.StopTracking(); }
  void Arm(int mode, long n) override {
    if (fault_ == DllFault::Allocation) hooks_.FailAt(mode, static_cast<int>(n));
    else hooks_.TextFailAt(mode, static_cast<int>(n));
  }
  long Injected() override { return fault_ == DllFault::Allocation ? hooks_.Injected() : hooks_.TextInjected(); }
  long Live() override { return hooks_.Count().live; }
  long UnknownReleases() override { return hooks_.Count().unknown_releases; }
  long OpenHandles() override { return hooks_.OpenHandles(); }   // since the DLL was loaded

 private:
  HeapHooks& hooks_;
  DllFault fault_;
};

}  // namespace tgztest
