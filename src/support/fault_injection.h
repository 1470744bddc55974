#pragma once
// Failure points of the module heap and the text conversions. They exist in the test build
// only (TGZ_TEST_HOOKS, see src/CMakeLists.txt): there a hook counts the calls of its kind
// from the moment it is armed and fails the n-th (FailMode::Only) or the n-th and every
// later one (FailMode::FromOn). In the shipped build a failure point never fires and its
// checks compile away.
namespace tgz {

#if TGZ_TEST_HOOKS

enum class FailMode { None = 0, Only = 1, FromOn = 2 };

class FaultPoint {
 public:
  void Arm(FailMode mode, long n);   // n counts from 1; FailMode::None disarms
  bool ShouldFail();                 // counts one call; true when it must fail
  long injected() const { return injected_; }
  long calls() const { return calls_; }
 private:
  volatile long mode_ = 0;
  volatile long target_ = 0;
  volatile long calls_ = 0;
  volatile long injected_ = 0;
};

#else

class FaultPoint {
 public:
  static constexpr bool ShouldFail() { return false; }
};

#endif

}  // namespace tgz
