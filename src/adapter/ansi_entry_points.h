#pragma once
// The ANSI entry points that act on an export: each goes through the AnsiExportAdapter
// that UXFInitExportFormat handed the host.
#include <cstdint>

#include "tgzexport.h"

extern "C" {
const ExportFormatListA* UXF_CALL UXFGetExportFormats();
int32_t UXF_CALL UXFInitExportFormat(uint32_t hostValue, const void* initRecord, uint32_t third,
                                     const FormatOptions* options, void** handleOut,
                                     const OutputFileListA** outputFilesOut);
int32_t UXF_CALL UXFTermExportFormat(void* handle, uint32_t value);
int32_t UXF_CALL UXFEncodeFormatOptions(void* handle, FormatOptions** recordOut, uint16_t* sizeOut);
int32_t UXF_CALL UXFDecodeFormatOptions(void* handle, FormatOptions** recordOut);
int32_t UXF_CALL UXFStartJob(void* handle, const JobRecord* job);
int32_t UXF_CALL UXFEndJob(void* handle);
int32_t UXF_CALL UXFProcessRecord(void* handle, uint32_t a, uint32_t b);
uint16_t UXF_CALL UXFGetPageN(void* handle);
const char* UXF_CALL UXFGetErrorText(void* handle);
}
