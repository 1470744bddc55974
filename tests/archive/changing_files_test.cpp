// Files that change between the listing and the end of their read, and listings whose size
// or time is not the file's: a member holds exactly the bytes of one version of its file,
// with that version's size and time, or the job fails and says which file changed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "archive/gzip_sink.h"
#include "archive/writer_test_seam.h"
#include "archive_test_support.h"
#include "debug_output.h"
#include "temp_tree.h"
#include "tgz_reader.h"

using archivetest::Pack;
using archivetest::Pseudorandom;
using archivetest::StatOf;
using tgz::archive::WriteStatus;
using tgztest::MakeFolder;
using tgztest::ReadTgz;
using tgztest::WriteFileBytes;

namespace {

constexpr std::size_t kMiB = 1 << 20;
// The bytes of the file that the first read can take: the input block less the headers of
// "ch/" and of the file.
constexpr std::size_t kFirstRead = tgz::archive::GzipSink::kInputBlock - 2 * 512;
constexpr LONGLONG kTicksPerHour = 36000000000LL;

bool EndsWith(const std::wstring& s, const wchar_t* tail) {
  const std::wstring t = tail;
  return s.size() >= t.size() && s.compare(s.size() - t.size(), std::wstring::npos, t) == 0;
}

// What happens to the file, and when.
enum class Moment {
  AfterListing,   // its status is known, it is not opened yet
  BeforeRead,     // opened, its header written, nothing read
  MidRead,        // after the first read, before the rest
  AfterLastRead,  // every byte read, the end found
};
enum class Action {
  Truncate,
  Append,
  Replace,
  Touch,
  AppendKeepingTime,   // grown, its write time put back
  RewriteKeepingTime,  // bytes overwritten in place, same size, its write time put back
};

struct ChangeCase {
  const char* what;
  std::size_t size;  // the file's bytes at the listing
  Moment when;
  Action action;
  std::size_t amount;  // the size to truncate to, the bytes to append, the replacement's size, where a rewrite begins
  bool fails;          // or the member is the file as it was opened (and still is)
};

struct Changer {
  const ChangeCase* c;
  std::wstring folder;  // where a replacement is written before it moves over the file
  bool done = false;
};

void Apply(const ChangeCase& c, const std::wstring& path, const std::wstring& folder) {
  if (c.action == Action::Replace) {
    // As an editor saves: a new file moved over the old name.
    const std::wstring fresh = folder + L"replacement.tmp";
    ASSERT_TRUE(WriteFileBytes(fresh, Pseudorandom(c.amount, 99)));
    ASSERT_TRUE(MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) << GetLastError();
    return;
  }
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(c.amount);
  FILETIME before;
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &before));
  if (c.action == Action::AppendKeepingTime || c.action == Action::RewriteKeepingTime) {
    // The system keeps the change time in clock ticks of a few milliseconds: a change in
    // the tick the file was opened in can't show, so the change waits one out.
    Sleep(30);
    const std::string more(c.action == Action::AppendKeepingTime ? 1 : 4096, 'r');
    DWORD wrote = 0;
    if (c.action == Action::AppendKeepingTime) at = LARGE_INTEGER{};
    EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, c.action == Action::AppendKeepingTime ? FILE_END : FILE_BEGIN));
    EXPECT_TRUE(WriteFile(h, more.data(), static_cast<DWORD>(more.size()), &wrote, nullptr));
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &before));
  } else if (c.action == Action::Truncate) {
    EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h));
  } else if (c.action == Action::Append) {
    const std::string more(c.amount, 'g');
    DWORD wrote = 0;
    EXPECT_TRUE(SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END));
    EXPECT_TRUE(WriteFile(h, more.data(), static_cast<DWORD>(more.size()), &wrote, nullptr));
  } else {
    // The same bytes, a later write time.
    FILETIME t;
    EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &t));
    ULARGE_INTEGER later{{t.dwLowDateTime, t.dwHighDateTime}};
    later.QuadPart += kTicksPerHour;
    t = FILETIME{later.LowPart, later.HighPart};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
  }
  CloseHandle(h);
}

void ChangeAfterListing(const wchar_t* path, tgz::archive::EntryStatus*, void* context) {
  auto* ch = static_cast<Changer*>(context);
  if (ch->done || ch->c->when != Moment::AfterListing || !EndsWith(path, L"\\changing.bin")) return;
  ch->done = true;
  Apply(*ch->c, path, ch->folder);
}

void ChangeWhileRead(const wchar_t* path, uint64_t offset, void* context) {
  auto* ch = static_cast<Changer*>(context);
  const ChangeCase& c = *ch->c;
  if (ch->done || !EndsWith(path, L"\\changing.bin")) return;
  const bool now = (c.when == Moment::BeforeRead && offset == 0) ||
                   (c.when == Moment::MidRead && offset > 0 && offset < c.size) ||
                   (c.when == Moment::AfterLastRead && offset == c.size);
  if (!now) return;
  ch->done = true;
  Apply(c, path, ch->folder);
}

// The path as a user knows it: without the extended-length prefix.
std::string UserPath(std::wstring path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
  return tgztest::Narrow(path);
}

void PackWhileChanging(const ChangeCase& c) {
  tgztest::TempFolder base;
  const std::wstring path = base / L"ch\\changing.bin";
  ASSERT_TRUE(MakeFolder(base / L"ch"));
  ASSERT_TRUE(WriteFileBytes(path, Pseudorandom(c.size, 7)));

  Changer changer{&c, base.path()};
  tgzhost::DebugOutputCapture details;
  tgz::archive::SetEntryStatusHook(ChangeAfterListing, &changer);
  tgz::archive::SetFileDataHook(ChangeWhileRead, &changer);
  const WriteStatus s = Pack(base.path(), L"ch", base / L"out.tgz");
  tgz::archive::SetFileDataHook(nullptr, nullptr);
  tgz::archive::SetEntryStatusHook(nullptr, nullptr);
  ASSERT_TRUE(changer.done) << "the change never happened";

  if (c.fails) {
    EXPECT_EQ(s, WriteStatus::FileChanged);
    int named = 0;
    for (const std::wstring& d : details.Details())
      named += tgztest::Narrow(d).find("\"" + UserPath(path) + "\" changed while it was being packed") != std::string::npos;
    EXPECT_EQ(named, 1) << "no failure detail names the file";
    return;
  }
  ASSERT_EQ(s, WriteStatus::Ok);
  std::string expected;
  ASSERT_TRUE(tgztest::ReadFileBytes(path, &expected));
  const auto stamp = StatOf(path);
  const auto content = ReadTgz(base / L"out.tgz");
  ASSERT_EQ(content.error, "");
  ASSERT_EQ(content.members.size(), 2u);
  const auto& m = content.members[1];
  EXPECT_EQ(m.size, expected.size());
  EXPECT_TRUE(m.data == expected) << "the member's bytes are not those of one version";
  archivetest::ExpectHeader(m.header, {"ch/changing.bin", '\0', stamp.mode, expected.size(), stamp.mtime});
}

TEST(ChangingFiles, AMemberHoldsOneWholeVersionOfItsFileOrTheJobFails) {
  const std::size_t big = kMiB + kMiB / 2;  // two reads
  const ChangeCase cases[] = {
      // Changed before it is opened: the member is the file as it is opened.
      {"truncated after the listing", big, Moment::AfterListing, Action::Truncate, 1000, false},
      {"grown after the listing", big, Moment::AfterListing, Action::Append, 5000, false},
      {"replaced by a larger file after the listing", big, Moment::AfterListing, Action::Replace, 2 * kMiB, false},
      {"replaced by a smaller file after the listing", big, Moment::AfterListing, Action::Replace, 3000, false},
      {"a later write time after the listing, the file ending where the first read's room ends", kFirstRead,
       Moment::AfterListing, Action::Touch, 0, false},
      // Changed once its header announced its size and time.
      {"truncated before the read", big, Moment::BeforeRead, Action::Truncate, 1000, true},
      {"emptied before the read", big, Moment::BeforeRead, Action::Truncate, 0, true},
      {"truncated mid-read, below what was read", big, Moment::MidRead, Action::Truncate, 10, true},
      {"truncated mid-read by one byte", big, Moment::MidRead, Action::Truncate, big - 1, true},
      {"grown before the read", big, Moment::BeforeRead, Action::Append, 1, true},
      {"grown mid-read", big, Moment::MidRead, Action::Append, 1, true},
      {"grown after the last read", big, Moment::AfterLastRead, Action::Append, 1, true},
      {"grown after the last read, ending where the first read's room ends", kFirstRead, Moment::AfterLastRead,
       Action::Append, 1, true},
      {"an empty file grown before the read", 0, Moment::BeforeRead, Action::Append, 10, true},
      {"a later write time after the last read", big, Moment::AfterLastRead, Action::Touch, 0, true},
      // Changes that keep the write time: the size or the change time shows them.
      {"grown after the last read, its write time put back", big, Moment::AfterLastRead, Action::AppendKeepingTime, 0,
       true},
      {"rewritten in place mid-read, beyond what was read, its write time put back", big, Moment::MidRead,
       Action::RewriteKeepingTime, kMiB + 1000, true},
      {"rewritten in place before the read, its write time put back", big, Moment::BeforeRead,
       Action::RewriteKeepingTime, 0, true},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    PackWhileChanging(c);
  }
}

// Where the listing's size or time is not the file's (NTFS lists a file link with size 0,
// and a hard link's directory entry can keep a size from before the file changed through
// another link), the header takes both from the open file; the mode keeps its rules.
struct ListedStatus {
  const char* what;
  uint64_t size;
  int64_t mtime;  // -1: the file's own
};

void ListAs(const wchar_t* path, tgz::archive::EntryStatus* status, void* context) {
  if (!EndsWith(path, L"\\linked.txt")) return;
  const auto* listed = static_cast<const ListedStatus*>(context);
  status->size = listed->size;
  status->mtime = listed->mtime;
}

void PackAsListed(ListedStatus listed, const std::string& data) {
  tgztest::TempFolder base;
  const std::wstring file = base / L"ln\\linked.txt";
  ASSERT_TRUE(MakeFolder(base / L"ln"));
  ASSERT_TRUE(WriteFileBytes(file, data));
  const auto st = StatOf(file);
  if (listed.mtime < 0) listed.mtime = st.mtime;
  tgz::archive::SetEntryStatusHook(ListAs, &listed);
  const WriteStatus s = Pack(base.path(), L"ln", base / L"out.tgz");
  tgz::archive::SetEntryStatusHook(nullptr, nullptr);
  ASSERT_EQ(s, WriteStatus::Ok);
  const auto content = ReadTgz(base / L"out.tgz");
  ASSERT_EQ(content.error, "");
  ASSERT_EQ(content.members.size(), 2u);
  EXPECT_TRUE(content.members[1].data == data);
  archivetest::ExpectHeader(content.members[1].header, {"ln/linked.txt", '\0', st.mode, data.size(), st.mtime});
}

TEST(ChangingFiles, SizeAndTimeComeFromTheOpenFileNotFromTheListing) {
  const std::string data = Pseudorandom(5000, 3);
  const ListedStatus cases[] = {
      {"listed with size 0, as a file link", 0, -1},
      {"listed larger than the file", 16 * kMiB, -1},
      {"listed smaller than the file", 1000, -1},
      {"listed with a size no header can hold", uint64_t{1} << 63, -1},
      {"listed with another time", data.size(), 0},
  };
  for (const ListedStatus& listed : cases) {
    SCOPED_TRACE(listed.what);
    PackAsListed(listed, data);
  }
}

}  // namespace
