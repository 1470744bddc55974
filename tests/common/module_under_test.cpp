/*
 * Loads the DLL under test for the lifetime of one object and pairs each export it looks up with
 * the argument count from the export table, which StdCall compares with the call. The environment
 * can replace the DLL's name or give a full path.
 */
#include "module_under_test.h"

#include <gtest/gtest.h>

#include <cstring>

#include "module/export_table.h"

namespace tgztest {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, sizeof(path) / sizeof(path[0]));
  std::wstring p(path, n);
  // Without a separator, npos + 1 wraps to 0 and the result is empty.
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(name, value, sizeof(value) / sizeof(value[0]));
  // A value too long for the buffer gives the size needed, so n reaches 1040 or more and counts as
  // unset.
  return n > 0 && n < sizeof(value) / sizeof(value[0]) ? std::wstring(value, n) : std::wstring();
}

// A drive path (C:\..., Z:/...) or a UNC path (\\server\...).
bool IsFullPath(const std::wstring& p) {
  // "C:x.dll" fails this test, so the constructor puts the program's folder before it.
  return (p.size() > 2 && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/')) || (p.size() > 1 && p[0] == L'\\' && p[1] == L'\\');
}

}  // namespace

std::wstring DllName() {
  const std::wstring name = Environment(L"TGZ_DLL");
  return name.empty() ? std::wstring(L"tgzexport.dll") : name;
}

std::wstring Release10Dll() { return Environment(L"TGZ_RELEASE_1_0_DLL"); }

ModuleUnderTest::ModuleUnderTest(const wchar_t* dllName) {
  const std::wstring path = IsFullPath(dllName) ? std::wstring(dllName) : ProgramFolder() + dllName;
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
  // A count of -1 makes StdCall skip its comparison.
  return ExportProc{p, TableArguments(name)};
}

}  // namespace tgztest
