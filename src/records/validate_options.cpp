#include "records/validate_options.h"

#include <windows.h>

#include <cstring>

#include "diagnostics/diagnostics.h"

namespace tgz {

const void* OptionsCopy::path() const {
  if (carriesNoFields()) return nullptr;
  return FolderPathIn(view(), encoded());
}

namespace {

// True when the string at `offset` ends with a terminator inside the block.
bool TerminatedInside(const uint8_t* block, std::size_t total, std::size_t offset, CharWidth width) {
  const std::size_t w = static_cast<std::size_t>(width);
  for (std::size_t at = offset; at + w <= total; at += w) {
    if (block[at] == 0 && (w == 1 || block[at + 1] == 0)) return true;
  }
  return false;
}

// Every refusal names the check that failed (a failure detail) and answers 5.
int Refuse(const wchar_t* check) {
  diagnostics::FailSettings(check);
  return UXF_E_INVALID;
}

}  // namespace

int ValidateFormatOptions(const FormatOptions* record, CharWidth width, OptionsCopy* copy) {
  if (IsBadReadPtr(record, 2) || IsBadWritePtr(const_cast<FormatOptions*>(record), 2))
    return Refuse(L"its first 2 bytes are not readable and writable");
  const uint16_t size = record->size;
  if (size < 2) return Refuse(L"size below 2");

  const std::size_t effective = size < kFormatOptionsFixedSize ? 2 : kFormatOptionsFixedSize;
  std::size_t take = effective;
  if (effective == kFormatOptionsFixedSize) {
    if (IsBadReadPtr(record, kFormatOptionsFixedSize)) return Refuse(L"its 12 bytes are not readable");
    const uint16_t total = record->totalSize;
    if (total != 0) {
      if (total < kFormatOptionsFixedSize) return Refuse(L"encoded totalSize below 12");
      if (IsBadReadPtr(record, total)) return Refuse(L"the encoded block of totalSize bytes is not readable");
      const uint32_t offset = record->folderPath.offset;
      if (offset != 0) {
        if (offset >= total) return Refuse(L"the path's offset lies outside the encoded block");
        if (!TerminatedInside(reinterpret_cast<const uint8_t*>(record), total, offset, width))
          return Refuse(L"the path has no terminator inside the encoded block");
      }
      take = total;
    }
  }

  HeapPtr<uint8_t> bytes(static_cast<uint8_t*>(HeapAllocate(take < kFormatOptionsFixedSize ? kFormatOptionsFixedSize : take)));
  if (!bytes) return UXF_E_MEMORY;
  std::memcpy(bytes.get(), record, take);
  reinterpret_cast<FormatOptions*>(bytes.get())->size = kFormatOptionsFixedSize;
  copy->bytes_ = std::move(bytes);
  copy->effective_size_ = effective;
  // The trace describes the record from the copy; only a decoded record's string, which
  // every caller of this check reads next, is read where the caller keeps it.
  diagnostics::AcceptedOptions(record, size, copy->view(), width == CharWidth::Ansi);
  return UXF_OK;
}

bool LooksLikeEightBitPath(const wchar_t* path) {
  if (!path) return false;
  bool hidden = false;
  for (const wchar_t* at = path; *at; ++at) {
    if (*at == L'\\') return false;
    hidden = hidden || (*at & 0xFF) == L'\\' || (*at >> 8) == L'\\';
  }
  return hidden;
}

}  // namespace tgz
