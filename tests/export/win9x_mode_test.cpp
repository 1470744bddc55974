// Built only into the copy of the export tests that Wine runs as Windows 98: proves the
// setting took effect, so the other tests of that program really ran in 9x mode.
#include <windows.h>

#include <gtest/gtest.h>

TEST(Windows9xMode, SystemReportsTheWindows9xPlatform) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof(v);
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
}
