// An ANSI export with a whole InitRecord graph under allocation failures: every answer is
// the documented one and nothing stays allocated once the handle is closed.
#include <windows.h>

#include <gtest/gtest.h>

#include "ansi_api.h"
#include "full_graphs.h"
#include "dll_faults.h"
#include "host_graph.h"
#include "shared_graphs.h"
#include "temp_tree.h"

namespace {

using tgztest::FieldOf;
using tgztest::StdCall;

class AnsiFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"faulty"));
    ASSERT_TRUE(tgztest::WriteFileBytes(tmp / L"faulty\\page.htm", std::string(3000, 'x')));
    init = tgzfix::CompleteInitRecord(g);
  }
  tgztest::HeapCounts Count() { return hooks.Count(); }
  tgztest::AnsiApi api{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{api.dll()};
  tgztest::DllFaults allocations{hooks, tgztest::DllFault::Allocation};
  tgztest::HostServices host;
  tgztest::TempFolder tmp;
  tgzfix::HostGraph g;
  const void* init = nullptr;
};

TEST_F(AnsiFaults, AWholeGraphTranslatesAndIsReleasedWithTheAdapter) {
  host.result[54] = const_cast<void*>(tgzfix::FullServiceTexts(g));
  host.result[66] = const_cast<void*>(tgzfix::FullGrid(g));
  host.result[82] = const_cast<void*>(tgzfix::FullFormatting(g));
  host.result[86] = const_cast<void*>(tgzfix::FullObjectTexts(g));
  host.result[90] = const_cast<void*>(tgzfix::FullGroupTexts(g));
  host.result[126] = const_cast<void*>(tgzfix::FullTextObject(g));
  host.result[130] = const_cast<char*>(g.Text("text"));
  auto& stand = g.Block(0x80);
  hooks.Track();
  const auto before = g.Snapshot();
  FormatOptions o = api.Options(tmp / L"faulty");
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  ASSERT_EQ(api.Open(&o, &handle, &files, init), 0);
  EXPECT_NE(FieldOf(handle, tgztest::kInitRecord), 0u) << "the InitRecord graph was translated";
  ASSERT_EQ(api.StartJob(handle, &host.job), 0);
  // Fill every cache once.
  const JobRecord* job = tgztest::PointerField<const JobRecord>(handle, tgztest::kUnicodeJob);
  void* out = nullptr;
  auto call = [&](int n, auto... args) { return StdCall(job->services[(n - 10) / 4], job->context, args...); };
  EXPECT_EQ(call(54, stand.get(), &out, 0u), 0u);
  EXPECT_EQ(call(66, stand.get(), &out), 0u);
  EXPECT_EQ(call(82, stand.get(), 0u, &out), 0u);
  EXPECT_EQ(call(86, stand.get(), &out), 0u);
  EXPECT_EQ(call(90, stand.get(), &out), 0u);
  EXPECT_EQ(call(126, stand.get(), &out), 0u);
  EXPECT_EQ(call(130, stand.get(), &out), 0u);
  for (unsigned field : {tgztest::kCache54, tgztest::kCache66, tgztest::kCache82, tgztest::kCache86,
                         tgztest::kCache90, tgztest::kCache126, tgztest::kText130})
    EXPECT_NE(FieldOf(handle, field), 0u) << field;
  EXPECT_EQ(api.Term(handle), 0);
  EXPECT_EQ(Count().live, 0);
  EXPECT_EQ(Count().unknown_releases, 0);
  EXPECT_EQ(g.Snapshot(), before) << "the host's records were changed";
}

TEST_F(AnsiFaults, OpeningUnderEveryAllocationFailure) {
  long swallowedRuns[3] = {};
  tgztest::FailEachInTurn(allocations, 0, 2, [&](tgztest::FailureRun& run) {
    FormatOptions o = api.Options(tmp / L"faulty");
    void* handle = reinterpret_cast<void*>(0x77);
    const OutputFileListA* files = nullptr;
    const int32_t code = run.Armed([&] { return api.Open(&o, &handle, &files, init); });
    if (code != 0) {
      EXPECT_EQ(handle, reinterpret_cast<void*>(0x77)) << "a failed opening writes no handle";
      return tgztest::Outcome<int32_t>{code};
    }
    // A failure inside the InitRecord translation is not reported: the export opens
    // with a null InitRecord.
    const bool swallowed = run.injected() > 0;
    if (swallowed) {
      ++swallowedRuns[run.mode()];
      EXPECT_EQ(FieldOf(handle, tgztest::kInitRecord), 0u) << "an opening that swallowed a failure";
    }
    return tgztest::Outcome<int32_t>{code, [&, handle] { EXPECT_EQ(api.Term(handle), 0); }, swallowed};
  }, {100000, /*handles=*/true});
  EXPECT_GT(swallowedRuns[1], 0);  // with later failures too, the opening itself fails
}

TEST_F(AnsiFaults, StartingTheJobUnderEveryAllocationFailure) {
  tgztest::FailEachInTurn(allocations, 0, 2, [&](tgztest::FailureRun& run) {
    FormatOptions o = api.Options(tmp / L"faulty");
    void* handle = nullptr;
    const OutputFileListA* files = nullptr;
    const int32_t opened = api.Open(&o, &handle, &files);
    EXPECT_EQ(opened, 0) << "the export opens before its job fails";
    if (opened != 0) return tgztest::Outcome<int32_t>{opened};
    // Running out of memory answers 2, in the adapter and in the job alike.
    const int32_t code = run.Armed([&] { return api.StartJob(handle, &host.job); });
    return tgztest::Outcome<int32_t>{code, [&, handle] { EXPECT_EQ(api.Term(handle), 0); }};
  }, {200, /*handles=*/true});
}

// A graph past the budget of a translation gives what running out of memory gives: the
// opening goes on with a null InitRecord, a service's result is null while the host's
// answer comes back; nothing stays allocated, and every translation has a budget of its own.
TEST_F(AnsiFaults, GraphsPastTheTranslationBudgetGiveWhatAFailedAllocationGives) {
  const void* levels = tgzfix::SharedLevels(g, 16, 2);
  const auto records = static_cast<int>(tgzfix::SharedLevelsRecords(16, 2));  // 561
  const void* bigInit = g.Record(128).ptr(0x6a, levels).get();  // the levels and the InitRecord
  auto grid = [&](const void* refList) {  // a grid, its object list, one object: 3 records more
    const void* object = g.Record(52).u16(0x16, 3).ptr(0x1c, refList).get();
    const void* list = g.Record(12).u16(0x06, 1).ptr(0x08, g.Pointers({object})).get();
    return const_cast<void*>(g.Record(46).u16(0x0e, 1).ptr(0x10, g.Pointers({list})).get());
  };
  void* bigGrid = grid(levels);
  void* smallGrid = grid(nullptr);
  auto& stand = g.Block(0x80);  // a GridObjectRecord stand-in: its host link is null
  struct BudgetRestored {
    tgztest::HeapHooks& hooks;
    ~BudgetRestored() { hooks.TranslationBudget(0); }
  } restore{hooks};

  hooks.Track();
  for (int budget : {records + 3, records + 1, records}) {
    SCOPED_TRACE(budget);
    hooks.TranslationBudget(budget);
    FormatOptions o = api.Options(tmp / L"faulty", 0);
    void* handle = nullptr;
    const OutputFileListA* files = nullptr;
    ASSERT_EQ(api.Open(&o, &handle, &files, bigInit), 0);
    EXPECT_EQ(FieldOf(handle, tgztest::kInitRecord) != 0, budget >= records + 1) << "the InitRecord needs 562 records";
    ASSERT_EQ(api.StartJob(handle, &host.job), 0);
    const JobRecord* job = tgztest::PointerField<const JobRecord>(handle, tgztest::kUnicodeJob);
    auto call66 = [&](void* result, void** out) {
      host.result[66] = result;
      host.answer[66] = 0;
      return StdCall(job->services[(66 - 10) / 4], job->context, stand.get(), out);
    };
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(call66(bigGrid, &out), 0u) << "the host's answer";
    EXPECT_EQ(out != nullptr, budget >= records + 3) << "the grid needs 564 records";
    EXPECT_EQ(FieldOf(handle, tgztest::kCache66), reinterpret_cast<uintptr_t>(out));
    EXPECT_EQ(call66(smallGrid, &out), 0u);
    EXPECT_NE(out, nullptr) << "the next translation has a budget of its own";
    EXPECT_EQ(api.Term(handle), 0);
    EXPECT_EQ(Count().live, 0);
    EXPECT_EQ(Count().unknown_releases, 0);
  }
}

}  // namespace
