// Where the archive goes: never through a link planted at the archive path, and never onto
// the archive of another open export of the same leaf.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_event.h"
#include "temp_tree.h"
#include "tgz_reader.h"
#include "unicode_api.h"

using tgztest::ReadTgz;
using tgztest::TempFolder;
using tgztest::UnicodeApi;

namespace {

// The Linux path of a Windows path, from Wine's own kernel32.
std::string UnixPath(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(const WCHAR*);
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return "";
  char* unix = toUnix(path.c_str());
  if (!unix) return "";
  std::string out = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

// Removes whatever is at `path`, a link included (DeleteFileW would remove a symbolic
// link's target under Wine): a plain file moved onto the path replaces the link first.
void RemoveAtPath(const std::wstring& path) {
  const std::wstring plain = path + L".plain";
  if (tgztest::WriteFileBytes(plain, "")) MoveFileExW(plain.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  DeleteFileW(path.c_str());
  DeleteFileW(plain.c_str());
}

// Makes `link` a symbolic or a hard link to `target` on the Linux side, with ln(1).
bool PlantLink(bool symbolic, const std::wstring& target, const std::wstring& link) {
  RemoveAtPath(link);
  const std::string t = UnixPath(target), l = UnixPath(link);
  if (t.empty() || l.empty()) return false;
  std::wstring command = L"/bin/ln " + std::wstring(symbolic ? L"-s " : L"") + L"\"" + tgztest::Widen(t) + L"\" \"" +
                         tgztest::Widen(l) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\ln", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // Wine does not wait for a Linux process: wait until the link leads to the target's bytes.
  std::string direct;
  if (!tgztest::ReadFileBytes(target, &direct)) return false;
  for (int i = 0; i < 500; ++i, Sleep(10)) {
    std::string viaLink;
    if (tgztest::ReadFileBytes(link, &viaLink) && viaLink == direct) return true;
  }
  return false;
}

// The number of names the file at `path` has.
DWORD LinkCount(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return ok ? info.nNumberOfLinks : 0;
}

std::vector<std::string> Names(const tgztest::TgzContent& c) {
  std::vector<std::string> out;
  for (const auto& m : tgztest::ResolveNames(c)) out.push_back(m.name);
  return out;
}

class ArchivePath : public ::testing::Test {
 protected:
  // A folder `leaf` holding one file whose bytes tell the folder apart.
  std::wstring Folder(const TempFolder& where, const std::wstring& leaf, const std::string& mark) {
    const std::wstring folder = where / leaf;
    EXPECT_TRUE(tgztest::MakeFolder(folder));
    EXPECT_TRUE(tgztest::WriteFileBytes(folder + L"\\mark.txt", mark));
    return folder;
  }
  // Whether the archive at `archive` is whole and holds `leaf`/mark.txt with `mark`.
  static testing::AssertionResult HoldsMark(const std::wstring& archive, const std::string& leaf,
                                            const std::string& mark) {
    const auto c = ReadTgz(archive);
    if (!c.error.empty()) return testing::AssertionFailure() << tgztest::Narrow(archive) << ": " << c.error;
    const auto names = Names(c);
    if (names != std::vector<std::string>{leaf + "/", leaf + "/mark.txt"} || c.members[1].data != mark)
      return testing::AssertionFailure() << tgztest::Narrow(archive) << " holds another export's archive";
    return testing::AssertionSuccess();
  }
  UnicodeApi api;
  TempFolder tmp;
};

// What may be at an archive path, none of which an export may write, empty, replace or
// delete (it didn't create it), and a way to plant it and to tell afterwards that it is as
// it was. A plain file stands for a host's file, an orphan of an export that died, and the
// live archive of an export that no event shows (another namespace, an earlier release).
//
// Wine has no reparse points: a link planted here is followed by every open, so what
// FILE_FLAG_OPEN_REPARSE_POINT does for the opens at the archive path (the creation, the
// deletion at closing) is seen only when these tests run on Windows.
enum class Planted { SymbolicLink, HardLink, ReadOnlyFile, SystemFile, Folder, PlainFile };

struct PlantedThing {
  Planted kind;
  const char* name;
};
const PlantedThing kPlanted[] = {
    {Planted::SymbolicLink, "a symbolic link"}, {Planted::HardLink, "a hard link"},
    {Planted::ReadOnlyFile, "a read-only file"}, {Planted::SystemFile, "a system file"},
    {Planted::Folder, "a folder"}, {Planted::PlainFile, "a plain file"},
};

const std::string kVictimBytes = "the host's own data, not an archive";

bool Plant(Planted kind, const std::wstring& path, const std::wstring& victim) {
  switch (kind) {
    case Planted::SymbolicLink:
    case Planted::HardLink:
      return tgztest::WriteFileBytes(victim, kVictimBytes) && PlantLink(kind == Planted::SymbolicLink, victim, path);
    case Planted::ReadOnlyFile:
    case Planted::SystemFile:
      return tgztest::WriteFileBytes(path, kVictimBytes) &&
             SetFileAttributesW(path.c_str(), kind == Planted::ReadOnlyFile ? FILE_ATTRIBUTE_READONLY
                                                                            : FILE_ATTRIBUTE_SYSTEM);
    case Planted::Folder:
      return tgztest::MakeFolder(path) && tgztest::WriteFileBytes(path + L"\\inside.txt", kVictimBytes);
    case Planted::PlainFile:
      return tgztest::WriteFileBytes(path, kVictimBytes);
  }
  return false;
}

testing::AssertionResult Intact(Planted kind, const std::wstring& path, const std::wstring& victim) {
  std::string bytes;
  const std::wstring holder =
      kind == Planted::Folder ? path + L"\\inside.txt" : kind <= Planted::HardLink ? victim : path;
  if (!tgztest::ReadFileBytes(holder, &bytes) || bytes != kVictimBytes)
    return testing::AssertionFailure() << "the planted thing's bytes changed";
  if (kind <= Planted::HardLink && !tgztest::ReadFileBytes(path, &bytes))
    return testing::AssertionFailure() << "the link is gone";
  if (kind == Planted::HardLink && LinkCount(victim) != 2) return testing::AssertionFailure() << "the link was replaced";
  return testing::AssertionSuccess();
}

void Unplant(Planted kind, const std::wstring& path, const std::wstring& victim) {
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (kind == Planted::Folder) tgztest::RemoveTree(path);
  else RemoveAtPath(path);
  DeleteFileW(victim.c_str());
}

// Something planted at the archive path before the export opens: it is left as it is,
// and the export takes the next name.
TEST_F(ArchivePath, WhatCantBeWrittenAtThePathIsLeftAndTheNextNameTaken) {
  const std::wstring folder = Folder(tmp, L"planted", "archived bytes");
  const std::wstring path = tgztest::SystemTempFolder() + L"planted.tgz";
  const std::wstring next = tgztest::SystemTempFolder() + L"planted~2.tgz";
  const std::wstring victim = tmp / L"victim.bin";
  for (const PlantedThing& p : kPlanted) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(Plant(p.kind, path, victim));
    auto e = api.OpenAndPack(folder);
    ASSERT_EQ(e.openCode, 0);
    EXPECT_EQ(e.jobCode, 0) << tgztest::Narrow(api.ErrorText(e.instance));
    EXPECT_EQ(e.archivePath(), next);
    EXPECT_TRUE(HoldsMark(next, "planted", "archived bytes"));
    EXPECT_TRUE(Intact(p.kind, path, victim)) << "after the job";
    EXPECT_EQ(api.TermExport(e.instance), 0);
    EXPECT_FALSE(tgztest::FileExists(next));
    EXPECT_TRUE(Intact(p.kind, path, victim)) << "after closing";
    Unplant(p.kind, path, victim);
  }
}

// The same planted after the export opened, before its job: the job fails and writes
// nothing, since the name it published can't change any more.
TEST_F(ArchivePath, WhatIsPlantedAfterOpeningFailsTheJobAndIsLeftAsItIs) {
  const std::wstring folder = Folder(tmp, L"late", "archived bytes");
  const std::wstring victim = tmp / L"victim.bin";
  for (const PlantedThing& p : kPlanted) {
    SCOPED_TRACE(p.name);
    FormatOptions o = tgztest::DecodedOptions(folder);
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    ASSERT_EQ(api.InitExport(&o, &instance, &files), 0);
    const std::wstring path = files->entries[0]->filePath;
    EXPECT_EQ(path, tgztest::SystemTempFolder() + L"late.tgz");
    ASSERT_TRUE(Plant(p.kind, path, victim));
    JobRecord job{};
    job.size = UXF_JOB_RECORD_SIZE;
    EXPECT_EQ(api.StartJob(instance, &job), -1);
    EXPECT_STREQ(api.ErrorText(instance), L"Error from tar32.dll!");
    EXPECT_TRUE(Intact(p.kind, path, victim)) << "after the job";
    EXPECT_EQ(api.TermExport(instance), 0);
    EXPECT_TRUE(Intact(p.kind, path, victim)) << "after closing";
    Unplant(p.kind, path, victim);
  }
}

// A job whose leaf is missing fails before it opens the archive for writing: a file put
// at its path after opening stays as it was.
TEST_F(ArchivePath, AJobWithoutItsLeafLeavesTheFileAtItsPath) {
  const std::wstring folder = tmp / L"gone";
  FormatOptions o = tgztest::DecodedOptions(folder);
  void* instance = nullptr;
  const OutputFileListW* files = nullptr;
  ASSERT_EQ(api.InitExport(&o, &instance, &files), 0);
  const std::wstring path = files->entries[0]->filePath;
  EXPECT_EQ(path, tgztest::SystemTempFolder() + L"gone.tgz");
  ASSERT_TRUE(tgztest::WriteFileBytes(path, "an archive a host has yet to take"));
  JobRecord job{};
  job.size = UXF_JOB_RECORD_SIZE;
  EXPECT_EQ(api.StartJob(instance, &job), -1);
  std::string bytes;
  EXPECT_TRUE(tgztest::ReadFileBytes(path, &bytes));
  EXPECT_EQ(bytes, "an archive a host has yet to take");
  EXPECT_EQ(api.TermExport(instance), 0);
  EXPECT_TRUE(tgztest::FileExists(path)) << "closing deleted a file the export never wrote";
  DeleteFileW(path.c_str());
}

// The export's archive changed after its job: rewritten in place with the same size and
// its time put back, or replaced by a new file. It is no longer the file the export wrote,
// so a second job fails and leaves it, and closing keeps it.
TEST_F(ArchivePath, AnArchiveChangedAfterTheJobIsNoLongerTheExports) {
  const std::wstring folder = Folder(tmp, L"changed", "archived bytes");
  const std::wstring moved = tmp / L"moved.tgz";
  const std::string other = "the host's own bytes, not the export's";
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced by a new file");
    auto e = api.OpenAndPack(folder);
    ASSERT_EQ(e.jobCode, 0);
    const std::wstring archive = e.archivePath();
    std::string bytes;
    ASSERT_TRUE(tgztest::ReadFileBytes(archive, &bytes));
    Sleep(20);  // a later change time, whatever the file system's clock step
    if (inPlace) {
      HANDLE h = CreateFileW(archive.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      FILETIME created, written;
      ASSERT_TRUE(GetFileTime(h, &created, nullptr, &written));
      const std::string same(bytes.size(), 'x');
      DWORD n = 0;
      ASSERT_TRUE(WriteFile(h, same.data(), static_cast<DWORD>(same.size()), &n, nullptr));
      ASSERT_TRUE(SetFileTime(h, &created, nullptr, &written));
      CloseHandle(h);
      bytes = same;
    } else {
      ASSERT_TRUE(MoveFileExW(archive.c_str(), moved.c_str(), 0));
      ASSERT_TRUE(tgztest::WriteFileBytes(archive, other));
      bytes = other;
    }
    JobRecord job{};
    job.size = UXF_JOB_RECORD_SIZE;
    EXPECT_EQ(api.StartJob(e.instance, &job), -1);
    std::string now;
    EXPECT_TRUE(tgztest::ReadFileBytes(archive, &now));
    EXPECT_TRUE(now == bytes) << "the second job wrote over it";
    EXPECT_EQ(api.TermExport(e.instance), 0);
    EXPECT_TRUE(tgztest::ReadFileBytes(archive, &now) && now == bytes) << "closing deleted or changed it";
    DeleteFileW(archive.c_str());
    DeleteFileW(moved.c_str());
  }
}

// The export's own archive from its first job is written again by its second.
TEST_F(ArchivePath, ASecondJobWritesTheExportsOwnArchiveAgain) {
  const std::wstring folder = Folder(tmp, L"twice", "first");
  auto e = api.OpenAndPack(folder);
  ASSERT_EQ(e.jobCode, 0);
  ASSERT_TRUE(tgztest::WriteFileBytes(folder + L"\\mark.txt", "second"));
  JobRecord job{};
  job.size = UXF_JOB_RECORD_SIZE;
  EXPECT_EQ(api.StartJob(e.instance, &job), 0);
  const std::wstring archive = e.archivePath();
  EXPECT_TRUE(HoldsMark(archive, "twice", "second"));
  EXPECT_EQ(api.TermExport(e.instance), 0);
  EXPECT_FALSE(tgztest::FileExists(archive));
}

// Leaves that differ only in case name one file (the file system ignores case): two open
// exports of them get two names.
TEST_F(ArchivePath, LeavesThatDifferOnlyInCaseGetTwoNames) {
  TempFolder a, b;
  void* instances[2] = {};
  std::wstring paths[2];
  const wchar_t* leaves[2] = {L"Cased", L"cASED"};
  for (int i = 0; i < 2; ++i) {
    const std::wstring folder = Folder(i ? b : a, leaves[i], "export " + std::to_string(i));
    FormatOptions o = tgztest::DecodedOptions(folder);
    const OutputFileListW* files = nullptr;
    ASSERT_EQ(api.InitExport(&o, &instances[i], &files), 0);
    paths[i] = files->entries[0]->filePath;
  }
  EXPECT_EQ(paths[0], tgztest::SystemTempFolder() + L"Cased.tgz");
  EXPECT_EQ(paths[1], tgztest::SystemTempFolder() + L"cASED~2.tgz");
  for (void* instance : instances) EXPECT_EQ(api.TermExport(instance), 0);
}

// A name held in "Global\" by an object this process can't open (made with a DACL that
// grants nothing, as another user's, a service's or a higher integrity level's is to this
// process, or a mutex of the same name) is held: the export takes the next name rather
// than holding the same name in its session's namespace.
TEST_F(ArchivePath, ANameHeldByAnObjectThisProcessCantOpenIsTaken) {
  const std::wstring name = tgztest::ArchiveEventName(tgztest::SystemTempFolder(), L"squat.tgz");
  const std::wstring folder = Folder(tmp, L"squat", "archived bytes");
  for (const bool mutex : {false, true}) {
    SCOPED_TRACE(mutex ? "a mutex" : "an event without access");
    HANDLE squatter = mutex ? CreateMutexW(nullptr, FALSE, name.c_str()) : tgztest::SquatWithoutAccess(name);
    ASSERT_NE(squatter, nullptr);
    auto e = api.OpenAndPack(folder);
    EXPECT_EQ(e.jobCode, 0);
    EXPECT_EQ(e.archivePath(), tgztest::SystemTempFolder() + L"squat~2.tgz");
    EXPECT_EQ(api.TermExport(e.instance), 0);
    CloseHandle(squatter);
  }
}

// A link put at the path after the job: closing follows it neither to another file nor
// to the archive itself, moved elsewhere.
TEST_F(ArchivePath, ClosingNeverDeletesThroughALinkPlantedAfterTheJob) {
  const std::wstring folder = Folder(tmp, L"latelink", "late");
  const std::wstring archive = tgztest::SystemTempFolder() + L"latelink.tgz";
  const std::wstring victim = tmp / L"victim.bin";
  const std::wstring moved = tmp / L"moved.tgz";
  for (const bool toOwnArchive : {false, true}) {
    SCOPED_TRACE(toOwnArchive ? "link to the archive, moved away" : "link to another file");
    auto e = api.OpenAndPack(folder);
    ASSERT_EQ(e.jobCode, 0);
    std::wstring target = victim;
    if (toOwnArchive) {
      ASSERT_TRUE(MoveFileExW(archive.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));
      target = moved;
    } else {
      ASSERT_TRUE(tgztest::WriteFileBytes(victim, "victim"));
    }
    ASSERT_TRUE(PlantLink(true, target, archive));
    EXPECT_EQ(api.TermExport(e.instance), 0);
    EXPECT_TRUE(tgztest::FileExists(target)) << "closing deleted the link's target";
    if (toOwnArchive) {
      EXPECT_TRUE(HoldsMark(moved, "latelink", "late"));
    }
    RemoveAtPath(archive);
    DeleteFileW(target.c_str());
  }
}

// Exports of folders with the same leaf, kept open: the first keeps the usual name, the
// others get names of their own, and each archive stays whole until its own export ends.
TEST_F(ArchivePath, OpenExportsOfOneLeafEachKeepTheirOwnArchive) {
  const std::wstring temp = tgztest::SystemTempFolder();
  const std::wstring paths[3] = {temp + L"report.tgz", temp + L"report~2.tgz", temp + L"report~3.tgz"};
  TempFolder other[4];
  std::vector<UnicodeApi::Export> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(api.OpenAndPack(Folder(other[i], L"report", "export " + std::to_string(i))));
    ASSERT_EQ(open.back().jobCode, 0);
    EXPECT_EQ(open.back().archivePath(), paths[i]);
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(HoldsMark(paths[i], "report", "export " + std::to_string(i))) << i;

  // The second closes: only its archive goes, and its name is free for the next export.
  EXPECT_EQ(api.TermExport(open[1].instance), 0);
  EXPECT_FALSE(tgztest::FileExists(paths[1]));
  auto again = api.OpenAndPack(Folder(other[3], L"report", "export 3"));
  ASSERT_EQ(again.jobCode, 0);
  EXPECT_EQ(again.archivePath(), paths[1]);
  EXPECT_TRUE(HoldsMark(paths[0], "report", "export 0"));
  EXPECT_TRUE(HoldsMark(paths[1], "report", "export 3"));
  EXPECT_TRUE(HoldsMark(paths[2], "report", "export 2"));

  // Once none is open, the usual name comes back.
  for (void* instance : {open[0].instance, open[2].instance, again.instance}) EXPECT_EQ(api.TermExport(instance), 0);
  for (const auto& p : paths) EXPECT_FALSE(tgztest::FileExists(p));
  auto alone = api.OpenAndPack(Folder(tmp, L"report", "alone"));
  EXPECT_EQ(alone.archivePath(), paths[0]);
  EXPECT_TRUE(HoldsMark(paths[0], "report", "alone"));
  EXPECT_EQ(api.TermExport(alone.instance), 0);
}

// Two hosts on two threads export folders with the same leaf; the second starts its job
// the moment the first answers, while the first host has yet to take its archive.
struct Racer {
  UnicodeApi* api;
  void* instance;
  HANDLE answered;    // set by the first host when its job has answered
  HANDLE secondDone;  // set by the second host when its job has answered
  bool first;
  int32_t jobCode = -100;
};

DWORD WINAPI RaceHost(void* arg) {
  auto* r = static_cast<Racer*>(arg);
  JobRecord job{};
  job.size = UXF_JOB_RECORD_SIZE;
  if (r->first) {
    r->jobCode = r->api->StartJob(r->instance, &job);
    SetEvent(r->answered);
    WaitForSingleObject(r->secondDone, INFINITE);  // the host takes its archive only now
  } else {
    WaitForSingleObject(r->answered, INFINITE);
    r->jobCode = r->api->StartJob(r->instance, &job);
    SetEvent(r->secondDone);
  }
  return 0;
}

TEST_F(ArchivePath, ASecondJobOfTheSameLeafLeavesTheFirstArchiveWhole) {
  TempFolder a, b;
  const std::wstring folders[2] = {Folder(a, L"raced", std::string(200000, '1')), Folder(b, L"raced", "second")};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE secondDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Both exports are open before either job runs, as two hosts of one process would be.
    void* instances[2] = {};
    std::wstring archives[2];
    for (int i = 0; i < 2; ++i) {
      FormatOptions o{};
      o.size = 12;
      o.folderPath.pointer = folders[i].c_str();
      o.compress = 1;
      const OutputFileListW* files = nullptr;
      ASSERT_EQ(api.InitExport(&o, &instances[i], &files), 0);
      archives[i] = files->entries[0]->filePath;
    }
    Racer racers[2] = {{&api, instances[0], answered, secondDone, true},
                       {&api, instances[1], answered, secondDone, false}};
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, RaceHost, &racers[i], 0, nullptr);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    for (HANDLE h : {threads[0], threads[1], answered, secondDone}) CloseHandle(h);
    EXPECT_EQ(racers[0].jobCode, 0);
    EXPECT_EQ(racers[1].jobCode, 0);
    EXPECT_TRUE(HoldsMark(archives[0], "raced", std::string(200000, '1')));
    EXPECT_TRUE(HoldsMark(archives[1], "raced", "second"));
    for (const Racer& r : racers) EXPECT_EQ(api.TermExport(r.instance), 0);
  }
}

}  // namespace
