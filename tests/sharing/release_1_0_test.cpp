// The 1.0 release's DLL, which the test set-up builds from the repository's history, as the
// tests that run it beside the current DLL use it: loaded by its full path in one process
// with the current module, and holding an open export in a host process of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host_process.h"
#include "module_under_test.h"
#include "temp_tree.h"
#include "tgz_reader.h"
#include "unicode_api.h"

using tgztest::TempFolder;
using tgztest::UnicodeApi;

namespace {

// The major and minor file version in the VERSIONINFO of the DLL at `path`; {-1, -1} without one.
std::pair<int, int> FileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<char> block(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!size || !GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
      !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info)
    return {-1, -1};
  return {static_cast<int>(HIWORD(info->dwFileVersionMS)), static_cast<int>(LOWORD(info->dwFileVersionMS))};
}

std::wstring Folder(const TempFolder& where, const std::wstring& leaf, const std::string& mark) {
  const std::wstring folder = where / leaf;
  EXPECT_TRUE(tgztest::MakeFolder(folder));
  EXPECT_TRUE(tgztest::WriteFileBytes(folder + L"\\mark.txt", mark));
  return folder;
}

bool HoldsMark(const std::wstring& archive, const std::string& leaf, const std::string& mark) {
  const auto c = tgztest::ReadTgz(archive);
  return c.error.empty() && c.members.size() == 2 && c.members[0].name == leaf + "/" &&
         c.members[1].name == leaf + "/mark.txt" && c.members[1].data == mark;
}

class Release10 : public ::testing::Test {
 protected:
  void SetUp() override {
    dll_ = tgztest::Release10Dll();
    ASSERT_FALSE(dll_.empty()) << "TGZ_RELEASE_1_0_DLL is not set: register the test with tgz_requires_release_1_0";
  }
  std::wstring dll_;
};

TEST_F(Release10, IsTheReleaseAndPacksBesideTheCurrentModuleInOneProcess) {
  EXPECT_EQ(FileVersion(dll_), std::make_pair(1, 0));
  EXPECT_NE(FileVersion(tgztest::ProgramFolder() + tgztest::DllName()), std::make_pair(1, 0));
  UnicodeApi old(dll_), current;
  ASSERT_NE(old.dll().handle(), current.dll().handle()) << "the release is a module of its own";
  TempFolder a, b;
  auto byOld = old.OpenAndPack(Folder(a, L"old-leaf", "packed by 1.0"));
  auto byCurrent = current.OpenAndPack(Folder(b, L"new-leaf", "packed by the current module"));
  EXPECT_EQ(byOld.jobCode, 0);
  EXPECT_EQ(byCurrent.jobCode, 0);
  // The file lists go with their exports: the paths are copied before closing.
  const std::wstring oldArchive = byOld.archivePath(), currentArchive = byCurrent.archivePath();
  EXPECT_EQ(oldArchive, tgztest::SystemTempFolder() + L"old-leaf.tgz");
  EXPECT_TRUE(HoldsMark(oldArchive, "old-leaf", "packed by 1.0"));
  EXPECT_TRUE(HoldsMark(currentArchive, "new-leaf", "packed by the current module"));
  EXPECT_EQ(old.TermExport(byOld.instance), 0);
  EXPECT_EQ(current.TermExport(byCurrent.instance), 0);
  EXPECT_FALSE(tgztest::FileExists(oldArchive)) << "1.0's closing deletes its archive";
  EXPECT_FALSE(tgztest::FileExists(currentArchive));
}

// sharing_host's hold through the release: its export stays open, its archive at the
// leaf's first name, until this process sets the event it waits for.
TEST_F(Release10, HoldsAnOpenExportInAHostProcessOfItsOwn) {
  TempFolder a;
  const std::wstring held = Folder(a, L"held", "held by 1.0");
  const std::wstring ready = L"tgztest-release-ready-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring go = L"tgztest-release-go-" + std::to_wstring(GetCurrentProcessId());
  HANDLE readyEvent = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
  HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, go.c_str());
  tgztest::HostProcess holder(L"hold \"" + held + L"\" " + ready + L" " + go + L" \"" + dll_ + L"\"");
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(WaitForSingleObject(readyEvent, 60000), WAIT_OBJECT_0);
  const std::wstring archive = tgztest::SystemTempFolder() + L"held.tgz";
  EXPECT_TRUE(HoldsMark(archive, "held", "held by 1.0"));
  SetEvent(goEvent);
  EXPECT_EQ(holder.Wait(), 0) << "the held archive changed, or closing left it";
  EXPECT_FALSE(tgztest::FileExists(archive));
  CloseHandle(readyEvent);
  CloseHandle(goEvent);
}

}  // namespace
