#pragma once
// The path of the entry being archived: the base folder, then the relative name with '\'
// separators. Grows and shrinks as the walk goes down and up the tree; no length limit.
#include <cstddef>

#include "archive/grow_buffer.h"
#include "support/heap.h"

namespace tgz::archive {

class EntryPath {
 public:
  // base + (a backslash when base lacks one) + leaf. False when memory runs out.
  bool Assign(const wchar_t* base, const wchar_t* leaf);
  // Appends a backslash and `name`. False when memory runs out.
  bool Push(const wchar_t* name);
  void Truncate(std::size_t length) { length_ = length; chars_[length_] = 0; }

  std::size_t length() const { return length_; }
  const wchar_t* relative() const { return chars_.data() + relativeStart_; }
  std::size_t relativeLength() const { return length_ - relativeStart_; }

  // The first `length` characters as Win32 calls take them: the buffer itself when they
  // fit the classic limit, else their \\?\ form in `*holder`. Null when memory runs out.
  // Until Restore(), the buffer ends after those characters.
  const wchar_t* ForWin32(std::size_t length, HeapPtr<wchar_t>* holder);
  const wchar_t* ForWin32(HeapPtr<wchar_t>* holder) { return ForWin32(length_, holder); }
  void Restore();

 private:
  bool Append(const wchar_t* text, std::size_t count);

  GrowBuffer<wchar_t> chars_;
  std::size_t length_ = 0;
  std::size_t relativeStart_ = 0;
  std::size_t cut_ = 0;        // where ForWin32 put a terminator, and what it replaced
  wchar_t cutChar_ = 0;
};

}  // namespace tgz::archive
