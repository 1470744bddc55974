// The module heap of the test build: the shipped heap's calls (support/heap.cpp) plus
// - a failure point that fails the n-th allocation (HeapFaults);
// - live-block tracking while a test asks for it: a chained hash table of the blocks
//   handed out, whose nodes live on a private heap, so the tracker takes nothing from the
//   module heap and never throws. When it can't get a node the allocation answers null,
//   as any allocation that runs out of memory;
// - every released block filled with 0xDD before it goes back, so a use after free reads
//   garbage instead of intact data. Allocations stay zero-filled: callers rely on that.
#include <windows.h>

#include <cstdint>

#include "support/heap.h"

#include "support/failure_report.h"
#include "support/heap_hooks.h"

namespace tgz {
namespace {

constexpr unsigned char kFreedByte = 0xDD;

FaultPoint g_faults;

// A lock that needs no set-up, so it works before and after the C++ globals live.
class SpinLock {
 public:
  void Lock() {
    while (InterlockedCompareExchange(&held_, 1, 0) != 0) Sleep(0);
  }
  void Unlock() { InterlockedExchange(&held_, 0); }
 private:
  volatile long held_ = 0;
};

class Tracker {
 public:
  bool on() const { return on_ != 0; }

  // Forgets every block and every count; tracking is on afterwards when `on`.
  void Reset(bool on) {
    lock_.Lock();
    if (nodes_) HeapDestroy(nodes_);
    nodes_ = on ? HeapCreate(HEAP_NO_SERIALIZE, 0, 0) : nullptr;
    for (Node*& b : buckets_) b = nullptr;
    counters_ = HeapCounters{};
    on_ = nodes_ != nullptr;
    lock_.Unlock();
  }

  // False when no node could be had for the block.
  bool Add(void* block) {
    lock_.Lock();
    bool ok = true;
    if (on_) {
      auto* node = static_cast<Node*>(HeapAlloc(nodes_, 0, sizeof(Node)));
      if (node) {
        Node*& head = buckets_[BucketOf(block)];
        *node = Node{block, head};
        head = node;
        counters_.live++;
        counters_.allocations++;
      }
      ok = node != nullptr;
    }
    lock_.Unlock();
    return ok;
  }

  // Counts the release; false when tracking is on and the block was never handed out.
  bool Remove(void* block) {
    lock_.Lock();
    bool known = true;
    if (on_) {
      known = false;
      for (Node** at = &buckets_[BucketOf(block)]; *at; at = &(*at)->next) {
        if ((*at)->block == block) {
          Node* found = *at;
          *at = found->next;
          HeapFree(nodes_, 0, found);
          known = true;
          break;
        }
      }
      if (known) {
        counters_.live--;
        counters_.releases++;
      } else {
        counters_.unknown_releases++;
      }
    }
    lock_.Unlock();
    return known;
  }

  HeapCounters counters() {
    lock_.Lock();
    const HeapCounters c = counters_;
    lock_.Unlock();
    return c;
  }

 private:
  struct Node {
    void* block;
    Node* next;
  };
  static constexpr std::size_t kBuckets = 16384;
  static std::size_t BucketOf(const void* block) { return (reinterpret_cast<uintptr_t>(block) >> 3) % kBuckets; }

  SpinLock lock_;
  volatile long on_ = 0;
  HANDLE nodes_ = nullptr;
  Node* buckets_[kBuckets] = {};
  HeapCounters counters_{};
};

Tracker g_tracker;  // constant-initialised: usable from the first allocation on

// Fills a block that is about to go back to the process heap. While tracking is on, a
// block the tracker never handed out (another module's, or one released twice) is left
// as it is.
void Poison(void* block) {
  const SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
  if (size != static_cast<SIZE_T>(-1)) FillMemory(block, size, kFreedByte);
}

}  // namespace

void* HeapAllocate(std::size_t bytes) {
  if (g_faults.ShouldFail()) {
    ReportAllocationFailure(bytes);
    return nullptr;
  }
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
  if (block && g_tracker.on() && !g_tracker.Add(block)) {
    HeapFree(GetProcessHeap(), 0, block);
    block = nullptr;
  }
  if (!block) ReportAllocationFailure(bytes);
  return block;
}

void HeapRelease(void* block) {
  if (!block) return;
  if (g_tracker.Remove(block)) Poison(block);
  HeapFree(GetProcessHeap(), 0, block);
}

void HeapTrackingStart() { g_tracker.Reset(true); }
void HeapTrackingStop() { g_tracker.Reset(false); }
HeapCounters HeapTrackingCounters() { return g_tracker.counters(); }
FaultPoint& HeapFaults() { return g_faults; }

}  // namespace tgz
