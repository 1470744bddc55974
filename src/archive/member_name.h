#pragma once
// The 8-bit names of one member. The header carries the name in the system ANSI code
// page; a name that isn't plain ASCII is also given in UTF-8, for its PAX record.
#include <windows.h>

#include <cstddef>

#include "archive/archive_writer.h"
#include "archive/grow_buffer.h"
#include "archive/tar_header.h"

namespace tgz::archive {

class MemberName {
 public:
  MemberName();

  // `wide`: the member name, `length` characters, with '/' separators (a folder's ends
  // with '/'). The ANSI form has the code page's default character wherever a character
  // has no 8-bit form of its own (a best-fit look-alike such as '/' for U+FF0F would
  // change the name's meaning, so it is not used).
  WriteStatus Set(const wchar_t* wide, std::size_t length);

  // The ANSI form, ansiLength() bytes followed by a zero byte.
  const char* ansi() const { return ansi_.data(); }
  std::size_t ansiLength() const { return ansiLength_; }
  // True when every character is below U+0080: the ANSI form is then the same bytes in
  // every code page, and utf8() is not set.
  bool plainAscii() const { return plainAscii_; }
  const char* utf8() const { return utf8_.data(); }
  std::size_t utf8Length() const { return utf8Length_; }
  // The widths of the ANSI code page's characters, to cut the ANSI form between them.
  const CharacterWidths& widths() const { return widths_; }

 private:
  WriteStatus AnsiInOneCall(const wchar_t* wide, std::size_t length);
  WriteStatus AnsiByRoundTrip(const wchar_t* wide, std::size_t length);
  WriteStatus CharacterByCharacter(const wchar_t* wide, std::size_t length);

  bool flagged_;  // the system flags a default character (else: the round trip)
  CharacterWidths widths_;
  char defaultChar_[2];
  std::size_t defaultLength_;
  GrowBuffer<char> ansi_;
  GrowBuffer<wchar_t> back_;
  GrowBuffer<char> utf8_;
  std::size_t ansiLength_ = 0;
  std::size_t utf8Length_ = 0;
  bool plainAscii_ = true;
};

}  // namespace tgz::archive
