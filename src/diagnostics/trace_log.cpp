// The trace file and the scope of the call in progress on each thread.
#include <windows.h>

#include "diagnostics/diagnostics.h"
#include "diagnostics/line.h"
#include "support/module_lock.h"

namespace tgz::diagnostics {

namespace detail {
UncountedFileHandle g_trace;
}

namespace {

// Opened by the run-time initialisation of this global, at process attach, when
// TGZEXPORT_LOG names a file; closed at process detach. The lock keeps each line whole
// when exports run on several threads at once.
struct TraceFile {
  ModuleLock lock;
  TraceFile() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(L"TGZEXPORT_LOG", path, sizeof(path) / sizeof(path[0]));
    if (n == 0 || n >= sizeof(path) / sizeof(path[0])) return;
    // Appending only: a handle opened for FILE_APPEND_DATA writes at the end whatever
    // another writer did meanwhile. A trace that can't be opened is no trace.
    detail::g_trace.reset(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  ~TraceFile() { detail::g_trace.reset(); }
};
TraceFile g_file;

// The innermost scope of each thread (emulated thread-local storage, one pointer).
thread_local Scope* t_scope = nullptr;

}  // namespace

Scope::Scope(const char* e, const void* i)
    : entry(e), instance(i), outer(t_scope), depth_(t_scope ? t_scope->depth_ + 1 : 0) {
  t_scope = this;
}

Scope::~Scope() { t_scope = outer; }

const Scope* CurrentScope() { return t_scope; }

namespace detail {
Scope* InnermostScope() { return t_scope; }
}  // namespace detail

void NameInstance(const void* instance) {
  if (t_scope) {
    t_scope->instance = instance;
    t_scope->instanceSlot = nullptr;
  }
}

void NameInstanceIn(void* const* slot) {
  if (t_scope) t_scope->instanceSlot = slot;
}

void TraceLine(int depth, const Line& text) {
  if (!TraceOn()) return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  Line line;
  auto two = [&](int v) { line.Char(static_cast<wchar_t>(L'0' + v / 10 % 10)).Char(static_cast<wchar_t>(L'0' + v % 10)); };
  line.Decimal(t.wYear).Char(L'-');
  two(t.wMonth);
  line.Char(L'-');
  two(t.wDay);
  line.Char(L' ');
  two(t.wHour);
  line.Char(L':');
  two(t.wMinute);
  line.Char(L':');
  two(t.wSecond);
  line.Char(L'.').Char(static_cast<wchar_t>(L'0' + t.wMilliseconds / 100)).Char(static_cast<wchar_t>(L'0' + t.wMilliseconds / 10 % 10));
  line.Char(static_cast<wchar_t>(L'0' + t.wMilliseconds % 10));
  line.Text(" [").Decimal(GetCurrentProcessId()).Char(L':').Decimal(GetCurrentThreadId()).Text("] ");
  for (int i = 0; i < depth; ++i) line.Text("  ");
  if (depth > 0) line.Text("nested ");
  line.Text(text.c_str());

  char bytes[3 * Line::kCapacity + 2];
  int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.length()), bytes, sizeof(bytes) - 2,
                              nullptr, nullptr);
  if (n < 0) n = 0;
  bytes[n++] = '\r';
  bytes[n++] = '\n';
  Holding locked(g_file.lock);
  DWORD written = 0;
  WriteFile(detail::g_trace.get(), bytes, static_cast<DWORD>(n), &written, nullptr);  // a failed write is ignored
}

}  // namespace tgz::diagnostics
