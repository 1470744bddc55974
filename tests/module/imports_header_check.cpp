// The public headers declare every name of the export table with that row's argument count
// and kinds (tgzexport_imports.h), and give it a pointer type of that function's type
// (tgzexport.h: PFN_name, PFN_PerThread for the per-thread entry points): a row added,
// renamed or changed in the table and not in the headers stops this build.
#include "tgzexport_imports.h"

#include <type_traits>

#include "module/export_table.h"

namespace {

using namespace tgz::exports;

#define TGZ_PFN_Unicode(name) PFN_##name
#define TGZ_PFN_Ansi(name) PFN_##name
#define TGZ_PFN_Shared(name) PFN_PerThread

#define TGZ_EXPORT(name, set, function, arguments, result)                                      \
  static_assert(SignatureMatches<decltype(&::name), result, Kinds<TGZ_EXPORT_UNPAREN arguments>>::value, \
                #name ": tgzexport_imports.h declares it otherwise than the export table");       \
  static_assert(std::is_same<decltype(&::name), TGZ_PFN_##set(name)>::value,                      \
                #name ": its pointer type in tgzexport.h is not the type of the function");
#include "module/export_table.inc"
#undef TGZ_EXPORT

}  // namespace
