// The budget of one translation: a host graph that reaches its records along more paths
// than the budget allows fails as an exhausted heap does, having made no more records than
// the budget, and leaves nothing allocated; a graph within the budget translates, each
// translation with a budget of its own.
#include <gtest/gtest.h>

#include "shared_graphs.h"
#include "support/heap_hooks.h"
#include "translation/translation.h"
#include "translation_test_support.h"

namespace tgztest {
namespace {

using tgz::translation::kRecordBudget;

class Budget : public TranslationTest {
 protected:
  void TearDown() override {
    tgz::translation::SetRecordBudgetForTests(0);
    TranslationTest::TearDown();
  }
  void* TranslateLevels(const void* root) { return tgz::translation::Translate(RecordType::RefListRecord, root, settings()); }
};

TEST_F(Budget, SharedRecordsPastTheBudgetFailAtTheBudgetAndLeaveNothing) {
  // 2 pointers a list over 21 levels ask for 4 million records, 16 over 6 levels for 37 million.
  struct Case { int width, levels; };
  for (Case c : {Case{2, 21}, Case{16, 6}}) {
    SCOPED_TRACE(std::to_string(c.width) + " pointers a list, " + std::to_string(c.levels) + " levels");
    ASSERT_GT(tgzfix::SharedLevelsRecords(c.width, c.levels), 4u * kRecordBudget);
    const void* root = tgzfix::SharedLevels(g, c.width, c.levels);
    const auto before = g.Snapshot();
    tgz::HeapTrackingStart();
    const Translated t(RecordType::RefListRecord, TranslateLevels(root));
    EXPECT_FALSE(t);
    const tgz::HeapCounters counts = tgz::HeapTrackingCounters();
    EXPECT_EQ(counts.live, 0);
    EXPECT_EQ(counts.unknown_releases, 0);
    // A block for every record and one for every list's array: the records up to the
    // budget were made, and not one more.
    EXPECT_GE(counts.allocations, static_cast<long>(kRecordBudget));
    EXPECT_LE(counts.allocations, static_cast<long>(kRecordBudget + kRecordBudget / 4));
    EXPECT_EQ(g.Snapshot(), before);
  }
}

TEST_F(Budget, AGraphThatFitsTheBudgetTranslatesEveryTimeAndOneRecordMoreFails) {
  struct Case { int width, levels; };
  for (Case c : {Case{2, 5}, Case{16, 2}}) {
    SCOPED_TRACE(std::to_string(c.width) + " pointers a list, " + std::to_string(c.levels) + " levels");
    const void* root = tgzfix::SharedLevels(g, c.width, c.levels);
    const auto records = static_cast<uint32_t>(tgzfix::SharedLevelsRecords(c.width, c.levels));
    tgz::translation::SetRecordBudgetForTests(records);
    for (int run = 0; run < 2; ++run) {  // the budget is each translation's own
      Translated t(RecordType::RefListRecord, TranslateLevels(root));
      ASSERT_TRUE(t) << "run " << run;
      EXPECT_EQ(t.view().u32(0x0e), static_cast<uint32_t>(c.width));
      // Tree form: every path has its own copy.
      EXPECT_NE(t.view().ptr(0x12), nullptr);
      EXPECT_NE(t.view().element(0x12, 0).get(), t.view().element(0x12, 1).get());
    }
    tgz::translation::SetRecordBudgetForTests(records - 1);
    const Translated over(RecordType::RefListRecord, TranslateLevels(root));
    EXPECT_FALSE(over);
    EXPECT_EQ(tgz::HeapTrackingCounters().live, 0);
  }
}

}  // namespace
}  // namespace tgztest
