#pragma once
// What the module learned about its process when it was loaded, read by the layers above.
// Filled once at process attach (before any entry point can run) and then only read.
#include <windows.h>

#include "support/module_lock.h"

namespace tgz {

struct ModuleContext {
  HINSTANCE module = nullptr;       // the module's own handle (resources, own exports)
  OSVERSIONINFOA osVersion{};       // GetVersionExA, structure size 148
  bool windows9x = false;           // platform id VER_PLATFORM_WIN32_WINDOWS
  ModuleLock adapterLock;           // guards the ANSI adapter's choice of code page
};

ModuleContext& Context();

}  // namespace tgz
