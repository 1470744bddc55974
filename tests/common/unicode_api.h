#pragma once
// The module's Unicode entry points as a host reaches them: resolved by name and called
// through the stack-pointer probe.
#include <windows.h>

#include <string>

#include "module_under_test.h"
#include "stdcall_probe.h"
#include "tgzexport.h"

namespace tgztest {

// Decoded format options of `path`, which must outlive them.
inline FormatOptions DecodedOptions(const std::wstring& path, uint32_t compress = 1) {
  FormatOptions o{};
  o.size = 12;
  o.folderPath.pointer = path.c_str();
  o.compress = compress;
  return o;
}

class UnicodeApi {
 public:
  explicit UnicodeApi(const std::wstring& dll = DllName()) : dll_(dll.c_str()) {}
  const ModuleUnderTest& dll() const { return dll_; }

  int32_t InitExport(const FormatOptions* options, void** instance, const OutputFileListW** files,
                     uint32_t hostValue = 0, const void* initRecord = nullptr) {
    return static_cast<int32_t>(StdCall(dll_.Proc("UXFInitExportFormatW"), hostValue, initRecord, 0u, options, instance, files));
  }
  int32_t TermExport(void* instance) { return static_cast<int32_t>(StdCall(dll_.Proc("UXFTermExportFormatW"), instance, 0u)); }
  int32_t StartJob(void* instance, const JobRecord* job) { return static_cast<int32_t>(StdCall(dll_.Proc("UXFStartJobW"), instance, job)); }
  int32_t EndJob(void* instance) { return static_cast<int32_t>(StdCall(dll_.Proc("UXFEndJobW"), instance)); }
  const wchar_t* ErrorText(void* instance) {
    return reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(StdCall(dll_.Proc("UXFGetErrorTextW"), instance)));
  }
  int32_t Encode(void* instance, FormatOptions** out, uint16_t* size) {
    return static_cast<int32_t>(StdCall(dll_.Proc("UXFEncodeFormatOptionsW"), instance, out, size));
  }

  // Opens an export of `path` (decoded options) and runs its job; the instance stays open.
  struct Export {
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    int32_t openCode = -100;
    int32_t jobCode = -100;
    std::wstring archivePath() const {
      return files && files->entries[0]->filePath ? files->entries[0]->filePath : L"";
    }
  };
  Export OpenAndPack(const std::wstring& path, uint32_t compress = 1) {
    Export e;
    FormatOptions o = DecodedOptions(path, compress);
    e.openCode = InitExport(&o, &e.instance, &e.files);
    JobRecord job{};
    job.size = UXF_JOB_RECORD_SIZE;
    if (e.openCode == UXF_OK) e.jobCode = StartJob(e.instance, &job);
    return e;
  }

 private:
  ModuleUnderTest dll_;
};

}  // namespace tgztest
