#pragma once
// AnsiExportAdapter: the ANSI handle of one export. It binds the module's own Unicode entry
// points by name (through the module handle), translates the host's 8-bit records into
// their Unicode form on the way in, and turns texts on the way back into 8-bit strings.
// The host only ever holds the adapter; the Unicode side only ever sees Unicode records.
//
// The record translations are its operations: they read the adapter's code page and
// interface value (TranslationSettings).
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "tgzexport.h"
#include "translation/translation.h"

namespace tgz {

// The code page of every 8-bit/16-bit conversion of the adapters and the translations.
// Process-wide: chosen again by every binding, so the last binding decides for all.
extern volatile UINT AdapterCodePage;

// The Unicode entry points an adapter binds, in the order they are looked up.
struct BoundEntryPoints {
  PFN_UXFInitializeW initialize;               //  1 required
  PFN_UXFTerminateW terminate;                 //  2 required
  PFN_UXFGetVersionW getVersion;               //  3 required
  PFN_UXFGetExportFormatsW getExportFormats;   //  4 required
  PFN_UXFInitExportFormatW initExportFormat;   //  5 required
  PFN_UXFTermExportFormatW termExportFormat;   //  6 required
  PFN_UXFEncodeFormatOptionsW encodeOptions;   //  7 required
  PFN_UXFDecodeFormatOptionsW decodeOptions;   //  8 required
  void* freeOptions;                           //  9 required
  PFN_UXFStartJobW startJob;                   // 10 required
  PFN_UXFEndJobW endJob;                       // 11 required
  PFN_UXFProcessRecordW processRecord;         // 12
  void* processRecordEx;                       // 13
  void* pageNeeded;                            // 14
  PFN_UXFGetPageNW getPageN;                   // 15
  void* getNPageRanges;                        // 16
  void* getNthPageRange;                       // 17
  void* processPage;                           // 18
  void* processMemPage;                        // 19
  PFN_UXFGetErrorTextW getErrorText;           // 20 required
};
static_assert(sizeof(BoundEntryPoints) == 20 * 4);

// The two sets of a job: the primary one, and the one the host redirects the handle to.
enum JobSet : uint32_t { kPrimarySet = 0, kRedirectedSet = 1 };

constexpr uint32_t kAdapterInterfaceValue = 0x801;

class AnsiExportAdapter {
 public:
  // A new adapter on the module heap, fields 5 to 21 zero; null when memory runs out.
  static AnsiExportAdapter* Create();
  // The one virtual operation: releases what the adapter owns, then the adapter.
  virtual void DeleteSelf();

  // Binds the Unicode entry points of `module` and calls its UXFInitializeW: 0, 7 or
  // what UXFInitializeW answered.
  int32_t Bind(HMODULE module, uint32_t interface);

  // The record translations, with this adapter's code page and interface value.
  translation::Settings TranslationSettings() const { return {AdapterCodePage, interfaceValue}; }
  void* TranslateRecord(translation::RecordType type, const void* host) const {
    return translation::Translate(type, host, TranslationSettings());
  }
  void* TranslateGrid(const void* grid, const void* context) const {
    return translation::TranslateGrid(grid, context, TranslationSettings());
  }
  static void DestroyRecord(translation::RecordType type, void* unicode) {
    if (unicode) translation::Destroy(type, unicode);
  }

  JobSet currentSet() const { return redirected ? kRedirectedSet : kPrimarySet; }
  void* currentInstance() const { return instance[currentSet()]; }

  // Fields, 32 bits each, in order, right after the table of virtual operations.
  HMODULE module;                 //  1 module whose Unicode entry points are bound
  uint32_t interfaceValue;        //  2 0x801 after binding; the translations read it
  uint32_t interfaceValueCopy;    //  3
  BoundEntryPoints unicode;       //  4 twenty entry points
  const JobRecord* hostJob[2];    //  5, 6 the host's JobRecord of each set, not owned
  JobRecord* unicodeJob[2];       //  7, 8 the Unicode JobRecord of each set, owned
  void* initRecord;               //  9 Unicode InitRecord, owned
  void* groupTextsCache;          // 10 result of service 90
  void* objectTextsCache;         // 11 result of service 86
  void* formattingCache;          // 12 result of services 82 and 114
  void* serviceTextsCache;        // 13 result of services 54 and 62
  void* gridCache;                // 14 result of services 66 and 134
  wchar_t* service130Text;        // 15 text of service 130
  void* textObjectCache;          // 16 result of service 126
  void* instance[2];              // 17, 18 Unicode instance of each set
  uint32_t redirected;            // 19 0: primary set, 1: redirected set
  char* archivePath;              // 20 8-bit copy of the archive path, owned
  char* errorText;                // 21 last 8-bit error text handed out, owned

 private:
  AnsiExportAdapter() = default;
  ~AnsiExportAdapter();
};

// The code page of the adapters, chosen under the adapter lock from the adapter's own
// view of the system version: 3 (CP_THREAD_ACP) on the NT family from version 5 on,
// else 0 (CP_ACP).
void ChooseAdapterCodePage();

}  // namespace tgz
