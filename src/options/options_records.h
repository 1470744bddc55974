#pragma once
// Settings records that the module makes for the host, in the two forms of FormatOptions,
// and their release. Every record made here belongs to the host until it comes back to
// FreeOptions (UXFFreeFormatOptions[W]).
#include <cstddef>
#include <cstdint>

#include "tgzexport.h"

namespace tgz {

// The largest encoded block: size and totalSize are 16-bit.
constexpr std::size_t kMaxEncodedBlock = 0xFFFF;

// A new, zero-filled record with `textBytes` bytes of room for its string (none when
// textBytes is 0: folderPath then reads 0 or null). Encoded: one block of 12 + textBytes
// bytes, the string at offset 12. Decoded: 12 bytes plus a separate buffer. `*text` gets
// the string's room (null without one). Answers 0, or 2 when memory runs out or an
// encoded block would not fit 16 bits; nothing is stored then.
int32_t AllocateEncodedOptions(std::size_t textBytes, uint32_t compress, FormatOptions** recordOut, void** text);
int32_t AllocateDecodedOptions(std::size_t textBytes, uint32_t compress, FormatOptions** recordOut, void** text);

// Encoded Unicode block of `path` (or no string when path is null). Answers 0, 5 for a
// null out-pointer, or 2 when memory runs out or the block would not fit the 16-bit size;
// nothing is stored then.
int32_t MakeEncodedOptions(const wchar_t* path, uint32_t compress, FormatOptions** recordOut, uint16_t* sizeOut);

// Decoded Unicode record with a separate copy of `path` (null when path is null). Stores
// null through recordOut first; answers 0, 2, or 5 for a null out-pointer.
int32_t MakeDecodedOptions(const wchar_t* path, uint32_t compress, FormatOptions** recordOut);

// Releases a record made here, ANSI or Unicode (the layouts are the same): a decoded
// record's separate string with it. Null is accepted.
void FreeOptions(FormatOptions* record);

}  // namespace tgz
