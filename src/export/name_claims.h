#pragma once
// The archive names this process's open exports hold, by leaf: for each leaf (a hash of
// the temporary folder and the leaf name) a bitmap of the numbers held (1 for leaf.tgz, n
// for leaf~n.tgz). An opening skips what this process holds without asking the system,
// so its cost doesn't grow with the exports this process keeps open. Shared by every
// export of the process, under one lock.
#include <cstdint>

namespace tgz {

class NameClaims {
 public:
  // The largest number a leaf can have.
  static constexpr unsigned kLastNumber = 10000;
  // Claims the first number from `from` to `last` (at most kLastNumber) that no export of
  // this process holds for `leaf`; 0 when there is none, or when memory runs out (then
  // `outOfMemory` is set).
  static unsigned Claim(uint64_t leaf, unsigned from, unsigned last, bool* outOfMemory);
  // Gives back a number Claim answered.
  static void Give(uint64_t leaf, unsigned number);
};

}  // namespace tgz
