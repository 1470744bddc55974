#pragma once
// The DLL as a host sees it: loaded by path from the folder of the test program and
// reached only through GetProcAddress.
#include <windows.h>

#include <string>

namespace tgztest {

// An export found by name, with the argument count that the export table gives it (-1 for
// names outside the table, such as the test build's hooks). The stack-pointer probe checks
// every call of it against that count.
struct ExportProc {
  const void* fn = nullptr;
  int arguments = -1;
  operator const void*() const { return fn; }
};

// The export table's argument count for `name`, or -1.
int TableArguments(const char* name);

class ModuleUnderTest {
 public:
  // `dllName` is a file name in the test program's folder, or a full path (a drive or UNC
  // path), which is loaded as it is.
  explicit ModuleUnderTest(const wchar_t* dllName);
  ~ModuleUnderTest();
  HMODULE handle() const { return module_; }
  // The named export; adds a failure and answers null when it is missing.
  ExportProc Proc(const char* name) const;
  bool Has(const char* name) const { return GetProcAddress(module_, name) != nullptr; }
 private:
  HMODULE module_ = nullptr;
};

// Folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();

// The DLL a test program works on: tgzexport.dll unless TGZ_DLL names another one.
std::wstring DllName();

// The full path of the 1.0 release's DLL (TGZ_RELEASE_1_0_DLL, which the test set-up gives
// the tests that require that DLL's build), or empty. Its file name is tgzexport.dll too,
// and Wine loads one DLL of a name per process: load it by this path, never by its name.
std::wstring Release10Dll();

}  // namespace tgztest
