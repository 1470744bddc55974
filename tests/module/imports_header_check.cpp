// The public header for hosts that link against an import library declares every name of
// the export table with that row's argument count and kinds: a row added, renamed or
// changed in the table and not in tgzexport_imports.h stops this build.
#include "tgzexport_imports.h"

#include "module/export_table.h"

namespace {

using namespace tgz::exports;

#define TGZ_EXPORT(name, set, function, arguments, result)                                      \
  static_assert(SignatureMatches<decltype(&::name), result, Kinds<TGZ_EXPORT_UNPAREN arguments>>::value, \
                #name ": tgzexport_imports.h declares it otherwise than the export table");
#include "module/export_table.inc"
#undef TGZ_EXPORT

}  // namespace
