/*
 * tgzexport_imports.h: the entry points of tgzexport.dll declared as functions, for hosts
 * that link against an import library (lib/tgzexport.lib with Microsoft's linker,
 * lib/libtgzexport.dll.a with MinGW) instead of resolving them with GetProcAddress.
 * The types are those of the PFN_ pointer types in tgzexport.h.
 */
#ifndef TGZEXPORT_IMPORTS_H
#define TGZEXPORT_IMPORTS_H

#include "tgzexport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lets a host call the module's entry points as ordinary functions instead of through pointers it
   looks up itself. The macro marks each one as imported, so the compiler can call straight through
   the import table, and it is undefined at the end so that it does not leak into the including
   source. A host initializes first, opens an export, runs jobs on the handle it gets back, closes
   the export and terminates last. The Unicode and ANSI sets follow the same sequence, each with
   its own handles. */
#define UXF_IMPORT __declspec(dllimport)

/* Unicode set */
UXF_IMPORT int32_t UXF_CALL UXFInitializeW(uint32_t hostValue);
UXF_IMPORT int32_t UXF_CALL UXFTerminateW(void);
UXF_IMPORT uint16_t UXF_CALL UXFGetVersionW(void);
UXF_IMPORT const ExportFormatListW *UXF_CALL UXFGetExportFormatsW(void);
UXF_IMPORT int32_t UXF_CALL UXFGetContentTypeW(wchar_t *buffer, uint32_t capacity);
/* Six 4-byte arguments make 24 bytes of stack, which the called function removes. In a 32-bit
   build the linker symbol carries that count, as in _UXFInitExportFormatW@24, so the parameters
   here must stay in step with the DLL. */
UXF_IMPORT int32_t UXF_CALL UXFInitExportFormatW(uint32_t hostValue, const void *initRecord, uint32_t ignored,
                                                 const FormatOptions *options, void **instanceOut,
                                                 const OutputFileListW **outputFilesOut);
UXF_IMPORT int32_t UXF_CALL UXFTermExportFormatW(void *instance, uint32_t ignored);
UXF_IMPORT int32_t UXF_CALL UXFEncodeFormatOptionsW(void *instance, FormatOptions **recordOut, uint16_t *sizeOut);
UXF_IMPORT int32_t UXF_CALL UXFDecodeFormatOptionsW(void *instance, FormatOptions **recordOut);
UXF_IMPORT int32_t UXF_CALL UXFStartJobW(void *instance, const JobRecord *job);
UXF_IMPORT int32_t UXF_CALL UXFEndJobW(void *instance);
UXF_IMPORT int32_t UXF_CALL UXFProcessRecordW(void *instance, uint32_t a, uint32_t b);
UXF_IMPORT uint16_t UXF_CALL UXFGetPageNW(void *instance);
UXF_IMPORT const wchar_t *UXF_CALL UXFGetErrorTextW(void *instance);
UXF_IMPORT int32_t UXF_CALL UXFFreeFormatOptionsW(uint32_t ignored, FormatOptions *record);

/* Per-thread entry points */
UXF_IMPORT int32_t UXF_CALL InitPerThread(void);
UXF_IMPORT int32_t UXF_CALL InitPerThreadW(void);
UXF_IMPORT int32_t UXF_CALL IsThreadSafe(void);
UXF_IMPORT int32_t UXF_CALL IsThreadSafeW(void);
UXF_IMPORT int32_t UXF_CALL UninitPerThread(void);
UXF_IMPORT int32_t UXF_CALL UninitPerThreadW(void);

/* Format-options services */
UXF_IMPORT int32_t UXF_CALL UXFFreeFormatOptions(uint32_t ignored, FormatOptions *record);
/* The caller owns the new record and releases it with UXFFreeFormatOptions. An encoded result for
   the 11-character path C:\out\html takes 12 + 2 x (11 + 1) = 36 bytes. */
UXF_IMPORT int32_t UXF_CALL UXFA2WFormatOptions(const FormatOptions *source, FormatOptions **resultOut);
UXF_IMPORT int32_t UXF_CALL UXFW2AFormatOptions(const FormatOptions *source, FormatOptions **resultOut);

/* ANSI set */
UXF_IMPORT int32_t UXF_CALL UXFInitialize(uint32_t hostValue);
UXF_IMPORT int32_t UXF_CALL UXFTerminate(void);
UXF_IMPORT uint16_t UXF_CALL UXFGetVersion(void);
UXF_IMPORT const ExportFormatListA *UXF_CALL UXFGetExportFormats(void);
UXF_IMPORT int32_t UXF_CALL UXFGetContentType(char *buffer, uint32_t capacity);
/* This handle and the Unicode set's instance are both plain void pointers, so the compiler can't
   catch one passed to the other set's functions. */
UXF_IMPORT int32_t UXF_CALL UXFInitExportFormat(uint32_t hostValue, const void *initRecord, uint32_t third,
                                                const FormatOptions *options, void **handleOut,
                                                const OutputFileListA **outputFilesOut);
UXF_IMPORT int32_t UXF_CALL UXFTermExportFormat(void *handle, uint32_t value);
UXF_IMPORT int32_t UXF_CALL UXFEncodeFormatOptions(void *handle, FormatOptions **recordOut, uint16_t *sizeOut);
UXF_IMPORT int32_t UXF_CALL UXFDecodeFormatOptions(void *handle, FormatOptions **recordOut);
/* One JobRecord layout serves both sets; here the records its services return hold 8-bit strings,
   which the adapter translates to Unicode. */
UXF_IMPORT int32_t UXF_CALL UXFStartJob(void *handle, const JobRecord *job);
UXF_IMPORT int32_t UXF_CALL UXFEndJob(void *handle);
UXF_IMPORT int32_t UXF_CALL UXFProcessRecord(void *handle, uint32_t a, uint32_t b);
UXF_IMPORT uint16_t UXF_CALL UXFGetPageN(void *handle);
UXF_IMPORT const char *UXF_CALL UXFGetErrorText(void *handle);

#undef UXF_IMPORT

#ifdef __cplusplus
}
#endif

#endif /* TGZEXPORT_IMPORTS_H */
