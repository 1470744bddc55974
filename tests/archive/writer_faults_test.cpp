// The writer's failures: leaves that give nothing, files that can't be read, output that
// can't be written, every allocation and name conversion failing in turn. Files that change
// while they are archived: changing_files_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "archive/writer_test_seam.h"
#include "archive_test_support.h"
#include "core_faults.h"
#include "support/heap_hooks.h"
#include "support/text.h"
#include "temp_tree.h"
#include "tgz_reader.h"

using archivetest::Pack;
using tgz::archive::WriteStatus;
using tgztest::MakeFolder;
using tgztest::ReadTgz;
using tgztest::WriteFileBytes;

namespace {

class WriterFaults : public ::testing::Test {
 protected:
  std::wstring Archive() const { return tmp / L"out.tgz"; }
  uint64_t ArchiveSize() const {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    EXPECT_TRUE(GetFileAttributesExW(Archive().c_str(), GetFileExInfoStandard, &a));
    return (uint64_t{a.nFileSizeHigh} << 32) | a.nFileSizeLow;
  }
  tgztest::TempFolder tmp;
};

TEST_F(WriterFaults, LeavesThatGiveNothingFailBeforeAnythingIsWritten) {
  ASSERT_TRUE(MakeFolder(tmp / L"real"));
  // The bases live as long as the table (a temporary's c_str() would dangle).
  const std::wstring missing = tmp / L"missing\\", real = tmp / L"real\\";
  struct {
    const wchar_t* base;
    const wchar_t* leaf;
    WriteStatus status;
  } cases[] = {
      {tmp.path().c_str(), L"", WriteStatus::NothingToArchive},
      {tmp.path().c_str(), nullptr, WriteStatus::NothingToArchive},
      {nullptr, L"real", WriteStatus::NothingToArchive},
      {tmp.path().c_str(), L"missing", WriteStatus::NothingToArchive},
      {missing.c_str(), L"real", WriteStatus::NothingToArchive},
      // Members named "../..." would land outside the folder they are extracted into.
      {real.c_str(), L"..", WriteStatus::UnsafeName},
      {real.c_str(), L"x/../..", WriteStatus::UnsafeName},
      // Absolute member names: a leaf that begins with a separator or carries a drive.
      {real.c_str(), L"/x", WriteStatus::UnsafeName},
      {real.c_str(), L"\\x", WriteStatus::UnsafeName},
      {real.c_str(), L"C:x", WriteStatus::UnsafeName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf ? archivetest::Utf8(c.leaf) : "null leaf");
    HANDLE out = CreateFileW(Archive().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(tgz::archive::WriteTarGz(c.base, c.leaf, out), c.status);
    CloseHandle(out);
    EXPECT_EQ(ArchiveSize(), 0u);
  }
}

TEST_F(WriterFaults, AFileThatCantBeOpenedFailsTheJob) {
  ASSERT_TRUE(MakeFolder(tmp / L"locked"));
  ASSERT_TRUE(WriteFileBytes(tmp / L"locked\\a.txt", "a"));
  HANDLE exclusive = CreateFileW((tmp / L"locked\\a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Pack(tmp.path(), L"locked", Archive()), WriteStatus::ReadFailed);
  EXPECT_EQ(Pack(tmp / L"locked\\", L"a.txt", Archive()), WriteStatus::ReadFailed) << "as a file leaf";
  CloseHandle(exclusive);
  EXPECT_EQ(Pack(tmp.path(), L"locked", Archive()), WriteStatus::Ok);
}

TEST_F(WriterFaults, OutputThatCantBeWrittenFailsTheJob) {
  ASSERT_TRUE(WriteFileBytes(tmp / L"page.htm", "page"));
  ASSERT_TRUE(WriteFileBytes(Archive(), ""));
  HANDLE readOnly = CreateFileW(Archive().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  EXPECT_EQ(tgz::archive::WriteTarGz(tmp.path().c_str(), L"page.htm", readOnly), WriteStatus::WriteFailed);
  CloseHandle(readOnly);
}

// A size that no header can hold (past 2^63 - 1 bytes; no real entry has one) fails the
// job: no header goes out with the fields it could not fill. A file's size comes from the
// open file, which can't have one: changing_files_test.cpp shows such a listed size ignored.
void OversizeEntry(const wchar_t* path, tgz::archive::EntryStatus* status, void* context) {
  const std::wstring p = path, target = static_cast<const wchar_t*>(context);
  if (p.size() >= target.size() && p.compare(p.size() - target.size(), std::wstring::npos, target) == 0)
    status->size = uint64_t{1} << 63;
}

TEST_F(WriterFaults, ASizeNoHeaderCanHoldFailsTheJob) {
  ASSERT_TRUE(MakeFolder(tmp / L"huge"));
  ASSERT_TRUE(WriteFileBytes(tmp / L"huge\\a.txt", "a"));
  tgz::HeapTrackingStart();
  tgz::archive::SetEntryStatusHook(OversizeEntry, const_cast<wchar_t*>(L"\\huge"));
  const WriteStatus s = Pack(tmp.path(), L"huge", Archive());
  tgz::archive::SetEntryStatusHook(nullptr, nullptr);
  EXPECT_EQ(tgz::HeapTrackingCounters().live, 0);
  tgz::HeapTrackingStop();
  EXPECT_EQ(s, WriteStatus::HeaderOverflow);
}

// A tree that takes every kind of allocation of the writer: nested folders, a path past
// the classic limit, a long name, a name that needs a PAX record, data that fills more
// than one input block, and a folder of more names than its first table of names holds.
constexpr int kManyNames = 20;

void MakeAwkwardTree(const tgztest::TempFolder& tmp) {
  const std::wstring ext = L"\\\\?\\" + tmp.path();
  ASSERT_TRUE(MakeFolder(ext + L"t"));
  ASSERT_TRUE(MakeFolder(ext + L"t\\sub"));
  ASSERT_TRUE(WriteFileBytes(ext + L"t\\sub\\big.bin", std::string(1500000, 'b')));
  ASSERT_TRUE(WriteFileBytes(ext + L"t\\\x65E5\x672C.txt", "nihon"));
  const std::wstring longFolder = L"t\\" + std::wstring(150, L'l');
  ASSERT_TRUE(MakeFolder(ext + longFolder));
  ASSERT_TRUE(MakeFolder(ext + longFolder + L"\\" + std::wstring(150, L'm')));
  ASSERT_TRUE(WriteFileBytes(ext + longFolder + L"\\" + std::wstring(150, L'm') + L"\\end.txt", "end"));
  ASSERT_TRUE(MakeFolder(ext + L"t\\many"));
  for (int i = 0; i < kManyNames; ++i) ASSERT_TRUE(WriteFileBytes(ext + L"t\\many\\" + std::to_wstring(i), ""));
}

// Packs the awkward tree with the n-th call of `point` failing (only it, then it and every
// later one), n = 1, 2, ... until the job succeeds: each failed job answers `failure`,
// and no job leaves a block allocated or a handle open.
void FailEachInTurn(const tgztest::TempFolder& tmp, tgz::FaultPoint& point, WriteStatus failure) {
  const std::wstring archive = tmp / L"out.tgz";
  tgztest::CoreFaults faults(point);
  tgztest::FailEachInTurn(faults, WriteStatus::Ok, failure, [&](tgztest::FailureRun& run) {
    const WriteStatus s = run.Armed([&] { return Pack(tmp.path(), L"t", archive); });
    if (s == WriteStatus::Ok) {
      const auto c = ReadTgz(archive);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(tgztest::ResolveNames(c).size(), 8u + kManyNames);
    }
    return tgztest::Outcome<WriteStatus>{s};
  }, {500, /*handles=*/true});
}

TEST_F(WriterFaults, EveryAllocationFailureGivesOutOfMemoryAndLeavesNothingAllocated) {
  MakeAwkwardTree(tmp);
  FailEachInTurn(tmp, tgz::HeapFaults(), WriteStatus::OutOfMemory);
  tgztest::RemoveTree(L"\\\\?\\" + tmp.path() + L"t");
}

TEST_F(WriterFaults, EveryNameConversionFailureFailsTheJobAndLeavesNothingAllocated) {
  MakeAwkwardTree(tmp);
  FailEachInTurn(tmp, tgz::TextFaults(), WriteStatus::NameConversionFailed);
  tgztest::RemoveTree(L"\\\\?\\" + tmp.path() + L"t");
}

}  // namespace
