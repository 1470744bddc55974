#pragma once
// The check applied to every FormatOptions record the host passes in, and the private
// copy that the operation then works on (the host's record is only read).
#include <cstddef>
#include <cstdint>

#include "records/records.h"
#include "support/heap.h"

namespace tgz {

// Width of the strings inside the record: 2 for Unicode records, 1 for ANSI records.
enum class CharWidth : std::size_t { Ansi = 1, Unicode = 2 };

// Where the folder-path string of `record` starts, read in the decoded form (the pointer)
// or in the encoded form (that many bytes after the record's first byte); null when the
// record has none.
inline const void* FolderPathIn(const FormatOptions* record, bool encoded) {
  if (!encoded) return record->folderPath.pointer;
  const uint32_t offset = record->folderPath.offset;
  return offset ? reinterpret_cast<const uint8_t*>(record) + offset : nullptr;
}

class OptionsCopy {
 public:
  // Record whose effective size is 2: it has no field beyond `size`.
  bool carriesNoFields() const { return effective_size_ == 2; }
  bool encoded() const { return view()->totalSize != 0; }
  uint32_t compress() const { return view()->compress; }
  // The folder-path string, or null when the record has none. Encoded: inside the copy.
  const void* path() const;
  const FormatOptions* view() const { return reinterpret_cast<const FormatOptions*>(bytes_.get()); }

 private:
  friend int ValidateFormatOptions(const FormatOptions*, CharWidth, OptionsCopy*);
  HeapPtr<uint8_t> bytes_;     // at least 12 bytes, zero beyond what was copied
  std::size_t effective_size_ = 0;
};

// Validates `record` and fills `copy`. Answers 0, 5 (unreadable or unwritable first two
// bytes, null, size below 2, an inconsistent encoded block) or 2 (no memory for the copy).
// Encoded blocks are checked so that nothing is read outside them: totalSize of at least
// 12, all totalSize bytes readable, a string offset inside the block and a terminator
// before its end.
int ValidateFormatOptions(const FormatOptions* record, CharWidth width, OptionsCopy* copy);

// Whether a folder path taken from a Unicode record looks like an 8-bit path read as
// 16-bit text (a host that gave an 8-bit settings record where the Unicode one is
// expected): it holds no backslash, but one of its units holds a backslash byte. For
// failure details only: it never changes an answer.
bool LooksLikeEightBitPath(const wchar_t* path);

// The failure detail's words for such a path.
constexpr wchar_t kEightBitPathDetail[] =
    L"the settings record did not hold a folder path the module could read "
    L"(the Unicode settings record is expected, also by UXFInitExportFormat)";

}  // namespace tgz
