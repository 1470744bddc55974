#include "export_driver.h"

#include "tgzexport.h"

namespace tgzhost {
namespace {

struct UnicodeEntryPoints {
  PFN_UXFInitializeW initialize;
  PFN_UXFTerminateW terminate;
  PFN_UXFInitExportFormatW initExport;
  PFN_UXFTermExportFormatW termExport;
  PFN_UXFStartJobW startJob;
  PFN_UXFEndJobW endJob;
  PFN_UXFGetErrorTextW errorText;
};

template <class F>
bool Bind(HMODULE module, const char* name, F* out, PackResult* result) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!*out) {
    result->step = std::string("find entry point ") + name;
    result->code = UXF_E_BINDING;
  }
  return *out != nullptr;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

bool PackWithUnicodeEntryPoints(const PackRequest& request, PackResult* result) {
  result->entrySet = L"Unicode";
  HMODULE module = LoadLibraryW(request.dllPath.c_str());
  if (!module) {
    result->step = "load the module";
    result->code = static_cast<int>(GetLastError());
    return false;
  }
  UnicodeEntryPoints ep{};
  bool ok = Bind(module, "UXFInitializeW", &ep.initialize, result) &&
            Bind(module, "UXFTerminateW", &ep.terminate, result) &&
            Bind(module, "UXFInitExportFormatW", &ep.initExport, result) &&
            Bind(module, "UXFTermExportFormatW", &ep.termExport, result) &&
            Bind(module, "UXFStartJobW", &ep.startJob, result) &&
            Bind(module, "UXFEndJobW", &ep.endJob, result) &&
            Bind(module, "UXFGetErrorTextW", &ep.errorText, result);
  if (!ok) {
    FreeLibrary(module);
    return false;
  }

  ep.initialize(0);
  FormatOptions options{};
  options.size = sizeof(FormatOptions);
  options.folderPath.pointer = request.folder.c_str();
  options.compress = 1;
  void* instance = nullptr;
  const OutputFileListW* files = nullptr;
  auto fail = [&](const char* step, int code) {
    result->step = step;
    result->code = code;
    if (instance) {
      const wchar_t* text = ep.errorText(instance);
      if (text) result->errorText = text;
    }
    return false;
  };

  int code = ep.initExport(0, nullptr, 0, &options, &instance, &files);
  if (code != UXF_OK) {
    ok = fail("open the export", code);
  } else {
    JobRecord job{};
    job.size = UXF_JOB_RECORD_SIZE;
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    code = ep.startJob(instance, &job);
    QueryPerformanceCounter(&t1);
    result->packSeconds = Seconds(t0, t1);
    if (code != UXF_OK) {
      ok = fail("write the archive", code);
    } else {
      const wchar_t* archive = files && files->count > 0 ? files->entries[0]->filePath : nullptr;
      if (!archive) {
        ok = fail("find the archive path", UXF_E_INVALID);
      } else if (!MoveFileExW(archive, request.output.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        ok = fail("move the archive to the output path", static_cast<int>(GetLastError()));
      }
    }
    ep.endJob(instance);
  }
  if (instance) ep.termExport(instance, 0);
  ep.terminate();
  FreeLibrary(module);
  return ok;
}

}  // namespace tgzhost
