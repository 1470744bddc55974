#pragma once
// The vocabulary of the export table (export_table.inc) and the table as data: each row's
// name, set, implementing function, argument count and argument kinds. The module checks each function's
// signature against its row at compile time (export_table.cpp); the build writes the module
// definition from the same rows (cmake/ExportTable.cmake); tests read kTable.
#include <type_traits>

#include "tgzexport.h"

namespace tgz::exports {

enum class Set { Unicode, Ansi, Shared };

// Kinds of arguments and results: a 32-bit number, a 16-bit number, a pointer.
struct i32 {};
struct u16 {};
struct ptr {};

template <class... K>
struct Kinds {
  static constexpr int count = sizeof...(K);
};

struct Row {
  const char* name;
  Set set;
  const char* function;  // the function behind the name; aliases share one
  int arguments;         // 32-bit values the function removes from the stack
  const char* kinds;     // the argument kinds as the table writes them, e.g. "(ptr, i32)"
};

// Whether a function pointer type has a row's kinds: SignatureMatches<decltype(&f), result,
// Kinds<arguments...>>::value.
template <class K, class T>
struct KindMatches : std::false_type {};
template <class T>
struct KindMatches<i32, T> : std::bool_constant<std::is_integral_v<T> && sizeof(T) == 4> {};
template <class T>
struct KindMatches<u16, T> : std::bool_constant<std::is_integral_v<T> && sizeof(T) == 2> {};
template <class T>
struct KindMatches<ptr, T> : std::is_pointer<T> {};

template <class Function, class Result, class ArgumentKinds>
struct SignatureMatches : std::false_type {};
template <class R, class... A, class Result, class... K>
struct SignatureMatches<R (UXF_CALL*)(A...), Result, Kinds<K...>> {
  static constexpr bool value = [] {
    if constexpr (sizeof...(A) != sizeof...(K)) return false;
    else return KindMatches<Result, R>::value && (KindMatches<K, A>::value && ...);
  }();
};

#define TGZ_EXPORT_UNPAREN(...) __VA_ARGS__

inline constexpr Row kTable[] = {
#define TGZ_EXPORT(name, set, function, arguments, result) \
  {#name, Set::set, #function, Kinds<TGZ_EXPORT_UNPAREN arguments>::count, #arguments},
#include "module/export_table.inc"
#undef TGZ_EXPORT
};

inline constexpr int kTableRows = sizeof(kTable) / sizeof(kTable[0]);

}  // namespace tgz::exports
