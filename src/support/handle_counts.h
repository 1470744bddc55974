#pragma once
// Counts of the kernel handles the module opens and closes (files, folders, searches),
// kept by the test build only (support/handle_counts.cpp): every opening and closing of
// the module goes through the helpers of support/win_handle.h, which report here.
#if !TGZ_TEST_HOOKS
#error "handle counts exist in the test build of the core only"
#endif

namespace tgz {

struct HandleCounters {
  long open;     // opened and not yet closed, since the module was loaded
  long opened;   // every successful opening
  long closed;   // every closing that succeeded
};

void NoteHandleOpened();
void NoteHandleClosed();
HandleCounters HandleCounts();

}  // namespace tgz
