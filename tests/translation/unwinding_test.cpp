// Failure unwinding over whole graphs: every allocation and every conversion in turn fails,
// and each time the translation answers null and leaves nothing allocated. Also cycles,
// shared sub-records and the nesting-depth limit.
#include <windows.h>

#include <cstdio>
#include <set>

#include "core_faults.h"
#include "full_graphs.h"
#include "support/heap.h"
#include "support/text.h"
#include "translation/engine.h"
#include "translation_test_support.h"

namespace tgztest {
namespace {

using tgz::FailMode;
using tgz::FaultPoint;

// Runs the translation of `root` with the n-th call of `point` failing, for n = 1, 2, ...
// until a run succeeds, in both modes; every run must answer null exactly when a failure
// was injected, leave no block behind, and leave the host graph as it was.
LoopSummary FailEachInTurn(FaultPoint& point, const tgzfix::GraphRoot& root,
                           const tgz::translation::Settings& settings, const tgzfix::HostGraph& g) {
  // The snapshot is taken once, before the first run, so a change made by any run still shows in
  // the runs after it.
  const auto before = g.Snapshot();
  CoreFaults faults(point);
  return tgztest::FailEachInTurn(faults, true, false, [&](FailureRun& run) {
    // Only the translation runs inside Armed. The snapshot comparison and the release of a
    // successful result stay outside it, so the calls they make are not what is being failed.
    void* r = run.Armed([&] { return TranslateRoot(root, settings); });
    EXPECT_EQ(g.Snapshot(), before) << "the host graph was changed";
    return Outcome<bool>{r != nullptr, [&, r] { tgz::translation::Destroy(root.type, r); }};
  });
}

// Unlike TranslationTest, this fixture does not start heap tracking: each test that reads the
// counters starts it itself, at the point its count should begin. TearDown disarms both fault
// points because they are reached through global functions, and a test that leaves early on a
// failed ASSERT could otherwise pass an armed fault on to the next test.
class UnwindingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    tgz::HeapFaults().Arm(FailMode::None, 0);
    tgz::TextFaults().Arm(FailMode::None, 0);
    tgz::HeapTrackingStop();
  }
  tgz::translation::Settings settings{kCodePage, kInterfaceValue};
  tgzfix::HostGraph g;
};

// The record types present in a translated graph, found by following its owned pointers.
void CollectTypes(RecordType type, const void* unicode, std::set<RecordType>& seen) {
  using namespace tgz::translation;
  // This also ends the recursion. No visited set is needed, because a translation holds a separate
  // copy for each reference and a cyclic host graph gives null instead of a record.
  if (!unicode) return;
  seen.insert(type);
  const auto* u = static_cast<const unsigned char*>(unicode);
  const RecordDescription& d = DescriptionOf(type);
  auto walkArray = [&](RecordType element, unsigned at, uint32_t count) {
    auto* const* array = static_cast<void* const*>(LoadPointer(u, at));
    for (uint32_t i = 0; array && i < count; ++i) CollectTypes(element, array[i], seen);
  };
  for (std::size_t i = 0; i < d.ruleCount; ++i) {
    const FieldRule& r = d.rules[i];
    if (r.treatment == Treatment::Nested || r.treatment == Treatment::FlaggedNested) {
      CollectTypes(r.type, LoadPointer(u, r.to), seen);
    } else if (r.treatment == Treatment::Array) {
      // r.ref is the offset of the count field, which is 32 bits wide with kCountIsWide and 16
      // bits otherwise. Reading the wrong width would take in bytes of the neighbouring field.
      walkArray(r.type, r.to, (r.flags & kCountIsWide) ? Load32(u, r.ref) : Load16(u, r.ref));
    } else if (r.treatment == Treatment::KindValue) {
      // The kind stored in the record decides what its pointer means. Only the Translated and
      // Required kinds are followed, since under another kind the field may still hold the host's
      // own pointer, which must not be read as a translated record.
      const KindRule kind = r.kinds->Find(Load16(u, r.ref));
      if (kind.treatment == KindTreatment::Translated || kind.treatment == KindTreatment::Required)
        CollectTypes(kind.type, LoadPointer(u, r.to), seen);
    } else if (r.treatment == Treatment::Custom && type == RecordType::GridRecord) {
      // A Custom rule does not tell this walk where its array lies, so the offsets are written out
      // here: rows at 0x0a with a 16-bit count at 0x06, and below that a row's cells at 0x08 with
      // a 32-bit count at 0x14. They must follow any change to the translated layout.
      walkArray(RecordType::GridRowRecord, 0x0a, Load16(u, 0x06));
    } else if (r.treatment == Treatment::Custom && type == RecordType::GridRowRecord) {
      walkArray(RecordType::GridCellRecord, 0x08, Load32(u, 0x14));
    }
  }
}

TEST_F(UnwindingTest, TheGraphsReachEveryRecordType) {
  std::set<RecordType> seen;
  for (const tgzfix::GraphRoot& root : tgzfix::GraphsReachingEveryType(g)) {
    void* r = TranslateRoot(root, settings);
    ASSERT_NE(r, nullptr) << tgz::translation::TypeName(root.type);
    CollectTypes(root.type, r, seen);
    tgz::translation::Destroy(root.type, r);
  }
  // Walks the enumeration by number, so it relies on the record types running from 0 to
  // kRecordTypeCount - 1 without gaps. A new type fails here until some graph contains it.
  for (int t = 0; t < tgz::translation::kRecordTypeCount; ++t)
    EXPECT_TRUE(seen.count(static_cast<RecordType>(t))) << tgz::translation::TypeName(static_cast<RecordType>(t));
  // This part asserts nothing and only reports coverage. If the translation failed, CollectTypes
  // would return at once on null and the line would print 0.
  std::set<RecordType> fromInit;
  void* init = tgz::translation::Translate(RecordType::InitRecord, tgzfix::CompleteInitRecord(g), settings);
  CollectTypes(RecordType::InitRecord, init, fromInit);
  tgz::translation::Destroy(RecordType::InitRecord, init);
  std::printf("the complete InitRecord graph reaches %u of %d record types; the rest only host services return\n",
              static_cast<unsigned>(fromInit.size()), tgz::translation::kRecordTypeCount);
}

TEST_F(UnwindingTest, EveryAllocationFailsInTurn) {
  for (const tgzfix::GraphRoot& root : tgzfix::GraphsReachingEveryType(g)) {
    const char* type = tgz::translation::TypeName(root.type);
    SCOPED_TRACE(type);
    tgz::HeapTrackingStart();
    void* plain = TranslateRoot(root, settings);
    ASSERT_NE(plain, nullptr);
    // Read before Destroy and before the failing runs, so the number belongs to one undisturbed
    // translation of this root.
    const long allocations = tgz::HeapTrackingCounters().allocations;
    tgz::translation::Destroy(root.type, plain);

    const LoopSummary r = FailEachInTurn(tgz::HeapFaults(), root, settings, g);
    std::printf("%s graph: %ld allocations, each failed in turn\n", type, allocations);
    // With 5 allocations, runs 1 to 5 must fail and run 6, whose fault is never reached, succeeds,
    // which gives 5 failures. A translation that carried on after a failed allocation would
    // succeed early and leave the count short.
    for (int mode : {1, 2}) EXPECT_EQ(r.failures(mode), allocations) << "one failing run per allocation, mode " << mode;
  }
}

TEST_F(UnwindingTest, EveryStringInTurnIsUnconvertible) {
  for (const tgzfix::GraphRoot& root : tgzfix::GraphsReachingEveryType(g)) {
    const char* type = tgz::translation::TypeName(root.type);
    SCOPED_TRACE(type);
    // The threshold has to stay above the number of conversions in the largest graph, or this
    // counting run would itself fail.
    tgz::TextFaults().Arm(FailMode::FromOn, 1000000);  // counts the conversions without failing
    void* plain = TranslateRoot(root, settings);
    const long conversions = tgz::TextFaults().calls();
    tgz::TextFaults().Arm(FailMode::None, 0);
    ASSERT_NE(plain, nullptr);
    tgz::translation::Destroy(root.type, plain);
    // Without a single conversion the loop below would succeed on its first run and prove nothing.
    EXPECT_GT(conversions, 0);

    const LoopSummary r = FailEachInTurn(tgz::TextFaults(), root, settings, g);
    std::printf("%s graph: %ld conversions, each failed in turn\n", type, conversions);
    for (int mode : {1, 2}) EXPECT_EQ(r.failures(mode), conversions) << "one failing run per conversion, mode " << mode;
  }
}

// A value that links back to itself through its link record.
TEST_F(UnwindingTest, CycleFailsCleanlyAndSharedRecordsDoNot) {
  // Kind 2 makes the pointer at 0x0c a link record, and the link's pointer at 0x08 leads back to
  // the value. The loop can only be closed once both records exist.
  auto& value = g.Record(24).u16(0x0a, 2).str(0x06, "loop");
  auto& link = g.Record(12).ptr(0x08, value);
  value.ptr(0x0c, link);
  tgz::HeapTrackingStart();
  EXPECT_EQ(tgz::translation::Translate(RecordType::TaggedValueRecord, value, settings), nullptr);
  EXPECT_EQ(tgz::HeapTrackingCounters().live, 0);
  // Three blocks leave room for the value, its string and the link. Going round the loop until the
  // depth limit would allocate again for every record on the way.
  EXPECT_LE(tgz::HeapTrackingCounters().allocations, 3) << "the loop is found where it closes, not at the depth limit";

  // the same value under both of InitRecord's value fields and twice in a slot array
  auto& shared = g.Record(24).str(0x06, "shared");
  auto& slot = g.Record(12).ptr(0x06, shared);
  // The shared value is reached four times: directly at 0x34 and 0x38, and through both elements
  // of the array at 0x56, which name the same slot.
  auto& init = g.Record(128).ptr(0x34, shared).ptr(0x38, shared).u16(0x3c, 2).u32(0x3e, 1)
                   .ptr(0x56, g.Pointers({slot, slot}));
  void* r = tgz::translation::Translate(RecordType::InitRecord, init, settings);
  ASSERT_NE(r, nullptr);
  tgzfix::UnicodeView v(r);
  // If both fields held one translation, Destroy would release it twice, which the
  // unknown_releases check at the end would count.
  EXPECT_NE(v.ptr(0x34), v.ptr(0x38)) << "each reference gets its own translation";
  EXPECT_EQ(v.at(0x38).wstr(0x06), L"shared");
  EXPECT_EQ(v.element(0x56, 1).at(0x06).wstr(0x06), L"shared");
  tgz::translation::Destroy(RecordType::InitRecord, r);
  EXPECT_EQ(tgz::HeapTrackingCounters().live, 0);
  EXPECT_EQ(tgz::HeapTrackingCounters().unknown_releases, 0);
}

// ---- Nesting depth, measured on a thread with a 1 MiB stack. ---------------------------

// A chain of `records` records, alternating TaggedValueRecord and ValueLinkRecord, whose
// root is a value.
const void* ValueChain(tgzfix::HostGraph& g, int records) {
  // Built from the last record to the first, so each record can point at the one already made. For
  // 3 records that is a value with a null payload, a link to it, then the root value. Index 0 is
  // even, so the root is a value for any length.
  const void* next = nullptr;
  for (int i = records - 1; i >= 0; --i) {
    if (i % 2 == 0) next = g.Record(24).str(0x06, "v").u16(0x0a, 2).ptr(0x0c, next).get();
    else next = g.Record(12).ptr(0x08, next).get();
  }
  return next;
}

constexpr std::size_t kThreadStack = 1 << 20;
// 900 KiB of the 1024 are painted. The remaining 124 KiB have to hold the thread's start-up frames
// and those of DeepThread and PaintStack.
constexpr std::size_t kPainted = 900 << 10;
constexpr unsigned char kPaint = 0xa5;

// Input and result of one thread run. The thread works on it through a pointer, so it must outlive
// the thread.
struct DeepRun {
  RecordType type;
  const void* host;
  tgz::translation::Settings settings;
  bool translated = false;
  std::size_t stackUsed = 0;
};

// Fills the stack below the caller with a pattern and answers its lowest address.
__attribute__((noinline)) unsigned char* PaintStack() {
  auto* area = static_cast<unsigned char*>(__builtin_alloca(kPainted));  // probes every page in order
  // The volatile writes keep the fill from being dropped as stores nobody reads.
  for (std::size_t i = 0; i < kPainted; ++i) static_cast<volatile unsigned char*>(area)[i] = kPaint;
  unsigned char* volatile lowest = area;  // the area outlives this frame as untouched stack
  return lowest;
}

DWORD WINAPI DeepThread(void* arg) {
  auto* run = static_cast<DeepRun*>(arg);
  // Marks the upper end of the measurement, in a frame that stays alive throughout.
  volatile unsigned char top = 0;
  unsigned char* painted = PaintStack();
  void* r = tgz::translation::Translate(run->type, run->host, run->settings);
  run->translated = r != nullptr;
  tgz::translation::Destroy(run->type, r);
  // The stack grows downwards, so the first changed byte above the lowest address is the deepest
  // point reached by Translate or Destroy, whichever went further. With 800 KiB untouched, roughly
  // 100 KiB were used. A frame byte that happens to equal the paint at that point makes the result
  // slightly too small.
  std::size_t untouched = 0;
  while (untouched < kPainted && painted[untouched] == kPaint) ++untouched;
  run->stackUsed = static_cast<std::size_t>(const_cast<unsigned char*>(&top) - (painted + untouched));
  return 0;
}

DeepRun RunOnSmallStack(RecordType type, const void* host, const tgz::translation::Settings& settings) {
  DeepRun run{type, host, settings};
  // Without the reservation flag the size would only set the initially committed stack, and the
  // reserve would come from the executable's default, so the thread could get more than 1 MiB.
  HANDLE thread = CreateThread(nullptr, kThreadStack, DeepThread, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  EXPECT_NE(thread, nullptr);
  if (thread) {
    // The thread writes into `run`, a local of this function, so returning before it ends would
    // leave it a dangling pointer.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  return run;
}

// Object, reference list, reference entry, object ...: three records a step.
const void* ReferenceChain(tgzfix::HostGraph& g, int records) {
  const void* next = nullptr;
  for (int i = records - 1; i >= 0; --i) {
    switch (i % 3) {
      case 0: next = g.Record(52).u16(0x16, 3).str(0x20, "o").ptr(0x1c, next).get(); break;
      // A list that ends the chain gets count 0, although its array still has one null element, so
      // no entry is expected behind it.
      case 1: next = g.Record(22).str(0x0a, "l").u32(0x0e, next ? 1 : 0).ptr(0x12, g.Pointers({next})).get(); break;
      case 2: next = g.Record(26).ptr(0x06, next).str(0x0a, "e").get(); break;
    }
  }
  return next;
}

// Object of kind 7, its grid object, the grid object's flagged object ...: two records a step.
const void* GridObjectChain(tgzfix::HostGraph& g, int records) {
  const void* next = nullptr;
  for (int i = records - 1; i >= 0; --i) {
    // An object with a successor is of kind 7 and 52 bytes long. The one ending the chain is of
    // kind 3 and 36 bytes long, with null at 0x18. A grid object likewise sets its flag at 0x26
    // only when it has an object to point to.
    if (i % 2 == 0) next = g.Record(next ? 52 : 36).u16(0x16, next ? 7 : 3).ptr(0x18, next).get();
    else next = g.Record(58).u32(0x26, next ? 1 : 0).ptr(0x2a, next).get();
  }
  return next;
}

TEST_F(UnwindingTest, NestingUpToTheLimitTranslatesOnAOneMebibyteStack) {
  const int limit = tgz::translation::kMaxNestingDepth;
  struct Chain { const char* name; RecordType root; const void* (*build)(tgzfix::HostGraph&, int); };
  // The three chains nest through different fields, a kind's payload, a counted array and a
  // flagged pointer, so the stack needed per record can differ and each is measured separately.
  for (Chain c : {Chain{"values and links", RecordType::TaggedValueRecord, ValueChain},
                  Chain{"objects and reference lists", RecordType::ObjectRecord, ReferenceChain},
                  Chain{"objects and grid objects", RecordType::ObjectRecord, GridObjectChain}}) {
    tgz::HeapTrackingStart();
    DeepRun atLimit = RunOnSmallStack(c.root, c.build(g, limit), settings);
    EXPECT_TRUE(atLimit.translated) << c.name;
    // One record more must give null, and the counters below then cover both the destroyed result
    // and the abandoned one.
    DeepRun beyond = RunOnSmallStack(c.root, c.build(g, limit + 1), settings);
    EXPECT_FALSE(beyond.translated) << c.name;
    EXPECT_EQ(tgz::HeapTrackingCounters().live, 0);
    EXPECT_EQ(tgz::HeapTrackingCounters().unknown_releases, 0);
    std::printf("stack used by a chain of %d %s: %u bytes (%u per record)\n", limit, c.name,
                static_cast<unsigned>(atLimit.stackUsed), static_cast<unsigned>(atLimit.stackUsed / limit));
    // Once all the paint is overwritten the scan stops at its first byte, and the figure no longer
    // tells how deep the translation really went.
    EXPECT_LT(atLimit.stackUsed, kPainted) << "the deepest translation must stay inside the painted area";
    EXPECT_LT(atLimit.stackUsed, kThreadStack / 2) << "less than half of a 1 MiB stack at the depth limit";
  }
}

}  // namespace
}  // namespace tgztest
