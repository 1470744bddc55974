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

// How the arguments and results of the interface read in the trace. An argument is its
// value (numbers in decimal, pointers in hex); a record the module accepted during the call
// follows its pointer as the module described it (diagnostics.h). Outputs are shown only
// after a call that answered 0, which has written every out-slot it was given: a slot is
// read back only once the module has written it.
enum class Strings { Wide, Narrow };

// Results.
void DescribeResult(Line& l, int32_t v);
void DescribeResult(Line& l, uint16_t v);
void DescribeResult(Line& l, const wchar_t* text);
void DescribeResult(Line& l, const char* text);
void DescribeResult(Line& l, const ExportFormatListW* list);
void DescribeResult(Line& l, const ExportFormatListA* list);

// What an out-slot holds after the call; other arguments show nothing. `strings`: the
// width of a settings record's string.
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

// The index of the first parameter of type Wanted, or -1.
template <class Wanted, class... A>
constexpr int FirstIndex() {
  constexpr bool same[] = {std::is_same_v<A, Wanted>..., false};
  for (int i = 0; i < static_cast<int>(sizeof...(A)); ++i)
    if (same[i]) return i;
  return -1;
}

// One argument: its value, then what the module accepted of it, if anything.
template <class T>
void DescribeArgument(Line& l, const Scope& scope, T value) {
  if constexpr (std::is_pointer_v<T>) {
    l.Pointer(reinterpret_cast<const void*>(value));
    if (value && reinterpret_cast<const void*>(value) == scope.acceptedRecord && scope.accepted)
      l.Char(L' ').Text(scope.accepted->c_str());
  } else {
    l.Decimal(static_cast<int64_t>(value));
  }
}

template <class R>
bool Answered0(R result) {
  if constexpr (std::is_same_v<R, int32_t>) return result == 0;
  else return false;  // entry points with other results have no out-slots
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
    constexpr bool instanceFirst = sizeof...(A) > 0 && FirstIndex<void*, A...>() == 0;
    Scope scope(name, instanceFirst ? FromRaw<const void*>(values[0]) : nullptr);
    if (!TraceOn()) return ToRaw(F(FromRaw<A>(raw)...));
    return Traced<F>(scope, name, raw...);
  }

  template <R(UXF_CALL* F)(A...)>
  static uint32_t Traced(Scope& scope, const char* name, Raw<A>... raw) {
    Line accepted;  // filled by the module, should it accept a record argument
    scope.accepted = &accepted;
    const int64_t start = Ticks();
    const R result = F(FromRaw<A>(raw)...);
    const DWORD after = GetLastError();
    const int64_t end = Ticks();

    Line line;
    line.Text(name).Char(L'(');
    bool first = true;
    ((line.Text(first ? "" : ", "), first = false, DescribeArgument(line, scope, FromRaw<A>(raw))), ...);
    line.Text(") = ");
    DescribeResult(line, result);
    if (Answered0(result)) {
      // Only the conversion to ANSI hands out an 8-bit settings record.
      const Strings out = std::strcmp(name, "UXFW2AFormatOptions") == 0 ? Strings::Narrow : Strings::Wide;
      (void)out;  // unused by entry points without arguments
      (DescribeOutput(line, FromRaw<A>(raw), out), ...);
    }
    Elapsed(line, end - start);
    scope.accepted = nullptr;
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
