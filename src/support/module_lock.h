#pragma once
// A lock of the module's that lives in a global: the run-time initialisation creates it at
// process attach, before any entry point can run, and deletes it at process detach.
// Holding it is scoped (Holding); it may be taken again by the thread that holds it.
#include <windows.h>

namespace tgz {

class ModuleLock {
 public:
  ModuleLock() { InitializeCriticalSection(&section_); }
  ~ModuleLock() { DeleteCriticalSection(&section_); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class Holding {
 public:
  explicit Holding(ModuleLock& lock) : lock_(lock) { lock_.Enter(); }
  ~Holding() { lock_.Leave(); }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  ModuleLock& lock_;
};

}  // namespace tgz
