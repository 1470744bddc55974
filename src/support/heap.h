#pragma once
// The module heap: every block the module allocates comes from here and goes back here.
// Blocks live on the process heap (GetProcessHeap), which every module of a host process
// shares, so a block the host allocated there can be released here and vice versa.
// Allocation never throws; a failure answers null.
#include <cstddef>
#include <new>
#include <utility>

namespace tgz {

void* HeapAllocate(std::size_t bytes);        // zero-filled; null when memory runs out
void HeapRelease(void* block);                // null is accepted

// Zero-filled, constructed object on the module heap; null when memory runs out.
template <class T, class... Args>
T* HeapNew(Args&&... args) {
  void* block = HeapAllocate(sizeof(T));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void HeapDelete(T* object) {
  if (object) {
    object->~T();
    HeapRelease(object);
  }
}

// Owns one block of the module heap.
template <class T>
class HeapPtr {
 public:
  HeapPtr() = default;
  explicit HeapPtr(T* p) : p_(p) {}
  HeapPtr(const HeapPtr&) = delete;
  HeapPtr& operator=(const HeapPtr&) = delete;
  HeapPtr(HeapPtr&& o) noexcept : p_(o.release()) {}
  HeapPtr& operator=(HeapPtr&& o) noexcept { reset(o.release()); return *this; }
  ~HeapPtr() { reset(); }
  T* get() const { return p_; }
  T* release() { T* p = p_; p_ = nullptr; return p; }
  void reset(T* p = nullptr) { if (p_ != p) { HeapRelease(p_); p_ = p; } }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator[](std::size_t i) const { return p_[i]; }
  T* operator->() const { return p_; }
 private:
  T* p_ = nullptr;
};

}  // namespace tgz
