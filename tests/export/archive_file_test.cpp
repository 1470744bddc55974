// The one test of whether a file at the archive path is the export's own: a file the
// output created and recorded, then changed in the ways a host or a neighbour may change
// it after the job. Only the untouched file is the export's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "export/archive_file.h"
#include "support/heap.h"
#include "support/paths.h"
#include "temp_tree.h"

namespace {

using tgz::ArchiveFileStatus;
using tgz::FileIdentity;

// The final path of `path` as the export computes it at opening: its folder resolved.
std::wstring FinalPath(const std::wstring& path) {
  wchar_t* resolved = nullptr;
  EXPECT_TRUE(tgz::ResolvedPath(path.c_str(), &resolved));
  std::wstring out = resolved ? resolved : L"";
  tgz::HeapRelease(resolved);
  return out;
}

// Writes `bytes` through a new output at `path` and returns what it recorded.
FileIdentity WriteOwn(const std::wstring& path, const std::string& bytes) {
  tgz::ArchiveOutput out;
  EXPECT_EQ(out.Create(path.c_str()), ArchiveFileStatus::Ok);
  DWORD wrote = 0;
  EXPECT_TRUE(WriteFile(out.handle(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
  FileIdentity id;
  out.Finish(&id);
  EXPECT_TRUE(id.valid);
  return id;
}

bool IsOwn(const std::wstring& path, const FileIdentity& id) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring final = FinalPath(path);
  const bool own = tgz::IsOwnArchive(h, final.c_str(), id);
  CloseHandle(h);
  return own;
}

// Rewrites the file in place with `bytes` and puts its last-write time back.
void RewriteKeepingTime(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME created, written;
  ASSERT_TRUE(GetFileTime(h, &created, nullptr, &written));
  Sleep(20);  // a later change time, whatever the file system's clock step
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  ASSERT_TRUE(SetEndOfFile(h));
  ASSERT_TRUE(SetFileTime(h, &created, nullptr, &written));
  CloseHandle(h);
}

TEST(ArchiveFile, OnlyTheUntouchedFileItCreatedIsTheExportsOwn) {
  tgztest::TempFolder tmp;
  const std::wstring path = tmp / L"own.tgz";
  const std::string bytes(5000, 'a');
  struct Change {
    const char* what;
    void (*apply)(const std::wstring& path, const std::string& bytes);
  };
  const Change changes[] = {
      {"nothing", [](const std::wstring&, const std::string&) {}},
      {"rewritten in place, same size, time put back",
       [](const std::wstring& p, const std::string& b) { RewriteKeepingTime(p, std::string(b.size(), 'b')); }},
      {"grown, time put back",
       [](const std::wstring& p, const std::string& b) { RewriteKeepingTime(p, b + "more"); }},
      {"replaced by a new file of the same size",
       [](const std::wstring& p, const std::string& b) {
         Sleep(20);
         DeleteFileW(p.c_str());
         ASSERT_TRUE(tgztest::WriteFileBytes(p, b));
       }},
      {"made read-only",
       [](const std::wstring& p, const std::string&) {
         Sleep(20);
         ASSERT_TRUE(SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY));
       }},
      {"given a second name",
       [](const std::wstring& p, const std::string&) {
         ASSERT_TRUE(CreateHardLinkW((p + L".link").c_str(), p.c_str(), nullptr));
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const FileIdentity id = WriteOwn(path, bytes);
    c.apply(path, bytes);
    EXPECT_EQ(IsOwn(path, id), c.apply == changes[0].apply);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    DeleteFileW((path + L".link").c_str());
  }
}

// The output never opens a name that is there: anything there makes Create answer Exists.
TEST(ArchiveFile, CreateLeavesWhatIsThere) {
  tgztest::TempFolder tmp;
  const std::wstring path = tmp / L"there.tgz";
  ASSERT_TRUE(tgztest::WriteFileBytes(path, "someone's"));
  tgz::ArchiveOutput out;
  EXPECT_EQ(out.Create(path.c_str()), ArchiveFileStatus::Exists);
  EXPECT_EQ(out.ReopenOwn(path.c_str(), FinalPath(path).c_str(), FileIdentity{}), ArchiveFileStatus::NotOurs);
  std::string bytes;
  ASSERT_TRUE(tgztest::ReadFileBytes(path, &bytes));
  EXPECT_EQ(bytes, "someone's");
}

// The export's own file from an earlier job is opened again, emptied.
TEST(ArchiveFile, ReopenOwnEmptiesTheExportsOwnFile) {
  tgztest::TempFolder tmp;
  const std::wstring path = tmp / L"again.tgz";
  const FileIdentity id = WriteOwn(path, "first job");
  tgz::ArchiveOutput out;
  ASSERT_EQ(out.ReopenOwn(path.c_str(), FinalPath(path).c_str(), id), ArchiveFileStatus::Ok);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(out.handle(), "2", 1, &n, nullptr));
  FileIdentity again;
  out.Finish(&again);
  std::string bytes;
  ASSERT_TRUE(tgztest::ReadFileBytes(path, &bytes));
  EXPECT_EQ(bytes, "2");
  EXPECT_TRUE(IsOwn(path, again));
}

}  // namespace
