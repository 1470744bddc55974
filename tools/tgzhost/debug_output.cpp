/*
 * Keeps the module's debug lines in a list that a process-wide exception handler fills and Details
 * copies out. The handler gets no pointer of its own, so the list, its lock and the wide-form flag
 * are globals, and only one capture may exist at a time. Each debug exception is passed on,
 * whether its text was kept or not.
 */
#include "debug_output.h"

#include <windows.h>

#include "text.h"

namespace tgzhost {
namespace {

#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000A
#endif

CRITICAL_SECTION g_lock;
std::vector<std::wstring>* g_lines = nullptr;
bool g_sawWide = false;  // the system falls back to the 8-bit form after the wide one

LONG CALLBACK Catch(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (r->NumberParameters < 2 || (r->ExceptionCode != DBG_PRINTEXCEPTION_WIDE_C && r->ExceptionCode != DBG_PRINTEXCEPTION_C))
    return EXCEPTION_CONTINUE_SEARCH;
  std::wstring text;
  const ULONG_PTR length = r->ExceptionInformation[0];  // with the terminator
  if (r->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
    g_sawWide = true;
    text.assign(reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]), length ? length - 1 : 0);
  } else {
    if (g_sawWide) return EXCEPTION_CONTINUE_SEARCH;  // the same text again, in 8 bits
    text = Widen(CP_ACP, reinterpret_cast<const char*>(r->ExceptionInformation[1]), length ? length - 1 : 0);
  }
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == 0)) text.pop_back();
  // Text that doesn't start with the prefix, such as another library's debug output, is dropped.
  if (text.rfind(L"tgzexport[", 0) == 0) {
    EnterCriticalSection(&g_lock);
    if (g_lines) g_lines->push_back(text);
    LeaveCriticalSection(&g_lock);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() {
  InitializeCriticalSection(&g_lock);
  g_lines = new std::vector<std::wstring>();
  // Comes last, since Catch may run on any thread as soon as it is registered and needs the lock
  // and the list ready; the destructor undoes the steps in reverse.
  handler_ = AddVectoredExceptionHandler(1, Catch);
}

DebugOutputCapture::~DebugOutputCapture() {
  if (handler_) RemoveVectoredExceptionHandler(handler_);
  delete g_lines;
  g_lines = nullptr;
  DeleteCriticalSection(&g_lock);
}

std::vector<std::wstring> DebugOutputCapture::Details() const {
  EnterCriticalSection(&g_lock);
  std::vector<std::wstring> copy = *g_lines;
  LeaveCriticalSection(&g_lock);
  return copy;
}

}  // namespace tgzhost
