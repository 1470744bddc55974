// The trace: one complete ANSI export line by line, eight exports at once, records read
// only within their declared sizes, and a trace file that can't be opened.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <thread>

#include "ansi_api.h"
#include "host_services.h"
#include "tgz_reader.h"
#include "trace_fixture.h"
#include "unicode_api.h"

namespace {

using tgztest::Hex;
using tgztest::LineMatches;
using tgztest::Literal;

const std::string kUs = " \\(\\d+ us\\)";  // every call's line ends with its duration

// Each test loads the DLL itself, after the base class has set the trace variable and SetUp has
// made a folder with one small file.
class Trace : public tgztest::Traced {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"report"));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"report\\index.htm", "<html>hello</html>"));
  }
};

TEST_F(Trace, OneAnsiExportLineByLine) {
  tgztest::AnsiApi api{L"tgzexport_hooks.dll"};
  tgztest::HostServices host;
  const std::wstring folder = tmp / L"report";
  const std::string path = tgztest::Narrow(folder);
  const std::string archive = tgztest::Narrow(tgztest::SystemTempFolder() + L"report.tgz");
  FormatOptions o = api.Options(folder);
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  ASSERT_EQ(api.Open(&o, &handle, &files), 0);
  ASSERT_EQ(api.StartJob(handle, &host.job), 0);
  // The adapter's own job record and Unicode instance are read out of the handle, because the
  // nested lines show their addresses. This has to happen before Term.
  const auto* job = tgztest::PointerField<const JobRecord>(handle, tgztest::kUnicodeJob);
  void* instance = tgztest::PointerField<void>(handle, tgztest::kInstance);
  // A service's number is its byte offset in the job record: the slots begin at 10 and are 4 bytes
  // wide, so service 38 is slot (38 - 10) / 4 = 7. The full record of 32 slots is 10 + 32 * 4 =
  // 138 bytes, the size expected below.
  host.answer[38] = 0;
  EXPECT_EQ(tgztest::StdCall(job->services[(38 - 10) / 4], job->context, 1u, 2u, 3u, 4u), 0u);  // as the Unicode side would
  EXPECT_EQ(api.Call("UXFEndJob", handle), 0u);
  EXPECT_EQ(api.Term(handle), 0);

  // The path's backslashes and the braces would act as regular-expression operators if they
  // weren't escaped.
  const std::string options = Literal(Hex(&o) + " FormatOptions{size 12, decoded, compress 1, path \"" + path + "\"}");
  // A line carries its call's result and duration, so it is written when the call ends. Nested
  // calls therefore stand before the call that made them, as UXFInitExportFormatW does before
  // UXFInitExportFormat.
  const std::string expected[] = {
      "  nested UXFInitializeW\\(2049\\) = 0" + kUs,
      "  nested UXFInitExportFormatW\\(7, 0x00000000, 9, " + options + ", 0x[0-9A-F]{8}, 0x[0-9A-F]{8}\\) = 0, instance " +
          Hex(instance) + ", files 0x[0-9A-F]{8} " + Literal("{archive \"" + archive + "\"}") + kUs,
      // The record is the Unicode side's to check: the ANSI line shows its pointer only.
      "UXFInitExportFormat\\(7, 0x00000000, 9, " + Hex(&o) + ", " + Literal(Hex(&handle)) + ", " +
          Literal(Hex(&files)) + "\\) = 0, instance " + Hex(handle) + ", files " + Hex(files) +
          Literal(" {archive \"" + archive + "\"}") + kUs,
      // The Unicode side reads nothing of the job record: its pointer only.
      "  nested UXFStartJobW\\(" + Hex(instance) + ", " + Hex(job) + "\\) = 0" + kUs,
      "UXFStartJob\\(" + Hex(handle) + ", " +
          Literal(Hex(&host.job) + " JobRecord{size 138, context " + Hex(&host) + ", job value 0x0005150B, services 32 of 32})") +
          " = 0" + kUs,
      "  nested host service 38\\(" + Hex(&host) + ", 0x00000001, 0x00000002, 0x00000003, 0x00000004\\) = 0" + kUs,
      "  nested UXFEndJobW\\(" + Hex(instance) + "\\) = 0" + kUs,
      "UXFEndJob\\(" + Hex(handle) + "\\) = 0" + kUs,
      "  nested UXFTermExportFormatW\\(" + Hex(instance) + ", 0\\) = 0" + kUs,
      "  nested UXFTerminateW\\(\\) = 0" + kUs,
      "UXFTermExportFormat\\(" + Hex(handle) + ", 0\\) = 0" + kUs,
  };
  const auto lines = TraceLines();
  // This must stop the test on a mismatch, since the loop below uses the same index for both
  // lists.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(LineMatches(lines[i], expected[i])) << i << ": " << lines[i];
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].service, 38);
}

TEST_F(Trace, EightExportsAtOnceKeepEveryLineWholeAndEachExportInOrder) {
  tgztest::UnicodeApi api{L"tgzexport_hooks.dll"};
  constexpr int kThreads = 8;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread packs a folder with a leaf name of its own. Archives are named after the leaf,
    // so no two threads write the same one.
    const std::wstring leaf = tmp / (L"tree" + std::to_wstring(t));
    ASSERT_TRUE(tgztest::MakeFolder(leaf));
    for (int f = 0; f < 20; ++f)
      ASSERT_TRUE(tgztest::WriteFileBytes(leaf + L"\\f" + std::to_wstring(f) + L".txt", std::string(3000, 'a' + t)));
  }
  struct Done {
    DWORD thread = 0;
    void* instance = nullptr;
    int32_t open = -100, job = -100, end = -100, term = -100;
  } done[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes only its own element, and the elements are read after the joins, so no
      // lock is needed.
      Done& d = done[t];
      d.thread = GetCurrentThreadId();
      for (int round = 0; round < 5; ++round) {
        auto e = api.OpenAndPack(tmp / (L"tree" + std::to_wstring(t)));
        d.open = e.openCode;
        d.job = e.jobCode;
        d.instance = e.instance;
        d.end = api.EndJob(e.instance);
        d.term = api.TermExport(e.instance);
      }
    });
  }
  for (auto& th : threads) th.join();

  const auto lines = TraceLines();
  // Eight threads, five rounds and four calls a round make 160 lines.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * 5 * 4));
  const char* const order[] = {"UXFInitExportFormatW\\(.*", "UXFStartJobW\\(.*", "UXFEndJobW\\(.*", "UXFTermExportFormatW\\(.*"};
  for (const Done& d : done) {
    EXPECT_EQ(d.open, 0);
    EXPECT_EQ(d.job, 0);
    EXPECT_EQ(d.end, 0);
    EXPECT_EQ(d.term, 0);
    int seen = 0;
    for (const std::string& line : lines) {
      // The colon and the bracket delimit the number, so thread 12 doesn't pick up the lines of
      // thread 112.
      const std::string tid = ":" + std::to_string(d.thread) + "] ";
      if (line.find(tid) == std::string::npos) continue;
      // Whole: the thread's lines begin with the time, end with a duration, and are its calls in order.
      EXPECT_TRUE(LineMatches(line, order[seen % 4] + kUs, d.thread)) << seen << ": " << line;
      // Counts this thread's lines and so gives the expected call: the line with seen 6 has 6 % 4
      // = 2 and must be UXFEndJobW.
      ++seen;
    }
    EXPECT_EQ(seen, 5 * 4) << "thread " << d.thread;
  }
  // Unlike the loop above, this also covers a line whose thread id is damaged or belongs to none
  // of the threads.
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, std::regex(kUs + "$"))) << line;
}

// A job record is read only as far as its declared size reaches, and only once the adapter
// has taken it: the record ends where a no-access page begins. A settings record that the
// check refused shows as its pointer alone.
TEST_F(Trace, RecordsAreReadOnlyWithinTheirDeclaredSizeAndRefusedOnesNotAtAll) {
  tgztest::AnsiApi ansi{L"tgzexport_hooks.dll"};
  tgztest::UnicodeApi api{L"tgzexport_hooks.dll"};
  // Two pages, of which the second is made inaccessible. The job record starts at offset 4096 - 18
  // = 4078, so its last declared byte is the last readable one and a read beyond it faults.
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(page, nullptr);
  DWORD old;
  ASSERT_TRUE(VirtualProtect(page + 4096, 4096, PAGE_NOACCESS, &old));
  auto* job = reinterpret_cast<JobRecord*>(page + 4096 - 18);  // size 18: context, job value, two slots
  // Only 18 bytes may be cleared: sizeof(JobRecord) would run into the inaccessible page.
  std::memset(job, 0, 18);
  job->size = 18;
  job->context = reinterpret_cast<void*>(0x1234);
  job->jobValue = 0x77;
  // Slot 0 stays null. The size covers (18 - 10) / 4 = 2 slots, so the trace must say 1 of 2.
  job->services[1] = reinterpret_cast<void*>(0x5678);  // present, never called
  FormatOptions o = ansi.Options(tmp / L"report", 0);
  void* handle = nullptr;
  const OutputFileListA* ansiFiles = nullptr;
  ASSERT_EQ(ansi.Open(&o, &handle, &ansiFiles), 0);
  EXPECT_EQ(ansi.StartJob(handle, job), 0);
  EXPECT_EQ(ansi.Call("UXFEndJob", handle), 0u);
  EXPECT_EQ(ansi.Term(handle), 0);
  // The record's very first byte is inaccessible, so even its size can't be read.
  auto* bad = reinterpret_cast<const FormatOptions*>(page + 4096);
  void* instance = nullptr;
  const OutputFileListW* files = nullptr;
  EXPECT_EQ(api.InitExport(bad, &instance, &files), 5);
  if (instance) api.TermExport(instance);
  VirtualFree(page, 0, MEM_RELEASE);

  // These are counts and not flags, so a line written twice fails as well as a missing one.
  int sawJob = 0, sawBad = 0;
  for (const std::string& line : TraceLines()) {
    sawJob += line.find("UXFStartJob(" + Hex(handle) + ", " + Hex(job) +
                        " JobRecord{size 18, context 0x00001234, job value 0x00000077, services 1 of 2}) = 0") !=
              std::string::npos;
    // The comma right after the pointer shows that no record contents were written there.
    sawBad += line.find("UXFInitExportFormatW(0, 0x00000000, 0, " + Hex(bad) + ", ") != std::string::npos;
  }
  EXPECT_EQ(sawJob, 1) << "the ANSI job's line, with the two slots its size covers";
  EXPECT_EQ(sawBad, 1) << "the refused record's pointer, and nothing read through it";
}

// A folder, or a path on a drive that isn't there: no trace, and the export as always.
TEST(UnopenableTrace, ExportsAreUnchanged) {
  tgztest::TempFolder tmp;
  ASSERT_TRUE(tgztest::MakeFolder(tmp / L"report"));
  ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"report\\index.htm", "<html>hello</html>"));
  // The first path is an existing folder, which can't be opened as a file to write to.
  for (const std::wstring& where : {tmp.path(), std::wstring(L"Q:\\no-such-drive\\trace.log")}) {
    SCOPED_TRACE(tgztest::Narrow(where));
    tgztest::SetTraceVariable(where.c_str());
    {
      // The inner scope ends the module's use before the variable is cleared, and the next round
      // loads it again with the other path in place.
      tgztest::UnicodeApi api{L"tgzexport.dll"};
      auto e = api.OpenAndPack(tmp / L"report");
      EXPECT_EQ(e.openCode, 0);
      EXPECT_EQ(e.jobCode, 0);
      const auto content = tgztest::ReadTgz(e.archivePath());
      EXPECT_EQ(content.error, "");
      // The folder holds one file, whose data is in the second member; the count is asserted so
      // that index 1 exists.
      ASSERT_EQ(content.members.size(), 2u);
      EXPECT_EQ(content.members[1].data, "<html>hello</html>");
      EXPECT_EQ(api.EndJob(e.instance), 0);
      EXPECT_EQ(api.TermExport(e.instance), 0);
    }
    tgztest::SetTraceVariable(nullptr);
  }
  EXPECT_EQ(GetFileAttributesW(L"Q:\\no-such-drive\\trace.log"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
