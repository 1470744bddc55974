// The adapter's code page: 3 (the thread's ANSI code page) on the NT family from version 5
// on, 0 (the system's ANSI code page) on NT 4.0 and Windows 9x. This program also runs under
// the names adapter_tests_nt40 and adapter_tests_win98, which Wine presents those systems to.
// With a Russian thread locale the two code pages differ (1251 and the system's 1252), and
// the 8-bit archive path of a Cyrillic leaf shows which one the adapter used.
#include <windows.h>

#include <gtest/gtest.h>

#include "ansi_api.h"
#include "temp_tree.h"

namespace {

std::string ProgramName() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

TEST(AdapterCodePage, FollowsTheSystemTheAdapterSees) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof(v);
  ASSERT_TRUE(GetVersionExA(&v));
  const std::string name = ProgramName();
  bool expectThreadCodePage = true;
  if (name.find("nt40") != std::string::npos) {
    ASSERT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    ASSERT_EQ(v.dwMajorVersion, 4u);
    expectThreadCodePage = false;
  } else if (name.find("win98") != std::string::npos) {
    ASSERT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
    expectThreadCodePage = false;
  } else {
    ASSERT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    ASSERT_GE(v.dwMajorVersion, 5u);
  }
  ASSERT_NE(GetACP(), 1251u) << "the test needs a system code page other than 1251";

  tgztest::TempFolder tmp;
  const std::wstring leaf = L"\x041E\x0442\x0447\x0451\x0442";  // a Cyrillic word
  ASSERT_TRUE(tgztest::MakeFolder(tmp / leaf));
  ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT)));

  tgztest::AnsiApi api(L"tgzexport.dll");
  FormatOptions o = api.Options(tmp / leaf, 0);
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  if (!expectThreadCodePage) {
    // The system's ANSI code page has no Cyrillic: no 8-bit path would name the archive,
    // so the export doesn't open (and writes neither out-parameter).
    EXPECT_EQ(api.Open(&o, &handle, &files), 2);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(files, nullptr);
    return;
  }
  ASSERT_EQ(api.Open(&o, &handle, &files), 0);
  ASSERT_NE(files->entries[0]->filePath, nullptr);
  const std::string path = files->entries[0]->filePath;
  const std::wstring archive = tgztest::SystemTempFolder() + leaf + L".tgz";
  EXPECT_EQ(path, tgztest::Narrow(archive, 1251));
  EXPECT_EQ(path.find('?'), std::string::npos);
  EXPECT_EQ(api.Term(handle), 0);
}

}  // namespace
