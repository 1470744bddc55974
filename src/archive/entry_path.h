#pragma once
// The path of the entry being archived, in two forms that share the names listed below
// the leaf (the tail, '\' before each name):
//  - for Win32: the leaf's absolute path in extended form (\\?\C:\..., \\?\UNC\...), then
//    the tail. Win32 takes each listed name exactly as written, a trailing dot or blank
//    included, and no length limit applies;
//  - for the member name: the leaf as given, then the tail.
// Grows and shrinks as the walk goes down and up the tree.
#include <cstddef>

#include "archive/archive_writer.h"
#include "archive/grow_buffer.h"
#include "support/heap.h"

namespace tgz::archive {

class EntryPath {
 public:
  // The leaf in `base` (an absolute folder path, with or without its final backslash).
  // The leaf is resolved as Win32 resolves a plain path ('/' separates, "." components
  // and a trailing dot or blank drop out); `leaf` must outlive the path. Answers Ok,
  // OutOfMemory, or NothingToArchive when the joined path has no absolute form.
  WriteStatus Assign(const wchar_t* base, const wchar_t* leaf);
  // Appends a backslash and `name`. False when memory runs out.
  bool Push(const wchar_t* name);
  void Truncate(std::size_t length) { length_ = length; chars_[length_] = 0; }

  std::size_t length() const { return length_; }
  const wchar_t* leaf() const { return leaf_; }
  std::size_t leafLength() const { return leafLength_; }
  const wchar_t* tail() const { return chars_.data() + rootLength_; }
  std::size_t tailLength() const { return length_ - rootLength_; }

  // The Win32 path of the whole entry.
  const wchar_t* ForWin32() const { return chars_.data(); }
  // The Win32 path of its first `length` characters (a folder of the chain); until
  // Restore(), the buffer ends after them.
  const wchar_t* ForWin32(std::size_t length);
  void Restore();

 private:
  bool Append(const wchar_t* text, std::size_t count);

  GrowBuffer<wchar_t> chars_;
  std::size_t length_ = 0;
  std::size_t rootLength_ = 0;  // the leaf's own Win32 path
  const wchar_t* leaf_ = nullptr;
  std::size_t leafLength_ = 0;
  std::size_t cut_ = 0;        // where ForWin32 put a terminator, and what it replaced
  wchar_t cutChar_ = 0;
};

}  // namespace tgz::archive
