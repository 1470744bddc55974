/*
 * Numbers calls with an atomic increment, so concurrent callers never share a number.
 */
#include "support/fault_injection.h"

#include <windows.h>

namespace tgz {

void FaultPoint::Arm(FailMode mode, long n) {
  // Disarmed first and armed last, so a call starting in between counts nothing against half-set
  // values.
  InterlockedExchange(&mode_, 0);
  InterlockedExchange(&calls_, 0);
  InterlockedExchange(&injected_, 0);
  InterlockedExchange(&target_, n);
  InterlockedExchange(&mode_, static_cast<long>(mode));
}

bool FaultPoint::ShouldFail() {
  const long mode = mode_;
  if (mode == 0) return false;
  const long call = InterlockedIncrement(&calls_);
  const bool fail = mode == static_cast<long>(FailMode::Only) ? call == target_ : call >= target_;
  if (fail) InterlockedIncrement(&injected_);
  return fail;
}

}  // namespace tgz
