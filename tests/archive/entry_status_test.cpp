// The two sources of a member's mode, size and time, the folder listing and the entry's
// attributes (by its extended path), give what the runtime's stat reports; times are
// whole seconds rounded down.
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
    // Set once the entry exists; 0 leaves it as it was created.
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

    EntryStatus fromAttributes{};
    ASSERT_TRUE(tgz::archive::StatFromAttributes((L"\\\\?\\" + path).c_str(), &fromAttributes));
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(path.c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The data was copied into found by the search call, so the handle can go before it is read.
    FindClose(find);
    const EntryStatus fromListing = tgz::archive::StatFromListing(found);
    const auto runtime = archivetest::StatOf(path);
    // The table is held against the runtime first, which tells a wrong expectation from a wrong
    // conversion.
    EXPECT_EQ(runtime.mode, c.mode);
    for (const EntryStatus& st : {fromAttributes, fromListing}) {
      EXPECT_EQ(st.mode, c.mode);
      EXPECT_EQ(st.mtime, runtime.mtime);
      EXPECT_EQ(st.size, c.folder ? 0u : 1234u);
      EXPECT_EQ(st.size, c.folder ? 0u : runtime.size);
      EXPECT_EQ(st.folder, c.folder);
    }
    // Windows refuses to delete a read-only file, so the attribute comes off before the temporary
    // folder is removed.
    SetFileAttributesW(path.c_str(), c.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
  }
  EntryStatus none{};
  EXPECT_FALSE(tgz::archive::StatFromAttributes((L"\\\\?\\" + (tmp / L"missing")).c_str(), &none));
}

// Ticks of 100 ns since 1601 to seconds since 1970, rounded toward the past on both sides
// of 1970 (GNU tar's -1 for 23:59:59.5 on 1969-12-31).
TEST(EntryStatus, TimesAreWholeSecondsRoundedDown) {
  constexpr int64_t k1970 = 116444736000000000LL, kSecond = 10000000;
  const struct {
    // One tick before 1970 must give -1, where plain integer division would give 0.
    int64_t ticks;
    int64_t seconds;
  } cases[] = {
      {k1970, 0},
      {k1970 + 1, 0},
      {k1970 + kSecond - 1, 0},
      {k1970 + kSecond, 1},
      {k1970 - 1, -1},
      {k1970 - kSecond / 2, -1},
      {k1970 - kSecond, -1},
      {k1970 - kSecond - 1, -2},
      {k1970 + 1000000000 * kSecond + kSecond / 2, 1000000000},
      {k1970 - 2145916800LL * kSecond - 3, -2145916801LL},  // 1902, a fraction before a whole second
      {0, -11644473600LL},                                   // 1601-01-01
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    // FILETIME takes the low half first; the shift is done unsigned so that the high half is plain
    // bits.
    const FILETIME t{static_cast<DWORD>(c.ticks), static_cast<DWORD>(static_cast<uint64_t>(c.ticks) >> 32)};
    EXPECT_EQ(tgz::archive::UnixSeconds(t), c.seconds);
  }
}

}  // namespace
