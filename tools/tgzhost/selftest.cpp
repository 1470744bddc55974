#include "selftest.h"

#include <windows.h>

#include <map>
#include <memory>
#include <vector>

#include "dll_version.h"
#include "export_driver.h"
#include "output.h"
#include "selftest_files.h"
#include "tar_gz_reader.h"
#include "tgzexport.h"
#include "tgzexport_version.h"

namespace tgzhost {
namespace {

using selftest::TreeEntry;

class Checks {
 public:
  bool Report(bool ok, const std::string& name, const std::string& why = {}) {
    Print("%s %s%s%s\n", ok ? "PASS" : "FAIL", name.c_str(), why.empty() ? "" : ": ", why.c_str());
    ran_++;
    if (!ok) failures_++;
    return ok;
  }
  // The last line: how many checks ran and how many failed; the exit status.
  int Finish() const {
    Print("%s: %d check%s ran, %d failed\n", failures_ ? "FAIL" : "PASS", ran_, ran_ == 1 ? "" : "s", failures_);
    return failures_ ? kExitFailed : kExitSuccess;
  }

 private:
  int failures_ = 0;
  int ran_ = 0;
};

// The tree the archives must hold: nested folders, an empty folder, empty and non-empty
// files, a name in the ANSI code page and one outside it, and a path past 260 characters.
std::vector<TreeEntry> SampleTree(const std::wstring& root) {
  std::string binary;
  // 7 is odd, so every full run of 256 bytes holds each value once, and i / 256 shifts each run by
  // one: byte 0 is 0, byte 256 is 1. A block that is swapped or repeated therefore shows. 10,000
  // bytes also end inside a 512-byte tar block (19 blocks and 272 bytes).
  for (int i = 0; i < 10000; ++i) binary += static_cast<char>((i * 7 + i / 256) & 0xFF);
  std::vector<TreeEntry> tree = {
      {root, true, {}},
      {root + L"\\empty folder", true, {}},
      {root + L"\\empty.txt", false, {}},
      {root + L"\\nested", true, {}},
      {root + L"\\nested\\notes.txt", false, "first line\r\nsecond line\r\n"},
      {root + L"\\nested\\deeper", true, {}},
      {root + L"\\nested\\deeper\\data.bin", false, binary},
      {root + L"\\" + selftest::NameInAnsiCodePage() + L".txt", false, "in the ANSI code page"},
  };
  const std::wstring outside = selftest::NameOutsideAnsiCodePage();
  // The tree has 16 entries with this name and 15 on a machine where every candidate fits the code
  // page.
  if (!outside.empty()) tree.push_back({root + L"\\" + outside + L".txt", false, "outside the ANSI code page"});
  std::wstring deep = root + L"\\long";
  tree.push_back({deep, true, {}});
  // Each level adds 61 characters (backslash, 58 letters, hyphen, digit), so five add 305 and pass
  // 260 however short the root is. A single name stays at 60, well under the file system's limit
  // for one name.
  for (int level = 0; level < 5; ++level) {
    deep += L"\\" + std::wstring(58, static_cast<wchar_t>(L'a' + level)) + L"-" + std::to_wstring(level);
    tree.push_back({deep, true, {}});
  }
  // Has to stay the last entry: RunSelfTest takes the longest path from tree.back().
  tree.push_back({deep + L"\\far.txt", false, "more than 260 characters down"});
  return tree;
}

// Compares the archive with the tree: every entry once, as a folder (typeflag '5', name
// ending with '/') or a file with its size and bytes, and nothing else. Empty when they
// match, else the first difference.
std::string CompareWithTree(const std::wstring& archive, const std::vector<TreeEntry>& tree) {
  const tgzread::TgzContent content = tgzread::ReadTgz(archive);
  if (!content.error.empty()) return "the archive is not readable: " + content.error;
  // Works as a checklist: a matched member is erased, so a second one of the same name is no
  // longer found and counts as unexpected, and whatever is left after the loop is missing.
  std::map<std::wstring, const TreeEntry*> expected;
  for (const TreeEntry& e : tree) {
    std::wstring name = e.relative;
    for (wchar_t& c : name) c = c == L'\\' ? L'/' : c;
    // A folder "r\nested" is expected as "r/nested/", a file "r\empty.txt" as "r/empty.txt". A
    // folder stored without its slash thus fails the lookup below.
    expected[e.folder ? name + L"/" : name] = &e;
  }
  for (const tgzread::ResolvedMember& m : tgzread::ResolveNames(content)) {
    const std::wstring name = tgzread::NameText(m);
    const auto at = expected.find(name);
    if (at == expected.end()) return "unexpected member " + Utf8(name) + " (or a member twice)";
    const TreeEntry& e = *at->second;
    // The lookup settles only the name; a member whose name ends with a slash can still be typed
    // as a file.
    if (m.folder != e.folder)
      return "member " + Utf8(name) + " is typed as a " + (m.folder ? "folder" : "file") + ", the tree has a " +
             (e.folder ? "folder" : "file");
    if (!e.folder && m.size != e.bytes.size())
      return "member " + Utf8(name) + ": " + std::to_string(m.size) + " bytes, the file has " + std::to_string(e.bytes.size());
    if (!e.folder && m.data != e.bytes) {
      // Counts from 0. If the data is a shortened copy of the file, the offset reported is the
      // length of that data.
      size_t first = 0;
      while (first < m.data.size() && m.data[first] == e.bytes[first]) ++first;
      return "member " + Utf8(name) + ": bytes differ from the file (first at offset " + std::to_string(first) + ")";
    }
    if (e.folder && m.size != 0) return "folder member " + Utf8(name) + " has " + std::to_string(m.size) + " bytes";
    expected.erase(at);
  }
  // The map is sorted, so with several missing members the one named is the first by name, not by
  // the tree's order.
  if (!expected.empty()) return "member " + Utf8(expected.begin()->first) + " is missing";
  return {};
}

// The Unicode entry points, for the checks that look at one export from opening to closing.
class Module {
 public:
  // Members are initialized in the order of their declaration, so module_ must stay ahead of
  // loadError_ and bound_: GetLastError is asked right after LoadLibraryW, and both others depend
  // on the handle.
  explicit Module(const std::wstring& path)
      : module_(LoadLibraryW(path.c_str())), loadError_(module_ ? 0 : GetLastError()), bound_(module_ != nullptr) {
    if (!module_) return;
    Bind("UXFInitializeW", &initialize_);
    Bind("UXFTerminateW", &terminate_);
    Bind("UXFInitExportFormatW", &initExport_);
    Bind("UXFTermExportFormatW", &termExport_);
    Bind("UXFStartJobW", &startJob_);
    Bind("UXFEndJobW", &endJob_);
    Bind("UXFGetErrorTextW", &errorText_);
    // Called only with the full set of entry points, and the destructor ends the module under the
    // same condition, so the two calls stay paired.
    if (bound_) initialize_(0);
  }
  // terminate_ points into the module, so it has to run before FreeLibrary unmaps that code.
  ~Module() {
    if (bound_) terminate_();
    if (module_) FreeLibrary(module_);
  }
  bool loaded() const { return module_ != nullptr; }
  DWORD loadError() const { return loadError_; }
  bool ok() const { return module_ && bound_; }
  // The first entry point it lacks, with the system's error: empty when it has them all.
  const std::string& missing() const { return missing_; }

  // What one Run saw. The codes keep their 0 for a step that was not reached, so jobCode means
  // something only together with openCode.
  struct Job {
    int openCode = 0, jobCode = 0;
    std::wstring errorText, archive;
    bool archiveExisted = false, archiveRemoved = false;
  };
  // Opens an export of `folder`, runs the job, and closes the export, noting the archive it
  // published and whether it was there before and after closing.
  Job Run(const std::wstring& folder) {
    Job j;
    FormatOptions options = DecodedOptions(folder);
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    j.openCode = initExport_(0, nullptr, 0, &options, &instance, &files);
    if (j.openCode == UXF_OK) {
      JobRecord job{};
      job.size = UXF_JOB_RECORD_SIZE;
      j.jobCode = startJob_(instance, &job);
      // The path is copied while the export is still open, because `files` came from that export.
      // Only the first output file is noted.
      if (files && files->count > 0 && files->entries[0]->filePath) j.archive = files->entries[0]->filePath;
      // Looked up before endJob_ and termExport_, since closing is what should take the archive
      // away; afterwards nobody could tell a removed archive from one never written.
      j.archiveExisted = !j.archive.empty() && selftest::Exists(j.archive);
      endJob_(instance);
    }
    // Tests the instance and not openCode: an opening that fails but still hands out an instance
    // gets its error text read and is closed as well. The text is copied first, as termExport_
    // ends the instance it was asked from.
    if (instance) {
      if (const wchar_t* text = errorText_(instance)) j.errorText = text;
      termExport_(instance, 0);
    }
    // Also true when no archive was named, so on its own it proves nothing;
    // CheckClosingRemovesArchive asks for archiveExisted too.
    j.archiveRemoved = j.archive.empty() || !selftest::Exists(j.archive);
    return j;
  }

 private:
  template <class F>
  void Bind(const char* name, F* out) {
    *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    // bound_ is still true only at the first entry point not found, so later ones leave this
    // message as it is.
    if (!*out && bound_) missing_ = std::string("lacks ") + name + ": " + SystemError(GetLastError());
    bound_ = bound_ && *out;
  }
  HMODULE module_;
  DWORD loadError_;
  bool bound_;  // loaded, and every entry point found so far
  std::string missing_;
  PFN_UXFInitializeW initialize_ = nullptr;
  PFN_UXFTerminateW terminate_ = nullptr;
  PFN_UXFInitExportFormatW initExport_ = nullptr;
  PFN_UXFTermExportFormatW termExport_ = nullptr;
  PFN_UXFStartJobW startJob_ = nullptr;
  PFN_UXFEndJobW endJob_ = nullptr;
  PFN_UXFGetErrorTextW errorText_ = nullptr;
};

std::string JobAnswer(const Module::Job& j) {
  return "opening answered " + std::to_string(j.openCode) + ", the job " + std::to_string(j.jobCode) +
         ", error text \"" + Utf8(j.errorText) + "\"";
}

// Packs the tree through one set of entry points and compares the archive. Each variant has its
// own output name inside `work`, so the second run can't pass on the archive of the first, and
// removing `work` removes both.
void CheckPack(Checks& checks, const char* name, bool ansi, const std::wstring& dll, const std::wstring& work,
               const std::wstring& leaf, const std::vector<TreeEntry>& tree) {
  PackRequest request;
  request.dllPath = dll;
  request.folder = work + L"\\" + leaf;
  request.output = work + (ansi ? L"\\ansi.tgz" : L"\\unicode.tgz");
  if (ansi && !selftest::InAnsiCodePage(request.folder)) {
    // An 8-bit host can only name the folder in the ANSI code page: use its short form.
    wchar_t shortPath[MAX_PATH];
    // With a buffer that is too small the call returns the size it needs, hence n >= MAX_PATH as a
    // failure. Where the volume keeps no short names it gives the long name back, which then fails
    // the code page test, and the check fails with that reason.
    const DWORD n = GetShortPathNameW(work.c_str(), shortPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !selftest::InAnsiCodePage(shortPath)) {
      checks.Report(false, name, "the folder " + Utf8(work) + " has no name in the ANSI code page");
      return;
    }
    // `leaf` needs no short form: RunSelfTest builds it from ASCII letters, digits and hyphens.
    request.folder = std::wstring(shortPath) + L"\\" + leaf;
    request.output = std::wstring(shortPath) + L"\\ansi.tgz";
  }
  PackResult result;
  if (!(ansi ? PackWithAnsiEntryPoints(request, &result) : PackWithUnicodeEntryPoints(request, &result))) {
    checks.Report(false, name, DescribeFailure(result));
    return;
  }
  const std::string difference = CompareWithTree(request.output, tree);
  checks.Report(difference.empty(), name,
                difference.empty() ? std::to_string(tree.size()) + " members, names, sizes and bytes as in the tree"
                                   : difference);
}

// In each case the opening must succeed and the job must fail with UXF_E_JOB, so the error text is
// what tells the causes apart. None of them uses the sample tree, so they run even when that could
// not be made.
void CheckFailureAnswers(Checks& checks, Module& module, const std::wstring& work, const std::wstring& prefix) {
  // The job makes the folder's parent its base: a missing parent is an invalid path, a
  // missing folder in an existing parent is the archiver's failure.
  const Module::Job noParent = module.Run(work + L"\\" + prefix + L"-absent\\" + prefix + L"-missing");
  checks.Report(noParent.openCode == UXF_OK && noParent.jobCode == UXF_E_JOB &&
                    noParent.errorText == L"Invalid folder path!",
                "a folder whose parent is missing fails the job with -1 and \"Invalid folder path!\"",
                JobAnswer(noParent));
  const Module::Job missing = module.Run(work + L"\\" + prefix + L"-missing");
  checks.Report(missing.openCode == UXF_OK && missing.jobCode == UXF_E_JOB && missing.errorText == L"Error from tar32.dll!",
                "a missing folder fails the job with -1 and \"Error from tar32.dll!\"", JobAnswer(missing));

  const std::wstring locked = work + L"\\" + prefix + L"-locked";
  std::string error;
  if (!selftest::MakeTree(work, {{prefix + L"-locked", true, {}}, {prefix + L"-locked\\held.txt", false, "held"}}, &error)) {
    checks.Report(false, "a file held open with share mode 0 fails the job", error);
    return;
  }
  // Share mode 0 makes any further open of the file fail, also from this same process, for as long
  // as the handle lives. It must therefore stay open across Run, and be closed afterwards or
  // RemoveTree could not delete the file.
  HANDLE held = CreateFileW((locked + L"\\held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    checks.Report(false, "a file held open with share mode 0 fails the job",
                  "cannot hold the file open: " + SystemError(GetLastError()));
    return;
  }
  const Module::Job job = module.Run(locked);
  CloseHandle(held);
  checks.Report(job.openCode == UXF_OK && job.jobCode == UXF_E_JOB && job.errorText == L"Error from tar32.dll!",
                "a file held open with share mode 0 fails the job with -1 and \"Error from tar32.dll!\"", JobAnswer(job));
}

void CheckClosingRemovesArchive(Checks& checks, Module& module, const std::wstring& folder) {
  const Module::Job job = module.Run(folder);
  std::string why = JobAnswer(job) + "; archive " + (job.archive.empty() ? "not named" : Utf8(job.archive));
  // After a successful job the codes say nothing new, so the detail tells what became of the
  // archive instead.
  if (job.jobCode == UXF_OK) why = Utf8(job.archive) + (job.archiveExisted ? " written, " : " not written, ") +
                                   (job.archiveRemoved ? "removed on closing" : "still there after closing");
  checks.Report(job.openCode == UXF_OK && job.jobCode == UXF_OK && job.archiveExisted && job.archiveRemoved,
                "closing the export removes its archive", why);
  // Clears up when closing left the archive behind. When it is already gone the call merely fails,
  // and its result is not needed.
  if (!job.archive.empty()) DeleteFileW(job.archive.c_str());
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

// Packing 2,000 small files against the file system's floor: listing, opening, reading and
// closing the same files. Prints both; the pack itself is a check.
void TimeManySmallFiles(Checks& checks, const std::wstring& dll, const std::wstring& work, const std::wstring& leaf) {
  const int kFolders = 20, kFilesPerFolder = 100;
  std::vector<TreeEntry> tree = {{leaf, true, {}}};
  for (int d = 0; d < kFolders; ++d) {
    const std::wstring folder = leaf + L"\\part" + std::to_wstring(d);
    tree.push_back({folder, true, {}});
    // Number and length vary from file to file, so mixed-up contents show in the comparison:
    // folder 3, file 7 holds "page 307" and 107 times 'x', 123 bytes in all. The tree comes to
    // 2,021 entries, the root and 20 folders included.
    for (int f = 0; f < kFilesPerFolder; ++f)
      tree.push_back({folder + L"\\page" + std::to_wstring(f) + L".html", false,
                      "<p>page " + std::to_string(d * kFilesPerFolder + f) + "</p>\n" + std::string(100 + f, 'x')});
  }
  std::string error;
  if (!selftest::MakeTree(work, tree, &error)) {
    checks.Report(false, "pack 2,000 small files", error);
    return;
  }
  selftest::ReadEveryFile(work + L"\\" + leaf);  // the same cache state for both timings
  PackRequest request;
  request.dllPath = dll;
  request.folder = work + L"\\" + leaf;
  request.output = work + L"\\many.tgz";
  PackResult result;
  const bool packed = PackWithUnicodeEntryPoints(request, &result);
  LARGE_INTEGER t0, t1;
  QueryPerformanceCounter(&t0);
  // Walks the files right after the pack, before the archive is read back, so that reading it
  // doesn't disturb the cache between the two timings.
  const selftest::WalkCount walk = selftest::ReadEveryFile(work + L"\\" + leaf);
  QueryPerformanceCounter(&t1);
  const double floor = Seconds(t0, t1);
  if (!packed) {
    checks.Report(false, "pack 2,000 small files", DescribeFailure(result));
    return;
  }
  const std::string difference = CompareWithTree(request.output, tree);
  // A matching archive isn't enough: if the walk could not read all 2,000 files, its time is no
  // measure, and the check fails showing the lower count.
  checks.Report(difference.empty() && walk.files == kFolders * kFilesPerFolder, "pack 2,000 small files",
                difference.empty() ? std::to_string(walk.files) + " files read back" : difference);
  // 1 in place of 0 keeps the divisions below defined. For 2,000 files, 0.5 s of packing is 250 us
  // a file, and against a floor of 0.25 s it prints 2.0x.
  const double files = static_cast<double>(walk.files ? walk.files : 1);
  Print("time: packing %llu files (%llu bytes): %.3f s, %.0f us a file\n",
              static_cast<unsigned long long>(walk.files), static_cast<unsigned long long>(walk.bytes),
              result.packSeconds, result.packSeconds * 1e6 / files);
  Print("time: listing, opening, reading and closing them: %.3f s, %.0f us a file (packing takes %.1fx)\n",
              floor, floor * 1e6 / files, floor > 0 ? result.packSeconds / floor : 0.0);
}

// The machine's particulars, first: they matter most when a check can't even start.
void PrintMachine(const std::wstring& dll) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // The size must be filled in before the call, as RtlGetVersion uses it to tell which form of the
  // structure it was given.
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  // RtlGetVersion reports the real version; GetVersionEx answers what the manifest allows.
  auto rtl = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (rtl && rtl(&v) == 0)
    Print("windows: %lu.%lu build %lu %s\n", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber,
          Utf8(v.szCSDVersion).c_str());
  else
    Print("windows: unknown\n");
  Print("ANSI code page: %u\n", GetACP());
  wchar_t temp[MAX_PATH + 1];
  // On success n leaves out the terminator, so up to MAX_PATH fits this buffer; a larger n is the
  // size that would have been needed, and `temp` then holds no path.
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  const std::string folder = n == 0 ? "unknown, " + SystemError(GetLastError()) : n > MAX_PATH ? "longer than MAX_PATH" : Utf8(temp);
  Print("temporary folder: %s\n", folder.c_str());
  const std::string version = ModuleFileVersion(dll);
  Print("module: %s, version %s; tgzhost %s\n", Utf8(dll).c_str(), version.empty() ? "unknown" : version.c_str(),
        TGZ_VERSION_TEXT);
}

}  // namespace

int RunSelfTest(const std::wstring& dllPath) {
  // A module that doesn't load is a wrong --dll, not a finding about the machine: one line.
  auto module = std::make_unique<Module>(dllPath);
  if (!module->loaded()) {
    PrintError("tgzhost: could not load the module %s: %s\n", Utf8(dllPath).c_str(),
               SystemError(module->loadError()).c_str());
    return kExitNoModule;
  }
  PrintMachine(dllPath);
  Checks checks;
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) {
    checks.Report(false, "find the temporary folder", n ? "longer than MAX_PATH" : SystemError(GetLastError()));
    return checks.Finish();
  }
  // A fresh folder of its own; the trees' leaf names carry the same prefix, so the archives
  // the module writes into the temporary folder meet no file of anyone else.
  std::wstring prefix, work;
  for (unsigned attempt = 0;; ++attempt) {
    prefix = L"tgzhost-selftest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
    work = std::wstring(temp) + prefix;
    if (CreateDirectoryW(work.c_str(), nullptr)) break;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS || attempt == 100) {
      checks.Report(false, "make a fresh folder",
                    Utf8(work) + ": " + SystemError(error) + "; the temporary folder " + Utf8(temp) +
                        " (from TMP, or TEMP) must exist and be writable: set TMP and TEMP to such a folder");
      return checks.Finish();
    }
  }

  if (checks.Report(module->ok(), "load the module and find its Unicode entry points",
                    Utf8(dllPath) + (module->ok() ? "" : ": " + module->missing()))) {
    const std::wstring leaf = prefix + L"-tree";
    const std::vector<TreeEntry> tree = SampleTree(leaf);
    std::string error;
    if (checks.Report(selftest::MakeTree(work, tree, &error), "make the sample tree",
                      error.empty() ? std::to_string(tree.size()) + " entries, the longest path " +
                                          std::to_string(work.size() + 1 + tree.back().relative.size()) + " characters"
                                    : error)) {
      CheckPack(checks, "pack through the Unicode entry points", false, dllPath, work, leaf, tree);
      CheckPack(checks, "pack through the ANSI entry points", true, dllPath, work, leaf, tree);
      CheckClosingRemovesArchive(checks, *module, work + L"\\" + leaf);
    }
    CheckFailureAnswers(checks, *module, work, prefix);
    TimeManySmallFiles(checks, dllPath, work, prefix + L"-many");
  }
  module.reset();  // unloaded before the clean-up is checked

  bool removed = selftest::RemoveTree(work);
  std::string left = removed ? std::string() : Utf8(work);
  for (const wchar_t* leaf : {L"-tree", L"-missing", L"-locked", L"-many"}) {
    const std::wstring archive = std::wstring(temp) + prefix + leaf + L".tgz";  // left by a failed job
    if (selftest::Exists(archive) && !DeleteFileW(archive.c_str())) {
      removed = false;
      left += (left.empty() ? "" : ", ") + Utf8(archive);
    }
  }
  checks.Report(removed, "remove everything it made", removed ? Utf8(work) : left + " is still there");
  return checks.Finish();
}

}  // namespace tgzhost
