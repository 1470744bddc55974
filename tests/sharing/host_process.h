#pragma once
// A sharing_host process (sharing_host.cpp) started by a test; it inherits the test
// program's environment, so it shares its temporary folder.
#include <windows.h>

#include <string>

#include "module_under_test.h"

namespace tgztest {

class HostProcess {
 public:
  // `arguments` follow the program's name on its command line.
  explicit HostProcess(const std::wstring& arguments) {
    const std::wstring exe = ProgramFolder() + L"sharing_host.exe";
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != 0;
  }
  ~HostProcess() {
    if (!started_) return;
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  bool started() const { return started_; }
  // The exit code, or -1 when it didn't end within `ms`.
  long Wait(DWORD ms = 120000) {
    if (!started_ || WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

// One export held open by a sharing_host process ("hold FOLDER READY GO [open-only] [DLL]"):
// started at once, Ready once it holds its export, Finish to let it check its archive and
// close, which answers its exit code.
class HeldExport {
 public:
  HeldExport(const std::wstring& folder, const std::wstring& options)
      : ready_(L"tgztest-ready-" + Unique()), go_(L"tgztest-go-" + Unique()),
        readyEvent_(CreateEventW(nullptr, TRUE, FALSE, ready_.c_str())),
        goEvent_(CreateEventW(nullptr, TRUE, FALSE, go_.c_str())),
        holder_(L"hold \"" + folder + L"\" " + ready_ + L" " + go_ + L" " + options) {}
  ~HeldExport() {
    SetEvent(goEvent_);
    CloseHandle(readyEvent_);
    CloseHandle(goEvent_);
  }
  HeldExport(const HeldExport&) = delete;
  HeldExport& operator=(const HeldExport&) = delete;
  bool Ready() { return holder_.started() && WaitForSingleObject(readyEvent_, 60000) == WAIT_OBJECT_0; }
  long Finish() {
    SetEvent(goEvent_);
    return holder_.Wait();
  }

 private:
  static std::wstring Unique() {
    static LONG counter = 0;
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
  }
  std::wstring ready_, go_;
  HANDLE readyEvent_, goEvent_;
  HostProcess holder_;
};

}  // namespace tgztest
