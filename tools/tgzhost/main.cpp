// tgzhost: a command-line host for tgzexport.dll. It loads the module by path and drives
// one real export through its entry points, then reports what the archive holds.
#include <windows.h>
#include <psapi.h>

#include <string>

#include "archive_summary.h"
#include "debug_output.h"
#include "dll_version.h"
#include "export_driver.h"
#include "options_report.h"
#include "output.h"
#include "selftest.h"
#include "text.h"

using tgzhost::Print;
using tgzhost::PrintError;
using tgzhost::Utf8;

namespace {

// Nothing ties this text to the parsers, so an option changed in Pack or wmain has to be changed
// here by hand, and the exit statuses have to match the kExit constants in export_driver.h.
const char kUsage[] =
    "usage:\n"
    "  tgzhost pack FOLDER -o FILE.tgz [--ansi] [--dll PATH] [--list] [--raw] [--trace FILE]\n"
    "      Packs FOLDER (or a single file) with everything below it into FILE.tgz through\n"
    "      the module's Unicode entry points (or, with --ansi, its ANSI ones, as an 8-bit\n"
    "      host), then prints a summary. When the export fails, prints the module's\n"
    "      failure details (what it sends with OutputDebugStringW).\n"
    "  tgzhost list FILE.tgz\n"
    "      Lists the members of an archive.\n"
    "  tgzhost options FOLDER [--dll PATH] [--raw]\n"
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
    "  --raw         give the module FOLDER exactly as written; without it a relative path,\n"
    "                '/' and a trailing separator are made into the absolute path with\n"
    "                backslashes that the module needs (a line says so)\n"
    "  --trace FILE  append the module's trace of every call to FILE (sets TGZEXPORT_LOG\n"
    "                for the module, which reads it when it is loaded)\n"
    "\n"
    "exit status, the same for every command:\n"
    "  0  success (selftest: every check passed)\n"
    "  1  the work failed: the export, a self-test check, an archive list can't read,\n"
    "     a path that --ansi can't give the module in 8 bits\n"
    "  2  bad usage\n"
    "  3  the module could not be loaded\n"
    "\n"
    "Output is UTF-8 into a pipe or a file, and the console's own text on a console.\n";

// The first call answers the size with the terminating zero, the second the length without it: for
// "C:\a" that is 5, then 4, and the resize drops the spare character. If the system can't resolve
// the path, it comes back as given.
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
  // Keeps everything up to and including the last separator, so "C:\t\tgzhost.exe" gives "C:\t\"
  // plus `name`. With no separator, npos + 1 wraps to 0 and `name` stands alone.
  return p.substr(0, p.find_last_of(L"\\/") + 1) + name;
}

// --help prints the whole text; a usage error only what was wrong, and where the rest is.
int Usage(const char* problem) {
  if (!problem) {
    tgzhost::Write(tgzhost::Stream::kOut, kUsage);
    return tgzhost::kExitSuccess;
  }
  // `problem` may quote what the user typed, so it is passed as an argument and not as the format,
  // where a '%' in it would be interpreted.
  PrintError("tgzhost: %s; see tgzhost --help\n", problem);
  return tgzhost::kExitUsage;
}

// The ANSI entry points take 8-bit paths: a character the ANSI code page lacks would reach
// the module as '?'. Answers false, having said which path and character, for such a path.
bool HasAnsiForm(const char* what, const std::wstring& path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A character outside the basic plane takes two UTF-16 units, which have to be converted
    // together; half a pair has no meaning by itself.
    const std::size_t units = IS_HIGH_SURROGATE(path[i]) && i + 1 < path.size() ? 2 : 1;
    BOOL lossy = FALSE;
    char bytes[8];
    // Without WC_NO_BEST_FIT_CHARS the system may swap in a similar character, such as a plain
    // letter for an accented one, and the path would silently name another file. `lossy` is set
    // when the default character had to be used.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &path[i], static_cast<int>(units), bytes,
                                      sizeof bytes, nullptr, &lossy);
    if (n <= 0 || lossy) {
      // Joins a surrogate pair into its code point for the message: D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = U+1F600.
      const unsigned code = units == 2 ? 0x10000u + ((path[i] - 0xD800u) << 10) + (path[i + 1] - 0xDC00u) : path[i];
      PrintError("tgzhost: the %s \"%s\" has no 8-bit form in the ANSI code page %u (it has no U+%04X), so the "
                 "ANSI entry points can't be given it; pack it without --ansi\n",
                 what, Utf8(path).c_str(), GetACP(), code);
      return false;
    }
    // The loop adds one itself, so this skips only the second unit of a pair.
    i += units - 1;
  }
  return true;
}

// The module takes the text before FOLDER's last backslash as the folder to work in and
// the rest as the name to pack: a relative path, a '/' or a trailing backslash gives it
// something other than what the user meant. Unless `raw`, FOLDER becomes absolute, with
// backslashes and no trailing separator, and a line says what it was made into.
std::wstring FolderForModule(const std::wstring& given, bool raw) {
  if (raw) return given;
  // In C:\work, "data/in/" becomes "C:\work\data\in\" here, and the loop below trims it to
  // "C:\work\data\in". The limit of 3 leaves "C:\" whole, since "C:" alone means the drive's
  // current folder.
  std::wstring folder = FullPath(given);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (folder != given)
    PrintError("tgzhost: path normalised: \"%s\" -> \"%s\"\n", Utf8(given).c_str(), Utf8(folder).c_str());
  return folder;
}

// Has the shape of SummarizeArchive's callback, so List and Pack can hand it over directly.
void PrintMember(const std::wstring& name, uint64_t size, bool folder) {
  if (folder) Print("  %s\n", Utf8(name).c_str());
  else Print("  %s  (%llu bytes)\n", Utf8(name).c_str(), static_cast<unsigned long long>(size));
}

int List(const std::wstring& archive) {
  tgzhost::ArchiveSummary summary;
  std::string error;
  // One call both counts and lists, with PrintMember as its callback; the totals below are printed
  // only if the whole archive could be read.
  if (!tgzhost::SummarizeArchive(archive, &summary, &error, PrintMember)) {
    PrintError("tgzhost: %s: %s\n", Utf8(archive).c_str(), error.c_str());
    return tgzhost::kExitFailed;
  }
  Print("%llu members, %llu bytes of file data\n", static_cast<unsigned long long>(summary.members),
        static_cast<unsigned long long>(summary.dataBytes));
  return 0;
}

int Pack(int argc, wchar_t** argv) {
  tgzhost::PackRequest request;
  request.dllPath = BesideProgram(L"tgzexport.dll");
  bool list = false, ansi = false, raw = false;
  // An option that takes a value matches only when another argument follows, so a final "-o" is
  // reported as an unknown option. A lone "-" counts as a FOLDER. The trace variable is set during
  // this loop, ahead of the module's loading, which happens inside the PackWith functions.
  for (int i = 2; i < argc; ++i) {
    const std::wstring a = argv[i];
    if ((a == L"-o" || a == L"--output") && i + 1 < argc) request.output = FullPath(argv[++i]);
    else if (a == L"--dll" && i + 1 < argc) request.dllPath = FullPath(argv[++i]);
    else if (a == L"--list") list = true;
    else if (a == L"--ansi") ansi = true;
    else if (a == L"--raw") raw = true;
    else if (a == L"--trace" && i + 1 < argc) SetEnvironmentVariableW(L"TGZEXPORT_LOG", FullPath(argv[++i]).c_str());
    else if (!a.empty() && a[0] == L'-' && a != L"-") return Usage(("unknown option " + Utf8(a)).c_str());
    else if (request.folder.empty()) request.folder = a;
    else return Usage("more than one FOLDER given");
  }
  if (request.folder.empty()) return Usage("pack needs a FOLDER");
  if (request.output.empty()) return Usage("pack needs -o FILE.tgz");
  // Waits until all the arguments are read, because --raw may come after FOLDER. The 8-bit check
  // follows it, so that it tests the path the module will really get.
  request.folder = FolderForModule(request.folder, raw);
  if (ansi && (!HasAnsiForm("folder", request.folder) || !HasAnsiForm("output path", request.output)))
    return tgzhost::kExitFailed;

  PROCESS_MEMORY_COUNTERS before{};
  before.cb = sizeof(before);
  GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
  tgzhost::PackResult result;
  // Has to exist before the export starts, since it catches messages only as they are sent; on
  // failure they are printed under the error.
  tgzhost::DebugOutputCapture details;
  const bool packed = ansi ? tgzhost::PackWithAnsiEntryPoints(request, &result)
                            : tgzhost::PackWithUnicodeEntryPoints(request, &result);
  // Taken before the archive is read back, so the reader's own memory doesn't count towards the
  // export's peaks. Peaks cover the process's whole life, which is why the summary sets them
  // beside the current sizes from before the export.
  PROCESS_MEMORY_COUNTERS after{};
  after.cb = sizeof(after);
  GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));
  if (!packed) {
    PrintError("tgzhost: %s\n", tgzhost::DescribeFailure(result).c_str());
    for (const std::wstring& line : details.Details()) PrintError("  %s\n", Utf8(line).c_str());
    // Only a failed load answers 3. A module that loads but lacks an entry point answers 1, like a
    // failed export.
    return result.moduleNotLoaded ? tgzhost::kExitNoModule : tgzhost::kExitFailed;
  }

  tgzhost::ArchiveSummary summary;
  std::string error;
  // Reads the file at its final path, so the summary describes what was delivered and not what the
  // module reported. Without --list the null pointer becomes an empty callback, and the members
  // are only counted.
  if (!tgzhost::SummarizeArchive(request.output, &summary, &error, list ? PrintMember : nullptr)) {
    PrintError("tgzhost: the archive written is not readable: %s\n", error.c_str());
    return tgzhost::kExitFailed;
  }
  // Archive size as a percentage of the data: 512 bytes out of 2048 give 25.0. Folders or empty
  // files alone have no data bytes, and the test avoids dividing by zero.
  const double ratio = summary.dataBytes ? 100.0 * static_cast<double>(summary.archiveBytes) / static_cast<double>(summary.dataBytes) : 0.0;
  Print("packed %s -> %s\n", Utf8(request.folder).c_str(), Utf8(request.output).c_str());
  Print("  entry points: %s\n", Utf8(result.entrySet).c_str());
  Print("  members: %llu\n", static_cast<unsigned long long>(summary.members));
  // Small or already compressed files can make the archive larger than their data: each
  // member takes a 512-byte header and its data is padded to 512 bytes before compression.
  Print("  bytes in: %llu (the files' data), bytes out: %llu (the archive: %.1f%% of the data)\n",
        static_cast<unsigned long long>(summary.dataBytes), static_cast<unsigned long long>(summary.archiveBytes), ratio);
  // Covers the module's job alone, without loading, opening or moving the archive.
  Print("  pack time: %.3f s\n", result.packSeconds);
  Print("  memory: peak working set %.1f MiB (%.1f MiB before the export), peak private %.1f MiB (%.1f MiB before)\n",
        static_cast<double>(after.PeakWorkingSetSize) / 1048576.0, static_cast<double>(before.WorkingSetSize) / 1048576.0,
        static_cast<double>(after.PeakPagefileUsage) / 1048576.0, static_cast<double>(before.PagefileUsage) / 1048576.0);
  return tgzhost::kExitSuccess;
}

}  // namespace

// argv[1] picks the command and the options start at index 2. What a command returns is the
// process's exit status.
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
    bool raw = false;
    for (int i = 2; i < argc; ++i) {
      const std::wstring a = argv[i];
      if (a == L"--dll" && i + 1 < argc) dll = FullPath(argv[++i]);
      else if (a == L"--raw") raw = true;
      else if (folder.empty()) folder = a;
      else return Usage("options takes one FOLDER");
    }
    // The folder is normalised after the loop, so --raw works on either side of it, and only when
    // there is one.
    return folder.empty() ? Usage("options needs a FOLDER") : tgzhost::ReportOptions(dll, FolderForModule(folder, raw));
  }
  // The joined string is a temporary that lives until Usage has returned, so its c_str() stays
  // valid for the call.
  return Usage(("unknown command " + Utf8(command)).c_str());
}
