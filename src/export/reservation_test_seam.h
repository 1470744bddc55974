#pragma once
// A seam for tests: the calls with which a reservation makes and looks up its events, so
// that a test can play namespaces that Wine can't (Wine lets every process into
// "Global\"). Process-wide and unguarded; the shipped module never sets it.
#include <windows.h>

#include "support/win_handle.h"

namespace tgz {

struct EventCalls {
  // CreateEventW of a named manual-reset event; on failure the last error says why.
  KernelObject (*create)(const wchar_t* name, bool* existed);
  // OpenEventW(SYNCHRONIZE): ERROR_SUCCESS when an event of that name opens, else the error.
  DWORD (*lookUp)(const wchar_t* name);
};

// Null: the system's calls again. Forgets what the namespaces answered before.
void SetEventCallsForTest(const EventCalls* calls);

}  // namespace tgz
