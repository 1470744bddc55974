// A host process of its own for the sharing tests: it loads the DLL as a host does and
// packs folders whose leaf is the same as other hosts' (other threads, other processes),
// checking that every archive its exports name holds exactly the folder it packed.
//
//   sharing_host stress THREADS JOBS ROOT [ansi]   THREADS threads, JOBS jobs each, folders below ROOT
//   sharing_host hold FOLDER READY GO [open-only] [DLL]
//                                                  packs FOLDER, sets event READY, waits for event GO,
//                                                  then checks its archive and closes; with open-only
//                                                  it opens the export before READY and packs after GO;
//                                                  DLL: the module to load (a full path) instead of the
//                                                  one beside the program
// Exit code: 0 when every check held, else the number of failed checks (at most 100);
// the first failure is printed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ansi_api.h"
#include "marked_folder.h"
#include "temp_tree.h"
#include "tgz_reader.h"
#include "unicode_api.h"

using tgztest::HoldsMark;

namespace {

volatile LONG g_failures = 0;

void Failed(const std::string& what) {
  if (InterlockedIncrement(&g_failures) == 1) std::fprintf(stderr, "sharing_host %lu: %s\n", GetCurrentProcessId(), what.c_str());
}


// One export of `folder` through the Unicode or the ANSI set. The path is read from the
// export's own file list after the job, as a host does.
class Export {
 public:
  Export(bool ansi, tgztest::UnicodeApi& unicode, tgztest::AnsiApi& ansiApi, const std::wstring& folder)
      : ansi_(ansi), unicode_(unicode), ansiApi_(ansiApi), folder_(folder) {
    FormatOptions o = tgztest::DecodedOptions(folder_);
    if (ansi_) {
      const OutputFileListA* files = nullptr;
      opened_ = ansiApi_.Open(&o, &instance_, &files) == 0;
      filesA_ = files;
    } else {
      const OutputFileListW* files = nullptr;
      opened_ = unicode_.InitExport(&o, &instance_, &files) == 0;
      filesW_ = files;
    }
  }
  bool opened() const { return opened_; }
  int32_t Run() {
    JobRecord job{};
    job.size = UXF_JOB_RECORD_SIZE;
    return ansi_ ? ansiApi_.StartJob(instance_, &job) : unicode_.StartJob(instance_, &job);
  }
  std::wstring Archive() const {
    if (ansi_) return filesA_ && filesA_->entries[0]->filePath ? tgztest::Widen(filesA_->entries[0]->filePath, CP_ACP) : L"";
    return filesW_ && filesW_->entries[0]->filePath ? filesW_->entries[0]->filePath : L"";
  }
  void Close() {
    if (ansi_) ansiApi_.Term(instance_);
    else unicode_.TermExport(instance_);
  }

 private:
  bool ansi_;
  tgztest::UnicodeApi& unicode_;
  tgztest::AnsiApi& ansiApi_;
  std::wstring folder_;
  void* instance_ = nullptr;
  const OutputFileListW* filesW_ = nullptr;
  const OutputFileListA* filesA_ = nullptr;
  bool opened_ = false;
};

struct Worker {
  tgztest::UnicodeApi* unicode;
  tgztest::AnsiApi* ansi;
  bool useAnsi;
  std::wstring folder;  // ...\report
  std::string name;     // process and thread
  int jobs;
};

DWORD WINAPI Work(void* arg) {
  auto* w = static_cast<Worker*>(arg);
  for (int j = 0; j < w->jobs; ++j) {
    // A new mark for every job: an archive holding an older or another host's is caught.
    const std::string mark = w->name + " job " + std::to_string(j);
    if (!tgztest::WriteFileBytes(w->folder + L"\\mark.txt", mark)) return Failed("cannot write the mark"), 0;
    Export e(w->useAnsi, *w->unicode, *w->ansi, w->folder);
    if (!e.opened()) {
      Failed(w->name + ": opening failed");
      continue;
    }
    const int32_t code = e.Run();
    const std::wstring archive = e.Archive();
    if (code != 0) Failed(w->name + ": the job answered " + std::to_string(code));
    else if (!HoldsMark(archive, "report", mark)) Failed(w->name + ": " + tgztest::Narrow(archive) + " does not hold " + mark);
    e.Close();
    // Once closed, the name is free: another process's export may have its own archive
    // there already. What must be gone is this export's.
    if (!archive.empty() && HoldsMark(archive, "report", mark)) Failed(w->name + ": closing left " + tgztest::Narrow(archive));
  }
  return 0;
}

int Stress(int threads, int jobs, const std::wstring& root, bool ansi) {
  tgztest::UnicodeApi unicode;
  tgztest::AnsiApi ansiApi(tgztest::DllName().c_str());
  std::vector<Worker> workers(static_cast<size_t>(threads));
  std::vector<HANDLE> handles;
  for (int t = 0; t < threads; ++t) {
    Worker& w = workers[static_cast<size_t>(t)];
    const std::wstring own = root + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(t);
    tgztest::MakeFolder(own);
    w = Worker{&unicode, &ansiApi, ansi, own + L"\\report",
               "process " + std::to_string(GetCurrentProcessId()) + " thread " + std::to_string(t), jobs};
    tgztest::MakeFolder(w.folder);
  }
  for (Worker& w : workers) handles.push_back(CreateThread(nullptr, 0, Work, &w, 0, nullptr));
  WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
  for (HANDLE h : handles) CloseHandle(h);
  return 0;
}

int Hold(const std::wstring& folder, const std::wstring& ready, const std::wstring& go, bool openOnly,
         const std::wstring& dll) {
  tgztest::UnicodeApi unicode(dll.empty() ? tgztest::DllName() : dll);
  tgztest::AnsiApi ansiApi(tgztest::DllName().c_str());
  std::string mark;
  if (!tgztest::ReadFileBytes(folder + L"\\mark.txt", &mark)) return Failed("no mark to pack"), 1;
  Export e(false, unicode, ansiApi, folder);
  if (!e.opened() || (!openOnly && e.Run() != 0)) Failed("the held export failed");
  const std::wstring archive = e.Archive();
  HANDLE readyEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str());
  HANDLE goEvent = OpenEventW(SYNCHRONIZE, FALSE, go.c_str());
  if (!readyEvent || !goEvent) return Failed("cannot open the events"), 1;
  std::printf("%s\n", tgztest::Narrow(archive).c_str());
  std::fflush(stdout);
  SetEvent(readyEvent);
  WaitForSingleObject(goEvent, 60000);
  if (openOnly && e.Run() != 0) Failed("the held export's job failed after the others");
  const std::wstring leaf = folder.substr(folder.find_last_of(L'\\') + 1);
  if (!HoldsMark(archive, tgztest::Narrow(leaf), mark)) Failed("the held archive " + tgztest::Narrow(archive) + " no longer holds " + mark);
  e.Close();
  if (tgztest::FileExists(archive)) Failed("closing left " + tgztest::Narrow(archive));
  CloseHandle(readyEvent);
  CloseHandle(goEvent);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  int usage = 0;
  if (mode == L"stress" && argc >= 5) usage = Stress(_wtoi(argv[2]), _wtoi(argv[3]), argv[4], argc > 5 && std::wstring(argv[5]) == L"ansi");
  else if (mode == L"hold" && argc >= 5) {
    bool openOnly = false;
    std::wstring dll;
    for (int i = 5; i < argc; ++i) {
      if (std::wstring(argv[i]) == L"open-only") openOnly = true;
      else dll = argv[i];
    }
    usage = Hold(argv[2], argv[3], argv[4], openOnly, dll);
  } else {
    std::fprintf(stderr, "usage: sharing_host stress THREADS JOBS ROOT [ansi] | hold FOLDER READY GO [open-only] [DLL]\n");
    return 100;
  }
  if (usage) return usage;
  return g_failures > 100 ? 100 : static_cast<int>(g_failures);
}
