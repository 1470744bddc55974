/*
 * Thin exports over the record code: arguments pass through as they come, so null handling and
 * conversion results are decided there, while releasing a record answers UXF_OK every time.
 */
#include "options/options_entry_points.h"

#include <windows.h>

#include "options/options_conversion.h"
#include "options/options_records.h"

extern "C" {

int32_t UXF_CALL FreeFormatOptions(uint32_t, FormatOptions* record) {
  tgz::FreeOptions(record);
  return UXF_OK;
}

int32_t UXF_CALL UXFA2WFormatOptions(const FormatOptions* source, FormatOptions** resultOut) {
  return tgz::ConvertAnsiToUnicode(source, CP_ACP, resultOut);
}

int32_t UXF_CALL UXFW2AFormatOptions(const FormatOptions* source, FormatOptions** resultOut) {
  return tgz::ConvertUnicodeToAnsi(source, CP_ACP, resultOut);
}

}  // extern "C"
