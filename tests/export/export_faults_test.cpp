// Allocation failures while an export opens, runs and closes, through the test build of
// the DLL: every answer is the documented one and nothing stays allocated or open.
#include <windows.h>

#include <gtest/gtest.h>

#include "dll_faults.h"
#include "temp_tree.h"
#include "unicode_api.h"

namespace {

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"html"));
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"html\\sub"));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"html\\sub\\page.htm", std::string(70000, 'p')));
  }
  tgztest::UnicodeApi api{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{api.dll()};
  tgztest::DllFaults allocations{hooks, tgztest::DllFault::Allocation};
  tgztest::TempFolder tmp;
  const std::wstring folder = tmp / L"html";
};

// Opening: the instance, the private copy of the settings, the folder path, the leaf,
// the parent folder, the temporary folder and the archive path can each run out.
TEST_F(Faults, OpeningAnExportUnderEveryAllocationFailure) {
  tgztest::FailEachInTurn(allocations, 0, 2, [&](tgztest::FailureRun& run) {
    FormatOptions o = tgztest::DecodedOptions(folder);
    void* instance = reinterpret_cast<void*>(0x1);
    const OutputFileListW* files = nullptr;
    const int32_t code = run.Armed([&] { return api.InitExport(&o, &instance, &files); });
    if (instance) {
      const wchar_t* text = api.ErrorText(instance);
      EXPECT_NE(text, nullptr);
      if (text) {
        EXPECT_TRUE(text[0] == 0 || std::wstring(text) == L"Failed parsing the directory path to set the variables!");
      }
      if (code != 0) {
        // A half-opened export can still be driven: its job fails cleanly (-1), or does
        // nothing (0) when the settings, compress included, were never taken.
        JobRecord job{};
        job.size = UXF_JOB_RECORD_SIZE;
        const int32_t job_code = api.StartJob(instance, &job);
        EXPECT_TRUE(job_code == -1 || job_code == 0) << job_code;
      }
    }
    return tgztest::Outcome<int32_t>{code, [&, instance] { if (instance) api.TermExport(instance); }};
  }, {100, /*handles=*/true});
}

// The job: every one of its allocations (paths, buffers of the writer) that runs out
// answers 2, and leaves nothing behind once the export is closed.
TEST_F(Faults, RunningTheJobUnderEveryAllocationFailure) {
  tgztest::FailEachInTurn(allocations, 0, 2, [&](tgztest::FailureRun& run) {
    FormatOptions o = tgztest::DecodedOptions(folder);
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    const int32_t opened = api.InitExport(&o, &instance, &files);
    EXPECT_EQ(opened, 0) << "the export opens before its job fails";
    if (opened != 0) return tgztest::Outcome<int32_t>{opened};
    JobRecord job{};
    job.size = UXF_JOB_RECORD_SIZE;
    const int32_t code = run.Armed([&] { return api.StartJob(instance, &job); });
    const std::wstring archive = files->entries[0]->filePath;
    return tgztest::Outcome<int32_t>{code, [&, instance, archive] {
      api.TermExport(instance);
      EXPECT_FALSE(tgztest::FileExists(archive)) << "a partial archive stays after the export closed";
    }};
  }, {200, /*handles=*/true});
}

}  // namespace
