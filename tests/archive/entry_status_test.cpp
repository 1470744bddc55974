// The runtime's stat and the attribute-based stand-in that long paths fall back on give
// the same mode, size and time.
#include <windows.h>

#include <gtest/gtest.h>

#include "archive/entry_status.h"
#include "archive_test_support.h"
#include "temp_tree.h"

using tgz::archive::EntryStatus;

namespace {

TEST(EntryStatus, AttributesGiveWhatTheRuntimesStatReports) {
  tgztest::TempFolder tmp;
  struct {
    const wchar_t* name;
    bool folder;
    DWORD attributes;
    uint32_t mode;
  } cases[] = {
      {L"folder", true, 0, 040777},
      {L"folder.exe", true, 0, 040777},
      {L"page.htm", false, 0, 0100666},
      {L"read-only.txt", false, FILE_ATTRIBUTE_READONLY, 0100444},
      {L"tool.exe", false, 0, 0100777},
      {L"RUN.BAT", false, 0, 0100777},
      {L"script.Cmd", false, FILE_ATTRIBUTE_READONLY, 0100555},
      {L"old.com", false, 0, 0100777},
      {L"exe", false, 0, 0100666},
      {L"tool.exe.txt", false, 0, 0100666},
      {L"hidden.dat", false, FILE_ATTRIBUTE_HIDDEN, 0100666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(archivetest::Utf8(c.name));
    const std::wstring path = tmp / c.name;
    if (c.folder) ASSERT_TRUE(tgztest::MakeFolder(path));
    else ASSERT_TRUE(tgztest::WriteFileBytes(path, std::string(1234, 'x')));
    if (c.attributes) {
      ASSERT_TRUE(SetFileAttributesW(path.c_str(), c.attributes | (c.folder ? FILE_ATTRIBUTE_DIRECTORY : 0)));
    }

    EntryStatus fromRuntime{}, fromAttributes{};
    ASSERT_TRUE(tgz::archive::StatEntry(path.c_str(), false, &fromRuntime));
    ASSERT_TRUE(tgz::archive::StatFromAttributes(path.c_str(), &fromAttributes));
    const auto runtime = archivetest::StatOf(path);
    EXPECT_EQ(fromRuntime.mode, runtime.mode);
    EXPECT_EQ(fromRuntime.mode, c.mode);
    EXPECT_EQ(fromAttributes.mode, c.mode);
    EXPECT_EQ(fromAttributes.mtime, runtime.mtime);
    EXPECT_EQ(fromRuntime.mtime, runtime.mtime);
    EXPECT_EQ(fromAttributes.size, c.folder ? 0u : 1234u);
    EXPECT_EQ(fromRuntime.size, fromAttributes.size);
    EXPECT_EQ(fromAttributes.folder, c.folder);
    SetFileAttributesW(path.c_str(), c.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
  }
  EntryStatus none{};
  EXPECT_FALSE(tgz::archive::StatEntry((tmp / L"missing").c_str(), true, &none));
  EXPECT_FALSE(tgz::archive::StatFromAttributes((tmp / L"missing").c_str(), &none));
}

}  // namespace
