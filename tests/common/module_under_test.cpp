#include "module_under_test.h"

#include <gtest/gtest.h>

#include <cstring>

#include "module/export_table.h"

namespace tgztest {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, sizeof(path) / sizeof(path[0]));
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

std::wstring DllName() {
  wchar_t name[260];
  const DWORD n = GetEnvironmentVariableW(L"TGZ_DLL", name, 260);
  return n > 0 && n < 260 ? std::wstring(name, n) : std::wstring(L"tgzexport.dll");
}

ModuleUnderTest::ModuleUnderTest(const wchar_t* dllName) {
  // A bare name is the module beside the program; a full path is taken as it is.
  const std::wstring name = dllName;
  const bool full = name.find(L':') != std::wstring::npos || name.rfind(L"\\\\", 0) == 0;
  const std::wstring path = full ? name : ProgramFolder() + name;
  module_ = LoadLibraryW(path.c_str());
  if (!module_) ADD_FAILURE() << "LoadLibraryW failed for the DLL, error " << GetLastError();
}

ModuleUnderTest::~ModuleUnderTest() {
  if (module_) FreeLibrary(module_);
}

int TableArguments(const char* name) {
  for (const tgz::exports::Row& row : tgz::exports::kTable)
    if (std::strcmp(row.name, name) == 0) return row.arguments;
  return -1;
}

ExportProc ModuleUnderTest::Proc(const char* name) const {
  const void* p = module_ ? reinterpret_cast<const void*>(GetProcAddress(module_, name)) : nullptr;
  if (!p) ADD_FAILURE() << "export missing: " << name;
  return ExportProc{p, TableArguments(name)};
}

}  // namespace tgztest
