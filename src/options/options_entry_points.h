#pragma once
// The exported format-options services that need no export instance: releasing the
// settings records the module made, and converting a host's record between its ANSI and
// Unicode variants with the system ANSI code page. All are __stdcall (tgzexport.def).
// Encoding and decoding an open export's options are instance operations
// (CompressExportFormat, slots 1 and 2).
#include <cstdint>

#include "tgzexport.h"

extern "C" {
// UXFFreeFormatOptionsW and UXFFreeFormatOptions: one function under both names.
int32_t UXF_CALL FreeFormatOptions(uint32_t ignored, FormatOptions* record);
int32_t UXF_CALL UXFA2WFormatOptions(const FormatOptions* source, FormatOptions** resultOut);
int32_t UXF_CALL UXFW2AFormatOptions(const FormatOptions* source, FormatOptions** resultOut);
}
