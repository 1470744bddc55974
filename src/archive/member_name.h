#pragma once
// The 8-bit names of one member. The header carries the name in the system ANSI code
// page; when that form doesn't give back the same name, a PAX record carries it in UTF-8.
#include <windows.h>

#include <cstddef>

#include "archive/archive_writer.h"
#include "archive/grow_buffer.h"

namespace tgz::archive {

class MemberName {
 public:
  MemberName();

  // `wide`: the member name, `length` characters, with '/' separators (a folder's ends
  // with '/'). The ANSI form has the code page's default character wherever a character
  // has no 8-bit form of its own (a best-fit look-alike such as '/' for U+FF0F would
  // change the name's meaning, so it is not used).
  WriteStatus Set(const wchar_t* wide, std::size_t length);

  const char* ansi() const { return ansi_.data(); }
  std::size_t ansiLength() const { return ansiLength_; }
  // True when the ANSI form is not the name itself; utf8() then holds the name.
  bool needsUtf8() const { return needsUtf8_; }
  const char* utf8() const { return utf8_.data(); }
  std::size_t utf8Length() const { return utf8Length_; }

 private:
  WriteStatus AnsiInOneCall(const wchar_t* wide, std::size_t length);
  WriteStatus AnsiByRoundTrip(const wchar_t* wide, std::size_t length);
  WriteStatus CharacterByCharacter(const wchar_t* wide, std::size_t length);

  bool flagged_;  // the system flags a default character (else: the round trip)
  char defaultChar_[2];
  std::size_t defaultLength_;
  GrowBuffer<char> ansi_;
  GrowBuffer<wchar_t> back_;
  GrowBuffer<char> utf8_;
  std::size_t ansiLength_ = 0;
  std::size_t utf8Length_ = 0;
  bool needsUtf8_ = false;
};

}  // namespace tgz::archive
