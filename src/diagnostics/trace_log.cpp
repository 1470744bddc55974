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

// The innermost scope of each thread, in a TLS slot that the module takes when it is loaded
// and gives back when it is unloaded. (A thread_local would take its slot through the
// runtime's emulated TLS and never give it back: a host that loads and unloads the module
// some thousand times would run out of slots.) Reading the slot keeps the thread's last
// error, which a failure detail may still have to read.
struct ScopeSlot {
  DWORD index = TLS_OUT_OF_INDEXES;
  Scope* get() const {
    if (index == TLS_OUT_OF_INDEXES) return nullptr;
    const DWORD error = GetLastError();
    auto* scope = static_cast<Scope*>(TlsGetValue(index));
    SetLastError(error);
    return scope;
  }
  void set(Scope* scope) const {
    if (index != TLS_OUT_OF_INDEXES) TlsSetValue(index, scope);
  }
};
ScopeSlot g_scope;  // constant-initialised: no slot until the run-time initialisation takes it
struct TakenSlot {
  TakenSlot() { g_scope.index = TlsAlloc(); }
  ~TakenSlot() {
    if (g_scope.index != TLS_OUT_OF_INDEXES) TlsFree(g_scope.index);
    g_scope.index = TLS_OUT_OF_INDEXES;
  }
} g_taken;

}  // namespace

Scope::Scope(const char* e, const void* i) : entry(e), instance(i), outer(g_scope.get()), depth_(outer ? outer->depth_ + 1 : 0) {
  g_scope.set(this);
}

Scope::~Scope() { g_scope.set(outer); }

const Scope* CurrentScope() { return g_scope.get(); }

namespace detail {
Scope* InnermostScope() { return g_scope.get(); }
}  // namespace detail

void NameInstance(const void* instance) {
  if (Scope* scope = g_scope.get()) {
    scope->instance = instance;
    scope->instanceSlot = nullptr;
  }
}

void NameInstanceIn(void* const* slot) {
  if (Scope* scope = g_scope.get()) scope->instanceSlot = slot;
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
