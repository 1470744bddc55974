#include "support/heap.h"

#include <windows.h>

#include <unordered_set>

#include "diagnostics/diagnostics.h"
#include "support/heap_hooks.h"

namespace tgz {
namespace {

FaultPoint g_faults;

// Live-block tracking, on only while a test asks for it. The tracker's own memory comes
// from the C runtime, so it never shows up in the counts.
struct Tracker {
  CRITICAL_SECTION lock;
  std::unordered_set<void*> live;
  HeapCounters counters{};
  volatile long on = 0;
  Tracker() { InitializeCriticalSection(&lock); }
  ~Tracker() { DeleteCriticalSection(&lock); }
};

Tracker& tracker() {
  static Tracker t;
  return t;
}

}  // namespace

void* HeapAllocate(std::size_t bytes) {
  if (g_faults.ShouldFail()) return diagnostics::FailAllocation(bytes), nullptr;
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
  if (!block) diagnostics::FailAllocation(bytes);
  if (block && tracker().on) {
    Tracker& t = tracker();
    EnterCriticalSection(&t.lock);
    t.live.insert(block);
    t.counters.allocations++;
    LeaveCriticalSection(&t.lock);
  }
  return block;
}

void HeapRelease(void* block) {
  if (!block) return;
  if (tracker().on) {
    Tracker& t = tracker();
    EnterCriticalSection(&t.lock);
    if (t.live.erase(block)) t.counters.releases++;
    else t.counters.unknown_releases++;
    LeaveCriticalSection(&t.lock);
  }
  HeapFree(GetProcessHeap(), 0, block);
}

void HeapTrackingStart() {
  Tracker& t = tracker();
  EnterCriticalSection(&t.lock);
  t.live.clear();
  t.counters = HeapCounters{};
  t.on = 1;
  LeaveCriticalSection(&t.lock);
}

void HeapTrackingStop() {
  Tracker& t = tracker();
  EnterCriticalSection(&t.lock);
  t.on = 0;
  t.live.clear();
  LeaveCriticalSection(&t.lock);
}

HeapCounters HeapTrackingCounters() {
  Tracker& t = tracker();
  EnterCriticalSection(&t.lock);
  HeapCounters c = t.counters;
  c.live = static_cast<long>(t.live.size());
  LeaveCriticalSection(&t.lock);
  return c;
}

FaultPoint& HeapFaults() { return g_faults; }

}  // namespace tgz
