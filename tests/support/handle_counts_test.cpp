// The handle counts of the test build: an opening counts when it gave a handle, a closing
// only when the close succeeded. A close that fails leaves the handle open as far as the
// counts know, so a test that watches them sees the handle that was never closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "support/handle_counts.h"
#include "support/win_handle.h"
#include "temp_tree.h"

namespace {

// A find handle that is none of the system's: FindClose refuses it (ERROR_INVALID_HANDLE).
const HANDLE kNoSearch = reinterpret_cast<HANDLE>(0x10);

TEST(HandleCounts, AClosingCountsOnlyWhenTheCloseSucceeded) {
  tgztest::TempFolder tmp;
  ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"a.txt", "a"));
  const std::wstring file = tmp / L"a.txt";
  const std::wstring pattern = tmp / L"*";
  ASSERT_FALSE(FindClose(kNoSearch)) << "the fixture needs a handle that FindClose refuses";

  struct Case {
    const char* name;
    std::function<void()> openAndClose;
    long opened, closed;
  } cases[] = {
      {"a file, closed", [&] {
         tgz::FileHandle h = tgz::OpenFileHandle(file.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
         ASSERT_TRUE(h.valid());
       }, 1, 1},
      {"a file whose handle was closed behind its owner's back", [&] {
         tgz::FileHandle h = tgz::OpenFileHandle(file.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
         ASSERT_TRUE(h.valid());
         ASSERT_TRUE(CloseHandle(h.get()));
         DWORD flags;
         ASSERT_FALSE(GetHandleInformation(h.get(), &flags)) << "the owner's CloseHandle must fail";
       }, 1, 0},
      {"a search, closed", [&] {
         WIN32_FIND_DATAW data;
         tgz::FindHandle h = tgz::StartFind(pattern.c_str(), &data);
         ASSERT_TRUE(h.valid());
       }, 1, 1},
      {"a search handle that FindClose refuses", [&] { tgz::FindHandle h(kNoSearch); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tgz::HandleCounters before = tgz::HandleCounts();
    c.openAndClose();
    const tgz::HandleCounters after = tgz::HandleCounts();
    EXPECT_EQ(after.opened - before.opened, c.opened);
    EXPECT_EQ(after.closed - before.closed, c.closed);
  }
}

}  // namespace
