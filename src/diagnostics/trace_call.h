#pragma once
// The wrapper behind every exported name (the build writes one per row of the export
// table: Traced_<name>, which the module definition exports under <name>). It converts the
// raw 32-bit arguments to the function's own parameter types and calls it inside a Scope;
// when the trace is on it also writes the call's line: arguments, result, outputs, duration.
// The host's services, called by the ANSI side's thunks, go through CallHostService.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "diagnostics/diagnostics.h"
#include "diagnostics/line.h"
#include "tgzexport.h"

namespace tgz::diagnostics {

// How the arguments and results of the interface read in the trace. Records are summarised
// from the fields their declared size covers; a pointer that can't be read says so.
enum class Strings { Wide, Narrow };
void Describe(Line& l, uint32_t v, Strings);
void Describe(Line& l, void* instance, Strings);
void Describe(Line& l, const void* initRecord, Strings);
void Describe(Line& l, const FormatOptions* options, Strings strings);
void Describe(Line& l, FormatOptions* options, Strings strings);
void Describe(Line& l, const JobRecord* job, Strings);
void Describe(Line& l, wchar_t* buffer, Strings);
void Describe(Line& l, char* buffer, Strings);
template <class T>
void Describe(Line& l, T** out, Strings) { l.Pointer(out); }  // out-slots: shown again after the call

// Results.
void DescribeResult(Line& l, int32_t v);
void DescribeResult(Line& l, uint16_t v);
void DescribeResult(Line& l, const wchar_t* text);
void DescribeResult(Line& l, const char* text);
void DescribeResult(Line& l, const ExportFormatListW* list);
void DescribeResult(Line& l, const ExportFormatListA* list);

// What an out-slot holds after the call; other arguments show nothing.
template <class T>
void DescribeOutput(Line&, T, Strings) {}
void DescribeOutput(Line& l, void** instanceOut, Strings);
void DescribeOutput(Line& l, FormatOptions** recordOut, Strings strings);
void DescribeOutput(Line& l, uint16_t* sizeOut, Strings);
void DescribeOutput(Line& l, const OutputFileListW** filesOut, Strings);
void DescribeOutput(Line& l, const OutputFileListA** filesOut, Strings);

namespace detail {

template <class T>
T FromRaw(uint32_t raw) {
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(static_cast<uintptr_t>(raw));
  else return static_cast<T>(raw);
}
template <class T>
uint32_t ToRaw(T value) {
  if constexpr (std::is_pointer_v<T>) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  else if constexpr (std::is_signed_v<T>) return static_cast<uint32_t>(static_cast<int32_t>(value));
  else return static_cast<uint32_t>(value);  // a 16-bit result is zero-extended
}
template <class T>
using Raw = uint32_t;

// The instance a failure detail names: the first argument when it is an instance or
// handle (void*), or what the caller's instance out-slot (void**) holds once opening set it.
template <class Wanted, class... A>
constexpr int FirstIndex() {
  constexpr bool same[] = {std::is_same_v<A, Wanted>..., false};
  for (int i = 0; i < static_cast<int>(sizeof...(A)); ++i)
    if (same[i]) return i;
  return -1;
}

int64_t Ticks();                          // QueryPerformanceCounter
void Elapsed(Line& l, int64_t ticks);     // " (N us)"

template <class F>
struct Entry;
template <class R, class... A>
struct Entry<R(UXF_CALL*)(A...)> {
  template <R(UXF_CALL* F)(A...)>
  static uint32_t Run(const char* name, Raw<A>... raw) {
    const uint32_t values[] = {raw..., 0};
    constexpr int instanceAt = sizeof...(A) > 0 && FirstIndex<void*, A...>() == 0 ? 0 : -1;
    constexpr int slotAt = FirstIndex<void**, A...>();
    Scope scope(name, instanceAt >= 0 ? FromRaw<const void*>(values[instanceAt < 0 ? 0 : instanceAt]) : nullptr,
                slotAt >= 0 ? FromRaw<void* const*>(values[slotAt < 0 ? 0 : slotAt]) : nullptr);
    if (!TraceOn()) return ToRaw(F(FromRaw<A>(raw)...));
    return Traced<F>(scope, name, raw...);
  }

  template <R(UXF_CALL* F)(A...)>
  static uint32_t Traced(const Scope& scope, const char* name, Raw<A>... raw) {
    // Only the ANSI conversion reads an 8-bit settings record.
    const Strings strings = std::strcmp(name, "UXFA2WFormatOptions") == 0 ? Strings::Narrow : Strings::Wide;
    (void)strings;  // unused by entry points without arguments
    Line line;
    line.Text(name).Char(L'(');
    bool first = true;
    ((line.Text(first ? "" : ", "), first = false, Describe(line, FromRaw<A>(raw), strings)), ...);
    line.Text(") = ");
    const int64_t start = Ticks();
    const R result = F(FromRaw<A>(raw)...);
    const DWORD after = GetLastError();
    const int64_t end = Ticks();
    DescribeResult(line, result);
    (DescribeOutput(line, FromRaw<A>(raw), strings), ...);
    Elapsed(line, end - start);
    TraceLine(scope.depth(), line);
    SetLastError(after);
    return ToRaw(result);
  }
};

}  // namespace detail

template <auto F, class... Raw>
uint32_t Call(const char* name, Raw... raw) {
  return detail::Entry<decltype(F)>::template Run<F>(name, raw...);
}

// A host service that the ANSI side calls: traced (nested, marked as the host's), and a
// non-zero answer reported as a failure detail. `fn` is the host's __stdcall function.
void HostServiceLine(Line& l, int service, const void* context, const uint32_t* args, int count);
// `adapter` is the ANSI handle the call serves (the instance a failure detail names).
template <class... A>
int32_t CallHostService(const void* adapter, int service, int32_t(__stdcall* fn)(void*, A...), void* context,
                        A... args) {
  if (!TraceOn()) {
    const int32_t answer = fn(context, args...);
    if (answer != 0) FailHostService(adapter, service, answer);
    return answer;
  }
  const Scope* scope = CurrentScope();
  const uint32_t values[] = {detail::ToRaw(args)..., 0};
  Line line;
  HostServiceLine(line, service, context, values, static_cast<int>(sizeof...(A)));
  const int64_t start = detail::Ticks();
  const int32_t answer = fn(context, args...);
  const DWORD after = GetLastError();
  const int64_t end = detail::Ticks();
  DescribeResult(line, answer);
  detail::Elapsed(line, end - start);
  TraceLine(scope ? scope->depth() + 1 : 1, line);
  if (answer != 0) FailHostService(adapter, service, answer);
  SetLastError(after);
  return answer;
}

}  // namespace tgz::diagnostics
