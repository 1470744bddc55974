#include "archive/entry_path.h"

#include "support/paths.h"
#include "support/text.h"

namespace tgz::archive {

bool EntryPath::Append(const wchar_t* text, std::size_t count) {
  if (!chars_.Reserve(length_ + count + 1, length_)) return false;
  for (std::size_t i = 0; i < count; ++i) chars_[length_ + i] = text[i];
  length_ += count;
  chars_[length_] = 0;
  return true;
}

bool EntryPath::Assign(const wchar_t* base, const wchar_t* leaf) {
  length_ = 0;
  const std::size_t baseLength = WideLength(base);
  if (!Append(base, baseLength)) return false;
  if (baseLength == 0 || base[baseLength - 1] != L'\\') {
    if (!Append(L"\\", 1)) return false;
  }
  relativeStart_ = length_;
  return Append(leaf, WideLength(leaf));
}

bool EntryPath::Push(const wchar_t* name) {
  return Append(L"\\", 1) && Append(name, WideLength(name));
}

const wchar_t* EntryPath::ForWin32(std::size_t length, HeapPtr<wchar_t>* holder) {
  cut_ = length;
  cutChar_ = chars_[length];
  chars_[length] = 0;
  if (length <= kClassicPathLimit) return chars_.data();
  holder->reset(Win32PathForm(chars_.data()));
  return holder->get();
}

void EntryPath::Restore() { chars_[cut_] = cutChar_; }

}  // namespace tgz::archive
