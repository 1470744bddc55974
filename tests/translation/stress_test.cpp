// Random host graphs over every record type, translated and destroyed with allocation
// failures injected at random. On each graph: no crash, a null result exactly when the
// graph is invalid or an allocation failed, no block left after destruction, and the host
// graph unchanged byte for byte.
//
// TGZ_STRESS_GRAPHS sets the number of graphs (default 100000), TGZ_STRESS_SEED replays a
// run; the seed is printed first.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "random_graphs.h"
#include "support/heap.h"
#include "translation_test_support.h"

namespace tgztest {
namespace {

long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 0) : fallback;
}

TEST(TranslationStress, RandomGraphsWithRandomAllocationFailures) {
  const long graphs = EnvNumber("TGZ_STRESS_GRAPHS", 100000);
  const uint32_t seed = static_cast<uint32_t>(EnvNumber("TGZ_STRESS_SEED", static_cast<long>(std::time(nullptr) & 0x7fffffff)));
  std::printf("stress seed %u (TGZ_STRESS_SEED=%u replays), %ld graphs\n", seed, seed, graphs);
  std::fflush(stdout);

  tgzfix::RandomGraphGenerator generator(seed, tgzfix::RandomGraphOptions{});
  std::mt19937 faults(seed ^ 0x9e3779b9u);
  const tgz::translation::Settings settings{kCodePage, kInterfaceValue};
  long valid = 0, invalid = 0, injected = 0, records = 0;
  std::vector<long> roots(tgz::translation::kRecordTypeCount, 0);

  for (long i = 0; i < graphs; ++i) {
    tgzfix::HostGraph g;
    const tgzfix::RandomGraph graph = generator.Generate(g);
    const auto before = g.Snapshot();
    const char* type = tgz::translation::TypeName(graph.root.type);
    records += graph.records;
    ++roots[static_cast<int>(graph.root.type)];

    tgz::HeapTrackingStart();
    void* r = TranslateRoot(graph.root, settings);
    const long allocations = tgz::HeapTrackingCounters().allocations;
    ASSERT_EQ(r != nullptr, graph.valid) << "graph " << i << " (" << type << "), seed " << seed;
    tgz::translation::Destroy(graph.root.type, r);
    tgz::HeapCounters c = tgz::HeapTrackingCounters();
    ASSERT_EQ(c.live, 0) << "graph " << i << ", seed " << seed;
    ASSERT_EQ(c.unknown_releases, 0) << "graph " << i << ", seed " << seed;
    (graph.valid ? valid : invalid)++;

    if (r) {  // the same graph with one allocation failing (or, now and then, none)
      const long n = 1 + std::uniform_int_distribution<long>(0, allocations + allocations / 8)(faults);
      const tgz::FailMode mode = faults() % 2 ? tgz::FailMode::Only : tgz::FailMode::FromOn;
      tgz::HeapTrackingStart();
      tgz::HeapFaults().Arm(mode, n);
      void* failed = TranslateRoot(graph.root, settings);
      const long hits = tgz::HeapFaults().injected();
      tgz::HeapFaults().Arm(tgz::FailMode::None, 0);
      ASSERT_EQ(failed == nullptr, n <= allocations) << "graph " << i << " (" << type << "), n " << n << ", seed " << seed;
      ASSERT_EQ(failed == nullptr, hits > 0) << "graph " << i << ", seed " << seed;
      tgz::translation::Destroy(graph.root.type, failed);
      c = tgz::HeapTrackingCounters();
      ASSERT_EQ(c.live, 0) << "graph " << i << ", n " << n << ", seed " << seed;
      ASSERT_EQ(c.unknown_releases, 0) << "graph " << i << ", seed " << seed;
      if (!failed) ++injected;
    }
    ASSERT_EQ(g.Snapshot(), before) << "graph " << i << ", seed " << seed;
  }
  tgz::HeapTrackingStop();
  std::printf("%ld graphs: %ld valid, %ld invalid, %ld with an injected failure, %ld records made\n", graphs, valid,
              invalid, injected, records);
  for (int t = 0; t < tgz::translation::kRecordTypeCount; ++t)
    EXPECT_GT(roots[t], 0) << "no graph rooted at " << tgz::translation::TypeName(static_cast<RecordType>(t));
  EXPECT_GT(invalid, graphs / 50) << "the generator plants failures";
  EXPECT_GT(valid, graphs / 4);
}

}  // namespace
}  // namespace tgztest
