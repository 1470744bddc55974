// One export through the DLL, as a Unicode host drives it: opening with every kind of
// settings record, splitting the path, the job and its failures, and closing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "temp_tree.h"
#include "tgz_reader.h"
#include "unicode_api.h"

using tgztest::ReadTgz;
using tgztest::TempFolder;
using tgztest::UnicodeApi;

namespace {

std::vector<std::string> Names(const tgztest::TgzContent& c) {
  std::vector<std::string> out;
  for (const auto& m : tgztest::ResolveNames(c)) out.push_back(m.name);
  return out;
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"report"));
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"report\\sub"));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"report\\index.htm", "<html>hello</html>"));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"report\\sub\\a.css", "body{}"));
  }
  FormatOptions Decoded(const wchar_t* path, uint32_t compress = 1) {
    FormatOptions o{};
    o.size = 12;
    o.folderPath.pointer = path;
    o.compress = compress;
    return o;
  }
  JobRecord Job() {
    JobRecord j{};
    j.size = UXF_JOB_RECORD_SIZE;
    return j;
  }
  UnicodeApi api;
  TempFolder tmp;
};

TEST_F(Export, PacksAFolderAndDeletesTheArchiveWhenClosed) {
  const std::wstring folder = tmp / L"report";
  auto e = api.OpenAndPack(folder);
  ASSERT_EQ(e.openCode, 0);
  ASSERT_EQ(e.jobCode, 0) << tgztest::Narrow(api.ErrorText(e.instance));
  EXPECT_STREQ(api.ErrorText(e.instance), L"");
  const std::wstring archive = e.archivePath();
  EXPECT_EQ(archive, tgztest::SystemTempFolder() + L"report.tgz");

  const auto content = ReadTgz(archive);
  ASSERT_EQ(content.error, "");
  const auto names = Names(content);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "report/");
  EXPECT_EQ(names.size(), 4u);
  for (const char* n : {"report/index.htm", "report/sub/", "report/sub/a.css"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;

  EXPECT_EQ(api.EndJob(e.instance), 0);
  EXPECT_TRUE(tgztest::FileExists(archive)) << "the archive stays after EndJob";
  EXPECT_EQ(e.files->entries[0]->filePath, archive);
  EXPECT_EQ(api.TermExport(e.instance), 0);
  EXPECT_FALSE(tgztest::FileExists(archive));
}

TEST_F(Export, ALeafThatIsAFileGivesOneMember) {
  auto e = api.OpenAndPack(tmp / L"report\\index.htm");
  ASSERT_EQ(e.jobCode, 0);
  const auto c = ReadTgz(e.archivePath());
  ASSERT_EQ(c.error, "");
  ASSERT_EQ(c.members.size(), 1u);
  EXPECT_EQ(c.members[0].name, "index.htm");
  EXPECT_EQ(c.members[0].data, "<html>hello</html>");
  EXPECT_EQ(e.archivePath(), tgztest::SystemTempFolder() + L"index.htm.tgz");
  api.TermExport(e.instance);
}

TEST_F(Export, AnEmptyFolderGivesOneFolderMember) {
  ASSERT_TRUE(tgztest::MakeFolder(tmp / L"My Report"));
  auto e = api.OpenAndPack(tmp / L"My Report");
  ASSERT_EQ(e.jobCode, 0);
  const auto c = ReadTgz(e.archivePath());
  ASSERT_EQ(c.members.size(), 1u);
  EXPECT_EQ(c.members[0].name, "My Report/");
  EXPECT_EQ(c.members[0].size, 0u);
  api.TermExport(e.instance);
}

// How the folder path splits, seen through the archive path and the job's answer.
TEST_F(Export, FolderPathSplitsAtTheLastBackslashOnly) {
  const std::wstring withBackslash = tmp.path();  // ends with a backslash: empty leaf
  const struct Case {
    std::wstring path;
    std::wstring leaf;
    int32_t job;
    const wchar_t* text;
  } cases[] = {
      {L"C:\\out\\html", L"html", -1, L"Invalid folder path!"},   // C:\out\ does not exist
      {L"C:\\html", L"html", -1, L"Error from tar32.dll!"},       // C:\ exists, the leaf not
      {L"html", L"html", -1, L"Invalid folder path!"},            // empty parent folder
      {L"C:/out/html", L"C:/out/html", -1, L"Invalid folder path!"},
      {withBackslash, L"", -1, L"Error from tar32.dll!"},          // nothing to archive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tgztest::Narrow(c.path));
    auto e = api.OpenAndPack(c.path);
    ASSERT_EQ(e.openCode, 0);
    EXPECT_EQ(e.archivePath(), tgztest::SystemTempFolder() + c.leaf + L".tgz");
    EXPECT_EQ(e.jobCode, c.job);
    EXPECT_STREQ(api.ErrorText(e.instance), c.text);
    FormatOptions* encoded = nullptr;
    uint16_t size = 0;
    ASSERT_EQ(api.Encode(e.instance, &encoded, &size), 0);
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(encoded) + 12), c.path.c_str());
    EXPECT_EQ(tgztest::StdCall(api.dll().Proc("UXFFreeFormatOptionsW"), 0u, encoded), 0u);
    EXPECT_EQ(api.TermExport(e.instance), 0);
  }
}

TEST_F(Export, CompressZeroWritesNothing) {
  DeleteFileW((tgztest::SystemTempFolder() + L"report.tgz").c_str());  // left over by an earlier, interrupted run
  auto e = api.OpenAndPack(tmp / L"report", 0);
  ASSERT_EQ(e.openCode, 0);
  EXPECT_EQ(e.jobCode, 0);
  EXPECT_EQ(e.archivePath(), tgztest::SystemTempFolder() + L"report.tgz");
  EXPECT_FALSE(tgztest::FileExists(e.archivePath()));
  EXPECT_EQ(api.TermExport(e.instance), 0);
}

TEST_F(Export, ASecondJobReplacesTheArchive) {
  auto e = api.OpenAndPack(tmp / L"report");
  ASSERT_EQ(e.jobCode, 0);
  ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"report\\added.txt", "later"));
  JobRecord job = Job();
  ASSERT_EQ(api.StartJob(e.instance, &job), 0);
  const auto names = Names(ReadTgz(e.archivePath()));
  EXPECT_NE(std::find(names.begin(), names.end(), "report/added.txt"), names.end());
  api.TermExport(e.instance);
}

// Closing deletes only the archive that this export wrote: not a file that was there
// before when compress is 0. (Links and other open exports: archive_path_test.cpp.)
TEST_F(Export, ClosingLeavesFilesThisExportDidNotWrite) {
  const std::wstring archive = tgztest::SystemTempFolder() + L"report.tgz";
  ASSERT_TRUE(tgztest::WriteFileBytes(archive, "someone else's"));
  auto e = api.OpenAndPack(tmp / L"report", 0);
  ASSERT_EQ(e.jobCode, 0);
  api.TermExport(e.instance);
  EXPECT_TRUE(tgztest::FileExists(archive));
  DeleteFileW(archive.c_str());
}

// Every name below `folder` (in extended form), to see that nothing was made there.
void NamesBelow(const std::wstring& folder, std::vector<std::wstring>* names) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    names->push_back(folder + name);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) NamesBelow(folder + name + L"\\", names);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

std::vector<std::wstring> TemporaryFolderNames() {
  std::vector<std::wstring> names;
  NamesBelow(L"\\\\?\\" + tgztest::SystemTempFolder(), &names);
  std::sort(names.begin(), names.end());
  return names;
}

// Leaves whose members would be absolute or climb out of the folder they are extracted
// into, or whose archive would land in another folder or open a device: the job fails
// before anything is written, not even an empty archive.
TEST_F(Export, LeavesThatCantBeArchivedFailBeforeAnythingIsWritten) {
  // Folders by those names exist, so only the name refuses them (device names need the
  // extended form to be made at all).
  for (const wchar_t* folder : {L"x", L"sub", L"sub\\x", L"CON", L"com1.txt", L"report:b", L"COM\u00B9"})
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + (tmp / folder)).c_str(), nullptr)) << tgztest::Narrow(folder);
  ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"x\\f.txt", "f"));
  const std::wstring sub = tgztest::SystemTempFolder() + L"sub";  // where "sub/x" would put its archive
  ASSERT_TRUE(tgztest::MakeFolder(sub));
  const std::wstring cases[] = {
      tmp / L"/x",           // leaf "/x": Windows would open x, the members would be "/x/..."
      tmp / L"C:x",          // a drive
      tmp / L"report\\..",   // a ".." component
      tmp / L"x/../..",
      tmp / L"sub/x",        // the archive would be sub\x.tgz in a subfolder of the temporary folder
      tmp / L"x/.",
      tmp / L"CON",          // the archive would be the console device
      tmp / L"com1.txt",
      tmp / L"Lpt9 .log",
      tmp / L"nul.",
      tmp / L"aux  ",
      tmp / L"PRN.tar.gz",
      tmp / L"COM\u00B9",    // a device too on Windows (Wine makes it a plain name)
      tmp / L"report:b",     // the archive would be the stream "b.tgz" of a file "report" (Wine has no
                             // streams and makes it a plain name)
  };
  for (const std::wstring& path : cases) {
    SCOPED_TRACE(tgztest::Narrow(path));
    FormatOptions o = Decoded(path.c_str());
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    const auto before = TemporaryFolderNames();
    ASSERT_EQ(api.InitExport(&o, &instance, &files), 0);
    JobRecord job = Job();
    EXPECT_EQ(api.StartJob(instance, &job), -1);
    EXPECT_STREQ(api.ErrorText(instance), L"Error from tar32.dll!");
    EXPECT_EQ(TemporaryFolderNames(), before) << "something was written";
    EXPECT_EQ(api.TermExport(instance), 0);
  }
  RemoveDirectoryW(sub.c_str());
}

TEST_F(Export, ErrorTextIsEmptyBeforeAnyFailureAndInstanceOperationsAnswer) {
  auto e = api.OpenAndPack(tmp / L"report", 0);
  const wchar_t* text = api.ErrorText(e.instance);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, L"");
  EXPECT_EQ(tgztest::StdCall(api.dll().Proc("UXFProcessRecordW"), e.instance, 1u, 2u), 0u);
  EXPECT_EQ(tgztest::StdCall(api.dll().Proc("UXFGetPageNW"), e.instance) & 0xFFFF, 1u);
  EXPECT_EQ(api.EndJob(e.instance), 0);
  api.TermExport(e.instance);
}

// --- Settings records given to UXFInitExportFormatW ---------------------------------

// A block of bytes in its own pages, so tests can make it read-only or place it right
// before an inaccessible page.
class PageBlock {
 public:
  explicit PageBlock(size_t bytes, bool atPageEnd = false) {
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + 4096, 4096, PAGE_NOACCESS, &old);
    data_ = atPageEnd ? base_ + 4096 - bytes : base_;
  }
  ~PageBlock() { VirtualFree(base_, 0, MEM_RELEASE); }
  char* data() { return data_; }
  void ReadOnly() {
    DWORD old;
    VirtualProtect(base_, 4096, PAGE_READONLY, &old);
  }
 private:
  char* base_;
  char* data_;
};

// An encoded block of `total` bytes (at least the 12-byte fixed part is written).
std::string EncodedBlock(const std::wstring& path, uint32_t compress, uint16_t total, uint32_t offset = 12) {
  std::string b(total < 12 ? 12 : total, '\0');
  FormatOptions head{};
  head.size = 12;
  head.folderPath.offset = offset;
  head.compress = compress;
  head.totalSize = total;
  std::memcpy(&b[0], &head, 12);
  const size_t bytes = 2 * (path.size() + 1);
  if (offset && offset + bytes <= total) b.replace(offset, bytes, reinterpret_cast<const char*>(path.c_str()), bytes);
  return b;
}

TEST_F(Export, SettingsRecordsThatAreReadAndThoseThatFail) {
  const std::wstring folder = tmp / L"report";
  const uint16_t full = static_cast<uint16_t>(12 + 2 * (folder.size() + 1));
  std::string decoded40(40, '\x55');  // size 40, totalSize 0: read as 12 bytes, the rest ignored
  {
    FormatOptions o = Decoded(folder.c_str());
    o.size = 40;
    std::memcpy(&decoded40[0], &o, 12);
  }
  std::string noTerminator = EncodedBlock(folder, 1, full);
  noTerminator[full - 1] = noTerminator[full - 2] = 'x';
  const struct Case {
    const char* what;
    std::string bytes;
    int32_t code;
  } cases[] = {
      {"decoded, size 40", decoded40, 0},
      {"encoded, exact", EncodedBlock(folder, 1, full), 0},
      {"encoded, size 12 and totalSize 60", EncodedBlock(folder, 1, 60 + full), 0},
      {"size 0", std::string("\0\0", 2), 5},
      {"size 1", std::string("\1\0", 2), 5},
      {"size 2", std::string("\2\0", 2), 5},
      {"size 7", std::string("\7\0\1\2\3\4\5", 7), 5},
      {"decoded without a path", [&] { FormatOptions o = Decoded(nullptr); return std::string(reinterpret_cast<char*>(&o), 12); }(), 5},
      {"encoded without a path", EncodedBlock(folder, 1, 12, 0), 5},
      {"encoded, totalSize below 12", EncodedBlock(folder, 1, 8, 12), 5},
      {"encoded, offset outside the block", EncodedBlock(folder, 1, full, full), 5},
      {"encoded, no terminator inside the block", noTerminator, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageBlock page(c.bytes.size() < 12 ? 12 : c.bytes.size());
    std::memcpy(page.data(), c.bytes.data(), c.bytes.size());
    void* instance = reinterpret_cast<void*>(0xdeadbeef);
    const OutputFileListW* files = nullptr;
    const int32_t code = api.InitExport(reinterpret_cast<FormatOptions*>(page.data()), &instance, &files);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(std::string(page.data(), c.bytes.size()), c.bytes) << "the host's record changed";
    ASSERT_NE(instance, nullptr) << "the instance stays published";
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->size, 8);
    EXPECT_EQ(files->count, 1);
    if (code == 0) {
      EXPECT_EQ(std::wstring(files->entries[0]->filePath), tgztest::SystemTempFolder() + L"report.tgz");
      JobRecord job = Job();
      EXPECT_EQ(api.StartJob(instance, &job), 0);
    }
    EXPECT_EQ(api.TermExport(instance), 0);
  }
}

TEST_F(Export, UnreadableOrUnwritableRecordsFailWithoutTouchingThem) {
  const std::wstring folder = tmp / L"report";
  void* instance = nullptr;
  const OutputFileListW* files = nullptr;

  EXPECT_EQ(api.InitExport(nullptr, &instance, &files), 5);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(api.TermExport(instance), 0);

  {  // a record in a read-only page
    PageBlock page(12);
    FormatOptions o = Decoded(folder.c_str());
    std::memcpy(page.data(), &o, 12);
    page.ReadOnly();
    EXPECT_EQ(api.InitExport(reinterpret_cast<FormatOptions*>(page.data()), &instance, &files), 5);
    EXPECT_EQ(std::memcmp(page.data(), &o, 12), 0);
    api.TermExport(instance);
  }
  {  // an encoded block whose declared bytes run into an inaccessible page
    const std::string block = EncodedBlock(folder, 1, static_cast<uint16_t>(12 + 2 * (folder.size() + 1)));
    PageBlock page(block.size(), /*atPageEnd=*/true);
    std::memcpy(page.data(), block.data(), block.size());
    reinterpret_cast<FormatOptions*>(page.data())->totalSize = static_cast<uint16_t>(block.size() + 64);
    EXPECT_EQ(api.InitExport(reinterpret_cast<FormatOptions*>(page.data()), &instance, &files), 5);
    api.TermExport(instance);
  }
}

// --- Concurrency: exports on several threads at once --------------------------------

// Each export's file list is its own: opening another export, running its job or closing
// it changes nothing in it, on one thread as on several.
TEST_F(Export, EachExportHasAFileListOfItsOwn) {
  TempFolder other;
  ASSERT_TRUE(tgztest::MakeFolder(other / L"report"));
  const std::wstring firstFolder = tmp / L"report", secondFolder = other / L"report";
  FormatOptions a = Decoded(firstFolder.c_str()), b = Decoded(secondFolder.c_str());
  void* first = nullptr;
  void* second = nullptr;
  const OutputFileListW* firstFiles = nullptr;
  const OutputFileListW* secondFiles = nullptr;
  ASSERT_EQ(api.InitExport(&a, &first, &firstFiles), 0);
  ASSERT_EQ(api.InitExport(&b, &second, &secondFiles), 0);
  EXPECT_NE(firstFiles, secondFiles);
  const std::wstring temp = tgztest::SystemTempFolder();
  EXPECT_EQ(std::wstring(firstFiles->entries[0]->filePath), temp + L"report.tgz");
  EXPECT_EQ(std::wstring(secondFiles->entries[0]->filePath), temp + L"report~2.tgz");
  JobRecord job = Job();
  ASSERT_EQ(api.StartJob(first, &job), 0);
  EXPECT_EQ(std::wstring(firstFiles->entries[0]->filePath), temp + L"report.tgz") << "after its own job";
  EXPECT_EQ(api.TermExport(second), 0);
  EXPECT_EQ(std::wstring(firstFiles->entries[0]->filePath), temp + L"report.tgz") << "after the other closed";
  EXPECT_EQ(firstFiles->size, 8);
  EXPECT_EQ(firstFiles->count, 1);
  EXPECT_EQ(firstFiles->entries[0]->size, 26);
  EXPECT_STREQ(firstFiles->entries[0]->fileFilter, L"*.tgz");
  EXPECT_STREQ(firstFiles->entries[0]->extension, L"tgz");
  EXPECT_EQ(api.TermExport(first), 0);
}

// --- Concurrency: exports on several threads at once --------------------------------

struct ThreadWork {
  UnicodeApi* api;
  std::wstring folder;
  std::string mark;
  int rounds;
  int failures;
};

DWORD WINAPI PackLoop(void* arg) {
  auto* w = static_cast<ThreadWork*>(arg);
  for (int i = 0; i < w->rounds; ++i) {
    FormatOptions o{};
    o.size = 12;
    o.folderPath.pointer = w->folder.c_str();
    o.compress = 1;
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    if (w->api->InitExport(&o, &instance, &files) != 0) { w->failures++; continue; }
    // As a host does: the archive is the one the export's list names after the job.
    JobRecord job{};
    job.size = UXF_JOB_RECORD_SIZE;
    if (w->api->StartJob(instance, &job) != 0) w->failures++;
    else {
      const auto c = ReadTgz(files->entries[0]->filePath);
      const auto names = Names(c);
      if (names.size() != 3 || names[0] != "report/" || c.members.back().data != w->mark) w->failures++;
    }
    w->api->TermExport(instance);
  }
  return 0;
}

// Eight threads export folders with the same leaf.
TEST_F(Export, EightThreadsPackTheirOwnFoldersAtOnce) {
  std::vector<ThreadWork> work(8);
  std::vector<TempFolder> roots(8);
  std::vector<HANDLE> threads;
  for (int t = 0; t < 8; ++t) {
    const std::wstring folder = roots[t] / L"report";
    ASSERT_TRUE(tgztest::MakeFolder(folder));
    ASSERT_TRUE(tgztest::MakeFolder(folder + L"\\deeper"));
    const std::string mark(100000 + t, char('a' + t));
    ASSERT_TRUE(tgztest::WriteFileBytes(folder + L"\\deeper\\data.bin", mark));
    work[t] = ThreadWork{&api, folder, mark, 6, 0};
  }
  for (auto& w : work) threads.push_back(CreateThread(nullptr, 0, PackLoop, &w, 0, nullptr));
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (HANDLE h : threads) CloseHandle(h);
  for (size_t t = 0; t < work.size(); ++t) EXPECT_EQ(work[t].failures, 0) << "thread " << t;
}

// These tests also run with the trace on (export_tests_traced): then the trace really is
// written, one line for each call. With the trace off there is nothing to check.
TEST(TraceOfTheseTests, HasALineForEachCallWhenTheVariableNamesAFile) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"TGZEXPORT_LOG", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "the trace is off in this run";
  DeleteFileW(path);  // no module is loaded between tests: start from an empty trace
  {
    tgztest::ModuleUnderTest dll(tgztest::DllName().c_str());
    EXPECT_EQ(tgztest::StdCall(dll.Proc("UXFGetVersionW")) & 0xFFFF, 0x0100u);
    EXPECT_EQ(tgztest::StdCall(dll.Proc("UXFGetContentTypeW"), nullptr, 0u), 5u);
  }
  std::string bytes;
  ASSERT_TRUE(tgztest::ReadFileBytes(path, &bytes));
  const size_t first = bytes.find("] UXFGetVersionW() = 256 (");
  const size_t second = bytes.find("] UXFGetContentTypeW(0x00000000, 0) = 5 (");
  EXPECT_NE(first, std::string::npos) << bytes;
  EXPECT_NE(second, std::string::npos) << bytes;
  EXPECT_LT(first, second);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2) << bytes;
}

}  // namespace
