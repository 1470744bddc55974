/*
 * tgzexport.h: the interface of tgzexport.dll, an export-format module for a report
 * engine that packs a folder written by an earlier export step into a gzip-compressed
 * tar archive ("application/x-tgz", extension "tgz").
 *
 * For host developers: the records exchanged with the module (byte layouts fixed, packed
 * on 2-byte boundaries, little-endian, 32-bit pointers), the result codes, and a pointer
 * type for every entry point. Every entry point uses the Windows API calling convention
 * (__stdcall): the called function removes its arguments.
 *
 * Either load the DLL and resolve the entry points by their plain names with GetProcAddress
 * into the PFN_ types below, or include tgzexport_imports.h and link against an import
 * library. One export then goes as follows (Unicode set, C89; checking the answers left
 * out). The job writes the archive that filePath names; take it before closing the
 * export, which deletes it. examples/host.c in the release zip does the same with every
 * answer checked, through both sets:
 *
 *   FormatOptions options = { 0 };
 *   JobRecord job = { 0 };
 *   void *instance = NULL;
 *   const OutputFileListW *files = NULL;
 *
 *   UXFInitializeW(0);
 *   options.size = sizeof(FormatOptions);
 *   options.folderPath.pointer = L"C:\\out\\html";
 *   options.compress = 1;
 *   UXFInitExportFormatW(0, NULL, 0, &options, &instance, &files);
 *   job.size = sizeof(JobRecord);
 *   UXFStartJobW(instance, &job);
 *   CopyFileW(files->entries[0]->filePath, L"C:\\out\\html.tgz", FALSE);
 *   UXFEndJobW(instance);
 *   UXFTermExportFormatW(instance, 0);
 *   UXFTerminateW();
 */
#ifndef TGZEXPORT_H
#define TGZEXPORT_H

/* tgzexport.dll is a 32-bit (x86) module, and the records below hold 32-bit pointers: a
 * host built for another target would pass records of the wrong layout, so refuse it. */
#if defined(_WIN64) || (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ != 4)
#error "tgzexport.dll is a 32-bit module: build the host for 32-bit x86 (i686, Win32)"
#endif

/* Freestanding headers only, so a build without a C run time can include this one: wchar_t
 * is a keyword in C++ and comes from <stddef.h> in C. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef UXF_CALL
#define UXF_CALL __stdcall
#endif

/* Result codes. Codes from a host service travel back unchanged. */
#define UXF_OK 0               /* success */
#define UXF_E_MEMORY 2         /* out of memory, a text that can't be converted, or a buffer too small */
#define UXF_E_INVALID 5        /* invalid argument */
#define UXF_E_BINDING 7        /* the ANSI adapter could not bind the Unicode entry points */
#define UXF_E_JOB (-1)         /* the archive job failed; the error text says why */

#define UXF_INTERFACE_VERSION 0x0100

#pragma pack(push, 2)

/* The settings of one export. Two forms share the layout, told apart by totalSize:
 * decoded (totalSize 0): folderPath points to a separate string;
 * encoded (totalSize != 0): folderPath is the byte offset of the string inside the block
 * of totalSize bytes, 0 meaning "no string". Unicode and ANSI variants differ only in
 * the strings' character width. */
typedef union FormatOptionsPath {
  const wchar_t *pointer;   /* decoded Unicode form */
  const char *pointerA;     /* decoded ANSI form */
  uint32_t offset;          /* encoded form */
} FormatOptionsPath;

typedef struct FormatOptions {
  uint16_t size;                 /* 0x00: decoded: sizeof(FormatOptions), which is 12;
                                    encoded: the whole block's size */
  FormatOptionsPath folderPath;  /* 0x02: the folder (or single file) to archive */
  uint32_t compress;             /* 0x06: non-zero: the job writes the archive */
  uint16_t totalSize;            /* 0x0a: 0 decoded; encoded: size of the whole block */
} FormatOptions;

/* The descriptor of the one format the module offers: 28 bytes. */
#define UXF_DECLARE_EXPORT_FORMAT_ENTRY(NAME, CHAR) \
  typedef struct NAME {                             \
    uint16_t size;          /* 0x00: 28 */          \
    const CHAR *text;       /* 0x02: "" */          \
    uint32_t hostValue6;    /* 0x06: 0 */           \
    uint32_t hostValue10;   /* 0x0a: 1 */           \
    uint32_t hostValue14;   /* 0x0e: 0 */           \
    uint32_t hostValue18;   /* 0x12: 0 */           \
    const CHAR *extension;  /* 0x16: "tgz" */       \
    uint16_t hostValue26;   /* 0x1a: 0 */           \
  } NAME;
UXF_DECLARE_EXPORT_FORMAT_ENTRY(ExportFormatEntryW, wchar_t)
UXF_DECLARE_EXPORT_FORMAT_ENTRY(ExportFormatEntryA, char)

/* The descriptor of the file an export produces: 26 bytes. Each export has its own
 * OutputFileList and entry, handed out by UXFInitExportFormat[W]: they are valid, and
 * filePath names that export's archive, from the opening until UXFTermExportFormat[W]
 * closes that export. Other exports, on any thread, never change them. */
#define UXF_DECLARE_OUTPUT_FILE_ENTRY(NAME, CHAR)                                   \
  typedef struct NAME {                                                             \
    uint16_t size;            /* 0x00: 26 */                                        \
    uint32_t hostValue2;      /* 0x02: 1 */                                         \
    const CHAR *filePath;     /* 0x06: this export's archive (see below)      */     \
    uint32_t hostValue10;     /* 0x0a: 0 */                                         \
    uint32_t hostValue14;     /* 0x0e: 0 */                                         \
    const CHAR *fileFilter;   /* 0x12: "*.tgz" */                                   \
    const CHAR *extension;    /* 0x16: "tgz" */                                     \
  } NAME;
UXF_DECLARE_OUTPUT_FILE_ENTRY(OutputFileEntryW, wchar_t)
UXF_DECLARE_OUTPUT_FILE_ENTRY(OutputFileEntryA, char)

/* A counted list of entry pointers: 8 bytes. */
#define UXF_DECLARE_LIST(NAME, ENTRY)                                         \
  typedef struct NAME {                                                       \
    uint16_t size;                 /* 0x00: 8 */                              \
    uint16_t count;                /* 0x02: 1 */                              \
    const ENTRY *const *entries;   /* 0x04: array of count entry pointers */  \
  } NAME;
UXF_DECLARE_LIST(ExportFormatListW, ExportFormatEntryW)
UXF_DECLARE_LIST(ExportFormatListA, ExportFormatEntryA)
UXF_DECLARE_LIST(OutputFileListW, OutputFileEntryW)
UXF_DECLARE_LIST(OutputFileListA, OutputFileEntryA)

/* The record given with every job: a context, a job value and 32 service slots.
 * Service N (N = 10, 14, ..., 134) is the pointer at byte offset N; null means absent.
 * Each service is __stdcall, takes the context first and answers 0 for success. */
#define UXF_JOB_SERVICE_COUNT 32
#define UXF_JOB_RECORD_SIZE 138
typedef struct JobRecord {
  uint16_t size;                                /* 0x00: 138 (older hosts: less) */
  void *context;                                /* 0x02: every service's first argument */
  uint32_t jobValue;                            /* 0x06 */
  void *services[UXF_JOB_SERVICE_COUNT];        /* 0x0a to 0x86 */
} JobRecord;

#pragma pack(pop)

/* Entry points that need no export instance. */
typedef int32_t(UXF_CALL *PFN_UXFInitializeW)(uint32_t hostValue);
typedef int32_t(UXF_CALL *PFN_UXFTerminateW)(void);
typedef uint16_t(UXF_CALL *PFN_UXFGetVersionW)(void);
typedef const ExportFormatListW *(UXF_CALL *PFN_UXFGetExportFormatsW)(void);
typedef int32_t(UXF_CALL *PFN_UXFGetContentTypeW)(wchar_t *buffer, uint32_t capacity);
typedef int32_t(UXF_CALL *PFN_UXFGetContentType)(char *buffer, uint32_t capacity);
typedef int32_t(UXF_CALL *PFN_PerThread)(void); /* InitPerThread[W], IsThreadSafe[W], UninitPerThread[W] */

/* Opening an export. The instance is an opaque handle. */
typedef int32_t(UXF_CALL *PFN_UXFInitExportFormatW)(uint32_t hostValue, const void *initRecord,
                                                    uint32_t ignored, const FormatOptions *options,
                                                    void **instanceOut,
                                                    const OutputFileListW **outputFilesOut);

/* Entry points on an open export. */
typedef int32_t(UXF_CALL *PFN_UXFTermExportFormatW)(void *instance, uint32_t ignored);
typedef int32_t(UXF_CALL *PFN_UXFEncodeFormatOptionsW)(void *instance, FormatOptions **recordOut,
                                                       uint16_t *sizeOut);
typedef int32_t(UXF_CALL *PFN_UXFDecodeFormatOptionsW)(void *instance, FormatOptions **recordOut);
typedef int32_t(UXF_CALL *PFN_UXFStartJobW)(void *instance, const JobRecord *job);
typedef int32_t(UXF_CALL *PFN_UXFEndJobW)(void *instance);
typedef int32_t(UXF_CALL *PFN_UXFProcessRecordW)(void *instance, uint32_t a, uint32_t b);
typedef uint16_t(UXF_CALL *PFN_UXFGetPageNW)(void *instance);
typedef const wchar_t *(UXF_CALL *PFN_UXFGetErrorTextW)(void *instance);

/* Settings records the module made; the only correct way to release them. */
typedef int32_t(UXF_CALL *PFN_UXFFreeFormatOptionsW)(uint32_t ignored, FormatOptions *record);

/* Format-options services. UXFFreeFormatOptions is the same function as
 * UXFFreeFormatOptionsW: it releases ANSI and Unicode records alike (null is accepted;
 * the first argument is not used) and answers 0.
 * UXFA2WFormatOptions turns an ANSI FormatOptions into a new Unicode one, and
 * UXFW2AFormatOptions a Unicode one into a new ANSI one, in the source's form, with the
 * system ANSI code page. Both store NULL through resultOut first; a NULL source answers 0
 * and makes nothing. They answer 5 for a record that fails the module's check (unreadable
 * or read-only, size below 2, an inconsistent encoded block), for a record of size 2 to
 * 11 (it carries no options) and for a NULL resultOut, and 2 when memory runs out, the
 * text can't be converted, or an encoded result would exceed 65535 bytes. The source is
 * never changed. Encoded results are 12 + 2 x (string units + 1) bytes (more for ANSI
 * results in a code page such as UTF-8 that needs over 2 bytes per character); free
 * every result with UXFFreeFormatOptions[W]. */
typedef int32_t(UXF_CALL *PFN_UXFFreeFormatOptions)(uint32_t ignored, FormatOptions *record);
typedef int32_t(UXF_CALL *PFN_UXFA2WFormatOptions)(const FormatOptions *source, FormatOptions **resultOut);
typedef int32_t(UXF_CALL *PFN_UXFW2AFormatOptions)(const FormatOptions *source, FormatOptions **resultOut);

/* The ANSI set: the same entry points for hosts that exchange 8-bit strings. The handle
 * that UXFInitExportFormat hands out is the module's ANSI adapter; the FormatOptions given
 * to it is read in its Unicode form (convert an ANSI one with UXFA2WFormatOptions). The
 * host's InitRecord and the records its services return are translated to Unicode inside.
 * The per-thread entry points are PFN_PerThread, as in the Unicode set. Besides the codes
 * above, UXFInitExportFormat answers UXF_E_BINDING when the adapter can't bind. */
typedef int32_t(UXF_CALL *PFN_UXFInitialize)(uint32_t hostValue);
typedef int32_t(UXF_CALL *PFN_UXFTerminate)(void);
typedef uint16_t(UXF_CALL *PFN_UXFGetVersion)(void);
typedef const ExportFormatListA *(UXF_CALL *PFN_UXFGetExportFormats)(void);
typedef int32_t(UXF_CALL *PFN_UXFInitExportFormat)(uint32_t hostValue, const void *initRecord, uint32_t third,
                                                   const FormatOptions *options, void **handleOut,
                                                   const OutputFileListA **outputFilesOut);
typedef int32_t(UXF_CALL *PFN_UXFTermExportFormat)(void *handle, uint32_t value);
typedef int32_t(UXF_CALL *PFN_UXFEncodeFormatOptions)(void *handle, FormatOptions **recordOut, uint16_t *sizeOut);
typedef int32_t(UXF_CALL *PFN_UXFDecodeFormatOptions)(void *handle, FormatOptions **recordOut);
typedef int32_t(UXF_CALL *PFN_UXFStartJob)(void *handle, const JobRecord *job);
typedef int32_t(UXF_CALL *PFN_UXFEndJob)(void *handle);
typedef int32_t(UXF_CALL *PFN_UXFProcessRecord)(void *handle, uint32_t a, uint32_t b);
typedef uint16_t(UXF_CALL *PFN_UXFGetPageN)(void *handle);
typedef const char *(UXF_CALL *PFN_UXFGetErrorText)(void *handle);

/* Job services. Service N (N = 10, 14, ..., 134) sits at byte offset N of the JobRecord
 * and is called as N(context, arguments...) with UXF_SERVICE_ARGS(N) 32-bit arguments
 * after the context; it answers 0 or an error code. */
typedef int32_t(UXF_CALL *UXFService0)(void *context);
typedef int32_t(UXF_CALL *UXFService1)(void *context, uint32_t);
typedef int32_t(UXF_CALL *UXFService2)(void *context, uint32_t, uint32_t);
typedef int32_t(UXF_CALL *UXFService3)(void *context, uint32_t, uint32_t, uint32_t);
typedef int32_t(UXF_CALL *UXFService4)(void *context, uint32_t, uint32_t, uint32_t, uint32_t);
typedef int32_t(UXF_CALL *UXFService5)(void *context, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
#define UXF_SERVICE_ARGS(N)                                                                   \
  ((N) == 14 || (N) == 18 ? 0 : (N) == 34 || (N) == 98 ? 1                                   \
   : (N) == 22 || (N) == 26 || (N) == 54 || (N) == 58 || (N) == 82 || (N) == 106 ||           \
         (N) == 110 || (N) == 118 || (N) == 122 ? 3                                            \
   : (N) == 38 || (N) == 42 || (N) == 114 ? 4                                                 \
   : (N) == 30 || (N) == 62 ? 5 : 2)
#define UXF_SERVICE(job, N) ((job)->services[((N) - 10) / 4])

#ifdef __cplusplus
}
#endif

#endif /* TGZEXPORT_H */
