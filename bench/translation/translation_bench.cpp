// Translation of generated InitRecord graphs of about 10,000 to 200,000 records: time per
// record for translation and destruction (best of several rounds), the growth of the
// translation time when the graph doubles, and allocations per record.
//
//   wine translation_bench.exe [rounds] [seed]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "random_graphs.h"
#include "support/heap_hooks.h"
#include "translation/translation.h"

namespace {

// Measures what translating a generated record graph costs at five target sizes. For each size,
// Measure builds one graph from the seed, translates and destroys it once with heap tracking on to
// count allocations, then repeats the pair with tracking off and keeps the fastest time of each
// half. main divides those times by the record count the generator reports, and sets each size
// against the one half as large.
double Seconds() {
  static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Result {
  long records;
  double translate;  // seconds, best round
  double destroy;
  double allocationsPerRecord;
};

Result Measure(long target, int rounds, uint32_t seed) {
  tgzfix::RandomGraphOptions options;
  options.plantFailures = false;
  options.shareRecords = false;  // every record made is translated exactly once
  options.shortRecords = false;
  options.maxDepth = 5;
  tgzfix::RandomGraphGenerator generator(seed, options);
  tgzfix::HostGraph g;
  const tgzfix::RandomGraph graph = generator.GenerateWide(g, target);
  const tgz::translation::Settings settings{CP_THREAD_ACP, 0x801};

  // Allocations are counted in a pass of their own, so tracking never runs inside the timed rounds
  // below. The counter is read before Destroy and so covers the translation alone.
  tgz::HeapTrackingStart();
  void* counted = tgz::translation::Translate(graph.root.type, graph.root.host, settings);
  const long allocations = tgz::HeapTrackingCounters().allocations;
  tgz::translation::Destroy(graph.root.type, counted);
  tgz::HeapTrackingStop();
  if (!counted) {
    std::printf("the generated graph did not translate\n");
    std::exit(1);
  }

  // 1e9 seconds is above any real round, so the first round replaces it; with rounds at 0 or below
  // the loop never runs and 1e9 is what gets printed.
  Result r{graph.records, 1e9, 1e9, static_cast<double>(allocations) / graph.records};
  for (int i = 0; i < rounds; ++i) {
    const double t0 = Seconds();
    void* u = tgz::translation::Translate(graph.root.type, graph.root.host, settings);
    const double t1 = Seconds();
    tgz::translation::Destroy(graph.root.type, u);
    const double t2 = Seconds();
    r.translate = std::min(r.translate, t1 - t0);
    r.destroy = std::min(r.destroy, t2 - t1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  // Base 0 accepts a hexadecimal seed too: 0x10 is 16.
  const uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 20261222u;
  std::printf("translation benchmark, seed %u, best of %d rounds\n", seed, rounds);
  std::printf("%10s %14s %14s %16s %14s\n", "records", "ns/record", "destroy ns/rec", "allocs/record", "time x on 2x");
  std::vector<std::pair<long, Result>> results;
  for (long target : {10000L, 20000L, 50000L, 100000L, 200000L}) {
    const Result r = Measure(target, rounds, seed);
    char growth[32] = "";
    // Looks for an earlier target of half the size: 20000 finds 10000, 100000 finds 50000 and
    // 200000 finds 100000, while 10000 and 50000 find none and leave the column empty. A ratio
    // near 2.00 means linear growth.
    for (const auto& [previous, p] : results)
      if (previous * 2 == target) std::snprintf(growth, sizeof growth, "%.2f", r.translate / p.translate);
    std::printf("%10ld %14.1f %14.1f %16.2f %14s\n", r.records, 1e9 * r.translate / r.records, 1e9 * r.destroy / r.records,
                r.allocationsPerRecord, growth);
    results.emplace_back(target, r);
  }
  return 0;
}
