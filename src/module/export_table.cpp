// Compile-time check of the export table: every row's function exists under that name and
// has exactly the row's argument count and kinds, and its result has the row's kind. A
// changed signature, a wrong count or a missing function stops the build here instead of
// unbalancing a host's stack at run time.
#include "module/export_table.h"

#include <cstdint>
#include <type_traits>

#include "adapter/ansi_entry_points.h"
#include "module/unicode_entry_points.h"
#include "options/options_entry_points.h"

namespace tgz::exports {
namespace {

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

#define TGZ_EXPORT(name, set, function, arguments, result)                                        \
  static_assert(SignatureMatches<decltype(&function), result, Kinds<TGZ_EXPORT_UNPAREN arguments>>::value, \
                #name ": the function's signature differs from its row in the export table");
#include "module/export_table.inc"
#undef TGZ_EXPORT

}  // namespace
}  // namespace tgz::exports
