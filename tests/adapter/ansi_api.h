#pragma once
// The ANSI entry points as an ANSI host reaches them, and a look at the adapter's fields
// (their layout is part of the interface: the table pointer, then 21 32-bit fields).
#include <windows.h>

#include <cstring>
#include <string>

#include "host_services.h"
#include "module_under_test.h"
#include "stdcall_probe.h"
#include "tgzexport.h"

namespace tgztest {

// Byte offsets of the adapter's fields.
enum AdapterField : unsigned {
  kBoundEntryPoints = 16, kHostJob = 96, kUnicodeJob = 104, kInitRecord = 112, kCache90 = 116, kCache86 = 120, kCache82 = 124,
  kCache54 = 128, kCache66 = 132, kText130 = 136, kCache126 = 140, kInstance = 144, kRedirectedInstance = 148,
  kRedirected = 152, kArchivePath = 156, kErrorText = 160,
};

inline uint32_t FieldOf(const void* handle, unsigned offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const char*>(handle) + offset, 4);
  return v;
}
template <class T>
T* PointerField(const void* handle, unsigned offset) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(FieldOf(handle, offset)));
}

class AnsiApi {
 public:
  explicit AnsiApi(const wchar_t* dll) : dll_(dll) {}
  const ModuleUnderTest& dll() const { return dll_; }
  uint32_t Call(const char* name) { return StdCall(dll_.Proc(name)); }
  template <class... A>
  uint32_t Call(const char* name, A... args) { return StdCall(dll_.Proc(name), args...); }

  // A Unicode settings record for `path` (decoded), as UXFInitExportFormat reads it.
  FormatOptions Options(const std::wstring& path, uint32_t compress = 1) {
    path_ = path;
    FormatOptions o{};
    o.size = 12;
    o.folderPath.pointer = path_.c_str();
    o.compress = compress;
    return o;
  }
  int32_t Open(const FormatOptions* o, void** handle, const OutputFileListA** files, const void* init = nullptr) {
    return static_cast<int32_t>(Call("UXFInitExportFormat", 7u, init, 9u, o, handle, files));
  }
  int32_t StartJob(void* handle, const JobRecord* job) { return static_cast<int32_t>(Call("UXFStartJob", handle, job)); }
  int32_t Term(void* handle) { return static_cast<int32_t>(Call("UXFTermExportFormat", handle, 0u)); }
  const char* ErrorText(void* handle) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(Call("UXFGetErrorText", handle)));
  }

 private:
  ModuleUnderTest dll_;
  std::wstring path_;
};

}  // namespace tgztest
