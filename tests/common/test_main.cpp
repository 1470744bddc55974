// The main of every test program: before any test runs, the process gets a temporary folder
// of its own (TMP and TEMP point into a fresh folder below the system's), so programs that
// run at the same time never meet in one another's archives. The module reads the folder
// through GetTempPathW at each opening, so it sees the new one. The folder is removed with
// everything in it at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "temp_tree.h"

namespace {

std::wstring ProgramName() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, sizeof(path) / sizeof(path[0]));
  std::wstring p(path, n);
  p = p.substr(p.find_last_of(L"\\/") + 1);
  return p.substr(0, p.find_last_of(L'.'));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::wstring own = tgztest::SystemTempFolder() + L"tgztest-" + ProgramName() + L"-" +
                           std::to_wstring(GetCurrentProcessId()) + L"\\";
  tgztest::RemoveTree(own);
  if (!tgztest::MakeFolder(own)) {
    fprintf(stderr, "cannot make the test program's temporary folder\n");
    return 1;
  }
  SetEnvironmentVariableW(L"TMP", own.c_str());
  SetEnvironmentVariableW(L"TEMP", own.c_str());
  const int result = RUN_ALL_TESTS();
  tgztest::RemoveTree(own);
  return result;
}
