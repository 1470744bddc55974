#pragma once
// The loop every in-process fuzzer runs: cases made from a seed until a time budget is
// spent, each checked by the fuzzer's oracles; a failing case is written as a reproducer
// file, and reproducers are replayed as regression tests.
//
//   fuzzer --seed N --seconds S [--reproducers DIR] [--max-failures K]
//   fuzzer --replay FILE|DIR ...
//
// A seed of 0 (or none) takes a fresh one from the clock; the seed is printed first. A
// case that crashes the process or runs longer than the case deadline is written out before
// the process ends with a failure, so crashes and hangs leave reproducers too.
#include <cstdint>
#include <string>
#include <vector>

namespace tgzfuzz {

// What a case broke: the oracle's name and what it saw. Empty `oracle`: the case passed.
struct Verdict {
  std::string oracle;
  std::string detail;
  explicit operator bool() const { return !oracle.empty(); }
};

inline Verdict Broken(std::string oracle, std::string detail) { return Verdict{std::move(oracle), std::move(detail)}; }

class Fuzzer {
 public:
  virtual ~Fuzzer() = default;
  virtual const char* name() const = 0;  // names the reproducers: NAME-HASH.case
  // A case as the text of its reproducer, made from `seed` alone.
  virtual std::string Generate(uint32_t seed) = 0;
  // Runs the case and checks it; a text that doesn't read is a broken case too.
  virtual Verdict Run(const std::string& text) = 0;
  // The case with one part less, for each part that can go (a step, an operation, a
  // pointer, an entry): the loop keeps the first that still breaks the same oracle and
  // asks again, so a reproducer holds little more than what breaks.
  virtual std::vector<std::string> Smaller(const std::string& text) { return {}; }
  // What the cases exercised, printed after the run (counts of answers, results, faults).
  virtual std::string Summary() const { return std::string(); }
};

// Runs the fuzzer as its command line says; the process's exit status.
int FuzzMain(Fuzzer& fuzzer, int argc, char** argv);

// The case running now, for the crash and hang reports, and the time it started.
void SetPendingCase(const std::string& text);

}  // namespace tgzfuzz
