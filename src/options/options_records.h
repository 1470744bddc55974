#pragma once
// Settings records that the module makes for the host, in the two forms of FormatOptions.
#include <cstdint>

#include "tgzexport.h"

namespace tgz {

// Encoded Unicode block: 12-byte fixed part, the path at offset 12 with its terminator
// (or no string when path is null). Answers 0, or 2 when memory runs out or the block
// would not fit the 16-bit size; nothing is stored then.
int32_t MakeEncodedOptions(const wchar_t* path, uint32_t compress, FormatOptions** recordOut, uint16_t* sizeOut);

// Decoded Unicode record: 12 bytes with a separate copy of the path (null when path is
// null). Stores null through recordOut first; answers 0 or 2.
int32_t MakeDecodedOptions(const wchar_t* path, uint32_t compress, FormatOptions** recordOut);

}  // namespace tgz
