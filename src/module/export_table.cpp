// Compile-time check of the export table: every row's function exists under that name and
// has exactly the row's argument count and kinds, and its result has the row's kind. A
// changed signature, a wrong count or a missing function stops the build here instead of
// unbalancing a host's stack at run time.
#include "module/export_table.h"

#include "adapter/ansi_entry_points.h"
#include "module/unicode_entry_points.h"
#include "options/options_entry_points.h"

namespace tgz::exports {
namespace {

#define TGZ_EXPORT(name, set, function, arguments, result)                                        \
  static_assert(SignatureMatches<decltype(&function), result, Kinds<TGZ_EXPORT_UNPAREN arguments>>::value, \
                #name ": the function's signature differs from its row in the export table");
#include "module/export_table.inc"
#undef TGZ_EXPORT

}  // namespace
}  // namespace tgz::exports
