// The record of live objects that closing checks a pointer against: each recorded pointer
// is taken once, whatever the order and however many share a list; a link destroyed while
// recorded leaves the set; of threads that take one pointer at once, one gets it.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/live_set.h"

namespace {

struct Object {
  tgz::LiveLink link;
};

TEST(LiveSet, EachRecordedPointerIsTakenOnceInAnyOrder) {
  tgz::LiveSet set;
  // More objects than lists, so lists hold several and links leave from their middle.
  std::vector<std::unique_ptr<Object>> objects(500);
  for (auto& o : objects) {
    o = std::make_unique<Object>();
    set.Add(o.get(), &o->link);
  }
  char elsewhere = 0;
  EXPECT_FALSE(set.Take(&elsewhere));
  EXPECT_FALSE(set.Take(reinterpret_cast<char*>(objects[0].get()) + 1)) << "only the pointer itself";
  // Every seventh, then the rest from the end, then all again.
  for (std::size_t i = 0; i < objects.size(); i += 7) EXPECT_TRUE(set.Take(objects[i].get())) << i;
  for (std::size_t i = objects.size(); i-- > 0;)
    EXPECT_EQ(set.Take(objects[i].get()), i % 7 != 0) << i;
  for (const auto& o : objects) EXPECT_FALSE(set.Take(o.get()));
  // Recorded again after it was taken.
  set.Add(objects[3].get(), &objects[3]->link);
  EXPECT_TRUE(set.Take(objects[3].get()));
}

TEST(LiveSet, AnObjectDestroyedWhileRecordedLeavesTheSet) {
  tgz::LiveSet set;
  auto kept = std::make_unique<Object>(), gone = std::make_unique<Object>();
  set.Add(kept.get(), &kept->link);
  set.Add(gone.get(), &gone->link);
  const void* goneAddress = gone.get();
  gone.reset();
  EXPECT_FALSE(set.Take(goneAddress));
  EXPECT_TRUE(set.Take(kept.get()));
}

struct Race {
  tgz::LiveSet* set;
  const void* pointer;
  HANDLE start;
  volatile LONG* won;
  static DWORD WINAPI Run(void* arg) {
    auto* r = static_cast<Race*>(arg);
    WaitForSingleObject(r->start, INFINITE);
    if (r->set->Take(r->pointer)) InterlockedIncrement(r->won);
    return 0;
  }
};

TEST(LiveSet, OfThreadsThatTakeOnePointerAtOnceOneGetsIt) {
  tgz::LiveSet set;
  for (int round = 0; round < 50; ++round) {
    Object o;
    set.Add(&o, &o.link);
    volatile LONG won = 0;
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(start, nullptr);
    Race race{&set, &o, start, &won};
    HANDLE threads[8];
    for (HANDLE& t : threads) ASSERT_NE(t = CreateThread(nullptr, 0, Race::Run, &race, 0, nullptr), nullptr);
    SetEvent(start);
    WaitForMultipleObjects(8, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    CloseHandle(start);
    EXPECT_EQ(won, 1) << "round " << round;
  }
}

}  // namespace
