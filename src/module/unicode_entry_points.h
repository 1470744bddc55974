#pragma once
// The Unicode entry points of the module and the entry points that need no export
// instance. All are __stdcall and exported under their plain names (tgzexport.def).
#include <cstdint>

#include "tgzexport.h"

namespace tgz {
// Calls of UXFInitialize[W] not yet matched by UXFTerminate[W] (never below zero).
long UsageCount();
}  // namespace tgz

extern "C" {
int32_t UXF_CALL UXFInitializeW(uint32_t hostValue);
int32_t UXF_CALL UXFTerminateW();
uint16_t UXF_CALL UXFGetVersionW();
const ExportFormatListW* UXF_CALL UXFGetExportFormatsW();
int32_t UXF_CALL UXFGetContentTypeW(wchar_t* buffer, uint32_t capacity);
int32_t UXF_CALL UXFGetContentType(char* buffer, uint32_t capacity);
int32_t UXF_CALL PerThreadNoOp();

int32_t UXF_CALL UXFInitExportFormatW(uint32_t hostValue, const void* initRecord, uint32_t ignored,
                                      const FormatOptions* options, void** instanceOut,
                                      const OutputFileListW** outputFilesOut);
int32_t UXF_CALL UXFTermExportFormatW(void* instance, uint32_t ignored);
int32_t UXF_CALL UXFEncodeFormatOptionsW(void* instance, FormatOptions** recordOut, uint16_t* sizeOut);
int32_t UXF_CALL UXFDecodeFormatOptionsW(void* instance, FormatOptions** recordOut);
int32_t UXF_CALL UXFStartJobW(void* instance, const JobRecord* job);
int32_t UXF_CALL UXFEndJobW(void* instance);
int32_t UXF_CALL UXFProcessRecordW(void* instance, uint32_t a, uint32_t b);
uint16_t UXF_CALL UXFGetPageNW(void* instance);
const wchar_t* UXF_CALL UXFGetErrorTextW(void* instance);
}
