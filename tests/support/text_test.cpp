// The duplicating conversions under conversion and allocation failures: each of their
// conversions, the one that sizes the copy included, can be failed by the test hook, and
// every failure answers null with nothing left allocated.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_faults.h"
#include "support/heap.h"
#include "support/heap_hooks.h"
#include "support/text.h"

namespace {

using tgz::FailMode;

struct Outcome {
  bool made;
  long injected;
  tgz::HeapCounters heap;
};

// Runs `convert` (which answers a new block or null) with the n-th call of `point` failing.
Outcome RunFailing(tgz::FaultPoint& point, FailMode mode, long n, const std::function<void*()>& convert) {
  tgz::HeapTrackingStart();
  point.Arm(mode, n);
  void* made = convert();
  const long injected = point.injected();
  point.Arm(FailMode::None, 0);
  tgz::HeapRelease(made);
  const tgz::HeapCounters heap = tgz::HeapTrackingCounters();
  tgz::HeapTrackingStop();
  return Outcome{made != nullptr, injected, heap};
}

struct Helper {
  const char* name;
  std::function<void*()> convert;
  std::function<bool(void*)> correct;
};

std::vector<Helper> Helpers() {
  return {
      {"NarrowDuplicate", [] { return static_cast<void*>(tgz::NarrowDuplicate(CP_UTF8, L"caf\x00E9")); },
       [](void* p) { return std::strcmp(static_cast<char*>(p), "caf\xC3\xA9") == 0; }},
      {"WideFromNarrowDuplicate", [] { return static_cast<void*>(tgz::WideFromNarrowDuplicate(CP_UTF8, "caf\xC3\xA9")); },
       [](void* p) { return std::wcscmp(static_cast<wchar_t*>(p), L"caf\x00E9") == 0; }},
  };
}

TEST(DuplicatingConversions, CopyTheText) {
  for (const Helper& h : Helpers()) {
    SCOPED_TRACE(h.name);
    void* p = h.convert();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(h.correct(p));
    tgz::HeapRelease(p);
  }
}

// The first conversion sizes the copy: when it fails, nothing is allocated at all.
TEST(DuplicatingConversions, AFailedSizingConversionAllocatesNothing) {
  for (const Helper& h : Helpers()) {
    SCOPED_TRACE(h.name);
    const Outcome o = RunFailing(tgz::TextFaults(), FailMode::Only, 1, h.convert);
    EXPECT_FALSE(o.made);
    EXPECT_EQ(o.injected, 1);
    EXPECT_EQ(o.heap.allocations, 0);
  }
}

// Each conversion and each allocation failing in turn (only it, then it and every later
// one), until the copy is made: every failure answers null and leaves no block.
TEST(DuplicatingConversions, EveryFailureInTurnAnswersNullAndLeavesNothingAllocated) {
  for (const Helper& h : Helpers()) {
    SCOPED_TRACE(h.name);
    for (tgz::FaultPoint* point : {&tgz::TextFaults(), &tgz::HeapFaults()}) {
      tgztest::CoreFaults faults(*point);
      const tgztest::LoopSummary s = tgztest::FailEachInTurn(faults, true, false, [&] {
        void* made = h.convert();
        return tgztest::Outcome<bool>{made != nullptr, [made] { tgz::HeapRelease(made); }};
      }, {20});
      // Sizing and filling for the conversions, one block for the allocations.
      for (int mode : {1, 2}) EXPECT_EQ(s.failures(mode), point == &tgz::TextFaults() ? 2 : 1) << "mode " << mode;
    }
  }
}

}  // namespace
