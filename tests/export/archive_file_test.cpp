// The rule for what at an archive path may be written in place, on made-up file
// information: the system this runs on can't produce every case (Wine opens a link's
// target, so a reparse point never shows there).
#include <gtest/gtest.h>

#include "export/archive_file.h"

namespace {

BY_HANDLE_FILE_INFORMATION Info(DWORD attributes, DWORD links = 1) {
  BY_HANDLE_FILE_INFORMATION info{};
  info.dwFileAttributes = attributes;
  info.nNumberOfLinks = links;
  return info;
}

TEST(ArchiveFile, OnlyAPlainFileOfItsOwnAtThePathIsWrittenInPlace) {
  const struct {
    const char* what;
    BY_HANDLE_FILE_INFORMATION info;
    bool atPath;
    bool reusable;
  } cases[] = {
      {"a plain file", Info(FILE_ATTRIBUTE_ARCHIVE), true, true},
      {"a plain file with no attribute", Info(FILE_ATTRIBUTE_NORMAL), true, true},
      {"a hidden file", Info(FILE_ATTRIBUTE_HIDDEN), true, true},
      {"a symbolic link or junction", Info(FILE_ATTRIBUTE_REPARSE_POINT), true, false},
      {"a reparse point that is a folder", Info(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY), true, false},
      {"a folder", Info(FILE_ATTRIBUTE_DIRECTORY), true, false},
      {"a read-only file", Info(FILE_ATTRIBUTE_READONLY), true, false},
      {"a system file", Info(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE), true, false},
      {"a device", Info(FILE_ATTRIBUTE_DEVICE), true, false},
      {"a hard link", Info(FILE_ATTRIBUTE_ARCHIVE, 2), true, false},
      {"a file reached through a link", Info(FILE_ATTRIBUTE_ARCHIVE), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const wchar_t* why = tgz::WhyNotReusable(c.info, c.atPath);
    EXPECT_EQ(why == nullptr, c.reusable) << (why ? "refused" : "reused");
  }
}

}  // namespace
