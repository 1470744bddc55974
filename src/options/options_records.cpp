#include "options/options_records.h"

#include <cstring>

#include "records/records.h"
#include "support/heap.h"
#include "support/text.h"

namespace tgz {

int32_t MakeEncodedOptions(const wchar_t* path, uint32_t compress, FormatOptions** recordOut, uint16_t* sizeOut) {
  if (!recordOut || !sizeOut) return UXF_E_INVALID;
  const std::size_t chars = path ? WideLength(path) + 1 : 0;
  const std::size_t total = kFormatOptionsFixedSize + 2 * chars;
  if (total > 0xFFFF) return UXF_E_MEMORY;  // the block's size must fit 16 bits
  auto* block = static_cast<uint8_t*>(HeapAllocate(total));
  if (!block) return UXF_E_MEMORY;
  auto* record = reinterpret_cast<FormatOptions*>(block);
  record->size = static_cast<uint16_t>(total);
  record->folderPath.offset = chars ? kFormatOptionsFixedSize : 0;
  record->compress = compress;
  record->totalSize = static_cast<uint16_t>(total);
  if (chars) std::memcpy(block + kFormatOptionsFixedSize, path, 2 * chars);
  *sizeOut = static_cast<uint16_t>(total);
  *recordOut = record;
  return UXF_OK;
}

int32_t MakeDecodedOptions(const wchar_t* path, uint32_t compress, FormatOptions** recordOut) {
  if (!recordOut) return UXF_E_INVALID;
  *recordOut = nullptr;
  auto* record = static_cast<FormatOptions*>(HeapAllocate(sizeof(FormatOptions)));
  if (!record) return UXF_E_MEMORY;
  wchar_t* copy = nullptr;
  if (path && !(copy = WideDuplicate(path))) {
    HeapRelease(record);
    return UXF_E_MEMORY;
  }
  record->size = kFormatOptionsFixedSize;
  record->folderPath.pointer = copy;
  record->compress = compress;
  record->totalSize = 0;
  *recordOut = record;
  return UXF_OK;
}

}  // namespace tgz
