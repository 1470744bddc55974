#include "archive/listed_names.h"

#include "support/heap.h"

namespace tgz::archive {
namespace {

constexpr std::size_t kFirstCapacity = 16;

// FNV-1a over the UTF-16 units, then a finalizer that spreads every bit into the low ones
// the table index takes. Never 0, the mark of a free slot.
uint64_t HashOf(const wchar_t* name) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (; *name; ++name) h = (h ^ static_cast<uint16_t>(*name)) * 0x100000001b3ULL;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h ? h : 1;
}

}  // namespace

ListedNames::~ListedNames() { HeapRelease(slots_); }

ListedNames::Result ListedNames::Add(const wchar_t* name) {
  const uint64_t hash = HashOf(name);
  if (capacity_) {
    for (std::size_t i = static_cast<std::size_t>(hash) & (capacity_ - 1);; i = (i + 1) & (capacity_ - 1)) {
      if (slots_[i] == hash) return Result::SeenBefore;
      if (slots_[i] == 0) break;
    }
  }
  if (2 * (count_ + 1) > capacity_ && !Grow()) return Result::OutOfMemory;
  Insert(hash);
  ++count_;
  return Result::New;
}

// Twice the room (at most half the slots taken), the hashes moved over.
bool ListedNames::Grow() {
  const std::size_t capacity = capacity_ ? 2 * capacity_ : kFirstCapacity;
  auto* slots = static_cast<uint64_t*>(HeapAllocate(capacity * sizeof(uint64_t)));  // zero-filled
  if (!slots) return false;
  uint64_t* old = slots_;
  const std::size_t oldCapacity = capacity_;
  slots_ = slots;
  capacity_ = capacity;
  for (std::size_t i = 0; i < oldCapacity; ++i)
    if (old[i]) Insert(old[i]);
  HeapRelease(old);
  return true;
}

void ListedNames::Insert(uint64_t hash) {
  std::size_t i = static_cast<std::size_t>(hash) & (capacity_ - 1);
  while (slots_[i]) i = (i + 1) & (capacity_ - 1);
  slots_[i] = hash;
}

}  // namespace tgz::archive
