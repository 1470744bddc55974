// tgzhost: a command-line host for tgzexport.dll. It loads the module by path and drives
// one real export through its entry points, then reports what the archive holds.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "archive_summary.h"
#include "debug_output.h"
#include "dll_version.h"
#include "export_driver.h"
#include "options_report.h"
#include "selftest.h"
#include "text.h"

using tgzhost::Utf8;

namespace {

const char kUsage[] =
    "usage:\n"
    "  tgzhost pack FOLDER -o FILE.tgz [--ansi] [--dll PATH] [--list] [--trace FILE]\n"
    "      Packs FOLDER (or a single file) with everything below it into FILE.tgz through\n"
    "      the module's Unicode entry points (or, with --ansi, its ANSI ones, as an 8-bit\n"
    "      host), then prints a summary. When the export fails, prints the module's\n"
    "      failure details (what it sends with OutputDebugStringW).\n"
    "  tgzhost list FILE.tgz\n"
    "      Lists the members of an archive.\n"
    "  tgzhost options FOLDER [--dll PATH]\n"
    "      Opens an export of FOLDER and shows its settings records: the encoded block\n"
    "      as hex and the decoded record's fields; frees both through the module.\n"
    "  tgzhost selftest [--dll PATH]\n"
    "      Checks the module on this machine: packs a tree of its own through both entry\n"
    "      point sets, reads the archives back, checks the failure answers, and times\n"
    "      packing 2,000 small files against only reading them.\n"
    "  tgzhost --version\n"
    "      This program's version and the module's (from its VERSIONINFO).\n"
    "  tgzhost --help\n"
    "\n"
    "options:\n"
    "  -o FILE.tgz   where the archive goes (replaced if it exists)\n"
    "  --dll PATH    the module to load (default: tgzexport.dll beside tgzhost.exe)\n"
    "  --list        also list the archive's members\n"
    "  --ansi        drive the export through the ANSI entry points\n"
    "  --trace FILE  append the module's trace of every call to FILE (sets TGZEXPORT_LOG\n"
    "                for the module, which reads it when it is loaded)\n"
    "\n"
    "exit status: 0 success, 1 the export failed, 2 bad usage\n";

std::wstring FullPath(const std::wstring& path) {
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring out(need, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), need, &out[0], nullptr);
  out.resize(got);
  return out;
}

std::wstring BesideProgram(const wchar_t* name) {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  std::wstring p(self, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1) + name;
}

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "tgzhost: %s\n\n", problem);
  std::fputs(kUsage, problem ? stderr : stdout);
  return problem ? 2 : 0;
}

void PrintMember(const std::string& name, uint64_t size, bool folder) {
  if (folder) std::printf("  %s\n", name.c_str());
  else std::printf("  %s  (%llu bytes)\n", name.c_str(), static_cast<unsigned long long>(size));
}

int List(const std::wstring& archive) {
  tgzhost::ArchiveSummary summary;
  std::string error;
  if (!tgzhost::SummarizeArchive(archive, &summary, &error, PrintMember)) {
    std::fprintf(stderr, "tgzhost: %s: %s\n", Utf8(archive).c_str(), error.c_str());
    return 1;
  }
  std::printf("%llu members, %llu bytes of file data\n", static_cast<unsigned long long>(summary.members),
              static_cast<unsigned long long>(summary.dataBytes));
  return 0;
}

int Pack(int argc, wchar_t** argv) {
  tgzhost::PackRequest request;
  request.dllPath = BesideProgram(L"tgzexport.dll");
  bool list = false, ansi = false;
  for (int i = 2; i < argc; ++i) {
    const std::wstring a = argv[i];
    if ((a == L"-o" || a == L"--output") && i + 1 < argc) request.output = FullPath(argv[++i]);
    else if (a == L"--dll" && i + 1 < argc) request.dllPath = FullPath(argv[++i]);
    else if (a == L"--list") list = true;
    else if (a == L"--ansi") ansi = true;
    else if (a == L"--trace" && i + 1 < argc) SetEnvironmentVariableW(L"TGZEXPORT_LOG", FullPath(argv[++i]).c_str());
    else if (!a.empty() && a[0] == L'-' && a != L"-") return Usage(("unknown option " + Utf8(a)).c_str());
    else if (request.folder.empty()) request.folder = a;
    else return Usage("more than one FOLDER given");
  }
  if (request.folder.empty()) return Usage("pack needs a FOLDER");
  if (request.output.empty()) return Usage("pack needs -o FILE.tgz");
  // The module splits the path at its last backslash: give it an absolute path without
  // a trailing separator.
  request.folder = FullPath(request.folder);
  while (request.folder.size() > 3 && (request.folder.back() == L'\\' || request.folder.back() == L'/'))
    request.folder.pop_back();
  if (GetFileAttributesW(request.folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "tgzhost: %s: no such folder or file\n", Utf8(request.folder).c_str());
    return 1;
  }

  PROCESS_MEMORY_COUNTERS before{};
  before.cb = sizeof(before);
  GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
  tgzhost::PackResult result;
  tgzhost::DebugOutputCapture details;
  const bool packed = ansi ? tgzhost::PackWithAnsiEntryPoints(request, &result)
                            : tgzhost::PackWithUnicodeEntryPoints(request, &result);
  PROCESS_MEMORY_COUNTERS after{};
  after.cb = sizeof(after);
  GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));
  if (!packed) {
    std::fprintf(stderr, "tgzhost: could not %s (code %d)", result.step.c_str(), result.code);
    if (!result.errorText.empty()) std::fprintf(stderr, ": %s", Utf8(result.errorText).c_str());
    std::fprintf(stderr, "\n");
    for (const std::wstring& line : details.Details()) std::fprintf(stderr, "  %s\n", Utf8(line).c_str());
    return 1;
  }

  tgzhost::ArchiveSummary summary;
  std::string error;
  if (!tgzhost::SummarizeArchive(request.output, &summary, &error, list ? PrintMember : nullptr)) {
    std::fprintf(stderr, "tgzhost: the archive written is not readable: %s\n", error.c_str());
    return 1;
  }
  const double ratio = summary.dataBytes ? 100.0 * static_cast<double>(summary.archiveBytes) / static_cast<double>(summary.dataBytes) : 0.0;
  std::printf("packed %s -> %s\n", Utf8(request.folder).c_str(), Utf8(request.output).c_str());
  std::printf("  entry points: %s\n", Utf8(result.entrySet).c_str());
  std::printf("  members: %llu\n", static_cast<unsigned long long>(summary.members));
  std::printf("  bytes in: %llu, bytes out: %llu (%.1f%%)\n", static_cast<unsigned long long>(summary.dataBytes),
              static_cast<unsigned long long>(summary.archiveBytes), ratio);
  std::printf("  pack time: %.3f s\n", result.packSeconds);
  std::printf("  memory: peak working set %.1f MiB (%.1f MiB before the export), peak private %.1f MiB (%.1f MiB before)\n",
              static_cast<double>(after.PeakWorkingSetSize) / 1048576.0, static_cast<double>(before.WorkingSetSize) / 1048576.0,
              static_cast<double>(after.PeakPagefileUsage) / 1048576.0, static_cast<double>(before.PagefileUsage) / 1048576.0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage("no command given");
  const std::wstring command = argv[1];
  if (command == L"--help" || command == L"-h" || command == L"help") return Usage(nullptr);
  if (command == L"pack") return Pack(argc, argv);
  if (command == L"--version") return tgzhost::PrintVersions(BesideProgram(L"tgzexport.dll"));
  if (command == L"selftest") {
    std::wstring dll = BesideProgram(L"tgzexport.dll");
    for (int i = 2; i < argc; ++i) {
      if (std::wstring(argv[i]) == L"--dll" && i + 1 < argc) dll = FullPath(argv[++i]);
      else return Usage("selftest takes only --dll PATH");
    }
    return tgzhost::RunSelfTest(dll);
  }
  if (command == L"list") return argc == 3 ? List(FullPath(argv[2])) : Usage("list needs one FILE.tgz");
  if (command == L"options") {
    std::wstring dll = BesideProgram(L"tgzexport.dll"), folder;
    for (int i = 2; i < argc; ++i) {
      if (std::wstring(argv[i]) == L"--dll" && i + 1 < argc) dll = FullPath(argv[++i]);
      else if (folder.empty()) folder = FullPath(argv[i]);
      else return Usage("options takes one FOLDER");
    }
    return folder.empty() ? Usage("options needs a FOLDER") : tgzhost::ReportOptions(dll, folder);
  }
  return Usage(("unknown command " + Utf8(command)).c_str());
}
