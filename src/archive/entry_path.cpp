/*
 * Keeps one growing buffer with the leaf's absolute Win32 path and, behind it, the names the walk
 * has gone down through. Assign must succeed first, since it fixes where the root ends; Push then
 * lengthens the path, and cutting it to an earlier length goes back up.
 */
#include "archive/entry_path.h"

#include "support/paths.h"
#include "support/text.h"

namespace tgz::archive {

bool EntryPath::Append(const wchar_t* text, std::size_t count) {
  // One element more than the text, for the terminator. The old terminator isn't among those kept,
  // as the new text overwrites it.
  if (!chars_.Reserve(length_ + count + 1, length_)) return false;
  for (std::size_t i = 0; i < count; ++i) chars_[length_ + i] = text[i];
  length_ += count;
  chars_[length_] = 0;
  return true;
}

WriteStatus EntryPath::Assign(const wchar_t* base, const wchar_t* leaf) {
  leaf_ = leaf;
  leafLength_ = WideLength(leaf);
  const std::size_t baseLength = WideLength(base);
  const bool separated = baseLength > 0 && base[baseLength - 1] == L'\\';
  HeapPtr<wchar_t> joined(WideJoin(base, separated ? nullptr : L"\\", leaf));
  if (!joined) return WriteStatus::OutOfMemory;
  wchar_t* absolute = nullptr;
  if (!AbsolutePath(joined.get(), &absolute)) return WriteStatus::OutOfMemory;
  HeapPtr<wchar_t> resolved(absolute);
  if (!resolved) return WriteStatus::NothingToArchive;
  HeapPtr<wchar_t> root(ExtendedPathForm(resolved.get()));
  if (!root) return WriteStatus::OutOfMemory;

  length_ = 0;
  if (!Append(root.get(), WideLength(root.get()))) return WriteStatus::OutOfMemory;
  rootLength_ = length_;
  return WriteStatus::Ok;
}

// A root that ends with a backslash (a leaf given with one) takes no second one.
bool EntryPath::Push(const wchar_t* name) {
  const bool separated = length_ > 0 && chars_[length_ - 1] == L'\\';
  return (separated || Append(L"\\", 1)) && Append(name, WideLength(name));
}

// Cuts the shared buffer in place and remembers a single cut, so Restore has to come before
// another cut or a Push.
const wchar_t* EntryPath::ForWin32(std::size_t length) {
  cut_ = length;
  cutChar_ = chars_[length];
  chars_[length] = 0;
  return chars_.data();
}

void EntryPath::Restore() { chars_[cut_] = cutChar_; }

}  // namespace tgz::archive
