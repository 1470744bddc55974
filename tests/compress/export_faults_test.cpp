// Allocation failures while an export opens, runs and closes, through the test build of
// the DLL: every answer is the documented one and nothing stays allocated or open.
#include <windows.h>

#include <gtest/gtest.h>

#include "heap_hooks_api.h"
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
  void FailAt(int mode, int n) { hooks.FailAt(mode, n); }
  int Injected() { return hooks.Injected(); }
  void Track() { hooks.Track(); }
  tgztest::HeapCounts Count() { return hooks.Count(); }
  tgztest::UnicodeApi api{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{api.dll()};
  tgztest::TempFolder tmp;
};

// Opening: the instance, the private copy of the settings, the folder path, the leaf,
// the parent folder, the temporary folder and the archive path can each run out.
TEST_F(Faults, OpeningAnExportUnderEveryAllocationFailure) {
  const std::wstring folder = tmp / L"html";
  for (int mode : {1, 2}) {
    bool succeeded = false;
    for (int n = 1; n < 100 && !succeeded; ++n) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", failing allocation " + std::to_string(n));
      Track();
      FailAt(mode, n);
      FormatOptions o{};
      o.size = 12;
      o.folderPath.pointer = folder.c_str();
      o.compress = 1;
      void* instance = reinterpret_cast<void*>(0x1);
      const OutputFileListW* files = nullptr;
      const int32_t code = api.InitExport(&o, &instance, &files);
      const int injected = Injected();
      FailAt(0, 0);
      if (code == 0) {
        EXPECT_EQ(injected, 0);
        succeeded = true;
      } else {
        EXPECT_EQ(code, 2);
        EXPECT_GT(injected, 0) << "a failure answered without an injected one";
      }
      if (instance) {
        const wchar_t* text = api.ErrorText(instance);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text[0] == 0 || std::wstring(text) == L"Failed parsing the directory path to set the variables!");
        if (code != 0) {
          // A half-opened export can still be driven: its job fails cleanly (-1), or does
          // nothing (0) when the settings, compress included, were never taken.
          JobRecord job{};
          job.size = UXF_JOB_RECORD_SIZE;
          const int32_t job_code = api.StartJob(instance, &job);
          EXPECT_TRUE(job_code == -1 || job_code == 0) << job_code;
        }
        api.TermExport(instance);
      }
      EXPECT_EQ(Count().live, 0);
      EXPECT_EQ(Count().unknown_releases, 0);
      EXPECT_EQ(hooks.OpenHandles(), 0) << "a handle stays open";
    }
    EXPECT_TRUE(succeeded);
  }
}

// The job: every one of its allocations (paths, buffers of the writer) that runs out
// answers 2, and leaves nothing behind once the export is closed.
TEST_F(Faults, RunningTheJobUnderEveryAllocationFailure) {
  for (int mode : {1, 2}) {
    bool succeeded = false;
    for (int n = 1; n < 200 && !succeeded; ++n) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", failing allocation " + std::to_string(n));
      Track();
      FormatOptions o{};
      o.size = 12;
      const std::wstring folder = tmp / L"html";
      o.folderPath.pointer = folder.c_str();
      o.compress = 1;
      void* instance = nullptr;
      const OutputFileListW* files = nullptr;
      ASSERT_EQ(api.InitExport(&o, &instance, &files), 0);
      JobRecord job{};
      job.size = UXF_JOB_RECORD_SIZE;
      FailAt(mode, n);
      const int32_t code = api.StartJob(instance, &job);
      const int injected = Injected();
      FailAt(0, 0);
      if (code == 0) {
        EXPECT_EQ(injected, 0);
        succeeded = true;
      } else {
        EXPECT_EQ(code, 2);
        EXPECT_GT(injected, 0);
      }
      const std::wstring archive = files->entries[0]->filePath;
      api.TermExport(instance);
      EXPECT_FALSE(tgztest::FileExists(archive)) << "a partial archive stays after the export closed";
      EXPECT_EQ(Count().live, 0);
      EXPECT_EQ(hooks.OpenHandles(), 0) << "a handle stays open";
    }
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
