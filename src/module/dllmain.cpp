// The module's entry-point routine. By the time it runs for process attach, the run-time
// initialisation of the globals has read the system version and created the adapter lock
// (support/module_context.cpp); the archive writer needs no one-time set-up. What is left
// is to record the module's own handle. Every notification succeeds.
#include <windows.h>

#include "support/module_context.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) tgz::Context().module = instance;
  return TRUE;
}
