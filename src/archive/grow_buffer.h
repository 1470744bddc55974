#pragma once
// A buffer on the module heap that grows on demand and keeps its contents.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/heap.h"

namespace tgz::archive {

template <class T>
class GrowBuffer {
 public:
  GrowBuffer() = default;
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;
  ~GrowBuffer() { HeapRelease(data_); }

  // Room for at least `count` elements, the first `keep` of them kept. False when memory
  // runs out; the buffer is then as it was.
  bool Reserve(std::size_t count, std::size_t keep = 0) {
    if (count <= capacity_) return true;
    std::size_t grown = capacity_ ? capacity_ * 2 : 256;
    if (grown < count) grown = count;
    if (grown > SIZE_MAX / sizeof(T)) return false;
    T* bigger = static_cast<T*>(HeapAllocate(grown * sizeof(T)));
    if (!bigger) return false;
    if (keep) std::memcpy(bigger, data_, keep * sizeof(T));
    HeapRelease(data_);
    data_ = bigger;
    capacity_ = grown;
    return true;
  }
  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace tgz::archive
