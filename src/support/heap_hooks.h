#pragma once
// Test hooks of the module heap (support/test_heap.cpp): live-block accounting and
// allocation failures. The test build of the core has them; the shipped build has none.
#include "support/fault_injection.h"

#if !TGZ_TEST_HOOKS
#error "the heap's test hooks exist in the test build of the core only"
#endif

namespace tgz {

struct HeapCounters {
  long live;              // blocks allocated while tracking and not yet released
  long allocations;       // successful allocations while tracking
  long releases;          // releases of tracked blocks
  long unknown_releases;  // releases of blocks the tracker never handed out (a double
                          // release, or a block another module allocated)
};

void HeapTrackingStart();            // forget earlier counts and start tracking
void HeapTrackingStop();
HeapCounters HeapTrackingCounters();
FaultPoint& HeapFaults();            // arms the failure of the n-th allocation

}  // namespace tgz
