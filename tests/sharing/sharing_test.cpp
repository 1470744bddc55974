// Exports that share a machine: other processes, another copy of the module, many threads,
// one temporary folder and one leaf. Each export keeps its own archive and its own file
// list, and nothing is left behind once every export is closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_event.h"
#include "host_process.h"
#include "marked_folder.h"
#include "module_under_test.h"
#include "temp_tree.h"
#include "tgz_reader.h"
#include "unicode_api.h"

using tgztest::HeldExport;
using tgztest::HostProcess;
using tgztest::HoldsMark;
using tgztest::MarkedFolder;
using tgztest::TempFolder;
using tgztest::UnicodeApi;

namespace {

// The archives in the temporary folder whose names begin with `leaf`.
std::vector<std::wstring> ArchivesOf(const std::wstring& leaf) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((tgztest::SystemTempFolder() + leaf + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}



// Two host processes with eight threads each export folders of one leaf at once, through
// the Unicode and through the ANSI set: every archive a host reads from its export's file
// list holds exactly the folder it packed, and every closing leaves nothing behind.
TEST(Sharing, TwoProcessesOfEightThreadsPackOneLeafAndKeepTheirArchivesApart) {
  TempFolder root;
  for (const wchar_t* set : {L"", L" ansi"}) {
    SCOPED_TRACE(*set ? "ANSI" : "Unicode");
    const std::wstring folder = root.path().substr(0, root.path().size() - 1);  // no '\\' before the quote
    const std::wstring arguments = L"stress 8 25 \"" + folder + L"\"" + set;
    HostProcess first(arguments), second(arguments);
    ASSERT_TRUE(first.started() && second.started());
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(ArchivesOf(L"report"), std::vector<std::wstring>{});
  }
}

// Another process holds an open export whose host has yet to take its archive. Exports of
// the same leaf here neither overwrite nor empty nor delete it: they take other names,
// and one whose leaf is missing fails without touching anything.
TEST(Sharing, AnotherProcesssOpenArchiveIsNeverWrittenEmptiedOrDeleted) {
  TempFolder a, b, c;
  const std::wstring held = MarkedFolder(a, L"x", "process A's folder");
  const std::wstring mine = MarkedFolder(b, L"x", "this process's folder");
  HeldExport holder(held, L"");
  ASSERT_TRUE(holder.Ready());
  const std::wstring heldArchive = tgztest::SystemTempFolder() + L"x.tgz";
  EXPECT_TRUE(HoldsMark(heldArchive, "x", "process A's folder"));

  UnicodeApi api;
  auto packed = api.OpenAndPack(mine);
  EXPECT_EQ(packed.jobCode, 0);
  EXPECT_EQ(packed.archivePath(), tgztest::SystemTempFolder() + L"x~2.tgz");
  auto missing = api.OpenAndPack(c / L"x");
  EXPECT_EQ(missing.jobCode, -1);
  EXPECT_EQ(missing.archivePath(), tgztest::SystemTempFolder() + L"x~3.tgz");
  EXPECT_TRUE(HoldsMark(packed.archivePath(), "x", "this process's folder"));
  EXPECT_EQ(api.TermExport(missing.instance), 0);
  EXPECT_EQ(api.TermExport(packed.instance), 0);
  EXPECT_TRUE(HoldsMark(heldArchive, "x", "process A's folder"));
  EXPECT_EQ(holder.Finish(), 0) << "the other process's archive changed, or closing left it";
  EXPECT_EQ(ArchivesOf(L"x"), std::vector<std::wstring>{});
}

// A hold that this process can't open: another process holds an open export of the leaf,
// not yet packed, whose event has been made one no other principal may open (its DACL
// emptied, as another user's, a service's or a higher integrity level's event is to this
// process). The name is still held: this process's export of the leaf takes the next name
// rather than holding the same one in its session's namespace, and both archives stay
// whole once both jobs ran.
TEST(Sharing, AHoldThisProcessMayNotOpenIsHeldStill) {
  TempFolder a, b;
  const std::wstring held = MarkedFolder(a, L"denied", "process A's folder");
  const std::wstring mine = MarkedFolder(b, L"denied", "this process's folder");
  HeldExport holder(held, L"open-only");
  ASSERT_TRUE(holder.Ready());
  const std::wstring name = tgztest::ArchiveEventName(tgztest::SystemTempFolder(), L"denied.tgz");
  ASSERT_TRUE(tgztest::EmptyTheDacl(name)) << "the other export holds no event named " << tgztest::Narrow(name);

  UnicodeApi api;
  auto packed = api.OpenAndPack(mine);
  EXPECT_EQ(packed.jobCode, 0);
  const std::wstring archive = packed.archivePath();
  EXPECT_EQ(archive, tgztest::SystemTempFolder() + L"denied~2.tgz");
  EXPECT_EQ(holder.Finish(), 0) << "the other process's archive was taken, changed or left";
  EXPECT_TRUE(HoldsMark(archive, "denied", "this process's folder"));
  EXPECT_EQ(api.TermExport(packed.instance), 0);
  EXPECT_EQ(ArchivesOf(L"denied"), std::vector<std::wstring>{});
}

// The module loaded twice in one process under two file names (two plug-in folders with a
// copy each): the copies' exports of one leaf still get archives of their own.
TEST(Sharing, TwoCopiesOfTheModuleInOneProcessKeepTheirArchivesApart) {
  const std::wstring copyName = L"tgzexport-copy-" + std::to_wstring(GetCurrentProcessId()) + L".dll";
  const std::wstring copyPath = tgztest::ProgramFolder() + copyName;
  ASSERT_TRUE(CopyFileW((tgztest::ProgramFolder() + tgztest::DllName()).c_str(), copyPath.c_str(), FALSE));
  {
    UnicodeApi one, other(copyName);
    ASSERT_NE(one.dll().handle(), other.dll().handle()) << "the copy is a module of its own";
    TempFolder a, b;
    auto first = one.OpenAndPack(MarkedFolder(a, L"twin", "first copy"));
    auto second = other.OpenAndPack(MarkedFolder(b, L"twin", "second copy"));
    EXPECT_EQ(first.jobCode, 0);
    EXPECT_EQ(second.jobCode, 0);
    EXPECT_NE(first.archivePath(), second.archivePath());
    EXPECT_TRUE(HoldsMark(first.archivePath(), "twin", "first copy"));
    EXPECT_TRUE(HoldsMark(second.archivePath(), "twin", "second copy"));
    EXPECT_EQ(one.TermExport(first.instance), 0);
    EXPECT_EQ(other.TermExport(second.instance), 0);
    EXPECT_EQ(ArchivesOf(L"twin"), std::vector<std::wstring>{});
  }
  EXPECT_TRUE(DeleteFileW(copyPath.c_str()));
}

}  // namespace
