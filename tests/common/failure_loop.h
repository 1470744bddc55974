#pragma once
// The failure loop of the tests: an operation is run with the n-th allocation (or text
// conversion) failing, for n = 1, 2, ... until a run in which no failure was injected, in
// both modes: only the n-th call fails (1), and the n-th and every later one fail (2).
// Each run must give the success answer when nothing was injected and the documented
// failure answer when something was, and leave no block live and no handle open.
//
// The fault points are reached through FaultHooks: the test build of the DLL by its
// exports (dll_faults.h), or the core linked into the test (core_faults.h).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace tgztest {

class FaultHooks {
 public:
  virtual ~FaultHooks() = default;
  virtual const char* name() const = 0;    // what fails: "allocation", "conversion"
  virtual void Track() = 0;                // counts live blocks and unknown releases from zero
  virtual void StopTracking() = 0;
  virtual void Arm(int mode, long n) = 0;  // mode 1: only the n-th fails; 2: it and every later one; 0: none
  virtual long Injected() = 0;             // failures injected since the last Arm
  virtual long Live() = 0;                 // blocks allocated while tracking and not yet released
  virtual long UnknownReleases() = 0;      // releases of blocks the tracker never handed out
  virtual long OpenHandles() = 0;          // handles the module holds open
};

// What one run of the operation gives back: its answer, and what must be released or
// closed (checks included) before the loop counts what is left.
template <class Answer>
struct Outcome {
  Answer answer;
  std::function<void()> cleanup = {};
  // The operation checked the answer itself: where a failure may or may not reach the
  // answer, depending on how far the operation got. The loop goes on either way.
  bool answerChecked = false;
};

// One run: the operation does its set-up, then passes the call under test to Armed.
class FailureRun {
 public:
  FailureRun(FaultHooks& hooks, int mode, long n) : hooks_(hooks), mode_(mode), n_(n) {}
  int mode() const { return mode_; }
  long n() const { return n_; }
  // Arms the fault, runs `call`, records the failures injected, disarms; once a run.
  template <class Call>
  auto Armed(Call&& call) -> decltype(call()) {
    EXPECT_FALSE(armed_) << "a run arms its fault once";
    armed_ = true;
    hooks_.Arm(mode_, n_);
    struct Disarm {
      FailureRun& run;
      ~Disarm() {
        run.injected_ = run.hooks_.Injected();
        run.hooks_.Arm(0, 0);
      }
    } disarm{*this};
    return call();
  }
  bool armed() const { return armed_; }
  long injected() const { return injected_; }

 private:
  FaultHooks& hooks_;
  int mode_;
  long n_;
  bool armed_ = false;
  long injected_ = 0;
};

struct LoopOptions {
  long bound = 100000;        // the most runs a mode may take; reaching it fails the test
  bool handles = false;       // no handle of the module stays open after a run
  // Off: the tracker is not restarted (a fixture tracks what it set up); each run then
  // must leave as many live blocks and unknown releases as it found.
  bool restartTracking = true;
};

struct LoopSummary {
  long failedRuns[3] = {};  // by mode: the runs in which a failure was injected
  long failures(int mode) const { return failedRuns[mode]; }
};

// Runs `operation` under every failure in turn, in both modes. `operation` takes a
// FailureRun& (and calls its Armed around the call under test) or nothing (the whole call
// is armed); it answers an Outcome of the type of `success` and `failure`.
template <class Answer, class Operation>
LoopSummary FailEachInTurn(FaultHooks& hooks, const Answer& success, const Answer& failure, const Operation& operation,
                           const LoopOptions& options = {}) {
  LoopSummary summary;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const ::testing::TestResult* result = test ? test->result() : nullptr;
  for (int mode : {1, 2}) {
    bool ended = false;
    for (long n = 1; n <= options.bound && !ended; ++n) {
      SCOPED_TRACE(std::string(hooks.name()) + " " + std::to_string(n) +
                   (mode == 1 ? " fails (mode 1)" : " and every later one fail (mode 2)"));
      const int partsBefore = result ? result->total_part_count() : 0;
      if (options.restartTracking) hooks.Track();
      const long liveBefore = hooks.Live(), unknownBefore = hooks.UnknownReleases();
      FailureRun run(hooks, mode, n);
      auto outcome = [&] {
        if constexpr (std::is_invocable_v<const Operation&, FailureRun&>) return operation(run);
        else return run.Armed(operation);
      }();
      EXPECT_TRUE(run.armed()) << "the operation never armed its fault";
      if (run.injected() == 0) {
        EXPECT_EQ(outcome.answer, success) << "no failure was injected";
        ended = true;
      } else {
        ++summary.failedRuns[mode];
        if (!outcome.answerChecked) {
          EXPECT_EQ(outcome.answer, failure) << run.injected() << " failure(s) injected";
        }
      }
      if (outcome.cleanup) outcome.cleanup();
      EXPECT_EQ(hooks.Live(), liveBefore) << "blocks stay allocated";
      EXPECT_EQ(hooks.UnknownReleases(), unknownBefore) << "a block the tracker never handed out was released";
      if (options.handles) {
        EXPECT_EQ(hooks.OpenHandles(), 0) << "a handle stays open";
      }
      if (options.restartTracking) hooks.StopTracking();
      // One wrong run is enough: the mode stops there rather than repeat the failure.
      if (result && result->total_part_count() != partsBefore) break;
      if (!ended && n == options.bound) ADD_FAILURE() << "still failing after " << n << " runs: the bound was reached";
    }
  }
  return summary;
}

}  // namespace tgztest
