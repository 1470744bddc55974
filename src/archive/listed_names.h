#pragma once
// The names that one folder's listing has given so far, to tell a name listed twice (two
// Linux names whose bytes aren't UTF-8 both list as the same name with U+FFFD under
// Wine). Kept as 64-bit hashes, 16 bytes a name at most, on the module heap: a hash seen
// before only makes the name a candidate, which the caller confirms against the listing.
#include <cstddef>
#include <cstdint>

namespace tgz::archive {

class ListedNames {
 public:
  enum class Result { New, SeenBefore, OutOfMemory };

  ListedNames() = default;
  ListedNames(const ListedNames&) = delete;
  ListedNames& operator=(const ListedNames&) = delete;
  ~ListedNames();

  // Adds `name` (zero-terminated) unless its hash is there already.
  Result Add(const wchar_t* name);

 private:
  bool Grow();
  void Insert(uint64_t hash);

  uint64_t* slots_ = nullptr;  // open addressing; 0 marks a free slot
  std::size_t capacity_ = 0;   // a power of two
  std::size_t count_ = 0;
};

}  // namespace tgz::archive
