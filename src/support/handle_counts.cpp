/*
 * Keeps two running totals that only grow and derives the open handles from them.
 */
#include "support/handle_counts.h"

#include <windows.h>

namespace tgz {
namespace {
volatile long g_opened = 0;
volatile long g_closed = 0;
}  // namespace

void NoteHandleOpened() { InterlockedIncrement(&g_opened); }
void NoteHandleClosed() { InterlockedIncrement(&g_closed); }

HandleCounters HandleCounts() {
  // Read before g_opened: a handle opened and closed between the reads can't make the difference
  // negative.
  const long closed = InterlockedCompareExchange(&g_closed, 0, 0);
  const long opened = InterlockedCompareExchange(&g_opened, 0, 0);
  return HandleCounters{opened - closed, opened, closed};
}

}  // namespace tgz
