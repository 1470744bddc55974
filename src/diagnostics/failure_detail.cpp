// Failure details: the one place that builds the detail line and sends it.
#include <windows.h>

#include "diagnostics/diagnostics.h"
#include "diagnostics/line.h"
#include "support/failure_report.h"
#include "support/paths.h"

namespace tgz::diagnostics {
namespace {

// The slot is read at the moment of the report, so the detail shows what the variable holds then,
// which may still be null. A slot wins over the fixed instance; NameInstance clears it to make its
// own value count.
const void* InstanceOf(const Scope* scope) {
  if (!scope) return nullptr;
  if (scope->instanceSlot) return *scope->instanceSlot;  // the module's own variable
  return scope->instance;
}

// "tgzexport[pid:tid] ENTRY INSTANCE: " then what `body` appends; then sent.
template <class Body>
void Report(const void* instance, bool instanceGiven, Body body) {
  const DWORD lastError = GetLastError();  // the caller may still read it
  const Scope* scope = CurrentScope();
  Line line;
  line.Text("tgzexport[").Decimal(GetCurrentProcessId()).Char(L':').Decimal(GetCurrentThreadId()).Text("] ");
  line.Text(scope ? scope->entry : "(no entry point)").Char(L' ');
  // The separate flag lets a null adapter be printed as null instead of being replaced by the
  // scope's instance.
  line.Pointer(instanceGiven ? instance : InstanceOf(scope)).Text(": ");
  body(line);
  OutputDebugStringW(line.c_str());
  // Does nothing while the trace is off, so the debugger output above is then the only
  // destination.
  TraceLine(scope ? scope->depth() : 0, line);
  SetLastError(lastError);
}

void SystemMessage(Line& line, DWORD error) {
  wchar_t message[512];
  // No arguments are passed, so inserts such as %1 must stay as plain text. A message longer than
  // the buffer makes the call return 0 and ends as "(no system message)".
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), message, sizeof(message) / sizeof(message[0]),
                           nullptr);
  while (n > 0 && (message[n - 1] == L'\r' || message[n - 1] == L'\n' || message[n - 1] == L' ')) --n;
  // The unsigned code widens to 64 bits, so 0x80070005 reads 2147942405 and not a negative number.
  line.Text("error ").Decimal(error).Text(", ");
  if (n > 0) line.Text(message, n);
  else line.Text("(no system message)");
}

}  // namespace

void Fail(const wchar_t* what) {
  Report(nullptr, false, [&](Line& l) { l.Text(what); });
}

void FailSettings(const wchar_t* check) {
  Report(nullptr, false, [&](Line& l) { l.Text("settings record rejected: ").Text(check); });
}

// The error comes in as a value, so the caller must fetch it before another call can replace it.
void FailWin32(const wchar_t* action, const wchar_t* path, DWORD error) {
  Report(nullptr, false, [&](Line& l) {
    l.Text(action);
    // Without a path the line reads "ACTION: error 5, ..." and the lambda ends here.
    if (!path) return void((l.Text(": "), SystemMessage(l, error)));
    l.Char(L' ');
    const tgz::ClassicForm shown = tgz::ClassicPathForm(path);  // the form a user knows
    l.Char(L'"').Text(shown.prefix).Text(shown.rest).Text("\": ");
    SystemMessage(l, error);
  });
}

void FailZlib(const wchar_t* call, int code, const char* message) {
  Report(nullptr, false, [&](Line& l) {
    l.Text("zlib ").Text(call).Text(" failed: code ").Decimal(code);
    if (message) l.Text(", ").Text(message);
  });
}

namespace {
// The module heap reports its failed allocations here from the moment the module is loaded.
[[maybe_unused]] const bool g_reports_allocations = (SetAllocationFailureReport(&FailAllocation), true);
}  // namespace

void FailAllocation(std::size_t bytes) {
  Report(nullptr, false, [&](Line& l) { l.Text("cannot allocate ").Decimal(static_cast<int64_t>(bytes)).Text(" bytes"); });
}

// CallHostService comes here only for a non-zero answer, after the service has returned.
void FailHostService(const void* adapter, int service, int32_t answer) {
  Report(adapter, true, [&](Line& l) {
    l.Text("the host's service ").Decimal(service).Text(" answered ").Decimal(answer);
  });
}

}  // namespace tgz::diagnostics
