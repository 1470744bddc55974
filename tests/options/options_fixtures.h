#pragma once
// What the options tests share: the five services as a host reaches them (by name, each
// call through the stack-pointer probe), host records built byte by byte, and host memory
// whose protection the test chooses.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "module_under_test.h"
#include "stdcall_probe.h"
#include "tgzexport.h"

namespace optionstest {

using tgztest::StdCall;

// A pointer value that no call may leave behind where it stores a result.
inline FormatOptions* Sentinel() { return reinterpret_cast<FormatOptions*>(static_cast<uintptr_t>(0xDEADBEEF)); }

enum class Direction { AnsiToUnicode, UnicodeToAnsi };
inline const char* Name(Direction d) { return d == Direction::AnsiToUnicode ? "UXFA2WFormatOptions" : "UXFW2AFormatOptions"; }

class OptionsApi {
 public:
  explicit OptionsApi(const wchar_t* dll) : dll_(dll) {}
  const tgztest::ModuleUnderTest& dll() const { return dll_; }

  int32_t Open(const void* options, void** instance) {
    const OutputFileListW* files = nullptr;
    return Call("UXFInitExportFormatW", 0u, nullptr, 0u, options, instance, &files);
  }
  int32_t Close(void* instance) { return Call("UXFTermExportFormatW", instance, 0u); }
  int32_t Encode(void* instance, FormatOptions** out, uint16_t* size) {
    return Call("UXFEncodeFormatOptionsW", instance, out, size);
  }
  int32_t Decode(void* instance, FormatOptions** out) { return Call("UXFDecodeFormatOptionsW", instance, out); }
  int32_t Convert(Direction d, const void* source, FormatOptions** out) { return Call(Name(d), source, out); }
  // The ANSI name by default for ANSI records; both names reach the same function.
  int32_t Free(FormatOptions* record, bool ansiName = false) {
    return Call(ansiName ? "UXFFreeFormatOptions" : "UXFFreeFormatOptionsW", 0u, record);
  }

 private:
  template <class... A>
  int32_t Call(const char* name, A... args) {
    const void* fn = dll_.Proc(name);
    return fn ? static_cast<int32_t>(StdCall(fn, args...)) : -100;
  }
  tgztest::ModuleUnderTest dll_;
};

// Host records as bytes, little-endian, laid out field by field.
inline std::string Fixed(uint16_t size, uint32_t folderPath, uint32_t compress, uint16_t totalSize) {
  std::string b(12, '\0');
  std::memcpy(&b[0], &size, 2);
  std::memcpy(&b[2], &folderPath, 4);
  std::memcpy(&b[6], &compress, 4);
  std::memcpy(&b[10], &totalSize, 2);
  return b;
}
inline std::string Bytes(const std::string& s) { return s; }
inline std::string Bytes(const std::wstring& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), 2 * s.size());
}
// An encoded block as the module makes it: the string at offset 12 with its terminator.
template <class Text>
std::string Encoded(const Text& text, uint32_t compress) {
  const std::string body = Bytes(text) + Bytes(Text(1, 0));
  const auto total = static_cast<uint16_t>(12 + body.size());
  return Fixed(total, 12, compress, total) + body;
}
inline std::string Decoded(const void* path, uint32_t compress, uint16_t size = 12) {
  std::string b = Fixed(size, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(path)), compress, 0);
  if (size > 12) b += std::string(size - 12, '\xCC');  // bytes a reader must ignore
  return b;
}

inline std::string BlockOf(const FormatOptions* r) {
  return std::string(reinterpret_cast<const char*>(r), r->totalSize ? r->totalSize : 12);
}

// Host memory: the record's bytes end exactly where a no-access page begins, so reading
// one byte past them faults; the record's own page gets `protect` after the bytes are in.
class HostRecord {
 public:
  explicit HostRecord(const std::string& bytes, DWORD protect = PAGE_READWRITE) : bytes_(bytes) {
    const SIZE_T page = 4096;
    const SIZE_T pages = (bytes.size() + page - 1) / page + 1;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, pages * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    EXPECT_NE(base_, nullptr);
    char* end = base_ + (pages - 1) * page;
    at_ = end - bytes.size();
    std::memcpy(at_, bytes.data(), bytes.size());
    DWORD old = 0;
    EXPECT_TRUE(VirtualProtect(end, page, PAGE_NOACCESS, &old));
    if (protect != PAGE_READWRITE) {
      EXPECT_TRUE(VirtualProtect(base_, (pages - 1) * page, protect, &old));
    }
  }
  ~HostRecord() { VirtualFree(base_, 0, MEM_RELEASE); }
  HostRecord(const HostRecord&) = delete;
  HostRecord& operator=(const HostRecord&) = delete;
  const FormatOptions* get() const { return reinterpret_cast<const FormatOptions*>(at_); }
  bool Unchanged() const { return std::memcmp(at_, bytes_.data(), bytes_.size()) == 0; }

 private:
  std::string bytes_;
  char* base_ = nullptr;
  char* at_ = nullptr;
};

// The result's string: inside an encoded block (empty when it has none) or the separate one.
template <class Char>
std::basic_string<Char> PathOf(const FormatOptions* r) {
  const Char* s = nullptr;
  if (r->totalSize == 0) s = reinterpret_cast<const Char*>(r->folderPath.pointer);
  else if (r->folderPath.offset) s = reinterpret_cast<const Char*>(reinterpret_cast<const char*>(r) + r->folderPath.offset);
  return s ? std::basic_string<Char>(s) : std::basic_string<Char>();
}

}  // namespace optionstest
