// The module heap of the shipped build: the process heap, with nothing in between.
// The test build's heap (support/test_heap.cpp) adds its hooks around the same calls.
#include "support/heap.h"

#include <windows.h>

#include "support/failure_report.h"

namespace tgz {

void* HeapAllocate(std::size_t bytes) {
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
  if (!block) ReportAllocationFailure(bytes);
  return block;
}

void HeapRelease(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace tgz
