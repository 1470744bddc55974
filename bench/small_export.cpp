// small_export: what one small export costs a host that makes one for every report. It
// loads a DLL by its path as a host does, resolves the Unicode entry points by their plain
// names, and packs FOLDER COUNT times in this process, timing each step:
//
//   open   UXFInitExportFormatW (decoded settings: size 12, the folder, compress 1)
//   job    UXFStartJobW
//   close  UXFEndJobW + UXFTermExportFormatW
//
//   small_export DLL FOLDER [--count N] [--samples K]
//
// One untimed export comes first. Every answer is checked; the archive the job names must
// exist after the job and be gone after the close (checked, untimed, for the first ten
// exports and at each sample). Printed, one figure a line:
//
//   dll: PATH (file version A.B.C.D)
//   exports: N
//   open ms: median M mean A
//   job ms: median M mean A
//   close ms: median M mean A
//   sum ms: median M mean A            (the sum of each export's three steps)
//   at export I: pagefile X MiB, working set Y MiB, handles H      (K + 1 samples, 0 to N)
//
// The process's handles are counted by probing handle values with GetHandleInformation
// (under Wine GetProcessHandleCount answers 0), PagefileUsage stands for the private
// memory (under Wine PrivateUsage reads 0). Exit code 0 when every export succeeded.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tgzexport.h"

namespace {

double g_tick_ms = 0;

double Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * g_tick_ms;
}

// Handle values are multiples of 4; the probe stops after 4096 values in a row that name
// no handle, well past any gap that closing leaves in this process's table.
unsigned CountHandles() {
  unsigned count = 0, misses = 0;
  for (uintptr_t value = 4; misses < 4096; value += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      misses = 0;
    } else {
      ++misses;
    }
  }
  return count;
}

void PrintSample(unsigned at) {
  PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
  std::printf("at export %u: pagefile %.2f MiB, working set %.2f MiB, handles %u\n", at,
              static_cast<double>(m.PagefileUsage) / (1 << 20), static_cast<double>(m.WorkingSetSize) / (1 << 20),
              CountHandles());
  std::fflush(stdout);
}

std::string FileVersion(const wchar_t* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<char> block(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!size || !GetFileVersionInfoW(path, 0, size, block.data()) ||
      !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info)
    return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
  return text;
}

void PrintSteps(const char* name, std::vector<double> ms) {
  double sum = 0;
  for (double v : ms) sum += v;
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  std::printf("%s ms: median %.4f mean %.4f\n", name, ms[ms.size() / 2], sum / static_cast<double>(ms.size()));
}

struct Api {
  PFN_UXFInitializeW initialize;
  PFN_UXFTerminateW terminate;
  PFN_UXFInitExportFormatW open;
  PFN_UXFStartJobW job;
  PFN_UXFEndJobW endJob;
  PFN_UXFTermExportFormatW term;
  PFN_UXFGetErrorTextW errorText;
};

template <class T>
bool Resolve(HMODULE m, const char* name, T* fn) {
  *fn = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  if (!*fn) std::fprintf(stderr, "small_export: the DLL has no %s\n", name);
  return *fn != nullptr;
}

struct Times {
  double open, job, close;
};

// One export of `folder`; false (with a message) when a step fails or the archive is not
// where the job said, or still there after the close (checked when `check` is set).
bool OneExport(const Api& api, const std::wstring& folder, bool check, Times* t) {
  FormatOptions options{};
  options.size = 12;
  options.folderPath.pointer = folder.c_str();
  options.compress = 1;
  void* instance = nullptr;
  const OutputFileListW* files = nullptr;
  JobRecord job{};
  job.size = sizeof(JobRecord);
  const double t0 = Now();
  const int32_t opened = api.open(0, nullptr, 0, &options, &instance, &files);
  const double t1 = Now();
  int32_t packed = -100;
  if (opened == UXF_OK) packed = api.job(instance, &job);
  const double t2 = Now();
  std::wstring archive;
  if (check && packed == UXF_OK && files && files->count > 0 && files->entries[0]->filePath) archive = files->entries[0]->filePath;
  const bool written = archive.empty() || GetFileAttributesW(archive.c_str()) != INVALID_FILE_ATTRIBUTES;
  std::wstring error;
  if (opened == UXF_OK && packed != UXF_OK && instance) {
    const wchar_t* text = api.errorText(instance);
    error = text ? text : L"";
  }
  const double t3 = Now();
  const int32_t ended = opened == UXF_OK ? api.endJob(instance) : 0;
  const int32_t closed = api.term(instance, 0);
  const double t4 = Now();
  *t = Times{t1 - t0, t2 - t1, t4 - t3};
  if (opened != UXF_OK || packed != UXF_OK || ended != UXF_OK || closed != UXF_OK) {
    std::fprintf(stderr, "small_export: open %d, job %d, end %d, close %d: %ls\n", opened, packed, ended, closed, error.c_str());
    return false;
  }
  if (check) {
    if (archive.empty()) {
      std::fprintf(stderr, "small_export: the export names no archive\n");
      return false;
    }
    if (!written) {
      std::fprintf(stderr, "small_export: the job wrote no %ls\n", archive.c_str());
      return false;
    }
    if (GetFileAttributesW(archive.c_str()) != INVALID_FILE_ATTRIBUTES) {
      std::fprintf(stderr, "small_export: closing left %ls\n", archive.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  unsigned count = 1000, samples = 4;
  std::vector<std::wstring> positional;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--count" && i + 1 < argc) count = static_cast<unsigned>(_wtoi(argv[++i]));
    else if (a == L"--samples" && i + 1 < argc) samples = static_cast<unsigned>(_wtoi(argv[++i]));
    else if (a.rfind(L"--", 0) == 0) usage = true;
    else positional.push_back(a);
  }
  if (usage || positional.size() != 2 || count < 1 || samples < 1) {
    std::fputs("usage: small_export DLL FOLDER [--count N] [--samples K]\n", stderr);
    return 2;
  }
  const std::wstring& dll = positional[0];
  const std::wstring& folder = positional[1];
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  g_tick_ms = 1e3 / static_cast<double>(frequency.QuadPart);

  HMODULE module = LoadLibraryW(dll.c_str());
  if (!module) {
    std::fprintf(stderr, "small_export: cannot load %ls, error %lu\n", dll.c_str(), GetLastError());
    return 1;
  }
  Api api{};
  if (!Resolve(module, "UXFInitializeW", &api.initialize) || !Resolve(module, "UXFTerminateW", &api.terminate) ||
      !Resolve(module, "UXFInitExportFormatW", &api.open) || !Resolve(module, "UXFStartJobW", &api.job) ||
      !Resolve(module, "UXFEndJobW", &api.endJob) || !Resolve(module, "UXFTermExportFormatW", &api.term) ||
      !Resolve(module, "UXFGetErrorTextW", &api.errorText))
    return 1;
  std::printf("dll: %ls (file version %s)\n", dll.c_str(), FileVersion(dll.c_str()).c_str());
  std::printf("folder: %ls\n", folder.c_str());
  if (api.initialize(0) != UXF_OK) {
    std::fprintf(stderr, "small_export: UXFInitializeW failed\n");
    return 1;
  }
  Times t;
  if (!OneExport(api, folder, true, &t)) return 1;   // untimed: the first touches of the module and the folder

  // Filled before the first sample, so that the figures' growth is not this program's own.
  std::vector<double> open(count), job(count), close(count), sum(count);
  // The probe must see a handle this process opens, or its counts say nothing.
  const unsigned before = CountHandles();
  HANDLE extra = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const unsigned with = CountHandles();
  CloseHandle(extra);
  if (with != before + 1) {
    std::fprintf(stderr, "small_export: the handle probe counted %u, then %u with one handle more\n", before, with);
    return 1;
  }
  const unsigned every = std::max(1u, count / samples);
  PrintSample(0);
  bool ok = true;
  for (unsigned i = 1; i <= count && ok; ++i) {
    const bool sample = i % every == 0 || i == count;
    ok = OneExport(api, folder, i <= 10 || sample, &t);
    open[i - 1] = t.open;
    job[i - 1] = t.job;
    close[i - 1] = t.close;
    sum[i - 1] = t.open + t.job + t.close;
    if (sample) PrintSample(i);
  }
  if (!ok) return 1;
  std::printf("exports: %u\n", count);
  PrintSteps("open", open);
  PrintSteps("job", job);
  PrintSteps("close", close);
  PrintSteps("sum", sum);
  api.terminate();
  FreeLibrary(module);
  return 0;
}
