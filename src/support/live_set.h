#pragma once
// A record of the live objects of one kind that the module has handed out, so that an entry
// point can tell a pointer it handed out and hasn't taken back from any other pointer (one
// whose object is gone already, one it never handed out) without reading through it.
//
// Each object holds its own link (a LiveLink member), so recording allocates nothing and
// can't fail. The links of a set hang in a small table of lists by the object's address;
// a lock of the set's own guards them, as exports of several threads open and close at
// once. A pointer to a destroyed object whose memory the heap has given to a new object of
// the same kind is the new object's pointer: no record can tell the two apart.
#include <cstddef>
#include <cstdint>

#include "support/module_lock.h"

namespace tgz {

class LiveSet;

// One object's place in a LiveSet. An object destroyed while recorded leaves the set.
class LiveLink {
 public:
  LiveLink() = default;
  LiveLink(const LiveLink&) = delete;
  LiveLink& operator=(const LiveLink&) = delete;
  ~LiveLink();

 private:
  friend class LiveSet;
  const void* owner_ = nullptr;  // the pointer that was handed out
  LiveSet* set_ = nullptr;       // null while not recorded
  LiveLink* previous_ = nullptr;
  LiveLink* next_ = nullptr;
};

class LiveSet {
 public:
  LiveSet() = default;
  LiveSet(const LiveSet&) = delete;
  LiveSet& operator=(const LiveSet&) = delete;

  // Records `owner` (the pointer handed out) through its own `link`, which is not recorded.
  void Add(const void* owner, LiveLink* link);
  // Whether `owner` is recorded; if so it is no longer: of two threads that take the same
  // pointer, one gets true. The pointer is compared, never read through.
  bool Take(const void* owner);
  // Forgets `link` if it is recorded.
  void Remove(LiveLink* link);

 private:
  static constexpr std::size_t kLists = 64;
  static std::size_t ListOf(const void* owner);
  void Unlink(LiveLink* link);  // with the lock held

  ModuleLock lock_;
  LiveLink* lists_[kLists] = {};
};

}  // namespace tgz
