// The 1.0 release's DLL, which the test set-up builds from the repository's history, as the
// tests that run it beside the current DLL use it: loaded by its full path in one process
// with the current module, and holding an open export in a host process of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host_process.h"
#include "marked_folder.h"
#include "module_under_test.h"
#include "temp_tree.h"
#include "tgz_reader.h"
#include "unicode_api.h"

using tgztest::HoldsMark;
using tgztest::MarkedFolder;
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
  auto byOld = old.OpenAndPack(MarkedFolder(a, L"old-leaf", "packed by 1.0"));
  auto byCurrent = current.OpenAndPack(MarkedFolder(b, L"new-leaf", "packed by the current module"));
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
  const std::wstring held = MarkedFolder(a, L"held", "held by 1.0");
  tgztest::HeldExport holder(held, L"\"" + dll_ + L"\"");
  ASSERT_TRUE(holder.Ready());
  const std::wstring archive = tgztest::SystemTempFolder() + L"held.tgz";
  EXPECT_TRUE(HoldsMark(archive, "held", "held by 1.0"));
  EXPECT_EQ(holder.Finish(), 0) << "the held archive changed, or closing left it";
  EXPECT_FALSE(tgztest::FileExists(archive));
}

// 1.0 holds no name: its open archive, packed and waiting for its host, is only a file at
// the leaf's first name. An export of the same leaf here takes the next name and leaves
// that file as it is (1.1 took it for one left behind, wrote over it and deleted it).
TEST_F(Release10, ItsOpenArchiveIsNeverWrittenOrDeleted) {
  TempFolder a, b;
  const std::wstring held = MarkedFolder(a, L"T", "held by 1.0");
  tgztest::HeldExport holder(held, L"\"" + dll_ + L"\"");
  ASSERT_TRUE(holder.Ready());
  const std::wstring heldArchive = tgztest::SystemTempFolder() + L"T.tgz";
  UnicodeApi current;
  auto mine = current.OpenAndPack(MarkedFolder(b, L"T", "packed by the current module"));
  EXPECT_EQ(mine.jobCode, 0);
  const std::wstring archive = mine.archivePath();
  EXPECT_EQ(archive, tgztest::SystemTempFolder() + L"T~2.tgz");
  EXPECT_TRUE(HoldsMark(archive, "T", "packed by the current module"));
  EXPECT_EQ(current.TermExport(mine.instance), 0);
  EXPECT_TRUE(HoldsMark(heldArchive, "T", "held by 1.0")) << "1.0's open archive was written over or deleted";
  EXPECT_EQ(holder.Finish(), 0) << "1.0's archive changed, or its closing left it";
  EXPECT_FALSE(tgztest::FileExists(archive));
}

}  // namespace
