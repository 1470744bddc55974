/*
 * Builds settings records in two steps: an Allocate function lays out the record and reports where
 * its string goes, then the caller fills that room. The Make functions do both for a Unicode path.
 * `totalSize` carries the form from creation to release: nonzero for one self-contained block,
 * zero for a record with a separate string.
 */
#include "options/options_records.h"

#include <cstring>

#include "records/records.h"
#include "support/heap.h"
#include "support/text.h"

namespace tgz {

int32_t AllocateEncodedOptions(std::size_t textBytes, uint32_t compress, FormatOptions** recordOut, void** text) {
  // Comparing against 65535 - 12 = 65523 avoids an overflowing sum and keeps the 16-bit casts
  // below lossless. A Unicode path can thus have 32760 units plus its terminator, 65522 bytes.
  if (textBytes > kMaxEncodedBlock - kFormatOptionsFixedSize) return UXF_E_MEMORY;
  const std::size_t total = kFormatOptionsFixedSize + textBytes;
  auto* block = static_cast<uint8_t*>(HeapAllocate(total));
  if (!block) return UXF_E_MEMORY;
  auto* record = reinterpret_cast<FormatOptions*>(block);
  record->size = static_cast<uint16_t>(total);
  record->folderPath.offset = textBytes ? kFormatOptionsFixedSize : 0;
  record->compress = compress;
  record->totalSize = static_cast<uint16_t>(total);
  *text = textBytes ? block + kFormatOptionsFixedSize : nullptr;
  *recordOut = record;
  return UXF_OK;
}

int32_t AllocateDecodedOptions(std::size_t textBytes, uint32_t compress, FormatOptions** recordOut, void** text) {
  HeapPtr<FormatOptions> record(static_cast<FormatOptions*>(HeapAllocate(sizeof(FormatOptions))));
  if (!record) return UXF_E_MEMORY;
  void* buffer = nullptr;
  // The HeapPtr still owns the record here, so this return does not leak it; ownership passes on
  // only once both allocations have succeeded.
  if (textBytes && !(buffer = HeapAllocate(textBytes))) return UXF_E_MEMORY;
  record->size = kFormatOptionsFixedSize;
  record->folderPath.pointer = static_cast<const wchar_t*>(buffer);
  record->compress = compress;
  record->totalSize = 0;
  *text = buffer;
  *recordOut = record.release();
  return UXF_OK;
}

int32_t MakeEncodedOptions(const wchar_t* path, uint32_t compress, FormatOptions** recordOut, uint16_t* sizeOut) {
  if (!recordOut || !sizeOut) return UXF_E_INVALID;
  // Bytes including the terminator: `C:\a` has 4 units, so 2 * (4 + 1) = 10, and its block takes
  // 22.
  const std::size_t bytes = path ? 2 * (WideLength(path) + 1) : 0;
  FormatOptions* record = nullptr;
  void* text = nullptr;
  const int32_t made = AllocateEncodedOptions(bytes, compress, &record, &text);
  if (made != UXF_OK) return made;
  if (bytes) std::memcpy(text, path, bytes);
  *sizeOut = record->totalSize;
  *recordOut = record;
  return UXF_OK;
}

int32_t MakeDecodedOptions(const wchar_t* path, uint32_t compress, FormatOptions** recordOut) {
  if (!recordOut) return UXF_E_INVALID;
  *recordOut = nullptr;
  const std::size_t bytes = path ? 2 * (WideLength(path) + 1) : 0;
  void* text = nullptr;
  const int32_t made = AllocateDecodedOptions(bytes, compress, recordOut, &text);
  if (made == UXF_OK && bytes) std::memcpy(text, path, bytes);
  return made;
}

void FreeOptions(FormatOptions* record) {
  if (!record) return;
  // An encoded record's folderPath holds an offset such as 12, not an address, so it must not be
  // released. The pointer is read before the record that holds it goes.
  if (record->totalSize == 0) HeapRelease(const_cast<wchar_t*>(record->folderPath.pointer));
  HeapRelease(record);
}

}  // namespace tgz
