// The ANSI entry points, driven as an ANSI host drives them: opening, the job, error texts,
// the archive path, closing, and the answers to null handles and failures.
#include <windows.h>

#include <gtest/gtest.h>

#include "ansi_api.h"
#include "temp_tree.h"
#include "unicode_api.h"

namespace {

using tgztest::AnsiApi;
using tgztest::FieldOf;
using tgztest::PointerField;

// Gives each test a fresh temporary folder holding the small report tree it packs, the ANSI
// module, and the host whose job record goes to UXFStartJob. Members are destroyed in reverse
// order, so the module object in api outlives the host services and the folder.
class AnsiExport : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on the tree.
  // Parents come before children, since the files are written into folders that already exist.
  void SetUp() override {
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"ansireport"));
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"ansireport\\sub"));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"ansireport\\index.htm", std::string(5000, 'h')));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"ansireport\\sub\\a.css", "body{}"));
  }
  AnsiApi api{L"tgzexport.dll"};
  tgztest::HostServices host;
  tgztest::TempFolder tmp;
};

// Exports one folder twice, first through the ANSI calls and then through the Unicode ones, and
// compares the archives byte by byte. The two exports run one after the other, so both get the
// name ansireport.tgz.
TEST_F(AnsiExport, PacksTheSameArchiveAsTheUnicodeSet) {
  const std::wstring folder = tmp / L"ansireport";
  const std::wstring archive = tgztest::SystemTempFolder() + L"ansireport.tgz";
  EXPECT_EQ(api.Call("UXFInitialize", 0u), 0u);

  // The host keeps an 8-bit path and converts its settings with the module's service.
  const std::string narrow = tgztest::Narrow(folder, CP_ACP);
  // The record holds just the pointer to narrow, so that string has to outlive the conversion
  // below. The Unicode record it yields is allocated by the module and goes back through
  // UXFFreeFormatOptions once the export is closed.
  FormatOptions ansi{};
  ansi.size = 12;
  ansi.folderPath.pointerA = narrow.c_str();
  ansi.compress = 1;
  FormatOptions* unicode = nullptr;
  ASSERT_EQ(api.Call("UXFA2WFormatOptions", &ansi, &unicode), 0u);

  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  ASSERT_EQ(api.Open(unicode, &handle, &files), 0);
  ASSERT_NE(handle, nullptr);
  void* instance = PointerField<void>(handle, tgztest::kInstance);
  EXPECT_NE(instance, nullptr);
  EXPECT_NE(instance, handle) << "the host holds the adapter, not the Unicode instance";
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->size, 8);
  ASSERT_EQ(files->count, 1);
  ASSERT_NE(files->entries[0]->filePath, nullptr);
  EXPECT_EQ(std::string(files->entries[0]->filePath), tgztest::Narrow(archive, CP_ACP));
  // Both sides are char pointers, so this compares addresses: the list entry points at the
  // adapter's own path buffer instead of a second copy. The line above compares the text.
  EXPECT_EQ(files->entries[0]->filePath, PointerField<char>(handle, tgztest::kArchivePath));
  EXPECT_STREQ(files->entries[0]->fileFilter, "*.tgz");

  ASSERT_EQ(api.StartJob(handle, &host.job), 0);
  std::string ansiArchive;
  // The archive has to be read while the export is open, because UXFTermExportFormat deletes it,
  // as the check after the close shows.
  ASSERT_TRUE(tgztest::ReadFileBytes(archive, &ansiArchive));
  EXPECT_EQ(api.Call("UXFEndJob", handle), 0u);
  EXPECT_EQ(api.Term(handle), 0);
  EXPECT_FALSE(tgztest::FileExists(archive));
  api.Call("UXFFreeFormatOptions", 0u, unicode);
  EXPECT_EQ(api.Call("UXFTerminate"), 0u);

  tgztest::UnicodeApi unicodeApi(L"tgzexport.dll");
  auto e = unicodeApi.OpenAndPack(folder);
  ASSERT_EQ(e.jobCode, 0);
  std::string unicodeArchive;
  ASSERT_TRUE(tgztest::ReadFileBytes(archive, &unicodeArchive));
  unicodeApi.TermExport(e.instance);
  // Two empty strings would pass the comparison that follows, so the content is checked first.
  EXPECT_FALSE(ansiArchive.empty());
  EXPECT_EQ(ansiArchive, unicodeArchive) << "the ANSI and the Unicode export must write the same bytes";
}

TEST_F(AnsiExport, StaticListsAndVersion) {
  const auto* formats = reinterpret_cast<const ExportFormatListA*>(static_cast<uintptr_t>(api.Call("UXFGetExportFormats")));
  ASSERT_NE(formats, nullptr);
  EXPECT_EQ(formats->count, 1);
  EXPECT_STREQ(formats->entries[0]->extension, "tgz");
  EXPECT_STREQ(formats->entries[0]->text, "");
  // The version is a 16-bit result, so the upper half of the 32-bit return value is masked off
  // before comparing.
  EXPECT_EQ(api.Call("UXFGetVersion") & 0xFFFF, 0x0100u);
}

// Uses a path that opens but can't be packed: opening answers 0 with an empty error text, and the
// failure shows up when the job starts, as -1. The handle stays usable after that, so the
// remaining calls run on the failed export before it is closed.
TEST_F(AnsiExport, ErrorTextsAreEightBitCopiesThatLastUntilTheNextCall) {
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  FormatOptions o = api.Options(L"html");  // no backslash: no parent folder
  ASSERT_EQ(api.Open(&o, &handle, &files), 0);
  const char* before = api.ErrorText(handle);
  ASSERT_NE(before, nullptr);
  EXPECT_STREQ(before, "");
  EXPECT_EQ(api.StartJob(handle, &host.job), -1);
  const char* text = api.ErrorText(handle);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Invalid folder path!");
  // An address comparison: the returned text is the buffer the adapter keeps in its error field,
  // so a host must copy it before asking again. The next line asks again and finds that reading
  // the text doesn't clear the error.
  EXPECT_EQ(PointerField<const char>(handle, tgztest::kErrorText), text);
  EXPECT_STREQ(api.ErrorText(handle), "Invalid folder path!");
  EXPECT_EQ(api.Call("UXFGetPageN", handle) & 0xFFFF, 1u);
  EXPECT_EQ(api.Call("UXFProcessRecord", handle, 1u, 2u), 0u);
  FormatOptions* encoded = nullptr;
  uint16_t size = 0;
  ASSERT_EQ(api.Call("UXFEncodeFormatOptions", handle, &encoded, &size), 0u);
  // The encoded form is the 12-byte record followed by the path in 16-bit units with its
  // terminator: "html" takes 5 units, so 12 + 10 = 22 bytes.
  EXPECT_EQ(size, 12 + 2 * 5);
  api.Call("UXFFreeFormatOptions", 0u, encoded);
  FormatOptions* decoded = nullptr;
  ASSERT_EQ(api.Call("UXFDecodeFormatOptions", handle, &decoded), 0u);
  EXPECT_STREQ(decoded->folderPath.pointer, L"html");
  api.Call("UXFFreeFormatOptions", 0u, decoded);
  EXPECT_EQ(api.Term(handle), 0);
}

// Calls that return a status answer 5 for a null handle, except closing, which answers 0. The page
// number and the error text have no status to return and come back as 0 and null.
TEST_F(AnsiExport, NullHandlesAndNullJobRecords) {
  // These marker values are compared and never dereferenced. If they are unchanged after the
  // calls, the rejected calls wrote nothing through their out parameters.
  FormatOptions* record = reinterpret_cast<FormatOptions*>(0xdeadbeef);
  uint16_t size = 0xbeef;
  EXPECT_EQ(api.Call("UXFTermExportFormat", nullptr, 0u), 0u);
  EXPECT_EQ(api.Call("UXFEncodeFormatOptions", nullptr, &record, &size), 5u);
  EXPECT_EQ(api.Call("UXFDecodeFormatOptions", nullptr, &record), 5u);
  EXPECT_EQ(api.Call("UXFStartJob", nullptr, &host.job), 5u);
  EXPECT_EQ(api.Call("UXFEndJob", nullptr), 5u);
  EXPECT_EQ(api.Call("UXFProcessRecord", nullptr, 1u, 2u), 5u);
  EXPECT_EQ(api.Call("UXFGetPageN", nullptr) & 0xFFFF, 0u);
  EXPECT_EQ(api.Call("UXFGetErrorText", nullptr), 0u);
  EXPECT_EQ(record, reinterpret_cast<FormatOptions*>(0xdeadbeef));
  EXPECT_EQ(size, 0xbeef);

  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  FormatOptions o = api.Options(tmp / L"ansireport");
  ASSERT_EQ(api.Open(&o, &handle, &files), 0);
  EXPECT_EQ(api.StartJob(handle, nullptr), 5);
  EXPECT_EQ(FieldOf(handle, tgztest::kUnicodeJob), 0u) << "nothing forwarded";
  EXPECT_EQ(api.Term(handle), 0);
}

TEST_F(AnsiExport, AFailedOpeningWritesNeitherOutPointer) {
  void* handle = reinterpret_cast<void*>(0x1234);
  const OutputFileListA* files = reinterpret_cast<const OutputFileListA*>(0x5678);
  // In little-endian order the leading size field reads 1, far below the 12 bytes of a settings
  // record, so the opening is refused with 5. Both out pointers start with markers to show that
  // neither is written, not even with null.
  const char sizeOne[12] = {1, 0};
  EXPECT_EQ(api.Open(reinterpret_cast<const FormatOptions*>(sizeOne), &handle, &files), 5);
  EXPECT_EQ(handle, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(files, reinterpret_cast<const OutputFileListA*>(0x5678));
}

// The twenty Unicode entry points the adapter binds, in their order from the adapter's
// fourth field on: each what GetProcAddress gives for its name, null where the module has
// no such export (only optional ones may be missing).
TEST_F(AnsiExport, TheAdapterBindsTheUnicodeEntryPointsByName) {
  // A required name must be exported by the module. For the others null is a valid answer, and the
  // adapter's slot must then be null as well.
  struct Bound { const char* name; bool required; };
  const Bound order[20] = {
      {"UXFInitializeW", true},         {"UXFTerminateW", true},        {"UXFGetVersionW", true},
      {"UXFGetExportFormatsW", true},   {"UXFInitExportFormatW", true}, {"UXFTermExportFormatW", true},
      {"UXFEncodeFormatOptionsW", true}, {"UXFDecodeFormatOptionsW", true}, {"UXFFreeFormatOptionsW", true},
      {"UXFStartJobW", true},           {"UXFEndJobW", true},           {"UXFProcessRecordW", false},
      {"UXFProcessRecordExW", false},   {"UXFPageNeededW", false},      {"UXFGetPageNW", false},
      {"UXFGetNPageRangesW", false},    {"UXFGetNthPageRangeW", false}, {"UXFProcessPageW", false},
      {"UXFProcessMemPageW", false},    {"UXFGetErrorTextW", true},
  };
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  FormatOptions o = api.Options(tmp / L"ansireport", 0);
  ASSERT_EQ(api.Open(&o, &handle, &files), 0);
  int present = 0;
  for (int i = 0; i < 20; ++i) {
    const FARPROC expected = GetProcAddress(api.dll().handle(), order[i].name);
    if (order[i].required) {
      EXPECT_NE(expected, nullptr) << order[i].name;
    }
    present += expected != nullptr;
    // Slot i lies at byte 16 + 4 * i: the first at 16, the twentieth at 92, which ends where the
    // host job field begins at 96. Reordering the names above would compare slots with the wrong
    // functions.
    EXPECT_EQ(FieldOf(handle, tgztest::kBoundEntryPoints + 4 * i), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(expected)))
        << "slot " << i + 1 << ", " << order[i].name;
  }
  // Twelve of the names are required, so 14 means that at least two optional ones were found and
  // bound.
  EXPECT_GE(present, 14) << "the module's own processing entry points are bound too";
  EXPECT_EQ(api.Term(handle), 0);
}

// The Unicode JobRecord that UXFStartJob builds: the adapter as context, the host's job
// value, and thunks only in the slots the host's record covers.
TEST_F(AnsiExport, UnicodeJobRecordForHostRecordsOfEverySize) {
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  FormatOptions o = api.Options(tmp / L"ansireport", 0);
  ASSERT_EQ(api.Open(&o, &handle, &files), 0);
  // The job value fills bytes 6 to 9 and the services follow from byte 10, 4 bytes apart. A size
  // of 138 covers them all, 134 loses the last, 14 keeps just the first, and 9 cuts the job value.
  // At 100 the service at 98 would end at 102, so it counts as absent although half of it is
  // covered.
  for (uint16_t declared : {138, 200, 134, 130, 100, 14, 9, 8, 6}) {
    SCOPED_TRACE(declared);
    host.job.size = declared;
    // The job is started again on the same handle for each size. From 200 on the sizes shrink, so
    // a thunk left over from the previous, larger record would show up as a slot that should be
    // null.
    ASSERT_EQ(api.StartJob(handle, &host.job), 0);
    const JobRecord* job = PointerField<const JobRecord>(handle, tgztest::kUnicodeJob);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(PointerField<const JobRecord>(handle, tgztest::kHostJob), &host.job);
    EXPECT_EQ(job->size, 138);
    EXPECT_EQ(job->context, handle);
    EXPECT_EQ(job->jobValue, declared >= 10 ? 0x5150bu : 0u) << "a job value the declared size cuts is absent";
    for (int k = 0; k < UXF_JOB_SERVICE_COUNT; ++k) {
      const int service = 10 + 4 * k;
      EXPECT_EQ(job->services[k] != nullptr, service + 4 <= declared) << "service " << service;
    }
  }
  // The adapter still holds the address of host.job, so the full size is put back before closing
  // instead of leaving the loop's last value, 6.
  host.job.size = UXF_JOB_RECORD_SIZE;
  EXPECT_EQ(api.Term(handle), 0);
}

}  // namespace

namespace {

TEST(AnsiUsageCount, AnOpenAnsiExportCountsOnce) {
  tgztest::AnsiApi api(L"tgzexport_hooks.dll");
  tgztest::TempFolder tmp;
  ASSERT_TRUE(tgztest::MakeFolder(tmp / L"counted"));
  // The count is compared with its value before the opening, not with zero, so the test doesn't
  // depend on what else holds the module in use.
  const long before = static_cast<long>(api.Call("TgzUsageCount"));
  FormatOptions o = api.Options(tmp / L"counted", 0);
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  ASSERT_EQ(api.Open(&o, &handle, &files), 0);
  EXPECT_EQ(static_cast<long>(api.Call("TgzUsageCount")), before + 1);
  EXPECT_EQ(api.Term(handle), 0);
  EXPECT_EQ(static_cast<long>(api.Call("TgzUsageCount")), before);
  // A failed opening leaves the count as it was.
  const char sizeOne[12] = {1, 0};
  EXPECT_EQ(api.Open(reinterpret_cast<const FormatOptions*>(sizeOne), &handle, &files), 5);
  EXPECT_EQ(static_cast<long>(api.Call("TgzUsageCount")), before);
}

// Unicode exports open and close on another thread while an ANSI host opens its own: the
// path the ANSI entry publishes is always the one of the ANSI host's own export.
struct UnicodeChurn {
  std::wstring folder;
  // Set by the test thread and polled by the worker; volatile makes the loop read it again on
  // every round.
  volatile LONG stop = 0;
  // Written by the worker alone and read by the test after the thread has ended, so it needs no
  // interlocked access.
  int opened = 0;
};

// Opens and closes Unicode exports without starting a job until told to stop. The close runs after
// a failed opening too, and a failure simply isn't counted.
DWORD WINAPI ChurnUnicodeExports(void* arg) {
  auto* c = static_cast<UnicodeChurn*>(arg);
  tgztest::UnicodeApi unicode;
  while (!c->stop) {
    FormatOptions o{};
    o.size = 12;
    o.folderPath.pointer = c->folder.c_str();
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    if (unicode.InitExport(&o, &instance, &files) == 0) ++c->opened;
    unicode.TermExport(instance);
  }
  return 0;
}

// Each ANSI export's file list is its own, as on the Unicode side.
TEST_F(AnsiExport, EachExportHasAFileListOfItsOwn) {
  // A second parent folder lets two source folders share the leaf name "twice", so both exports
  // want twice.tgz while both are open. The second one gets twice~2.tgz.
  tgztest::TempFolder other;
  ASSERT_TRUE(tgztest::MakeFolder(tmp / L"twice"));
  ASSERT_TRUE(tgztest::MakeFolder(other / L"twice"));
  const std::wstring firstFolder = tmp / L"twice", secondFolder = other / L"twice";
  // Both settings records are alive at once. AnsiApi::Options keeps a single path string, so a
  // second call to it would change the path under the first record.
  FormatOptions a = tgztest::DecodedOptions(firstFolder), b = tgztest::DecodedOptions(secondFolder);
  void* first = nullptr;
  void* second = nullptr;
  const OutputFileListA* firstFiles = nullptr;
  const OutputFileListA* secondFiles = nullptr;
  ASSERT_EQ(api.Open(&a, &first, &firstFiles), 0);
  ASSERT_EQ(api.Open(&b, &second, &secondFiles), 0);
  EXPECT_NE(firstFiles, secondFiles);
  const std::string temp = tgztest::Narrow(tgztest::SystemTempFolder(), CP_ACP);
  EXPECT_EQ(std::string(firstFiles->entries[0]->filePath), temp + "twice.tgz");
  EXPECT_EQ(std::string(secondFiles->entries[0]->filePath), temp + "twice~2.tgz");
  ASSERT_EQ(api.StartJob(first, &host.job), 0);
  // The second export closes while the first is still open. The checks that follow find the first
  // one's path and filter intact, which they wouldn't be if the lists shared storage.
  EXPECT_EQ(api.Term(second), 0);
  EXPECT_EQ(std::string(firstFiles->entries[0]->filePath), temp + "twice.tgz");
  EXPECT_STREQ(firstFiles->entries[0]->fileFilter, "*.tgz");
  EXPECT_EQ(api.Term(first), 0);
}

// The 8-bit archive path always names the archive: a temporary folder whose name the
// host's code page lacks is given in its short form; a leaf it lacks can't be named at
// all, so the export doesn't open.
TEST_F(AnsiExport, TheEightBitArchivePathNamesTheArchiveOrTheExportDoesntOpen) {
  const std::wstring thai = L"\x0E01\x0E02";  // in none of the code pages the tests run under
  const std::wstring temp = tgztest::SystemTempFolder() + L"tmp-" + thai + L"\\";
  ASSERT_TRUE(tgztest::MakeFolder(temp));
  // Taken before TMP changes, since this is the value put back at the end. The new folder is
  // created first, and the assertion after the change confirms that the lookup really follows TMP.
  const std::wstring before = tgztest::SystemTempFolder();
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", temp.c_str()));
  ASSERT_EQ(tgztest::SystemTempFolder(), temp);
  {
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"plain"));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"plain\\a.txt", "a"));
    FormatOptions o = api.Options(tmp / L"plain");
    void* handle = nullptr;
    const OutputFileListA* files = nullptr;
    ASSERT_EQ(api.Open(&o, &handle, &files), 0);
    const std::string path = files->entries[0]->filePath;
    // A question mark is what Windows usually substitutes for a character the code page lacks, and
    // it can't occur in a real file name.
    EXPECT_EQ(path.find('?'), std::string::npos) << path;
    ASSERT_EQ(api.StartJob(handle, &host.job), 0);
    std::string viaEightBit, viaWide;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "the 8-bit path names no file: " << path;
    CloseHandle(h);
    ASSERT_TRUE(tgztest::ReadFileBytes(temp + L"plain.tgz", &viaWide));
    // Reads the archive through the published 8-bit path, widened again, while viaWide came
    // through the long Unicode name. Equal bytes show that both names lead to the same archive.
    ASSERT_TRUE(tgztest::ReadFileBytes(tgztest::Widen(path, CP_ACP), &viaEightBit));
    EXPECT_EQ(viaEightBit, viaWide);
    EXPECT_EQ(api.Term(handle), 0);
  }
  {
    // Here the unconvertible characters are in the source folder's own name, which becomes the
    // archive's leaf name. The opening answers 2 and leaves the handle's marker alone.
    ASSERT_TRUE(tgztest::MakeFolder(tmp / thai));
    FormatOptions o = api.Options(tmp / thai);
    void* handle = reinterpret_cast<void*>(0x1234);
    const OutputFileListA* files = nullptr;
    EXPECT_EQ(api.Open(&o, &handle, &files), 2);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x1234));
  }
  // TMP belongs to the whole process, so later tests would otherwise look for a temporary folder
  // that the next line removes.
  SetEnvironmentVariableW(L"TMP", before.c_str());
  tgztest::RemoveTree(temp);
}

TEST(AnsiPublishedPath, NamesTheAnsiHostsOwnExportWhileUnicodeExportsComeAndGo) {
  AnsiApi api{L"tgzexport.dll"};
  tgztest::TempFolder tmp;
  ASSERT_TRUE(tgztest::MakeFolder(tmp / L"ansiside"));
  ASSERT_TRUE(tgztest::MakeFolder(tmp / L"uniside"));
  const std::string expected = tgztest::Narrow(tgztest::SystemTempFolder() + L"ansiside.tgz", CP_ACP);
  UnicodeChurn churn;
  churn.folder = tmp / L"uniside";
  HANDLE thread = CreateThread(nullptr, 0, ChurnUnicodeExports, &churn, 0, nullptr);
  int wrong = 0;
  std::string seen;
  // Each round closes its export before the next one opens, so the name ansiside.tgz is free again
  // and expected holds for all 2000 rounds.
  for (int i = 0; i < 2000; ++i) {
    FormatOptions o = api.Options(tmp / L"ansiside", 0);
    void* handle = nullptr;
    const OutputFileListA* files = nullptr;
    ASSERT_EQ(api.Open(&o, &handle, &files), 0);
    const char* path = files->entries[0]->filePath;
    // The null test comes first because the last comparison reads the text. The middle one
    // compares addresses with the adapter's field. Mismatches are counted, so one failure at the
    // end reports them with the last wrong path.
    if (!path || path != PointerField<char>(handle, tgztest::kArchivePath) || path != expected) {
      ++wrong;
      seen = path ? path : "(null)";
    }
    EXPECT_EQ(api.Term(handle), 0);
  }
  // The order matters: stop the worker, wait for it, then read its counter. The worker uses churn
  // on this stack frame, so the frame must not end before the thread does.
  InterlockedExchange(&churn.stop, 1);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // Without a single Unicode opening there was nothing to interfere, and the zero wrong paths
  // would prove nothing.
  EXPECT_GT(churn.opened, 0);
  EXPECT_EQ(wrong, 0) << "last wrong path: " << seen;
}

}  // namespace
