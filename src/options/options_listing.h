#pragma once
// Text that shows a host developer the settings records the module hands out: an encoded
// Unicode block as hex with its fields, and a decoded Unicode record's fields. Header-only
// and free of the module's internals, so a host tool can include it and list what it got
// from UXFEncodeFormatOptionsW and UXFDecodeFormatOptionsW.
//
//   encoded block, 36 bytes: size 36, folderPath 12, compress 1, totalSize 36
//     0000  24 00 0c 00 00 00 01 00 00 00 24 00 43 00 3a 00
//     0010  5c 00 6f 00 75 00 74 00 5c 00 68 00 74 00 6d 00
//     0020  6c 00 00 00
//     path  C:\out\html
//   decoded record: size 12, folderPath 0x00a41e08, compress 1, totalSize 0
//     path  C:\out\html
#include <cstddef>
#include <cstdint>
#include <string>

#include "tgzexport.h"

namespace tgz::listing {

inline std::wstring Hex(uint32_t value, int digits) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring out(static_cast<std::size_t>(digits), L'0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return out;
}

inline std::wstring Fields(const FormatOptions* r, const std::wstring& folderPath) {
  return L"size " + std::to_wstring(r->size) + L", folderPath " + folderPath + L", compress " +
         std::to_wstring(r->compress) + L", totalSize " + std::to_wstring(r->totalSize) + L"\n";
}

// `size` is the size the module reported with the block; the string is shown only as far
// as it lies inside those bytes.
inline std::wstring ListEncodedOptions(const FormatOptions* block, uint16_t size) {
  if (!block) return L"encoded block: none\n";
  const auto* bytes = reinterpret_cast<const uint8_t*>(block);
  std::wstring out = L"encoded block, " + std::to_wstring(size) + L" bytes: ";
  out += size >= sizeof(FormatOptions) ? Fields(block, std::to_wstring(block->folderPath.offset)) : L"too short\n";
  for (std::size_t at = 0; at < size; at += 16) {
    out += L"  " + Hex(static_cast<uint32_t>(at), 4) + L" ";
    for (std::size_t i = at; i < at + 16 && i < size; ++i) out += L" " + Hex(bytes[i], 2);
    out += L"\n";
  }
  if (size >= sizeof(FormatOptions) && block->folderPath.offset != 0) {
    out += L"  path  ";
    for (std::size_t i = block->folderPath.offset; i + 1 < size && (bytes[i] | bytes[i + 1]); i += 2)
      out += static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8);
    out += L"\n";
  }
  return out;
}

inline std::wstring ListDecodedOptions(const FormatOptions* record) {
  if (!record) return L"decoded record: none\n";
  const uint32_t pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->folderPath.pointer));
  std::wstring out = L"decoded record: " + Fields(record, L"0x" + Hex(pointer, 8));
  out += L"  path  ";
  out += record->folderPath.pointer ? record->folderPath.pointer : L"(none)";
  return out + L"\n";
}

}  // namespace tgz::listing
