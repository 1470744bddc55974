// A failure detail for each kind of failure: what OutputDebugStringW carried and what the
// trace holds, while the answers and error texts stay what they always were.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ansi_api.h"
#include "heap_hooks_api.h"
#include "host_services.h"
#include "trace_fixture.h"
#include "unicode_api.h"

namespace {

using tgztest::Literal;

class FailureDetails : public tgztest::Traced {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"html"));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"html\\a.txt", "aaa"));
  }
  // One detail, `body` a regular expression for what follows the entry point's name: caught
  // from OutputDebugStringW, and in the trace.
  // With `instance`, the detail must name that instance.
  void ExpectDetail(const std::string& entry, const std::string& body, const void* instance = nullptr) {
    const std::string head = "tgzexport\\[" + std::to_string(GetCurrentProcessId()) + ":" +
                             std::to_string(GetCurrentThreadId()) + "\\] " + entry + " " +
                             (instance ? tgztest::Hex(instance) : std::string("0x[0-9A-F]{8}")) + ": ";
    int sent = 0, traced = 0;
    for (const std::string& d : Details()) sent += std::regex_match(d, std::regex(head + body));
    for (const std::string& l : TraceLines()) traced += tgztest::LineMatches(l, "(?:  )*(?:nested )?" + head + body);
    EXPECT_EQ(sent, 1) << "sent with OutputDebugStringW: " << Joined(Details());
    EXPECT_EQ(traced, 1) << "in the trace: " << Joined(TraceLines());
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "\n  " + l;
    return out;
  }
  FormatOptions Decoded(const std::wstring& path) {
    path_ = path;
    return tgztest::DecodedOptions(path_);
  }
  tgztest::UnicodeApi api{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{api.dll()};
  std::wstring path_;
};

TEST_F(FailureDetails, AMissingFolderNamesTheFolderAndTheWin32Error) {
  auto e = api.OpenAndPack(tmp / L"nothere\\html");
  ASSERT_EQ(e.openCode, 0);
  EXPECT_EQ(e.jobCode, -1);
  EXPECT_STREQ(api.ErrorText(e.instance), L"Invalid folder path!");
  ExpectDetail("UXFStartJobW", Literal("no such folder \"" + tgztest::Narrow(tmp / L"nothere\\") + "\": error 2, ") + ".+");
  api.TermExport(e.instance);
}

// Folder paths of the wrong form keep their answers (0 at opening, -1 with "Invalid folder
// path!" at the job), and the detail names the cause.
TEST_F(FailureDetails, FolderPathsOfTheWrongFormNameTheirCause) {
  const struct {
    std::wstring path;
    std::string detail;
  } cases[] = {
      {L"html", Literal("no such folder \"\": the folder path holds no backslash")},
      {L"C:/out/html", Literal("no such folder \"\": the folder path holds no backslash")},
      {L"C:", Literal("no such folder \"\": the folder path holds no backslash")},
      {L"", Literal("no such folder \"\": the folder path is empty")},
      {L"nothere\\html", Literal("no such folder (the folder path is relative) \"") + ".*nothere\\\\\": error [0-9]+, .+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tgztest::Narrow(c.path));
    auto e = api.OpenAndPack(c.path);
    ASSERT_EQ(e.openCode, 0);
    EXPECT_EQ(e.jobCode, -1);
    EXPECT_STREQ(api.ErrorText(e.instance), L"Invalid folder path!");
    ExpectDetail("UXFStartJobW", c.detail, e.instance);
    api.TermExport(e.instance);
  }
}

// An 8-bit settings record given to the ANSI opening, which takes the Unicode one: read as
// 16-bit text its path is no path. Where the code page can't write the archive name that
// this gives, opening fails with 2; where it can, the job fails with -1. Either detail
// says that the record held no folder path the module could read.
TEST_F(FailureDetails, AnEightBitSettingsRecordAtTheAnsiOpeningIsNamed) {
  tgztest::AnsiApi ansi(L"tgzexport_hooks.dll");
  // Zeros after the 8-bit path: read as 16-bit text it ends there, not in what follows.
  std::string narrow = tgztest::Narrow(tmp / L"html", CP_ACP);
  narrow.append(4, '\0');
  FormatOptions o{};
  o.size = 12;
  o.folderPath.pointerA = narrow.c_str();
  o.compress = 1;
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  const std::string cause = Literal("the settings record did not hold a folder path the module could read") + ".*";
  const int32_t opened = ansi.Open(&o, &handle, &files);
  if (opened == 2) {
    ExpectDetail("UXFInitExportFormat", "the archive path .*: " + cause);
    return;
  }
  ASSERT_EQ(opened, 0);
  tgztest::HostServices host;
  EXPECT_EQ(ansi.StartJob(handle, &host.job), -1);
  EXPECT_STREQ(ansi.ErrorText(handle), "Invalid folder path!");
  ExpectDetail("UXFStartJobW", Literal("no such folder \"\": ") + cause);
  ansi.Term(handle);
}

TEST_F(FailureDetails, AFileHeldOpenWithoutSharingNamesTheFileAndError32) {
  const std::wstring locked = tmp / L"html\\locked.txt";
  ASSERT_TRUE(tgztest::WriteFileBytes(locked, "held"));
  const HANDLE held = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto e = api.OpenAndPack(tmp / L"html");
  CloseHandle(held);
  ASSERT_EQ(e.openCode, 0);
  EXPECT_EQ(e.jobCode, -1);
  EXPECT_STREQ(api.ErrorText(e.instance), L"Error from tar32.dll!");
  ExpectDetail("UXFStartJobW", Literal("cannot read \"" + tgztest::Narrow(locked) + "\": error 32, ") + ".+");
  api.TermExport(e.instance);
}

// Rewrites a stretch of a file in place, again and again until told to stop, and puts its
// last-write time back after each write: the size and the write time stay what they were,
// as a program that restores the time (a sync tool, an archiver) leaves them.
struct InPlaceRewriter {
  HANDLE file = INVALID_HANDLE_VALUE;
  FILETIME written{};
  std::size_t size = 0;
  volatile LONG stop = 0;
  volatile LONG rewrites = 0;
  static DWORD WINAPI Run(void* arg) {
    auto* r = static_cast<InPlaceRewriter*>(arg);
    std::string block(4096, '\0');
    for (uint32_t round = 1; !r->stop; ++round) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(round * 131 + i * 7);
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>((round * 7919ull * block.size()) % (r->size - block.size()));
      DWORD done = 0;
      if (!SetFilePointerEx(r->file, at, nullptr, FILE_BEGIN) ||
          !WriteFile(r->file, block.data(), static_cast<DWORD>(block.size()), &done, nullptr) ||
          !SetFileTime(r->file, nullptr, nullptr, &r->written))
        return 1;
      InterlockedIncrement(&r->rewrites);
      // A pause after each: the write time is off only between the write and its repair,
      // and a check of the file that falls there must stay rare.
      Sleep(5);
    }
    return 0;
  }
};

// A file rewritten in place while it is packed, with its size unchanged and its write time
// put back: only its change time, which no caller can set, shows it. The job fails and
// names the file; its member would hold the beginning of one version and the end of another.
TEST_F(FailureDetails, AFileRewrittenInPlaceWithItsWriteTimePutBackFailsTheJob) {
  const std::wstring folder = tmp / L"rewritten";
  const std::wstring big = folder + L"\\big.bin";
  ASSERT_TRUE(tgztest::MakeFolder(folder));
  std::string bytes(32u << 20, '\0');
  uint32_t x = 2463534242u;  // xorshift: bytes that deflate can't shrink, so the read takes a while
  for (char& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<char>(x);
  }
  ASSERT_TRUE(tgztest::WriteFileBytes(big, bytes));
  InPlaceRewriter rewriter;
  rewriter.size = bytes.size();
  rewriter.file = CreateFileW(big.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(rewriter.file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(GetFileTime(rewriter.file, nullptr, nullptr, &rewriter.written));
  HANDLE thread = CreateThread(nullptr, 0, InPlaceRewriter::Run, &rewriter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  Sleep(20);  // a first rewrite before the job
  const LONG before = rewriter.rewrites;
  auto e = api.OpenAndPack(folder);
  const LONG during = rewriter.rewrites - before;
  InterlockedExchange(&rewriter.stop, 1);
  WaitForSingleObject(thread, INFINITE);
  DWORD rewriterExit = 0;
  GetExitCodeThread(thread, &rewriterExit);
  CloseHandle(thread);
  CloseHandle(rewriter.file);
  ASSERT_EQ(rewriterExit, 0u) << "a rewrite failed: " << GetLastError();
  ASSERT_GE(during, 3) << "the file was hardly rewritten while it was packed";
  ASSERT_EQ(e.openCode, 0);
  EXPECT_EQ(e.jobCode, -1);
  EXPECT_STREQ(api.ErrorText(e.instance), L"Error from tar32.dll!");
  ExpectDetail("UXFStartJobW", Literal("the file \"" + tgztest::Narrow(big) + "\" changed while it was being packed: ") + ".+");
  api.TermExport(e.instance);
}

TEST_F(FailureDetails, AnUnwritableTemporaryFolderNamesTheArchive) {
  wchar_t saved[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
  const std::wstring gone = tmp / L"gone\\";
  SetEnvironmentVariableW(L"TMP", gone.c_str());
  auto e = api.OpenAndPack(tmp / L"html");
  SetEnvironmentVariableW(L"TMP", saved);
  ASSERT_EQ(e.openCode, 0);
  ASSERT_EQ(e.archivePath(), gone + L"html.tgz");
  EXPECT_EQ(e.jobCode, -1);
  EXPECT_STREQ(api.ErrorText(e.instance), L"Error from tar32.dll!");
  ExpectDetail("UXFStartJobW",
               Literal("cannot create the archive \"" + tgztest::Narrow(gone) + "html.tgz\": error 3, ") + ".+");
  api.TermExport(e.instance);
}

// A host that holds the archive open without FILE_SHARE_DELETE when it closes the export:
// the archive stays, and the detail says so and why.
TEST_F(FailureDetails, AnArchiveThatCantBeDeletedAtClosingIsNamed) {
  auto e = api.OpenAndPack(tmp / L"html");
  ASSERT_EQ(e.jobCode, 0);
  const std::wstring archive = e.archivePath();
  HANDLE held = CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(api.TermExport(e.instance), 0);
  ExpectDetail("UXFTermExportFormatW",
               Literal("cannot delete the archive, so it stays \"" + tgztest::Narrow(archive) + "\": error 32, ") + ".+",
               e.instance);
  CloseHandle(held);
  EXPECT_TRUE(tgztest::FileExists(archive));
  DeleteFileW(archive.c_str());
}

TEST_F(FailureDetails, AFailingAllocationNamesItsSize) {
  FormatOptions o = Decoded(tmp / L"html");
  void* instance = nullptr;
  const OutputFileListW* files = nullptr;
  hooks.FailAt(1, 1);  // the instance itself
  const int32_t code = api.InitExport(&o, &instance, &files);
  hooks.FailAt(0, 0);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(instance, nullptr);
  ExpectDetail("UXFInitExportFormatW", "cannot allocate [1-9][0-9]* bytes");
}

TEST_F(FailureDetails, ARejectedSettingsRecordNamesTheCheck) {
  const struct Case {
    const char* name;
    std::string record;
    const char* check;
  } cases[] = {
      {"size 1", std::string("\x01\x00", 2), "size below 2"},
      {"offset outside", std::string("\x10\x00\x20\x00\x00\x00\x01\x00\x00\x00\x10\x00\x00\x00\x00\x00", 16),
       "the path's offset lies outside the encoded block"},
      {"no terminator", std::string("\x10\x00\x0c\x00\x00\x00\x01\x00\x00\x00\x10\x00\x41\x00\x42\x00", 16),
       "the path has no terminator inside the encoded block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.record;
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    const size_t before = Details().size();
    EXPECT_EQ(api.InitExport(reinterpret_cast<const FormatOptions*>(bytes.data()), &instance, &files), 5);
    ASSERT_EQ(Details().size(), before + 1);
    EXPECT_NE(Details().back().find(std::string("settings record rejected: ") + c.check), std::string::npos)
        << Details().back();
    if (instance) api.TermExport(instance);
  }
  ExpectDetail("UXFInitExportFormatW", "settings record rejected: size below 2");
}

TEST_F(FailureDetails, AFailingHostServiceOnTheAnsiSideNamesTheServiceAndItsAnswer) {
  tgztest::AnsiApi ansi{L"tgzexport_hooks.dll"};
  tgztest::HostServices host;
  FormatOptions o = ansi.Options(tmp / L"html", 0);
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  ASSERT_EQ(ansi.Open(&o, &handle, &files), 0);
  ASSERT_EQ(ansi.StartJob(handle, &host.job), 0);
  const auto* job = tgztest::PointerField<const JobRecord>(handle, tgztest::kUnicodeJob);
  host.answer[14] = 7;
  EXPECT_EQ(static_cast<int32_t>(tgztest::StdCall(job->services[1], job->context)), 7) << "the host's answer travels back";
  ExpectDetail(".+", Literal("the host's service 14 answered 7"));
  // The detail names the export: the handle the host holds.
  ASSERT_FALSE(Details().empty());
  EXPECT_NE(Details().back().find(" " + tgztest::Hex(handle) + ": "), std::string::npos) << Details().back();
  EXPECT_EQ(ansi.Term(handle), 0);
}

}  // namespace
