#pragma once
// The DLL as a host sees it: loaded by path from the folder of the test program and
// reached only through GetProcAddress.
#include <windows.h>

#include <string>

namespace tgztest {

class ModuleUnderTest {
 public:
  explicit ModuleUnderTest(const wchar_t* dllName);
  ~ModuleUnderTest();
  HMODULE handle() const { return module_; }
  // The named export; adds a fatal-looking failure and answers null when it is missing.
  const void* Proc(const char* name) const;
  bool Has(const char* name) const { return GetProcAddress(module_, name) != nullptr; }
 private:
  HMODULE module_ = nullptr;
};

// Folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();

// The DLL a test program works on: tgzexport.dll unless TGZ_DLL names another one.
std::wstring DllName();

}  // namespace tgztest
