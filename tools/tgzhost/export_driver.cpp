/*
 * Runs one export against the module, from loading the library to moving the finished archive out,
 * through either of two sets of entry points. Each run binds its functions by name, initialises
 * the module and opens an export, then passes the handle and file list it gets back to the shared
 * RunJobAndTakeArchive. The archive has to be moved before the job and the export are closed, and
 * the library is freed last because the bound pointers lead into it. Failures end up in a
 * PackResult, where a flag tells Win32 errors from module codes for DescribeFailure.
 */
#include "export_driver.h"

#include <cstring>
#include <string>
#include <utility>

#include "tgzexport.h"

#include "text.h"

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

// `step` is a verb phrase that DescribeFailure puts after "could not ". A missing UXFStartJobW
// gives the step "find entry point UXFStartJobW" with Win32 code 127, and systemError keeps that
// 127 from being read as a module code.
void SystemFailure(PackResult* result, std::string step) {
  result->step = std::move(step);
  result->code = static_cast<int>(GetLastError());
  result->systemError = true;
}

// F is deduced from the field `out` points to, so that field's typedef must match the export's
// real signature; the compiler can't check it. Callers chain the calls with &&, so the first
// missing name is the one reported.
template <class F>
bool Bind(HMODULE module, const char* name, F* out, PackResult* result) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!*out) SystemFailure(result, std::string("find entry point ") + name);
  return *out != nullptr;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

// On success the caller owns the library reference and has to free it on every way out.
HMODULE LoadModule(const PackRequest& request, PackResult* result) {
  HMODULE module = LoadLibraryW(request.dllPath.c_str());
  if (!module) SystemFailure(result, "load the module " + Utf8(request.dllPath));
  result->moduleNotLoaded = !module;
  return module;
}

// The overloads let one template serve both character widths. MOVEFILE_COPY_ALLOWED matters when
// the output is on another volume than the module's copy, where a plain rename fails.
BOOL MoveOut(const wchar_t* from, const std::wstring& to) {
  return MoveFileExW(from, to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}
BOOL MoveOut(const char* from, const std::string& to) {
  return MoveFileExA(from, to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

// Runs the job on an open export, timing it, then moves the archive that the export
// published in its file list to `output`. Answers 0, or the module's code of the step it
// names in `step`; a failed move is noted in `result` and answers -1.
template <class StartJob, class FileList, class Path>
int RunJobAndTakeArchive(StartJob startJob, void* handle, const JobRecord* job, const FileList* files,
                         const Path& output, PackResult* result, const char** step) {
  LARGE_INTEGER t0, t1;
  QueryPerformanceCounter(&t0);
  const int code = startJob(handle, job);
  QueryPerformanceCounter(&t1);
  result->packSeconds = Seconds(t0, t1);
  if (code != UXF_OK) return *step = "write the archive", code;
  // A null list, an empty one and an entry without a path all come out as null here. Only the
  // first entry is taken, and the list is read only once the job has succeeded.
  const auto* archive = files && files->count > 0 ? files->entries[0]->filePath : nullptr;
  if (!archive) return *step = "find the archive path", UXF_E_INVALID;
  if (!MoveOut(archive, output)) {
    SystemFailure(result, "move the archive to the output path");
    *step = nullptr;  // noted in `result` already
    // With `step` null the caller skips its own `fail`, which would overwrite the Win32 code in
    // `result` with this -1.
    return -1;
  }
  return UXF_OK;
}

// The host's services: each takes the context and its arguments and answers 0. The module
// never calls them while it packs, but an ANSI host must offer them with the right shapes.
template <class Seq>
struct HostService;
template <std::size_t... I>
struct HostService<std::index_sequence<I...>> {
  // Expands to one uint32_t for each index: three indices give Call(void*, uint32_t, uint32_t,
  // uint32_t). Under 32-bit __stdcall the callee pops its arguments, here 16 bytes, so a service
  // with the wrong count would leave the caller's stack pointer off.
  static int32_t __stdcall Call(void*, decltype((void)I, uint32_t())...) { return 0; }
};
// Slot K gets a function whose argument count is looked up with 10 + 4 * K: 10 for the first slot,
// 14 for the second.
template <std::size_t... K>
void FillServices(void** slots, std::index_sequence<K...>) {
  ((slots[K] = reinterpret_cast<void*>(&HostService<std::make_index_sequence<UXF_SERVICE_ARGS(10 + 4 * K)>>::Call)), ...);
}

struct AnsiEntryPoints {
  PFN_UXFInitializeW initialize;  // UXFInitialize has its Unicode twin's shape
  PFN_UXFTerminateW terminate;
  PFN_UXFA2WFormatOptions a2w;
  PFN_UXFFreeFormatOptions freeOptions;
  PFN_UXFInitExportFormat initExport;
  PFN_UXFTermExportFormat termExport;
  PFN_UXFStartJob startJob;
  PFN_UXFEndJob endJob;
  PFN_UXFGetErrorText errorText;
};

}  // namespace

std::string DescribeFailure(const PackResult& r) {
  if (r.systemError) return "could not " + r.step + ": " + SystemError(static_cast<DWORD>(r.code));
  std::string s = "could not " + r.step + " (code " + std::to_string(r.code) + ")";
  if (!r.errorText.empty()) s += ": " + Utf8(r.errorText);
  return s;
}

// `folder` must outlive the record and stay unchanged; a temporary would leave the pointer
// dangling.
FormatOptions DecodedOptions(const std::wstring& folder) {
  FormatOptions options{};
  options.size = sizeof(FormatOptions);
  options.folderPath.pointer = folder.c_str();
  options.compress = 1;
  return options;
}

bool PackWithUnicodeEntryPoints(const PackRequest& request, PackResult* result) {
  result->entrySet = L"Unicode";
  HMODULE module = LoadModule(request, result);
  if (!module) return false;
  UnicodeEntryPoints ep{};
  bool ok = Bind(module, "UXFInitializeW", &ep.initialize, result) &&
            Bind(module, "UXFTerminateW", &ep.terminate, result) &&
            Bind(module, "UXFInitExportFormatW", &ep.initExport, result) &&
            Bind(module, "UXFTermExportFormatW", &ep.termExport, result) &&
            Bind(module, "UXFStartJobW", &ep.startJob, result) &&
            Bind(module, "UXFEndJobW", &ep.endJob, result) &&
            Bind(module, "UXFGetErrorTextW", &ep.errorText, result);
  // Nothing has been initialised yet, so the library is all there is to release.
  if (!ok) {
    FreeLibrary(module);
    return false;
  }

  ep.initialize(0);
  FormatOptions options = DecodedOptions(request.folder);
  void* instance = nullptr;
  const OutputFileListW* files = nullptr;
  // Has to run while the instance is still open, since the module is asked for the text by
  // instance; the text is copied into `result`.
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
    const char* step = nullptr;
    code = RunJobAndTakeArchive(ep.startJob, instance, &job, files, request.output, result, &step);
    if (code != UXF_OK) ok = step ? fail(step, code) : false;
    ep.endJob(instance);
  }
  // Tests the instance, not the code, so an instance handed out by a failed opening is closed too.
  if (instance) ep.termExport(instance, 0);
  ep.terminate();
  FreeLibrary(module);
  return ok;
}

bool PackWithAnsiEntryPoints(const PackRequest& request, PackResult* result) {
  result->entrySet = L"ANSI";
  HMODULE module = LoadModule(request, result);
  if (!module) return false;
  AnsiEntryPoints ep{};
  bool ok = Bind(module, "UXFInitialize", &ep.initialize, result) && Bind(module, "UXFTerminate", &ep.terminate, result) &&
            Bind(module, "UXFA2WFormatOptions", &ep.a2w, result) &&
            Bind(module, "UXFFreeFormatOptions", &ep.freeOptions, result) &&
            Bind(module, "UXFInitExportFormat", &ep.initExport, result) &&
            Bind(module, "UXFTermExportFormat", &ep.termExport, result) &&
            Bind(module, "UXFStartJob", &ep.startJob, result) && Bind(module, "UXFEndJob", &ep.endJob, result) &&
            Bind(module, "UXFGetErrorText", &ep.errorText, result);
  if (!ok) {
    FreeLibrary(module);
    return false;
  }
  ep.initialize(0);

  // The host's own records, in 8 bits.
  const std::string folder = Ansi(request.folder), output = Ansi(request.output), title = "tgzhost";
  unsigned char init[128] = {};
  // Copies bytes because the fields are packed: the pointers at 0x06, 0x0a and 0x0e aren't 4-byte
  // aligned. Each takes 4 bytes, a whole pointer in a 32-bit process, and the one at 0x7c ends
  // exactly at byte 128, the record's size.
  auto put = [&](unsigned offset, const void* value, size_t n) { std::memcpy(init + offset, value, n); };
  const uint16_t initSize = sizeof(init);
  const char* strings[3] = {title.c_str(), folder.c_str(), output.c_str()};
  put(0x00, &initSize, 2);
  put(0x06, &strings[0], 4);
  put(0x0a, &strings[1], 4);
  put(0x0e, &strings[2], 4);
  put(0x7c, &strings[1], 4);
  JobRecord job{};
  job.size = UXF_JOB_RECORD_SIZE;
  job.context = &job;
  FillServices(job.services, std::make_index_sequence<UXF_JOB_SERVICE_COUNT>());

  // Only the input of the conversion: the export is opened with the record that a2w returns in
  // `options`.
  FormatOptions ansiOptions{};
  ansiOptions.size = sizeof(ansiOptions);
  ansiOptions.folderPath.pointerA = folder.c_str();
  ansiOptions.compress = 1;
  FormatOptions* options = nullptr;
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  auto fail = [&](const char* step, int code) {
    result->step = step;
    result->code = code;
    if (handle) {
      const char* text = ep.errorText(handle);
      if (text) result->errorText = Widen(CP_ACP, text, std::strlen(text));
    }
    return false;
  };

  int code = ep.a2w(&ansiOptions, &options);
  if (code != UXF_OK) {
    ok = fail("convert the settings to Unicode", code);
  } else if ((code = ep.initExport(0, init, 0, options, &handle, &files)) != UXF_OK) {
    handle = nullptr;  // a failed opening hands out no handle
    ok = fail("open the export", code);
  } else {
    const char* step = nullptr;
    code = RunJobAndTakeArchive(ep.startJob, handle, &job, files, output, result, &step);
    if (code != UXF_OK) ok = step ? fail(step, code) : false;
    ep.endJob(handle);
  }
  if (handle) ep.termExport(handle, 0);
  // The converted settings go back to the module that made them, after the export opened with them
  // has closed and before the module is terminated.
  ep.freeOptions(0, options);
  ep.terminate();
  FreeLibrary(module);
  return ok;
}

}  // namespace tgzhost
