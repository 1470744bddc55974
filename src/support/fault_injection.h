#pragma once
// Test hooks shared by the module heap and the text conversions. In the shipped DLL
// nothing turns them on, and they cost one test of a flag per call.
//
// A hook counts the calls of its kind from the moment it is armed and fails the n-th
// (FailMode::Only) or the n-th and every later one (FailMode::FromOn).
namespace tgz {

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

}  // namespace tgz
