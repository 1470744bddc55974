#pragma once
// Diagnostics: why an export failed, and an opt-in trace of the calls it received.
//
// Failure details. Wherever opening, a job or closing fails, one line names the entry point,
// the instance, the path concerned (Windows form), and the Win32 error with its system
// message, the zlib code and message, or the settings check that failed:
//   tgzexport[1234:5678] UXFStartJobW 0x00A1B2C0: cannot read "C:\out\a.png": error 32, The process ...
// It always goes to OutputDebugStringW (free when nobody listens) and, when the trace is on,
// to the trace. The answers and error texts the host sees never change.
//
// The trace. When TGZEXPORT_LOG names a file at load, every call of an exported entry point
// (both sets) is appended to it, one UTF-8 line each, with its arguments (records
// summarised), result and duration; calls that the ANSI side makes of the Unicode side and
// of the host's services are marked as nested. A file that can't be opened or written is
// ignored. The diagnostics never allocate from the module heap and never convert text
// through the module's hooked conversions, so they change no count a test watches.
//
// Nothing of a caller's memory is probed: arguments show as their values, and a record is
// described only from what the module itself has checked or copied (see "Records the
// module accepted" below). A pointer into a guard page or an unmapped page is shown, never
// followed, unless the module itself follows it.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "support/win_handle.h"
#include "tgzexport.h"

namespace tgz::diagnostics {

class Line;

// ---- The call in progress on this thread ----------------------------------------------
// Each entry point's wrapper opens a scope for its call: the name and instance that failure
// details show, and the depth of nesting that the trace marks. The instance is the first
// argument when that is an instance or handle; an opening names the instance it makes
// itself (NameInstance, NameInstanceIn), since the caller's out-slot is the caller's memory.
class Scope {
 public:
  Scope(const char* entry, const void* instance);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  int depth() const { return depth_; }  // 0 for a host's call

  const char* entry;
  const void* instance;
  void* const* instanceSlot = nullptr;  // the module's own variable that holds the instance
  // While the trace is on: where an accepted record of this call is described, and which.
  Line* accepted = nullptr;
  const void* acceptedRecord = nullptr;
  Scope* outer;

 private:
  int depth_;
};
const Scope* CurrentScope();  // null outside every entry point

// The instance the call in progress works on, for its failure details: given by value, or
// as a variable of the module's own that holds it (read when a failure is reported).
void NameInstance(const void* instance);
void NameInstanceIn(void* const* slot);

// ---- Records the module accepted ------------------------------------------------------
// The code that checks or copies a caller's record reports it here; the call's trace line
// then shows the description after the record's pointer. Nothing when the trace is off.
// A settings record that passed ValidateFormatOptions: `declared` is the size the caller
// wrote, `copy` the module's private copy; its string is 8-bit when `narrow`. A decoded
// record's string is the caller's, which the module reads right after the check.
void AcceptedOptions(const void* record, uint16_t declared, const FormatOptions* copy, bool narrow);
// A host JobRecord the adapter took: read no further than `declared` bytes (at most 138),
// the part of the record the host vouches for.
void AcceptedJob(const JobRecord* record, uint16_t declared);

// ---- Failure details ------------------------------------------------------------------
// `what` and the path are wide; each call builds and sends one line. They return nothing:
// a failure point sends its detail, then returns its code.
void Fail(const wchar_t* what);                                         // "...: what"
void FailSettings(const wchar_t* check);                                // the settings record failed `check`
// action "path": error N, message (without a path: action: error N, message)
void FailWin32(const wchar_t* action, const wchar_t* path, DWORD error);
void FailZlib(const wchar_t* call, int code, const char* message);      // zlib's code and message
void FailAllocation(std::size_t bytes);
void FailHostService(const void* adapter, int service, int32_t answer);

// ---- The trace ------------------------------------------------------------------------
namespace detail {
extern UncountedFileHandle g_trace;  // none when the trace is off
Scope* InnermostScope();             // CurrentScope, for the diagnostics' own updates
}
inline bool TraceOn() { return detail::g_trace.valid(); }

// Appends one line (time, process and thread id, then `depth` nesting marks and the text).
void TraceLine(int depth, const Line& text);

}  // namespace tgz::diagnostics
