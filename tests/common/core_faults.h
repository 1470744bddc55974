#pragma once
// The failure loop's hooks (failure_loop.h) in the test build of the core linked into the
// test program: one of its fault points, its heap tracker and its handle counts.
#include "failure_loop.h"
#include "support/handle_counts.h"
#include "support/heap_hooks.h"
#include "support/text.h"

namespace tgztest {

class CoreFaults : public FaultHooks {
 public:
  explicit CoreFaults(tgz::FaultPoint& point)
      : point_(point), name_(&point == &tgz::TextFaults() ? "conversion" : "allocation") {}
  const char* name() const override { return name_; }
  void Track() override {
    tgz::HeapTrackingStart();
    handlesBefore_ = tgz::HandleCounts().open;
  }
  void StopTracking() override { tgz::HeapTrackingStop(); }
  void Arm(int mode, long n) override { point_.Arm(static_cast<tgz::FailMode>(mode), n); }
  long Injected() override { return point_.injected(); }
  long Live() override { return tgz::HeapTrackingCounters().live; }
  long UnknownReleases() override { return tgz::HeapTrackingCounters().unknown_releases; }
  // The program holds the core's handles of its other tests too: counted from Track on.
  long OpenHandles() override { return tgz::HandleCounts().open - handlesBefore_; }

 private:
  tgz::FaultPoint& point_;
  const char* name_;
  long handlesBefore_ = 0;
};

}  // namespace tgztest
